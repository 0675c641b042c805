#include "views/attachments/AttachmentExporter.h"

#include "features/capture/attachments/AttachmentCopy.h"
#include "support/AppError.h"
#include "views/style/PlainText.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>

namespace kestrik::views::AttachmentExporter {

void save(const QUrl &fileURL, const QString &suggestedName)
{
    // No parent: the dialog must outlive whatever opened it (the popover may close and
    // its strip be rebuilt while the dialog is open).
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowTitle(QStringLiteral("Save"));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    // The Downloads folder; the home folder when there is none (a dialog given a missing
    // folder would open in the app's working folder).
    const QString downloads = QStandardPaths::standardLocations(QStandardPaths::DownloadLocation).value(0);
    dialog.setDirectory(!downloads.isEmpty() && QDir(downloads).exists() ? downloads : QDir::homePath());
    dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const QString target = dialog.selectedFiles().first();
    try {
        AttachmentCopy::save(fileURL.toLocalFile(), target);
    } catch (const AppError &error) {
        QMessageBox alert(QMessageBox::Warning, QStringLiteral("KestrikBar"), QStringLiteral("Couldn't save file"),
                          QMessageBox::Ok);
        // The text names files the user chose: shown as written, never as markup.
        alert.setInformativeText(plainText(error.errorDescription(), true));
        alert.setWindowModality(Qt::ApplicationModal);
        alert.setWindowFlag(Qt::WindowStaysOnTopHint);
        alert.exec();
    }
}

} // namespace kestrik::views::AttachmentExporter

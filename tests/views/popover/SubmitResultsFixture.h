#pragma once

// The submission's results in the signed-in popover over the loopback fake: the copy marks'
// resets held until the test fires them, the links the views open caught, and the steps that
// send a draft as the user does.

#include "views/popover/ComposerTestSupport.h"

#include "views/WebLinkOpener.h"
#include "views/popover/CopyFeedback.h"
#include "views/popover/TaskComposerView.h"
#include "views/popover/TaskNameField.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kestrik::test {

// The copy resets wait until the test fires them.
struct ManualResets
{
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> pending;

    ManualResets()
    {
        views::CopyFeedback::setSchedulerForTesting([this](QObject *context, std::function<void()> clear) {
            pending.emplace_back(context, std::move(clear));
        });
    }
    ~ManualResets() { views::CopyFeedback::setSchedulerForTesting({}); }

    void fireOldest()
    {
        ASSERT_FALSE(pending.empty());
        auto [context, clear] = pending.front();
        pending.erase(pending.begin());
        if (context) {
            clear();
        }
    }
};

struct OpenedLinks
{
    std::vector<QUrl> urls;
    OpenedLinks()
    {
        views::WebLinkOpener::setHandlerForTesting([this](const QUrl &url) {
            urls.push_back(url);
            return true;
        });
    }
    ~OpenedLinks() { views::WebLinkOpener::setHandlerForTesting({}); }
};

inline QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

inline QStringList buttonTexts(QWidget *view)
{
    QStringList texts;
    for (auto *button : view->findChildren<QPushButton *>()) {
        if (button->isVisibleTo(view)) {
            texts.append(button->text());
        }
    }
    return texts;
}

inline CreatedTask task(const QString &id, std::optional<QString> url, const QString &name = QString())
{
    return CreatedTask{id, name.isEmpty() ? QStringLiteral("Task ") + id : name, std::move(url), std::nullopt};
}

inline AttachmentUploadFailure uploadFailure(const QString &file, const QString &message)
{
    StagedAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.filename = file;
    return AttachmentUploadFailure{QUuid::createUuid(), attachment, message};
}

struct SubmitResults : ComposerFixture
{
    ManualResets resets;
    OpenedLinks opened;

    void submitSingle(const QString &name, const QString &description = QString())
    {
        h.state->draft().setName(name);
        h.state->draft().setDescriptionText(description);
        settle();
        auto *composer = shown<views::TaskComposerView>();
        ASSERT_NE(composer, nullptr);
        QTest::keyClick(composer->nameField(), Qt::Key_Return, Qt::ControlModifier);
        settle();
    }

    // Writes one task's name, or several lines in bulk mode; gives whether in bulk.
    bool writeDraft(const QString &lines)
    {
        const bool bulk = lines.contains(QLatin1Char('\n'));
        h.state->setIsBulkMode(bulk);
        h.state->setBulkLines(bulk ? lines : QString());
        h.state->draft().setName(bulk ? QString() : lines);
        return bulk;
    }

    // No events are handled between the keys: each goes to the keyboard's widget of the
    // moment, as the keys of a quick typist do. Given a window, to the widget that window
    // gives the keys to, whether it is active or not.
    static void typeOnQuickly(const QString &words, const QWidget *window = nullptr)
    {
        for (const QChar letter : words) {
            QWidget *keyboard = window != nullptr ? window->focusWidget() : QApplication::focusWidget();
            ASSERT_NE(keyboard, nullptr);
            QTest::keyClicks(keyboard, QString(letter));
        }
    }
};

} // namespace kestrik::test

#pragma once

#include "features/capture/StagedAttachment.h"

#include <QList>
#include <QObject>

#include <functional>

namespace kestrik {

// Watches the key presses of the popover's window for Ctrl+V. When the clipboard holds a
// copied file, or an image without text, its content is staged and handed on as
// attachments and the press is swallowed, so nothing is typed; any other paste goes on to
// the focused field as usual.
class PasteFilter : public QObject
{
    Q_OBJECT

public:
    using Attach = std::function<void(const QList<StagedAttachment> &)>;

    PasteFilter(std::function<bool()> popoverShown, Attach attach, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<bool()> m_popoverShown;
    Attach m_attach;
};

} // namespace kestrik

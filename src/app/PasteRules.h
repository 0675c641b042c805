#pragma once

#include <Qt>

class QMimeData;

namespace kestrik {

// Which key presses in the shown popover are a paste the shell takes over, and which
// clipboards it stages as attachments instead of letting the focused field paste text.
namespace PasteRules {

// What a clipboard offers, as far as the decision goes.
struct PasteOffer
{
    bool fileURL = false; // at least one local file
    bool plainString = false;
    bool image = false;

    bool operator==(const PasteOffer &) const = default;
};

PasteOffer offerOf(const QMimeData &mimeData);

// Ctrl+V and nothing else: with Shift, Alt or Super the press is some other command. Caps
// Lock and Num Lock are not modifiers here and do not matter.
bool isPasteKey(int key, Qt::KeyboardModifiers modifiers);

// A copied file always; an image only when no text comes with it (an image with text is
// an ordinary text paste, as from a web page).
bool stagesAttachments(const PasteOffer &offer);

} // namespace PasteRules
} // namespace kestrik

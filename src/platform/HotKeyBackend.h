#pragma once

#include <QKeyCombination>
#include <QObject>

#include <cstdint>

namespace kestrik::platform {

// The desktop's side of the global hot keys: takes a key combination for the whole
// session under an identifier and reports each press of it.
class HotKeyBackend : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // False where the desktop offers no global key grabs (a pure Wayland session, the
    // offscreen platform): every grab is then refused.
    [[nodiscard]] virtual bool isAvailable() const = 0;

    // Takes `combination` for `identifier`, replacing nothing: the caller releases an
    // identifier before grabbing it again. False when the desktop refuses (another program
    // holds the combination, or no key of the layout produces it).
    virtual bool grab(std::uint32_t identifier, QKeyCombination combination) = 0;

    // Gives the combination held for `identifier` back; nothing when none is held.
    virtual void release(std::uint32_t identifier) = 0;

Q_SIGNALS:
    // A press of the combination held for `identifier`, on the main thread.
    void pressed(std::uint32_t identifier);
};

} // namespace kestrik::platform

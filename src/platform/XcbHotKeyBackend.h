#pragma once

#include "platform/HotKeyBackend.h"
#include "platform/KeyRepeatFilter.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct xcb_connection_t;
struct _XCBKeySymbols;

namespace kestrik::platform {

// Global hot keys on X11: a passive key grab on the root window for each combination, in
// the four lock variants (none, Caps Lock, Num Lock, both), since X matches the modifier
// state exactly and a lit Caps or Num Lock would otherwise hide every press. A grab another
// client already holds fails with BadAccess; the grab is then undone and refused.
//
// Presses arrive through Qt's own X connection, read by a native event filter installed
// with the first grab. A held combination acts once: the server is asked to repeat held
// keys as bare presses, and presses of a key that is still down are passed over until its
// release.
class XcbHotKeyBackend : public HotKeyBackend, private QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // Takes Qt's X connection when the application runs on X11; otherwise unavailable.
    explicit XcbHotKeyBackend(QObject *parent = nullptr);
    ~XcbHotKeyBackend() override;

    [[nodiscard]] bool isAvailable() const override { return m_connection != nullptr; }
    bool grab(std::uint32_t identifier, QKeyCombination combination) override;
    void release(std::uint32_t identifier) override;

    // X modifier mask and key symbol of a combination; none when X has no such key.
    [[nodiscard]] static std::uint16_t modifierMask(Qt::KeyboardModifiers modifiers);
    [[nodiscard]] static std::uint32_t keySymbol(Qt::Key key);

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    struct Grab
    {
        std::vector<std::uint8_t> keycodes;
        std::uint16_t modifiers = 0;
    };

    void ungrab(const Grab &grab);
    void askForDetectableRepeat();
    void readRepeatWindow();
    [[nodiscard]] bool isGrabbedKeycode(std::uint8_t keycode) const;

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_root = 0;
    _XCBKeySymbols *m_keySymbols = nullptr;
    std::map<std::uint32_t, Grab> m_grabs;
    KeyRepeatFilter m_repeats;
    bool m_filterInstalled = false;
};

} // namespace kestrik::platform

#include "platform/XcbHotKeyBackend.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The XKB header names a structure member `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kestrik::platform {

namespace {
// Lock keys X counts as modifiers: Caps Lock is Lock, Num Lock is Mod2 on every common map.
constexpr std::array<std::uint16_t, 4> lockVariants{
    0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// The modifiers that tell combinations apart; lock keys are ignored.
constexpr std::uint16_t significantModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
} // namespace

XcbHotKeyBackend::XcbHotKeyBackend(QObject *parent)
    : HotKeyBackend(parent)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        return;
    }
    m_connection = x11->connection();
    // Grabs go on the first screen's root window: the one Qt's default screen uses on every
    // single-screen and Xinerama/RandR set-up.
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (screens.rem == 0) {
        m_connection = nullptr;
        return;
    }
    m_root = screens.data->root;
    m_keySymbols = xcb_key_symbols_alloc(m_connection);
    askForDetectableRepeat();
    readRepeatWindow();
}

void XcbHotKeyBackend::askForDetectableRepeat()
{
    // Without it a held key arrives as release and press pairs; the repeat filter tells
    // those apart too, so a server without XKB still gives one action per hold.
    const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(m_connection, &xcb_xkb_id);
    if (xkb == nullptr || xkb->present == 0) {
        return;
    }
    std::free(xcb_xkb_use_extension_reply(
        m_connection, xcb_xkb_use_extension(m_connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    constexpr std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    std::free(xcb_xkb_per_client_flags_reply(
        m_connection, xcb_xkb_per_client_flags(m_connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
}

void XcbHotKeyBackend::readRepeatWindow()
{
    const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(m_connection, &xcb_xkb_id);
    if (xkb == nullptr || xkb->present == 0) {
        return;
    }
    xcb_xkb_get_controls_reply_t *controls = xcb_xkb_get_controls_reply(
        m_connection, xcb_xkb_get_controls(m_connection, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    if (controls == nullptr) {
        return;
    }
    // The wait before the first repeat or between two, whichever is longer, with room for
    // a busy server.
    constexpr std::uint32_t slack = 250;
    m_repeats.setRepeatWindow(std::max<std::uint32_t>(controls->repeatDelay, controls->repeatInterval) + slack);
    std::free(controls);
}

XcbHotKeyBackend::~XcbHotKeyBackend()
{
    if (m_connection) {
        for (const auto &[identifier, grab] : m_grabs) {
            ungrab(grab);
        }
        xcb_flush(m_connection);
    }
    if (m_filterInstalled && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    if (m_keySymbols) {
        xcb_key_symbols_free(m_keySymbols);
    }
}

std::uint16_t XcbHotKeyBackend::modifierMask(Qt::KeyboardModifiers modifiers)
{
    std::uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (modifiers & Qt::ControlModifier) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    // Alt is Mod1 and Super is Mod4 on every common modifier map.
    if (modifiers & Qt::AltModifier) {
        mask |= XCB_MOD_MASK_1;
    }
    if (modifiers & Qt::MetaModifier) {
        mask |= XCB_MOD_MASK_4;
    }
    return mask;
}

std::uint32_t XcbHotKeyBackend::keySymbol(Qt::Key key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return XK_a + static_cast<std::uint32_t>(key - Qt::Key_A);
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        return XK_0 + static_cast<std::uint32_t>(key - Qt::Key_0);
    }
    if (key == Qt::Key_Space) {
        return XK_space;
    }
    return XCB_NO_SYMBOL;
}

bool XcbHotKeyBackend::grab(std::uint32_t identifier, QKeyCombination combination)
{
    if (!m_connection || !m_keySymbols) {
        return false;
    }
    const std::uint32_t symbol = keySymbol(combination.key());
    if (symbol == XCB_NO_SYMBOL) {
        return false;
    }
    Grab grab;
    grab.modifiers = modifierMask(combination.keyboardModifiers());
    if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_keySymbols, symbol)) {
        for (xcb_keycode_t *code = codes; *code != XCB_NO_SYMBOL; ++code) {
            grab.keycodes.push_back(*code);
        }
        std::free(codes);
    }
    if (grab.keycodes.empty()) {
        return false;
    }

    std::vector<xcb_void_cookie_t> cookies;
    for (const std::uint8_t keycode : grab.keycodes) {
        for (const std::uint16_t variant : lockVariants) {
            cookies.push_back(xcb_grab_key_checked(m_connection, 1, m_root, grab.modifiers | variant, keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool refused = false;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused) {
        // Part of the variants may have been granted: give them back, the slot holds nothing.
        ungrab(grab);
        xcb_flush(m_connection);
        return false;
    }
    // The person may have changed the keyboard's repeat rate since the last grab.
    readRepeatWindow();
    if (!m_filterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
    m_grabs[identifier] = std::move(grab);
    return true;
}

void XcbHotKeyBackend::release(std::uint32_t identifier)
{
    const auto found = m_grabs.find(identifier);
    if (found == m_grabs.end()) {
        return;
    }
    const Grab grab = found->second;
    m_grabs.erase(found);
    // Another slot may hold the same combination: the X grab is shared, so it stays.
    for (const auto &[other, held] : m_grabs) {
        if (held.modifiers == grab.modifiers && held.keycodes == grab.keycodes) {
            return;
        }
    }
    ungrab(grab);
    xcb_flush(m_connection);
}

void XcbHotKeyBackend::ungrab(const Grab &grab)
{
    for (const std::uint8_t keycode : grab.keycodes) {
        for (const std::uint16_t variant : lockVariants) {
            xcb_ungrab_key(m_connection, keycode, m_root, grab.modifiers | variant);
        }
    }
}

bool XcbHotKeyBackend::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const std::uint8_t type = event->response_type & ~0x80;
    if (type == XCB_KEY_RELEASE) {
        // Seen whichever window it went to, and never taken from it.
        const auto *release = static_cast<const xcb_key_release_event_t *>(message);
        if (isGrabbedKeycode(release->detail)) {
            m_repeats.release(release->detail, release->time);
        }
        return false;
    }
    if (type != XCB_KEY_PRESS) {
        return false;
    }
    const auto *press = static_cast<const xcb_key_press_event_t *>(message);
    if (!isGrabbedKeycode(press->detail)) {
        return false;
    }
    // Every press of the key counts, with our modifiers or without: a hold whose modifiers
    // change half-way is still one hold.
    const bool pressedAnew = m_repeats.press(press->detail, press->time);
    const std::uint16_t modifiers = press->state & significantModifiers;
    bool matched = false;
    // Copies: a handler that runs later may change the grabs, never this loop.
    const auto grabs = m_grabs;
    for (const auto &[identifier, grab] : grabs) {
        if (grab.modifiers != modifiers) {
            continue;
        }
        for (const std::uint8_t keycode : grab.keycodes) {
            if (keycode == press->detail) {
                if (pressedAnew) {
                    Q_EMIT pressed(identifier);
                }
                matched = true;
                break;
            }
        }
    }
    return matched;
}

bool XcbHotKeyBackend::isGrabbedKeycode(std::uint8_t keycode) const
{
    for (const auto &[identifier, grab] : m_grabs) {
        for (const std::uint8_t grabbed : grab.keycodes) {
            if (grabbed == keycode) {
                return true;
            }
        }
    }
    return false;
}

} // namespace kestrik::platform

/*
 * Opens an X connection of its own, turns the key symbol into a keycode and asks the server for
 * that key with the given modifiers on the first screen's root window. The server ties the grab to
 * the connection, so closing it in the destructor gives the key back. held() tells whether the
 * grab was granted.
 */
#pragma once

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <cstdlib>

namespace kestrik::test {

// Another X client holding a key combination on the root window, as a second program
// would, for as long as the object lives.
class OtherClientKeyGrab
{
public:
    OtherClientKeyGrab(xcb_keysym_t symbol, std::uint16_t modifiers)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, symbol);
        const xcb_keycode_t keycode = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        const auto cookie = xcb_grab_key_checked(m_connection, 1, screen->root, modifiers, keycode,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Waits for the server's answer, so the outcome is settled when the constructor returns.
        // No error means granted.
        xcb_generic_error_t *error = xcb_request_check(m_connection, cookie);
        m_held = error == nullptr;
        std::free(error);
    }
    ~OtherClientKeyGrab() { xcb_disconnect(m_connection); }

    OtherClientKeyGrab(const OtherClientKeyGrab &) = delete;
    OtherClientKeyGrab &operator=(const OtherClientKeyGrab &) = delete;

    [[nodiscard]] bool held() const { return m_held; }

private:
    xcb_connection_t *m_connection = nullptr;
    bool m_held = false;
};

} // namespace kestrik::test

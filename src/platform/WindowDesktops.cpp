/*
 * Puts a window on every virtual desktop, and reads back which desktop a window is on, through one
 * X11 property. Writing always sets the property and, for a visible window, also sends a request
 * to the root window. Reading asks the X server each time and keeps nothing between calls.
 */
#include "platform/WindowDesktops.h"

#include "platform/X11Atoms.h"

#include <QWindow>

#include <cstdlib>
#include <cstring>

namespace kestrik::platform::WindowDesktops {

void showOnAllDesktops(QWindow *window)
{
    xcb_connection_t *connection = x11Connection();
    if (connection == nullptr || window == nullptr) {
        return;
    }
    // winId() creates the native window if there is none yet, so the property can be set before
    // the first show.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t desktop = internAtom(connection, QByteArrayLiteral("_NET_WM_DESKTOP"));
    if (desktop == XCB_ATOM_NONE) {
        return;
    }
    // Read by the window manager when the window is mapped.
    const quint32 value = allDesktops;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &value);
    if (window->isVisible()) {
        // A mapped window moves only by asking the window manager.
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_client_message_event_t message;
        // The whole event goes over the wire, so the data fields not set below must be zero.
        std::memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = desktop;
        message.data.data32[0] = allDesktops;
        message.data.data32[1] = 1; // asked by the application itself
        // Sent to the root with the substructure masks, since the window manager listens there,
        // not on the window itself.
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
    }
    // xcb only queues these requests, and no reply is awaited here that would push them out.
    xcb_flush(connection);
}

std::optional<quint32> desktopOf(QWindow *window)
{
    xcb_connection_t *connection = x11Connection();
    if (connection == nullptr || window == nullptr) {
        return std::nullopt;
    }
    const xcb_atom_t desktop = internAtom(connection, QByteArrayLiteral("_NET_WM_DESKTOP"));
    xcb_get_property_reply_t *property = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window->winId()), desktop, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    std::optional<quint32> value;
    // An unset property has format 0 and leaves the result empty; four bytes are one 32-bit value.
    if (property != nullptr && property->format == 32 && xcb_get_property_value_length(property) >= 4) {
        value = *static_cast<const quint32 *>(xcb_get_property_value(property));
    }
    std::free(property);
    return value;
}

} // namespace kestrik::platform::WindowDesktops

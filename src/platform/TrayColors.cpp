/*
 * Finds the colour an X11 tray host wants its icons drawn in. The lookup goes from the connection
 * to the owner of the tray selection, then to the colours property on that owner's window, and the
 * raw values are turned into a colour by a separate function that needs no X server. A step that
 * finds nothing ends the lookup with no colour.
 */
#include "platform/TrayColors.h"

#include "platform/X11Atoms.h"

#include <QByteArray>

#include <algorithm>
#include <cstdlib>

namespace kestrik::platform {

std::optional<QColor> trayForegroundFrom(const std::vector<std::uint32_t> &values)
{
    if (values.size() < 3) {
        return std::nullopt;
    }
    // Values arrive as 32 bits but a channel holds 16, so larger ones are capped: 0x1FFFF becomes
    // 0xFFFF, where a bare cast would happen to keep only the low bits.
    const auto channel = [&values](std::size_t i) { return static_cast<int>(std::min<std::uint32_t>(values[i], 0xFFFF)); };
    return QColor::fromRgba64(static_cast<quint16>(channel(0)), static_cast<quint16>(channel(1)),
                              static_cast<quint16>(channel(2)));
}

std::optional<QColor> publishedTrayForeground()
{
    xcb_connection_t *connection = x11Connection();
    if (connection == nullptr) {
        return std::nullopt;
    }
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (screens.rem == 0) {
        return std::nullopt;
    }
    // The tray of the screen the icons sit on: the first, as with the hot keys.
    const xcb_atom_t selection = internAtom(connection, QByteArrayLiteral("_NET_SYSTEM_TRAY_S0"));
    const xcb_atom_t colors = internAtom(connection, QByteArrayLiteral("_NET_SYSTEM_TRAY_COLORS"));
    if (selection == XCB_ATOM_NONE || colors == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    // Copied out before the reply is freed; a failed request counts as no owner.
    const xcb_window_t window = owner != nullptr ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(owner);
    if (window == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    xcb_get_property_reply_t *property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, colors, XCB_ATOM_CARDINAL, 0, 12), nullptr);
    std::vector<std::uint32_t> values;
    // A property that is not set comes back with format 0, leaving the list empty and so the
    // result none.
    if (property != nullptr && property->format == 32) {
        const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(property));
        // The length is in bytes: 48 bytes make twelve values.
        values.assign(data, data + xcb_get_property_value_length(property) / 4);
    }
    std::free(property);
    return trayForegroundFrom(values);
}

} // namespace kestrik::platform

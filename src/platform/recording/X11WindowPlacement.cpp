/*
 * Asks the X server about a window and its root, and works out from the replies whether and where
 * the window can be seen. Nothing is cached, so a moved window shows up in the next call. The
 * result starts as gone, and only a full set of replies changes that.
 */
#include "platform/recording/X11WindowPlacement.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace kestrik::platform {

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template<class T>
using Reply = std::unique_ptr<T, FreeReply>;

} // namespace

X11WindowPlacement::X11WindowPlacement(xcb_connection_t *connection, std::uint32_t window, std::uint32_t root)
    : m_connection(connection)
    , m_window(window)
    , m_root(root)
{
}

X11WindowPlacement::Placement X11WindowPlacement::placement() const
{
    Placement placement;
    if (!m_connection || xcb_connection_has_error(m_connection) || m_root == 0) {
        return placement;
    }
    // One round trip for the four questions.
    const auto geometryCookie = xcb_get_geometry(m_connection, m_window);
    const auto attributesCookie = xcb_get_window_attributes(m_connection, m_window);
    // The geometry reply's own x and y count from the parent, which may be a window manager's
    // frame, so the corner is translated to the root.
    const auto originCookie = xcb_translate_coordinates(m_connection, m_window, m_root, 0, 0);
    const auto screenCookie = xcb_get_geometry(m_connection, m_root);
    xcb_generic_error_t *errors[4] = {};
    const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(m_connection, geometryCookie, &errors[0]));
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(m_connection, attributesCookie, &errors[1]));
    const Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(m_connection, originCookie, &errors[2]));
    const Reply<xcb_get_geometry_reply_t> screen(xcb_get_geometry_reply(m_connection, screenCookie, &errors[3]));
    // A failed request fills its slot with an error the caller must free; the other slots stay
    // null, which free ignores.
    for (xcb_generic_error_t *error : errors) {
        std::free(error);
    }
    // An error here means the window no longer exists (or the display went away).
    if (!geometry || !attributes || !origin || !screen) {
        return placement;
    }
    placement.size = QSize(geometry->width, geometry->height);
    placement.position = QPoint(origin->dst_x, origin->dst_y);
    const QRect window(placement.position, placement.size);
    // A 400x300 window at (-100, 50) on a 1920x1080 screen overlaps it in 300x300 at (0, 50),
    // which becomes (100, 0) in the window.
    placement.visible = window.intersected(QRect(0, 0, screen->width, screen->height)).translated(-window.topLeft());
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    placement.state = viewable && !placement.visible.isEmpty() ? Placement::State::shown : Placement::State::hidden;
    return placement;
}

} // namespace kestrik::platform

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

X11WindowPlacement::X11WindowPlacement(const QString &display, std::uint32_t window)
    : m_window(window)
{
    int screenNumber = 0;
    m_connection = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem > 0) {
        m_root = screens.data->root;
    }
}

X11WindowPlacement::~X11WindowPlacement()
{
    xcb_disconnect(m_connection);
}

X11WindowPlacement::Placement X11WindowPlacement::placement() const
{
    Placement placement;
    if (xcb_connection_has_error(m_connection) || m_root == 0) {
        return placement;
    }
    // One round trip for the four questions.
    const auto geometryCookie = xcb_get_geometry(m_connection, m_window);
    const auto attributesCookie = xcb_get_window_attributes(m_connection, m_window);
    const auto originCookie = xcb_translate_coordinates(m_connection, m_window, m_root, 0, 0);
    const auto screenCookie = xcb_get_geometry(m_connection, m_root);
    xcb_generic_error_t *errors[3] = {};
    const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(m_connection, geometryCookie, &errors[0]));
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(m_connection, attributesCookie, &errors[1]));
    const Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(m_connection, originCookie, &errors[2]));
    const Reply<xcb_get_geometry_reply_t> screen(xcb_get_geometry_reply(m_connection, screenCookie, nullptr));
    for (xcb_generic_error_t *error : errors) {
        std::free(error);
    }
    // An error here means the window no longer exists (or the display went away).
    if (!geometry || !attributes || !origin || !screen) {
        return placement;
    }
    placement.size = QSize(geometry->width, geometry->height);
    const QRect window(QPoint(origin->dst_x, origin->dst_y), placement.size);
    placement.visible = window.intersected(QRect(0, 0, screen->width, screen->height)).translated(-window.topLeft());
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    placement.state = viewable && !placement.visible.isEmpty() ? Placement::State::shown : Placement::State::hidden;
    return placement;
}

} // namespace kestrik::platform

#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>

struct xcb_connection_t;

namespace kestrik::platform {

// Where one window of an X11 display lies, asked of the X server on the given connection.
// The server hands out the pixels of a window only where the window is on its screen, so a
// window moved partly off the screen can only be grabbed in the part that is still on it.
class X11WindowPlacement
{
public:
    struct Placement
    {
        enum class State {
            shown,
            // Unmapped, minimised or wholly off the screen: nothing to grab for now.
            hidden,
            // Destroyed, or the display closed: nothing will come again.
            gone,
        };
        State state = State::gone;
        // The window's size, its top-left corner on the screen and, in the window's own
        // coordinates, its part on the screen.
        QSize size;
        QPoint position;
        QRect visible;
    };

    // The connection stays the caller's and outlives this; `root` is the window's screen.
    X11WindowPlacement(xcb_connection_t *connection, std::uint32_t window, std::uint32_t root);

    [[nodiscard]] Placement placement() const;

private:
    xcb_connection_t *m_connection;
    std::uint32_t m_window;
    std::uint32_t m_root;
};

} // namespace kestrik::platform

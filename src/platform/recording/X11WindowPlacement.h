#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

struct xcb_connection_t;

namespace kestrik::platform {

// Where one window of an X11 display lies, asked of the X server on a connection of its own.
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
        // The window's size and, in the window's own coordinates, its part on the screen.
        QSize size;
        QRect visible;
    };

    X11WindowPlacement(const QString &display, std::uint32_t window);
    ~X11WindowPlacement();
    X11WindowPlacement(const X11WindowPlacement &) = delete;
    X11WindowPlacement &operator=(const X11WindowPlacement &) = delete;

    [[nodiscard]] Placement placement() const;

private:
    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_window;
    std::uint32_t m_root = 0;
};

} // namespace kestrik::platform

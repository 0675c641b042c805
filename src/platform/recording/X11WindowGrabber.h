#pragma once

#include "platform/recording/X11WindowPlacement.h"

#include <QImage>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

struct xcb_connection_t;
struct xcb_xfixes_get_cursor_image_reply_t;

namespace kestrik::platform {

// The pictures of one X11 window as the screen shows it, asked of the X server on a
// connection of its own. Each picture is taken where the window stands at that moment, so a
// window being dragged is followed from frame to frame: its part on the screen is taken
// (through memory shared with the server, where the server offers it), with the pointer drawn
// in when asked, and said where it lies in the window; the rest is the caller's to leave
// black. One thread at a time.
class X11WindowGrabber
{
public:
    struct Grab
    {
        X11WindowPlacement::Placement::State state = X11WindowPlacement::Placement::State::gone;
        // The window's part on the screen, 32-bit RGB whose fourth byte is what the server
        // left there; none unless it is shown (and, rarely, when it kept moving away from
        // every look, or every picture is still in use). It may be handed on without a copy:
        // its pixels are not written again while a copy of it lives.
        QImage picture;
        // The whole window's size, and where the picture lies in it.
        QSize windowSize;
        QRect visible;
    };

    X11WindowGrabber(const QString &display, std::uint32_t window, bool drawsPointer);
    ~X11WindowGrabber();
    X11WindowGrabber(const X11WindowGrabber &) = delete;
    X11WindowGrabber &operator=(const X11WindowGrabber &) = delete;

    [[nodiscard]] X11WindowPlacement::Placement placement() const;
    // Whether the window's pixels come in a form that can be turned into frames.
    [[nodiscard]] bool canGrab() const { return m_format != QImage::Format_Invalid; }
    [[nodiscard]] Grab grab();

private:
    // Memory shared with the X server for one picture; it stays mapped while a picture in it
    // lives, even past the grabber.
    struct SharedSegment
    {
        std::uint32_t id = 0;
        uchar *address = nullptr;
        std::size_t size = 0;
        ~SharedSegment();
    };

    [[nodiscard]] QImage takePicture(const QRect &part, const QSize &window);
    [[nodiscard]] std::shared_ptr<SharedSegment> spareSegment(std::size_t size, std::size_t room);
    [[nodiscard]] std::shared_ptr<SharedSegment> attachSegment(std::size_t size);
    [[nodiscard]] int bytesPerLine(int width) const;
    static void drawPointer(QImage &picture, const X11WindowPlacement::Placement &placement,
                            const xcb_xfixes_get_cursor_image_reply_t *pointer);

    xcb_connection_t *m_connection = nullptr;
    const std::uint32_t m_window;
    const bool m_drawsPointer;
    std::optional<X11WindowPlacement> m_placement;
    QImage::Format m_format = QImage::Format_Invalid;
    int m_bitsPerPixel = 0;
    int m_scanlinePad = 0;
    bool m_usesSharedMemory = false;
    // Pictures still in the movie's hands are not written over: a few take turns.
    std::array<std::shared_ptr<SharedSegment>, 4> m_segments;
    bool m_hasPointerImages = false;
};

} // namespace kestrik::platform

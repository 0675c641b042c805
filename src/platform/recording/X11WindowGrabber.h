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
struct xcb_get_image_reply_t;
struct xcb_xfixes_get_cursor_image_reply_t;

namespace kestrik::platform {

// The pictures of one X11 window as the screen shows it, asked of the X server on a
// connection of its own. Each picture is taken where the window stands at that moment, so a
// window being dragged is followed from frame to frame: its part on the screen is taken
// (through memory shared with the server, where the server offers it) and the rest of the
// picture left black, with the pointer drawn in when asked.
class X11WindowGrabber
{
public:
    struct Grab
    {
        X11WindowPlacement::Placement::State state = X11WindowPlacement::Placement::State::gone;
        // The window's picture at its own size; none unless it is shown (and, rarely, when
        // it kept moving away from every look).
        QImage frame;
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
    struct FreeReply
    {
        void operator()(void *reply) const;
    };
    struct SharedMemory
    {
        std::uint32_t segment = 0;
        uchar *address = nullptr;
        std::size_t size = 0;
    };

    [[nodiscard]] QImage takePicture(const QRect &part);
    [[nodiscard]] bool reserveSharedMemory(std::size_t size);
    void releaseSharedMemory();
    [[nodiscard]] int bytesPerLine(int width) const;
    QImage compose(const X11WindowPlacement::Placement &placement, const QImage &picture,
                   const xcb_xfixes_get_cursor_image_reply_t *pointer);

    xcb_connection_t *m_connection = nullptr;
    const std::uint32_t m_window;
    const bool m_drawsPointer;
    std::optional<X11WindowPlacement> m_placement;
    QImage::Format m_format = QImage::Format_Invalid;
    int m_bitsPerPixel = 0;
    int m_scanlinePad = 0;
    bool m_usesSharedMemory = false;
    SharedMemory m_shared;
    bool m_hasPointerImages = false;
    // Without shared memory, the server's last reply holds the picture's pixels.
    std::unique_ptr<xcb_get_image_reply_t, FreeReply> m_reply;
    std::array<QImage, 3> m_framePool;
};

} // namespace kestrik::platform

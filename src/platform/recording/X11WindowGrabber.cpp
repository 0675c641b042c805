#include "platform/recording/X11WindowGrabber.h"

#include <QPainter>

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>

namespace kestrik::platform {

namespace {

using State = X11WindowPlacement::Placement::State;

template<class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template<class T>
Reply<T> reply(T *value)
{
    return Reply<T>(value, &std::free);
}

// The in-memory form of a window's pixels in the server's images, by their size and colour
// masks; what the frames cannot be made of is left invalid.
QImage::Format pictureFormat(const xcb_setup_t *setup, int bitsPerPixel, const xcb_visualtype_t &visual)
{
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        return QImage::Format_Invalid;
    }
    const auto masks = [&visual](std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
        return visual.red_mask == red && visual.green_mask == green && visual.blue_mask == blue;
    };
    switch (bitsPerPixel) {
    case 32:
        if (masks(0xff0000, 0xff00, 0xff)) {
            return QImage::Format_RGB32;
        }
        if (masks(0xff, 0xff00, 0xff0000)) {
            return QImage::Format_RGBX8888;
        }
        if (masks(0x3ff00000, 0xffc00, 0x3ff)) {
            return QImage::Format_RGB30;
        }
        break;
    case 24:
        if (masks(0xff0000, 0xff00, 0xff)) {
            return QImage::Format_BGR888;
        }
        if (masks(0xff, 0xff00, 0xff0000)) {
            return QImage::Format_RGB888;
        }
        break;
    case 16:
        if (masks(0xf800, 0x7e0, 0x1f)) {
            return QImage::Format_RGB16;
        }
        if (masks(0x7c00, 0x3e0, 0x1f)) {
            return QImage::Format_RGB555;
        }
        break;
    default:
        break;
    }
    return QImage::Format_Invalid;
}

const xcb_visualtype_t *findVisual(const xcb_setup_t *setup, xcb_visualid_t id)
{
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem > 0; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem > 0; xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == id) {
                    return visuals.data;
                }
            }
        }
    }
    return nullptr;
}

} // namespace

X11WindowGrabber::SharedSegment::~SharedSegment()
{
    shmdt(address);
}

X11WindowGrabber::X11WindowGrabber(const QString &display, std::uint32_t window, bool drawsPointer)
    : m_window(window)
    , m_drawsPointer(drawsPointer)
{
    m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(m_connection)) {
        return;
    }
    const auto geometryCookie = xcb_get_geometry(m_connection, window);
    const auto attributesCookie = xcb_get_window_attributes(m_connection, window);
    xcb_generic_error_t *errors[2] = {};
    const auto geometry = reply(xcb_get_geometry_reply(m_connection, geometryCookie, &errors[0]));
    const auto attributes = reply(xcb_get_window_attributes_reply(m_connection, attributesCookie, &errors[1]));
    for (xcb_generic_error_t *error : errors) {
        std::free(error);
    }
    if (!geometry || !attributes) {
        // Closed already: every placement says it is gone.
        return;
    }
    m_placement.emplace(m_connection, window, geometry->root);

    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats)) {
        if (formats.data->depth == geometry->depth) {
            m_bitsPerPixel = formats.data->bits_per_pixel;
            m_scanlinePad = formats.data->scanline_pad;
        }
    }
    if (const xcb_visualtype_t *visual = findVisual(setup, attributes->visual); visual && m_scanlinePad > 0) {
        m_format = pictureFormat(setup, m_bitsPerPixel, *visual);
    }

    // Shared memory spares copying every picture through the connection; a server that
    // cannot share (another machine, another IPC namespace) sends the pixels instead.
    const xcb_query_extension_reply_t *shm = xcb_get_extension_data(m_connection, &xcb_shm_id);
    if (shm && shm->present) {
        const auto version = xcb_shm_query_version(m_connection);
        m_usesSharedMemory = bool(reply(xcb_shm_query_version_reply(m_connection, version, nullptr)));
    }
    // The pointer is not part of a window's pixels: the server hands out its picture apart.
    const xcb_query_extension_reply_t *fixes =
        drawsPointer ? xcb_get_extension_data(m_connection, &xcb_xfixes_id) : nullptr;
    if (fixes && fixes->present) {
        const auto version = reply(xcb_xfixes_query_version_reply(
            m_connection, xcb_xfixes_query_version(m_connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr));
        m_hasPointerImages = version && version->major_version >= 1;
    }
}

X11WindowGrabber::~X11WindowGrabber()
{
    // The server lets go of the shared memory with the connection; pictures still held keep
    // their segments mapped here.
    xcb_disconnect(m_connection);
}

X11WindowPlacement::Placement X11WindowGrabber::placement() const
{
    return m_placement ? m_placement->placement() : X11WindowPlacement::Placement{};
}

X11WindowGrabber::Grab X11WindowGrabber::grab()
{
    // The window may move on between looking where it is and taking its picture: the server
    // then refuses the part that was on the screen a moment ago, and a new look is taken at
    // once rather than a frame later.
    for (int look = 0; look < 3; ++look) {
        const X11WindowPlacement::Placement placement = this->placement();
        if (placement.state != State::shown || !canGrab()) {
            return {placement.state, {}, {}, {}};
        }
        std::optional<xcb_xfixes_get_cursor_image_cookie_t> pointerCookie;
        if (m_drawsPointer && m_hasPointerImages) {
            pointerCookie = xcb_xfixes_get_cursor_image(m_connection);
        }
        QImage picture = takePicture(placement.visible, placement.size);
        Reply<xcb_xfixes_get_cursor_image_reply_t> pointer(nullptr, &std::free);
        if (pointerCookie) {
            xcb_generic_error_t *error = nullptr;
            pointer = reply(xcb_xfixes_get_cursor_image_reply(m_connection, *pointerCookie, &error));
            std::free(error);
        }
        if (!picture.isNull()) {
            if (picture.format() != QImage::Format_RGB32) {
                picture = picture.convertToFormat(QImage::Format_RGB32);
            }
            // Drawn into the picture that nothing else holds yet, so that drawing copies nothing.
            drawPointer(picture, placement, pointer.get());
            return {State::shown, std::move(picture), placement.size, placement.visible};
        }
    }
    return {State::shown, {}, {}, {}};
}

int X11WindowGrabber::bytesPerLine(int width) const
{
    return int((qint64(width) * m_bitsPerPixel + m_scanlinePad - 1) / m_scanlinePad * m_scanlinePad / 8);
}

QImage X11WindowGrabber::takePicture(const QRect &part, const QSize &window)
{
    const int stride = bytesPerLine(part.width());
    const std::size_t size = std::size_t(stride) * std::size_t(part.height());
    xcb_generic_error_t *error = nullptr;
    if (m_usesSharedMemory) {
        // Room for the whole window: a window dragged onto the screen shows more of itself
        // with every frame, and its pictures still fit the memory of the first. Only the
        // pages the server writes are ever used.
        const std::size_t room =
            std::max(size, std::size_t(bytesPerLine(window.width())) * std::size_t(window.height()));
        std::shared_ptr<SharedSegment> segment = spareSegment(size, room);
        if (!segment) {
            // Every picture is still in use (or the server turned out not to share memory).
            if (m_usesSharedMemory) {
                return {};
            }
        } else {
            const auto cookie = xcb_shm_get_image(m_connection, m_window, std::int16_t(part.x()),
                                                  std::int16_t(part.y()), std::uint16_t(part.width()),
                                                  std::uint16_t(part.height()), ~0U, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                  segment->id, 0);
            const auto taken = reply(xcb_shm_get_image_reply(m_connection, cookie, &error));
            std::free(error);
            if (!taken) {
                return {};
            }
            uchar *pixels = segment->address;
            return QImage(
                pixels, part.width(), part.height(), stride, m_format,
                [](void *holder) { delete static_cast<std::shared_ptr<SharedSegment> *>(holder); },
                new std::shared_ptr<SharedSegment>(std::move(segment)));
        }
    }
    const auto cookie = xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, std::int16_t(part.x()),
                                      std::int16_t(part.y()), std::uint16_t(part.width()),
                                      std::uint16_t(part.height()), ~0U);
    auto taken = reply(xcb_get_image_reply(m_connection, cookie, &error));
    std::free(error);
    if (!taken || std::size_t(xcb_get_image_data_length(taken.get())) < size) {
        return {};
    }
    // The picture keeps the server's reply, which holds its pixels.
    uchar *pixels = xcb_get_image_data(taken.get());
    return QImage(pixels, part.width(), part.height(), stride, m_format, &std::free, taken.release());
}

std::shared_ptr<X11WindowGrabber::SharedSegment> X11WindowGrabber::spareSegment(std::size_t size, std::size_t room)
{
    // A segment that nothing but the grabber holds is free: one large enough first, then a
    // free one too small, let go before another is made so that no more memory is held than
    // the pictures in use need, then an empty place.
    for (const std::shared_ptr<SharedSegment> &segment : m_segments) {
        if (segment && segment.use_count() == 1 && segment->size >= size) {
            return segment;
        }
    }
    auto place = std::find_if(m_segments.begin(), m_segments.end(),
                              [](const std::shared_ptr<SharedSegment> &segment) {
                                  return segment && segment.use_count() == 1;
                              });
    if (place == m_segments.end()) {
        place = std::find(m_segments.begin(), m_segments.end(), nullptr);
    }
    if (place == m_segments.end()) {
        return nullptr;
    }
    if (*place) {
        std::free(xcb_request_check(m_connection, xcb_shm_detach_checked(m_connection, (*place)->id)));
        place->reset();
    }
    *place = attachSegment(room);
    return *place;
}

std::shared_ptr<X11WindowGrabber::SharedSegment> X11WindowGrabber::attachSegment(std::size_t size)
{
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    void *address = id < 0 ? reinterpret_cast<void *>(-1) : shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void *>(-1)) {
        if (id >= 0) {
            shmctl(id, IPC_RMID, nullptr);
        }
        m_usesSharedMemory = false;
        return nullptr;
    }
    auto segment = std::make_shared<SharedSegment>();
    segment->id = xcb_generate_id(m_connection);
    segment->address = static_cast<uchar *>(address);
    segment->size = size;
    xcb_generic_error_t *error =
        xcb_request_check(m_connection, xcb_shm_attach_checked(m_connection, segment->id, std::uint32_t(id), 0));
    // Once both sides hold it, the segment goes with the last of them.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        // A server on another machine, or in another IPC namespace, cannot share.
        std::free(error);
        m_usesSharedMemory = false;
        return nullptr;
    }
    return segment;
}

void X11WindowGrabber::drawPointer(QImage &picture, const X11WindowPlacement::Placement &placement,
                                   const xcb_xfixes_get_cursor_image_reply_t *pointer)
{
    if (!pointer || pointer->width == 0 || pointer->height == 0 || picture.isNull()) {
        return;
    }
    // Where the pointer's picture goes in the picture of the window's part on the screen.
    const QPoint at = QPoint(pointer->x - pointer->xhot, pointer->y - pointer->yhot) - placement.position
                      - placement.visible.topLeft();
    if (!QRect(at, QSize(pointer->width, pointer->height)).intersects(picture.rect())) {
        return;
    }
    // 32-bit premultiplied ARGB in the machine's byte order, as Qt keeps it too.
    const QImage image(reinterpret_cast<const uchar *>(xcb_xfixes_get_cursor_image_cursor_image(pointer)),
                       pointer->width, pointer->height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    painter.drawImage(at, image);
}

} // namespace kestrik::platform

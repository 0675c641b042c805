#pragma once

#include <QByteArray>
#include <QString>

namespace kestrik::platform {

// A camera the desktop offers.
struct CameraDevice
{
    enum class Position { unspecified, front, back };

    // The desktop's identifier of the device (stable while it stays plugged in).
    QByteArray id;
    QString description;
    Position position = Position::unspecified;

    bool operator==(const CameraDevice &) const = default;
};

} // namespace kestrik::platform

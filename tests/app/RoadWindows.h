#pragma once

// The app's windows and the clipboard as the desktop roads look at them, through the X tools
// of the test session.

#include "testsupport/DesktopDriver.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestrik::test {

inline QRect windowGeometry(const QString &id)
{
    const QString shell = DesktopDriver::run(QStringLiteral("xdotool"),
                                             {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    const auto value = [&shell](const char *key) {
        const auto match = QRegularExpression(QString::fromLatin1(key) + QStringLiteral("=(-?\\d+)")).match(shell);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

// The largest visible window of the app at least `atLeast` in size, but the settings window:
// the popover or the tray menu while one is open (the tray icon is the other window).
inline std::optional<QRect> largestPopupOfTheApp(QSize atLeast)
{
    std::optional<QRect> largest;
    const QStringList ids = DesktopDriver::run(QStringLiteral("xdotool"),
                                               {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--classname"), QStringLiteral("kestrikbar")})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        if (DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}).trimmed()
            == QLatin1String("KestrikBar Settings")) {
            continue;
        }
        const QRect rect = windowGeometry(id);
        if (rect.width() >= atLeast.width() && rect.height() >= atLeast.height()
            && (!largest || rect.height() > largest->height())) {
            largest = rect;
        }
    }
    return largest;
}

// The popover while it is open: larger than the tray menu.
inline std::optional<QRect> popoverGeometry()
{
    return largestPopupOfTheApp(QSize(150, 100));
}

// The settings window's place on screen while it is shown.
inline std::optional<QRect> settingsWindow()
{
    const QStringList ids = DesktopDriver::run(QStringLiteral("xdotool"),
                                               {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--name"), QStringLiteral("^KestrikBar Settings$")})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (ids.isEmpty()) {
        return std::nullopt;
    }
    return windowGeometry(ids.front());
}

// Whether the window with the keyboard focus is the open popover.
inline bool popoverHasKeyboard()
{
    const QString focused = DesktopDriver::run(QStringLiteral("xdotool"),
                                               {QStringLiteral("getwindowfocus"), QStringLiteral("-f")})
                                .trimmed();
    const std::optional<QRect> popover = popoverGeometry();
    return !focused.isEmpty() && popover && windowGeometry(focused) == *popover;
}

inline QString clipboardText()
{
    return DesktopDriver::run(QStringLiteral("xclip"),
                              {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
}

// Offers the address of the file at `path` on the clipboard, as a file manager's copy does.
inline void offerFileOnClipboard(const QString &path)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("text/uri-list")});
    xclip.waitForStarted();
    xclip.write(QUrl::fromLocalFile(path).toEncoded() + "\r\n");
    xclip.closeWriteChannel();
    xclip.waitForFinished(10000);
}

// Puts `image` on the clipboard as PNG, as a picture copied in another program is. xclip stays
// behind to serve it.
inline void offerImageOnClipboard(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                          QStringLiteral("image/png")});
    xclip.waitForStarted();
    xclip.write(png);
    xclip.closeWriteChannel();
    xclip.waitForFinished(10000);
}

// Puts `text` on the clipboard as another program would. xclip stays behind to serve it
// until something else takes the clipboard.
inline void setClipboardText(const QString &text)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
    xclip.waitForStarted();
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    xclip.waitForFinished(10000);
}

} // namespace kestrik::test

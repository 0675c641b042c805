#pragma once

// The app's windows and the clipboard as the desktop roads look at them, through the X tools
// of the test session.

#include "testsupport/DesktopDriver.h"
#include "testsupport/RunTask.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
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

// What the clipboard serves as `type` (as text when none is given), read as a program that
// pastes reads it.
inline QByteArray clipboardContent(const std::optional<QString> &type = std::nullopt)
{
    QStringList arguments{QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")};
    if (type) {
        arguments << QStringLiteral("-t") << *type;
    }
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), arguments);
    xclip.waitForFinished(10000);
    return xclip.readAllStandardOutput();
}

inline QString clipboardText()
{
    return QString::fromUtf8(clipboardContent());
}

// Puts `bytes` on the clipboard as another program would (as `type`, or as text when none is
// given): xclip stays behind to serve them until something else takes the clipboard. Returns
// once the clipboard serves them: xclip takes it only after it has returned to us, a moment that
// a busy machine stretches, and a paste before then would read what was there before.
inline void putOnClipboard(const QByteArray &bytes, const std::optional<QString> &type = std::nullopt)
{
    QStringList arguments{QStringLiteral("-selection"), QStringLiteral("clipboard")};
    if (type) {
        arguments << QStringLiteral("-t") << *type;
    }
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), arguments);
    xclip.waitForStarted();
    xclip.write(bytes);
    xclip.closeWriteChannel();
    xclip.waitForFinished(10000);
    EXPECT_TRUE(spinUntil([&] { return clipboardContent(type) == bytes; }, std::chrono::seconds(30)))
        << "the clipboard does not serve what was put on it";
}

// Offers the address of the file at `path` on the clipboard, as a file manager's copy does.
inline void offerFileOnClipboard(const QString &path)
{
    putOnClipboard(QUrl::fromLocalFile(path).toEncoded() + "\r\n", QStringLiteral("text/uri-list"));
}

// Puts `image` on the clipboard as PNG, as a picture copied in another program is.
inline void offerImageOnClipboard(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    putOnClipboard(png, QStringLiteral("image/png"));
}

// Puts `text` on the clipboard as another program would.
inline void setClipboardText(const QString &text)
{
    putOnClipboard(text.toUtf8());
}

} // namespace kestrik::test

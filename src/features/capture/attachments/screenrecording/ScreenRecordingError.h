/*
 * Carries why a recording ended without a usable result, as a kind plus a text that may be empty.
 * Instances come from the named factories, since the constructor is private, so each kind is
 * paired with the text it needs. Code that receives one branches on kind() and asks
 * errorDescription() for the words to show, where an empty optional means staying silent.
 */
#pragma once

#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>

namespace kestrik {

// The failure of a recording, with the text the user sees. A cancelled picker or a
// discarded recording has no text: nothing is shown for it.
class ScreenRecordingError : public std::exception
{
public:
    enum class Kind { permissionDenied, writerFailed, fileTooLarge, cancelled, noContentSelected, stagingFailed };

    static ScreenRecordingError permissionDenied(QString text) { return {Kind::permissionDenied, std::move(text)}; }
    static ScreenRecordingError writerFailed(QString detail) { return {Kind::writerFailed, std::move(detail)}; }
    static ScreenRecordingError fileTooLarge(QString text) { return {Kind::fileTooLarge, std::move(text)}; }
    static ScreenRecordingError cancelled() { return {Kind::cancelled, {}}; }
    static ScreenRecordingError noContentSelected() { return {Kind::noContentSelected, {}}; }
    static ScreenRecordingError stagingFailed() { return {Kind::stagingFailed, {}}; }

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    // The raw text, without the prefix errorDescription() adds; empty for the kinds whose
    // factories take no argument.
    [[nodiscard]] const QString &payload() const noexcept { return m_payload; }

    [[nodiscard]] std::optional<QString> errorDescription() const
    {
        // Permission and size texts arrive as finished messages and pass unchanged, while a
        // writer's detail is only a fragment: "disk full" becomes "Recording failed: disk full".
        switch (m_kind) {
        case Kind::permissionDenied:
        case Kind::fileTooLarge:
            return m_payload;
        case Kind::writerFailed:
            return QStringLiteral("Recording failed: ") + m_payload;
        case Kind::cancelled:
            return std::nullopt;
        case Kind::noContentSelected:
            return QStringLiteral("No screen, window, or region was selected.");
        case Kind::stagingFailed:
            return QStringLiteral("Could not attach the recording.");
        }
        // Reached only by a value outside the enumerators, as every kind returns above.
        return std::nullopt;
    }

    [[nodiscard]] const char *what() const noexcept override { return "screen recording failed"; }

    bool operator==(const ScreenRecordingError &other) const
    {
        // Two writer failures with different details are unequal.
        return m_kind == other.m_kind && m_payload == other.m_payload;
    }

private:
    ScreenRecordingError(Kind kind, QString payload)
        : m_kind(kind)
        , m_payload(std::move(payload))
    {
    }

    Kind m_kind;
    QString m_payload;
};

} // namespace kestrik

/*
 * Turns the outcome of saving one movie into a title and body, which can then be rendered as a log
 * line or a notification request; the stderr writer keeps a process-wide line count.
 */
#include "app/RecordingNotice.h"

#include <QUuid>

#include <atomic>
#include <cstdio>

namespace kestrik {

namespace {

std::atomic<std::uint64_t> sessionLogLines{0};

} // namespace

RecordingNotice RecordingNotice::of(const SavedRecording::Outcome &outcome, const QString &savedBody)
{
    // A failure wins and savedBody is dropped, so callers can build it before checking the
    // outcome.
    if (outcome.failure) {
        return {notSavedTitle(), *outcome.failure};
    }
    return {savedTitle(), savedBody};
}

QString RecordingNotice::logLine() const
{
    return QStringLiteral("KestrikBar: ") + title + QStringLiteral(". ") + body;
}

platform::NotificationRequest RecordingNotice::request() const
{
    platform::NotificationRequest request;
    request.identifier = QStringLiteral("recording-kept-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    request.title = title;
    request.body = body;
    request.playsSound = false;
    return request;
}

void writeToSessionLog(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    // Raised after the flush, so a line still being written is not counted yet.
    ++sessionLogLines;
}

std::uint64_t sessionLogLinesWritten()
{
    return sessionLogLines.load();
}

} // namespace kestrik

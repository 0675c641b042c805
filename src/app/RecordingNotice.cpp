#include "app/RecordingNotice.h"

#include <QUuid>

namespace kestrik {

RecordingNotice RecordingNotice::of(const SavedRecording::Outcome &outcome, const QString &savedBody)
{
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

} // namespace kestrik

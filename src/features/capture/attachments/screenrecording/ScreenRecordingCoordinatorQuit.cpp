// What a quit asks of the recording: its movie finished, and out of the review.

#include "features/capture/attachments/screenrecording/ScreenRecordingCoordinator.h"

#include "support/AppError.h"
#include "support/CrossThreadCompletion.h"

#include <QPointer>
#include <QScopeGuard>

namespace kestrik {

QString ScreenRecordingCoordinator::notFinishedBeforeQuitText()
{
    return QStringLiteral("The recording couldn't be finished before KestrikBar quit.");
}

bool ScreenRecordingCoordinator::hasMovieAtStake() const
{
    return (m_engine && m_isRecording) || m_isFinishingRecording || m_pendingPreview;
}

QCoro::Task<std::optional<QString>> ScreenRecordingCoordinator::finishForQuit(std::chrono::milliseconds limit)
{
    const QPointer<ScreenRecordingCoordinator> self(this);
    m_quitting = true;
    const auto limitPassed = std::make_shared<std::atomic<bool>>(false);
    const CancellationToken deadline;
    runQuitDeadline(limit, deadline, limitPassed);
    const auto endDeadline = qScopeGuard([deadline] { deadline.cancel(); });

    if (m_engine && m_isRecording && !m_isFinishingRecording) {
        finishRecording(m_engine);
    }
    // The finish, started here or by the bar, ends with a movie in review or a failure.
    if (m_isFinishingRecording) {
        const std::function<void(std::function<void(bool)>)> finishingEnds =
            [this, limitPassed](std::function<void(bool)> deliver) {
                const auto watch = std::make_shared<QMetaObject::Connection>();
                const auto look = [this, limitPassed, deliver, watch] {
                    if (!m_isFinishingRecording || *limitPassed) {
                        disconnect(*watch);
                        deliver(true);
                    }
                };
                *watch = connect(this, &ScreenRecordingCoordinator::stateChanged, this, look);
            };
        const auto finishing = awaitCompletion<bool>(finishingEnds);
        co_await finishing;
        if (!self) {
            co_return std::nullopt;
        }
    }
    if (m_isFinishingRecording) {
        co_return notFinishedBeforeQuitText();
    }
    if (!m_pendingPreview) {
        co_return std::exchange(m_quitFailure, std::nullopt);
    }
    // The review closes without a decision; its movie stays in the private folder, where
    // the quit finds it with the other recordings to save.
    publish(m_pendingPreview, std::optional<PendingRecordingPreview>());
    m_dependencies.windows->dismissReview();
    m_completion = {};
    m_previewCancelledCompletion = {};
    co_return std::nullopt;
}

QCoro::Task<void> ScreenRecordingCoordinator::runQuitDeadline(std::chrono::milliseconds limit, CancellationToken token,
                                                               std::shared_ptr<std::atomic<bool>> passed)
{
    const QPointer<ScreenRecordingCoordinator> self(this);
    const std::shared_ptr<Sleeper> sleeper = m_dependencies.sleeper;
    try {
        co_await sleeper->sleep(limit, token);
    } catch (const CancelledError &) {
        co_return;
    }
    *passed = true;
    // The wait for the finish looks again.
    if (self) {
        Q_EMIT self->stateChanged();
    }
}

} // namespace kestrik

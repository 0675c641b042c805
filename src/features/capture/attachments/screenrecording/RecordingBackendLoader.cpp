/*
 * Fetches the recording backend through PluginModule, either from a given path or as the shared
 * instance found by file name, and passes fail along to report load errors.
 */
#include "features/capture/attachments/screenrecording/RecordingBackendLoader.h"

#include "features/capture/attachments/screenrecording/RecordingPlatformError.h"
#include "support/PluginModule.h"

namespace kestrik::RecordingBackendLoader {

namespace {

[[noreturn]] void fail(const QString &reason)
{
    // Handed to PluginModule as the error handler; it must throw, never return, as [[noreturn]]
    // promises.
    throw RecordingPlatformError(QStringLiteral("The screen recording component couldn't be loaded: ") + reason);
}

} // namespace

QStringList searchPaths()
{
    return PluginModule::searchPaths(QString::fromLatin1(moduleFileName));
}

std::shared_ptr<RecordingBackend> load(const QString &path)
{
    return PluginModule::loadAs<RecordingBackend>(path, QStringLiteral("recording module"), fail);
}

std::shared_ptr<RecordingBackend> shared()
{
    return PluginModule::sharedAs<RecordingBackend>(QString::fromLatin1(moduleFileName), QStringLiteral("recording module"),
                                          fail);
}

} // namespace kestrik::RecordingBackendLoader

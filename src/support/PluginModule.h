#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace kestrik::PluginModule {

// Where the module `fileName` is looked for, in order: beside the executable (a build), then
// in ../lib/kestrikbar (an installation).
QStringList searchPaths(const QString &fileName);

// The first of searchPaths() that exists, or an empty text.
QString find(const QString &fileName);

// The root object of the module at `path`, which then stays loaded for the life of the
// process; null with the reason in `error` when it cannot be loaded.
QObject *load(const QString &path, QString &error);

// The module at `path` as its `Interface` (owned by the module, which stays loaded). When it
// cannot be loaded, or holds no `Interface`, `fail` is called with the reason; it must throw.
template<class Interface, class Fail>
std::shared_ptr<Interface> loadAs(const QString &path, const QString &kind, Fail fail)
{
    QString error;
    QObject *instance = load(path, error);
    if (!instance) {
        fail(error);
    }
    auto *found = qobject_cast<Interface *>(instance);
    if (!found) {
        fail(path + QStringLiteral(" is not a ") + kind + QLatin1Char('.'));
    }
    return {found, [](Interface *) {}};
}

// The module `fileName`, found by find(), as its `Interface`: loaded by the first call that
// succeeds and kept for the process. Main thread.
template<class Interface, class Fail>
std::shared_ptr<Interface> sharedAs(const QString &fileName, const QString &kind, Fail fail)
{
    static std::shared_ptr<Interface> loaded;
    if (!loaded) {
        const QString path = find(fileName);
        if (path.isEmpty()) {
            fail(QStringLiteral("%1 was not found beside the application.").arg(fileName));
        }
        loaded = loadAs<Interface>(path, kind, fail);
    }
    return loaded;
}

} // namespace kestrik::PluginModule

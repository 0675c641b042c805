#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace kestrik::PluginModule {

// Where the module `fileName` is looked for, in order: beside the executable (a build), then
// in ../lib/kestrikbar (an installation).
QStringList searchPaths(const QString &fileName);

// The first of searchPaths() that exists, or an empty text.
QString find(const QString &fileName);

// The root object of the module at `path`, which then stays loaded for the life of the
// process; null with the reason in `error` when it cannot be loaded.
QObject *load(const QString &path, QString &error);

} // namespace kestrik::PluginModule

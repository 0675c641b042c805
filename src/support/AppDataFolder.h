#pragma once

#include <QString>

namespace kestrik::AppDataFolder {

// The program's per-user data folder, "<data dir>/KestrikBar" (usually
// ~/.local/share/KestrikBar). The settings file and the other files the program keeps
// between runs lie in it. Not created by this call.
QString path();

// The full path of `fileName` inside the data folder.
QString filePath(const QString &fileName);

// Creates the folder with any missing parents; false when it does not exist afterwards.
bool create();

} // namespace kestrik::AppDataFolder

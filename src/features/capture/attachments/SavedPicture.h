#pragma once

#include "support/KeptFile.h"

#include <QString>

#include <atomic>

namespace kestrik {

// A picture the app made (a screenshot, an image taken from the clipboard) whose only copy is
// the app's own and that can no longer reach its task (the app quit before its upload ended)
// goes where the user keeps pictures, under the name the task showed for it.
namespace SavedPicture {

// The name of a picture shown as `name`, as a file of the pictures folder: no folder of its
// own, not hidden, and short enough for any disk ("Picture.png" when nothing is left of it).
QString fileName(const QString &name);

// Puts the picture at `picturePath` into the pictures folder, else into the home folder
// (KeptFile::place), under fileName() of `name`. When neither takes it, or `stop` is set
// before it is there, it stays where it is and `failure` says why, naming it as `name`. Blocking: runs off the
// main thread.
KeptFile::Outcome save(const QString &picturePath, const QString &name, const std::atomic<bool> &stop);

// Why a picture shown as `name` is not among the user's: the app quit before it was there.
QString notSavedInTimeText(const QString &name);

// Removes what copies cut short left in the pictures folder (KeptFile::removeCutShortCopiesIn;
// the home folder is the recordings' to tidy).
void removeCutShortCopies();

} // namespace SavedPicture
} // namespace kestrik

#pragma once

class QThreadPool;

namespace kestrik {

// Where the program's calls to the desktop keyring wait their turn, one after the other on
// a thread of their own: a locked keyring holds a call until the person answers its unlock
// prompt, so the interface goes on meanwhile, and one prompt is shown at a time. Never
// deleted, so that a prompt still open at exit does not hold the exit up.
QThreadPool &keyringQueue();

} // namespace kestrik

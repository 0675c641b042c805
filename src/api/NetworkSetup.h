#pragma once

namespace kestrik {

// Call once at the very start of main(), before any thread starts: sets up libcurl's
// global state (the streamed uploads), which must not happen while other threads run, and
// has Qt take the desktop's proxy settings for any request that doesn't name its own.
void initializeNetworking();

} // namespace kestrik

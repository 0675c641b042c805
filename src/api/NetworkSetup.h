#pragma once

namespace kestrik {

// Call once at the start of main(): has Qt take the desktop's proxy settings for any request
// that doesn't name its own. (libcurl, for the streamed exchanges, sets itself up when the
// first one starts.)
void initializeNetworking();

} // namespace kestrik

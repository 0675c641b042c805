#pragma once

#include <QString>

#include <exception>

namespace kestrik {

// The text a view shows for a caught failure: our own errors' user text, else the
// standard description.
QString errorText(const std::exception_ptr &error);

} // namespace kestrik

#pragma once

#include <QString>

#include <optional>

namespace kestrik {

// Reads a whole text as a floating-point number the way the C library does in the "C"
// locale, whatever the user's locale: "." as the decimal point, an optional sign and
// exponent, hexadecimal floats ("0x1p3" is 8), "inf" and "nan". Leading white space is
// not skipped and every character must be used, so "1,5", " 2" and "12 kg" give none.
std::optional<double> parseLocaleFreeDouble(const QString &text);

} // namespace kestrik

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrik {

// `bytes` read as UTF-8 text; none when they are not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray &bytes);

} // namespace kestrik

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrik {

// The JSON body the service sends with a failed request: {"err": …, "ECODE": …}.
struct APIErrorBody
{
    std::optional<QString> err;
    std::optional<QString> ecode;

    // A body that cannot be read at all (empty, not JSON, a member of another type)
    // counts as carrying neither member.
    static APIErrorBody readLeniently(const QByteArray &body);

    bool operator==(const APIErrorBody &) const = default;
};

} // namespace kestrik

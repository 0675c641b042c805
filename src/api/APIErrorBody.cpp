/*
 * Parses a failed reply's body in one try block, so an ECODE of the wrong type discards a readable
 * err as well.
 */
#include "api/APIErrorBody.h"

#include "api/JsonCoding.h"

namespace kestrik {

APIErrorBody APIErrorBody::readLeniently(const QByteArray &body)
{
    try {
        const json::Json j = json::parse(body);
        return APIErrorBody{json::optional<QString>(j, "err"), json::optional<QString>(j, "ECODE")};
    } catch (const json::DecodingError &) {
        return {};
    }
}

} // namespace kestrik

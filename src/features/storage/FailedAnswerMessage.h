#pragma once

#include "api/JsonCoding.h"
#include "support/Utf8Text.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrik {

// The message of a store's or Google's failed answer: what `extract` takes from the body
// read as `Record`; the whole body as text when it is not such a record; none when that
// text is not UTF-8.
template<class Record, class Extract>
std::optional<QString> failedAnswerMessage(const QByteArray &body, Extract extract)
{
    Record record;
    try {
        record = json::read<Record>(json::parse(body));
    } catch (const json::DecodingError &) {
        return strictUtf8(body);
    }
    return extract(record);
}

// The message of a failed answer of the form {"error": {"message": text, …}} (Cloudinary's
// and Drive's): that text; none for such an answer without it; else as above.
std::optional<QString> nestedErrorMessage(const QByteArray &body);

} // namespace kestrik

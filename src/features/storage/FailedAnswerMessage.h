#pragma once

#include "api/JsonCoding.h"
#include "features/storage/StorageProviderError.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace kestrik {

// The most of a store's own text that is ever shown: room for any real message, never for
// a page. A store may answer with megabytes; no label should have to lay them out.
constexpr qsizetype storeTextLimit = 300;

// `text` on one line (every run of white space one space) and at most storeTextLimit
// characters, an ellipsis marking a cut. Only the start of `text` is looked at.
QString boundedStoreText(QStringView text);

// A failed answer's body as a short readable text, bounded as above: an XML error's Code
// and Message ("NoSuchBucket: The specified bucket does not exist."), the text of an HTML
// page without its markup (none when it has no text), else the body's text. Only the start
// of the body is read; none when that is not UTF-8.
std::optional<QString> failedAnswerText(const QByteArray &body);

// The message of a store's or Google's failed answer: what `extract` takes from the body
// read as `Record`; the body's text (failedAnswerText) when it is not such a record. Either
// is bounded as above.
template<class Record, class Extract>
std::optional<QString> failedAnswerMessage(const QByteArray &body, Extract extract)
{
    Record record;
    try {
        record = json::read<Record>(json::parse(body));
    } catch (const json::DecodingError &) {
        return failedAnswerText(body);
    }
    const std::optional<QString> message = extract(record);
    if (!message) {
        return std::nullopt;
    }
    return boundedStoreText(*message);
}

// The message of a failed answer of the form {"error": {"message": text, …}} (Cloudinary's
// and Drive's): that text; none for such an answer without it; else as above.
std::optional<QString> nestedErrorMessage(const QByteArray &body);

// The failure of a store's answer that gives an address no task may link to (another
// scheme, no host): "<store> returned an address that can't be used: <address>".
StorageProviderError unusableAddressError(const QString &storeName, const QString &address);

} // namespace kestrik

#include "features/storage/FailedAnswerMessage.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace kestrik {

namespace {

// How much of a body is read for its text: enough for the readable start of any page.
constexpr qsizetype bodyWindow = 64 * 1024;

struct NestedError
{
    std::optional<QString> message;

    static NestedError fromJson(const json::Json &j) { return {json::optional<QString>(j, "message")}; }
};

struct NestedErrorResponse
{
    std::optional<NestedError> error;

    static NestedErrorResponse fromJson(const json::Json &j) { return {json::optional<NestedError>(j, "error")}; }
};

// The start of `body` as text; none when it is not UTF-8. A character cut in two at the
// window's end is left out, not counted as an error.
std::optional<QString> startOfBody(const QByteArray &body)
{
    const bool cut = body.size() > bodyWindow;
    QStringDecoder decoder(QStringDecoder::Utf8, cut ? QStringDecoder::Flag::Default : QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(body).first(std::min(body.size(), bodyWindow)));
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// An S3-style error document: <Error><Code>…</Code><Message>…</Message></Error>. Of a
// document cut short at the window's end, the elements that ended before it.
std::optional<QString> xmlErrorText(const QString &text)
{
    QXmlStreamReader xml(text);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("Error")) {
        return std::nullopt;
    }
    QString code;
    QString message;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("Code")) {
            code = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (xml.name() == QLatin1String("Message")) {
            message = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else {
            xml.skipCurrentElement();
        }
    }
    if (code.isEmpty()) {
        return message.isEmpty() ? std::nullopt : std::optional(message);
    }
    return message.isEmpty() ? code : code + QStringLiteral(": ") + message;
}

QString decodedEntities(const QString &text)
{
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|[A-Za-z]{2,6});"));
    static const QHash<QString, QString> named{
        {QStringLiteral("amp"), QStringLiteral("&")},  {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},   {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")}, {QStringLiteral("nbsp"), QStringLiteral(" ")},
    };
    QString out;
    qsizetype from = 0;
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1);
        QString replacement = named.value(name, match.captured(0));
        if (name.startsWith(QLatin1Char('#'))) {
            const bool hex = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
            bool ok = false;
            const uint codePoint = QStringView(name).mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            if (ok && codePoint != 0 && codePoint <= 0x10FFFF && !QChar::isSurrogate(codePoint)) {
                const char32_t character = codePoint;
                replacement = QString::fromUcs4(&character, 1);
            }
        }
        out += QStringView(text).mid(from, match.capturedStart() - from);
        out += replacement;
        from = match.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

// The words of an HTML page: comments, scripts and styles dropped, every tag a space.
QString textOfMarkup(QString markup)
{
    static const QRegularExpression hidden(
        QStringLiteral("<!--.*?(?:-->|$)|<(script|style)\\b.*?(?:</\\1\\s*>|$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // A tag cut off at the window's end goes too.
    static const QRegularExpression tag(QStringLiteral("<[^>]*(?:>|$)"));
    markup.replace(hidden, QStringLiteral(" "));
    markup.replace(tag, QStringLiteral(" "));
    return decodedEntities(markup);
}

} // namespace

QString boundedStoreText(QStringView text)
{
    // White space is folded in a window a few times the limit: a longer text is cut anyway.
    const qsizetype window = storeTextLimit * 4;
    QString shown = text.first(std::min(text.size(), window)).toString().simplified();
    bool cut = text.size() > window;
    if (shown.size() > storeTextLimit) {
        shown.truncate(storeTextLimit - 1);
        cut = true;
    }
    if (cut) {
        if (!shown.isEmpty() && shown.back().isHighSurrogate()) {
            shown.chop(1);
        }
        shown += QChar(0x2026);
    }
    return shown;
}

std::optional<QString> failedAnswerText(const QByteArray &body)
{
    const std::optional<QString> text = startOfBody(body);
    if (!text) {
        return std::nullopt;
    }
    if (!QStringView(*text).trimmed().startsWith(QLatin1Char('<'))) {
        return boundedStoreText(*text);
    }
    if (const std::optional<QString> error = xmlErrorText(*text)) {
        return boundedStoreText(*error);
    }
    const QString words = boundedStoreText(textOfMarkup(*text));
    return words.isEmpty() ? std::nullopt : std::optional(words);
}

std::optional<QString> nestedErrorMessage(const QByteArray &body)
{
    return failedAnswerMessage<NestedErrorResponse>(body, [](const NestedErrorResponse &answer) {
        return answer.error ? answer.error->message : std::nullopt;
    });
}

StorageProviderError unusableAddressError(const QString &storeName, const QString &address)
{
    return StorageProviderError::uploadFailed(
        QStringLiteral("%1 returned an address that can't be used: %2").arg(storeName, boundedStoreText(address)));
}

} // namespace kestrik

/*
 * Builds the text from its arguments alone: the trimmed description, then one line per link, with
 * the separator only when both are present.
 */
#include "features/capture/attachments/AttachmentLinkFormatter.h"

#include "support/TextTrimming.h"

#include <QStringList>

namespace kestrik::AttachmentLinkFormatter {

namespace {
QString escapedName(QString name)
{
    // Backslashes are doubled first; done last, this would double the ones just put before
    // brackets.
    name.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    name.replace(QLatin1Char('['), QStringLiteral("\\["));
    name.replace(QLatin1Char(']'), QStringLiteral("\\]"));
    return name;
}
} // namespace

QString appendLinks(const std::optional<QString> &description, const std::vector<AttachmentLink> &links)
{
    // A missing description and one of only white space both give an empty base, so neither gets a
    // separator.
    const QString base = description ? trimWhitespacesAndNewlines(*description) : QString();
    if (links.empty()) {
        return base;
    }
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(links.size()));
    for (const auto &link : links) {
        lines.append(QStringLiteral("[") + escapedName(link.filename) + QStringLiteral("](")
                     + link.url.toString(QUrl::FullyEncoded) + QStringLiteral(")"));
    }
    const QString block = lines.join(QLatin1Char('\n'));
    if (base.isEmpty()) {
        return block;
    }
    return base + QStringLiteral("\n\n---\n\n") + block;
}

} // namespace kestrik::AttachmentLinkFormatter

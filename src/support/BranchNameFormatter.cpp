#include "support/BranchNameFormatter.h"

#include <QStringList>

#include <string>

namespace kestrik::BranchNameFormatter {

namespace {

bool isKept(char32_t c)
{
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-' || c == U'_'
        || c == U'.' || c == U'/';
}

bool isSpaceSeparator(char32_t c)
{
    const auto category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

// White space and line breaks, as trimmed at both ends of a value and of the template.
bool isWhitespaceOrNewline(char32_t c)
{
    return isSpaceSeparator(c) || c == U'\t' || (c >= U'\n' && c <= U'\r') || c == U'\u0085';
}

// White space inside a value, turned into "-": tab, line feed, form feed, carriage return
// and the Unicode separators.
bool isInnerSpace(char32_t c)
{
    return isSpaceSeparator(c) || c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r';
}

bool isTrimmedSeparator(QChar c)
{
    return c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('/');
}

std::u32string scalars(const QString &text)
{
    std::u32string out;
    for (const uint c : text.toUcs4()) {
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

QString fromScalars(const std::u32string &text)
{
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

QString trimWhitespace(const QString &text)
{
    const std::u32string s = scalars(text);
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && isWhitespaceOrNewline(s[begin])) {
        ++begin;
    }
    while (end > begin && isWhitespaceOrNewline(s[end - 1])) {
        --end;
    }
    return fromScalars(s.substr(begin, end - begin));
}

// Per Unicode scalar, so letters with accents, other scripts and emoji are dropped whole.
QString keepAllowed(const QString &text)
{
    QString out;
    for (const char32_t c : scalars(text)) {
        if (isKept(c)) {
            out.append(QChar(static_cast<char16_t>(c)));
        }
    }
    return out;
}

QString collapseSeparators(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if ((c == QLatin1Char('-') || c == QLatin1Char('_')) && !out.isEmpty() && out.back() == c) {
            continue;
        }
        out.append(c);
    }
    return out;
}

QString trimSeparators(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedSeparator(text[begin])) {
        ++begin;
    }
    while (end > begin && isTrimmedSeparator(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

QString component(const QString &value)
{
    std::u32string spaced;
    bool inSpace = false;
    for (const char32_t c : scalars(trimWhitespace(value))) {
        if (isInnerSpace(c)) {
            if (!inSpace) {
                spaced.push_back(U'-');
            }
            inSpace = true;
            continue;
        }
        inSpace = false;
        spaced.push_back(c);
    }
    return trimSeparators(collapseSeparators(keepAllowed(fromScalars(spaced))));
}

// Git refuses, in a branch name, an empty path component ("a//b"), a component that
// starts with "." or ends with "." or ".lock", and "..". The allowed characters already
// exclude everything else it refuses (control characters, spaces, "~^:?*[\", "@{").
QString mendForGit(const QString &text)
{
    QStringList components;
    for (QString part : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        while (part.contains(QStringLiteral(".."))) {
            part.replace(QStringLiteral(".."), QStringLiteral("."));
        }
        while (part.startsWith(QLatin1Char('.'))) {
            part.remove(0, 1);
        }
        for (;;) {
            if (part.endsWith(QLatin1Char('.'))) {
                part.chop(1);
            } else if (part.endsWith(QStringLiteral(".lock"))) {
                part.chop(5);
            } else {
                break;
            }
        }
        if (!part.isEmpty()) {
            components.append(part);
        }
    }
    return components.join(QLatin1Char('/'));
}

// Trimming can uncover a new leading "." and mending a new trailing "-": repeat both until
// the text is stable. Each round only removes characters.
QString tidy(QString text)
{
    for (;;) {
        const QString next = trimSeparators(mendForGit(trimSeparators(collapseSeparators(text))));
        if (next == text) {
            return text;
        }
        text = next;
    }
}

} // namespace

QString linkableTaskID(const QString &taskID, const std::optional<QString> &customTaskID)
{
    if (customTaskID && !customTaskID->isEmpty()) {
        return *customTaskID;
    }
    return QStringLiteral("KS-") + taskID;
}

QString branchName(const QString &taskID, const QString &taskName, const std::optional<QString> &customTaskID,
                   const std::optional<QString> &username, const QString &branchTemplate)
{
    const QString linkable = linkableTaskID(taskID, customTaskID);
    QString text = trimWhitespace(branchTemplate);
    if (text.isEmpty()) {
        text = QString::fromLatin1(defaultTemplate);
    }
    text.replace(QLatin1String(taskIdPlaceholder), linkable);
    text.replace(QLatin1String(taskNamePlaceholder), component(taskName));
    text.replace(QLatin1String(usernamePlaceholder), component(username.value_or(QString())));
    text = tidy(keepAllowed(text));
    if (!text.isEmpty()) {
        text = tidy(text.left(maximumLength));
    }
    // "HEAD" is the one name of allowed characters that Git refuses as a branch.
    if (text.isEmpty() || text == QLatin1String("HEAD")) {
        return linkable;
    }
    return text;
}

} // namespace kestrik::BranchNameFormatter

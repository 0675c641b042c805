#include "support/RelativeDateText.h"

#include <QCoreApplication>

#include <algorithm>
#include <vector>

namespace kestrik {

namespace {

// One piece of a QLocale date pattern: a run of one field letter ("MMMM"), a quoted
// literal ("'de'") or other literal text (", ").
struct PatternPiece
{
    QString text;
    bool isField = false;
};

bool isFieldLetter(QChar c)
{
    return QStringView(u"dMyhHmszaApPt").contains(c);
}

std::vector<PatternPiece> splitPattern(const QString &pattern)
{
    std::vector<PatternPiece> pieces;
    const auto appendLiteral = [&pieces](const QString &text) {
        if (!pieces.empty() && !pieces.back().isField) {
            pieces.back().text += text;
        } else {
            pieces.push_back({text, false});
        }
    };
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        qsizetype end = i + 1;
        if (c == QLatin1Char('\'')) {
            // Up to the closing quote; a doubled quote inside stands for a quote.
            while (end < pattern.size()) {
                if (pattern.at(end) == QLatin1Char('\'')) {
                    if (end + 1 < pattern.size() && pattern.at(end + 1) == QLatin1Char('\'')) {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
            appendLiteral(pattern.mid(i, end - i));
        } else if (isFieldLetter(c)) {
            while (end < pattern.size() && pattern.at(end) == c) {
                ++end;
            }
            pieces.push_back({pattern.mid(i, end - i), true});
        } else {
            appendLiteral(QString(c));
        }
        i = end;
    }
    return pieces;
}

// Literal text that only separates fields (", ", " "), not a word of its own ("日", "de").
bool isSeparator(const PatternPiece &piece)
{
    return !piece.isField && std::none_of(piece.text.cbegin(), piece.text.cend(), [](QChar c) {
        return c.isLetterOrNumber() && c != QLatin1Char('\'');
    });
}

bool isWeekday(const PatternPiece &piece)
{
    return piece.isField && piece.text.startsWith(QLatin1Char('d')) && piece.text.size() >= 3;
}

bool isSecondsOrFraction(const PatternPiece &piece)
{
    return piece.isField && (piece.text.startsWith(QLatin1Char('s')) || piece.text.startsWith(QLatin1Char('z')));
}

enum class Joined { after, before };

// The pattern's pieces without the fields that `drop` picks, each with the separator that
// joined it to the rest (looked for on the `joined` side first), and without separators
// left over at either end.
template<class Drop>
std::vector<PatternPiece> piecesWithout(const QString &pattern, Drop drop, Joined joined)
{
    std::vector<PatternPiece> pieces = splitPattern(pattern);
    for (std::size_t i = 0; i < pieces.size();) {
        if (!drop(pieces[i])) {
            ++i;
            continue;
        }
        const auto at = pieces.begin() + static_cast<std::ptrdiff_t>(i);
        const bool after = i + 1 < pieces.size() && isSeparator(pieces[i + 1]);
        const bool before = i > 0 && isSeparator(pieces[i - 1]);
        if (after && (joined == Joined::after || !before)) {
            pieces.erase(at, at + 2);
        } else if (before) {
            pieces.erase(at - 1, at + 1);
            --i;
        } else {
            pieces.erase(at);
        }
    }
    while (!pieces.empty() && isSeparator(pieces.front())) {
        pieces.erase(pieces.begin());
    }
    while (!pieces.empty() && isSeparator(pieces.back())) {
        pieces.pop_back();
    }
    return pieces;
}

QString text(const char *source)
{
    return QCoreApplication::translate("RelativeDateText", source);
}

} // namespace

QString mediumDateFormat(const QLocale &locale)
{
    // A weekday leads the pattern in most locales, joined to the rest after it.
    QString format;
    for (const PatternPiece &piece : piecesWithout(locale.dateFormat(QLocale::LongFormat), isWeekday, Joined::after)) {
        format += piece.isField && piece.text == QLatin1String("MMMM") ? QStringLiteral("MMM") : piece.text;
    }
    return format;
}

QString shortTimeFormat(const QLocale &locale)
{
    // The seconds follow the minutes, joined to them before.
    QString format;
    for (const PatternPiece &piece :
         piecesWithout(locale.timeFormat(QLocale::ShortFormat), isSecondsOrFraction, Joined::before)) {
        format += piece.text;
    }
    return format;
}

QString relativeMediumDateText(const QDateTime &moment, bool includeTime, const QDateTime &now,
                               const QTimeZone &zone, const QLocale &locale)
{
    const QTimeZone usable = zone.isValid() ? zone : QTimeZone::utc();
    const QDateTime wall = moment.toTimeZone(usable);
    const qint64 days = now.toTimeZone(usable).date().daysTo(wall.date());
    QString day;
    switch (days) {
    case -1: day = text("Yesterday"); break;
    case 0: day = text("Today"); break;
    case 1: day = text("Tomorrow"); break;
    default: day = locale.toString(wall.date(), mediumDateFormat(locale)); break;
    }
    if (!includeTime) {
        return day;
    }
    // A day and a time of day: "Today at 5:00 PM", "Jan 5, 2025 at 5:00 PM".
    return text("%1 at %2").arg(day, locale.toString(wall.time(), shortTimeFormat(locale)));
}

} // namespace kestrik

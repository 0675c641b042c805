/*
 * Words the line about captures that wait for the next task. A single capture takes its
 * capitalized word without a number; several are counted per kind and named in the order of the
 * table `kinds`, not in the order they were taken. A kind has to be in that table to be mentioned.
 */
#include "features/popover/KeptCapturesNote.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace kestrik {

namespace {

struct KindWords
{
    DraftCapture::Kind kind;
    const char *one;
    const char *many;
    const char *alone; // one of it and nothing else
};

// In the order the note names them.
constexpr std::array<KindWords, 3> kinds{{
    {DraftCapture::Kind::screenshot, "screenshot", "screenshots", "Screenshot"},
    {DraftCapture::Kind::recording, "recording", "recordings", "Recording"},
    {DraftCapture::Kind::file, "file", "files", "File"},
}};

} // namespace

std::optional<QString> keptCapturesNote(const std::vector<DraftCapture> &kept)
{
    const QString suffix = QStringLiteral(" kept for the next task");
    if (kept.empty()) {
        return std::nullopt;
    }
    if (kept.size() == 1) {
        for (const KindWords &words : kinds) {
            if (words.kind == kept.front().kind) {
                return QLatin1String(words.alone) + suffix;
            }
        }
    }
    // takeLast() below needs at least one entry, which holds as long as the table has the kind of
    // some kept capture.
    QStringList counted;
    for (const KindWords &words : kinds) {
        const auto count = std::count_if(kept.begin(), kept.end(),
                                         [&](const DraftCapture &capture) { return capture.kind == words.kind; });
        if (count > 0) {
            counted << QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? words.one : words.many);
        }
    }
    // "1 screenshot and 2 files", "1 screenshot, 1 recording and 1 file".
    QString note = counted.takeLast();
    // The last entry was taken out so that it can follow "and"; a single kind, as in "2 files",
    // needs no joining.
    if (!counted.isEmpty()) {
        note = counted.join(QStringLiteral(", ")) + QStringLiteral(" and ") + note;
    }
    return note + suffix;
}

} // namespace kestrik

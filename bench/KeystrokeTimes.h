#pragma once

// What the typing benchmarks share: queries typed into a field key by key and erased
// again, each keystroke timed from the key press to the end of a synchronous repaint of
// the view around it, and the figures reported as median, 95th percentile and worst. The
// erase that empties the field, which brings back the whole list, is also kept apart.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kestrik::bench {

inline double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

inline void report(const char *what, const std::vector<double> &ms)
{
    std::printf("%-26s samples %4zu  median %6.2f ms  p95 %6.2f ms  max %6.2f ms\n", what, ms.size(),
                percentile(ms, 0.5), percentile(ms, 0.95), *std::max_element(ms.begin(), ms.end()));
}

struct KeystrokeTimes
{
    std::vector<double> typing;
    // Every erase, the emptying ones included.
    std::vector<double> erasing;
    // The erases that left the field empty.
    std::vector<double> emptying;

    [[nodiscard]] double worst() const
    {
        return std::max(*std::max_element(typing.begin(), typing.end()),
                        *std::max_element(erasing.begin(), erasing.end()));
    }
    // Which key the worst was: a letter typed, a letter erased, or the erase that emptied
    // the field.
    [[nodiscard]] const char *worstKind() const
    {
        const double worstKey = worst();
        if (*std::max_element(typing.begin(), typing.end()) == worstKey) {
            return "typing a letter";
        }
        return std::find(emptying.begin(), emptying.end(), worstKey) != emptying.end() ? "the emptying erase"
                                                                                         : "erasing a letter";
    }
};

// Types each query into `field` and erases it, `rounds` times; `view` is repainted after
// every key. Letters beyond ASCII arrive as committed text, as an input method sends them.
inline KeystrokeTimes timeTyping(QLineEdit *field, QWidget &view, const QStringList &queries, int rounds)
{
    KeystrokeTimes times;
    QElapsedTimer timer;
    const auto timed = [&](auto &&keystroke, std::vector<double> &into) {
        timer.start();
        keystroke();
        view.repaint();
        into.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    };
    for (int round = 0; round < rounds; ++round) {
        for (const QString &query : queries) {
            for (const QChar c : query) {
                if (c.unicode() < 0x80) {
                    timed([&] { QTest::keyClick(field, c.toLatin1()); }, times.typing);
                } else {
                    timed([&] { field->insert(QString(c)); }, times.typing);
                }
            }
            for (qsizetype i = 0; i < query.size(); ++i) {
                timed([&] { QTest::keyClick(field, Qt::Key_Backspace); }, times.erasing);
                if (field->text().isEmpty()) {
                    times.emptying.push_back(times.erasing.back());
                }
            }
        }
    }
    return times;
}

} // namespace kestrik::bench

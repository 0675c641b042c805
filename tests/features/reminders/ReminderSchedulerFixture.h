#pragma once

// Reminders waiting for their time on a wall clock the test sets, kept in a file across
// restarts: a scheduler as at one launch of the program, the desktop it hands them over to
// (which may answer late, or not take them), and what its file keeps.

#include "features/reminders/ReminderScheduler.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kestrik::test {

inline const QTimeZone newYork("America/New_York");

inline QDateTime wall(int month, int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2025, month, day), QTime(hour, minute, second), newYork);
}

class ReminderSchedulerTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    QString file = folder.filePath(QStringLiteral("KestrikBar/reminders.json"));
    QDateTime now = wall(3, 14, 8, 59, 30);
    std::vector<std::pair<QString, QDateTime>> delivered; // task name, wall clock at delivery
    // Whether the desktop takes what it is handed, and how often it was handed something.
    bool desktopTakes = true;
    int handedOver = 0;
    // Runs while a reminder is handed over.
    std::function<void()> whileHandedOver;

    // A desktop that answers only when the test says so (answerHeld()).
    bool answersLate = false;
    struct Held
    {
        QString taskName;
        std::coroutine_handle<> resume;
        bool taken = false;
    };
    std::vector<std::shared_ptr<Held>> held;
    struct AwaitAnswer
    {
        std::shared_ptr<Held> held;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { held->resume = handle; }
        bool await_resume() const noexcept { return held->taken; }
    };

    // A scheduler as at one launch of the program.
    std::unique_ptr<ReminderScheduler> launch()
    {
        return std::make_unique<ReminderScheduler>(file, WallClock{[this] { return now; }, newYork},
                                                   [this](PendingReminder reminder) -> QCoro::Task<bool> {
                                                       ++handedOver;
                                                       if (whileHandedOver) {
                                                           whileHandedOver();
                                                       }
                                                       bool taken = desktopTakes;
                                                       if (answersLate) {
                                                           held.push_back(std::make_shared<Held>(Held{reminder.taskName, {}}));
                                                           // Named: GCC 12 may destroy a temporary awaiter twice.
                                                           AwaitAnswer answer{held.back()};
                                                           taken = co_await answer;
                                                       }
                                                       if (taken) {
                                                           delivered.emplace_back(reminder.taskName, now);
                                                       }
                                                       co_return taken;
                                                   });
    }

    // What an earlier run kept the evening before: `count` reminders due a minute apart from
    // 2:00 on 3/14. Gives their names, in order.
    std::vector<QString> keepOvernightBacklog(int count)
    {
        std::vector<QString> names;
        now = wall(3, 13, 22);
        const auto first = launch();
        for (int i = 0; i < count; ++i) {
            names.push_back(QStringLiteral("Overnight %1").arg(i, 2, 10, QLatin1Char('0')));
            first->schedule(reminder(names.back(), wall(3, 14, 2, i)));
        }
        return names;
    }

    // The desktop answers every hand-over it holds; gives the names it answered.
    std::vector<QString> answerHeld(bool taken = true)
    {
        std::vector<std::shared_ptr<Held>> answering;
        answering.swap(held);
        std::vector<QString> names;
        for (const auto &h : answering) {
            names.push_back(h->taskName);
            h->taken = taken;
            h->resume.resume();
        }
        return names;
    }

    std::vector<QString> keptNames() const
    {
        std::vector<QString> names;
        for (const auto &entry : keptFile()) {
            names.push_back(QString::fromStdString(entry["taskName"].get<std::string>()));
        }
        return names;
    }

    // The names the file keeps, in its order: "A,B"; what it holds when that is not a list.
    QString keptList() const
    {
        QFile kept(file);
        if (!kept.open(QIODevice::ReadOnly)) {
            return QStringLiteral("(no file)");
        }
        const QByteArray bytes = kept.readAll();
        const nlohmann::json list = nlohmann::json::parse(bytes.toStdString(), nullptr, false);
        if (!list.is_array()) {
            return QStringLiteral("(not a list) ") + QString::fromUtf8(bytes);
        }
        QStringList names;
        for (const auto &entry : list) {
            names << QString::fromStdString(entry.value("taskName", std::string("(no name)")));
        }
        return names.join(u',');
    }

    nlohmann::json keptFile() const
    {
        QFile kept(file);
        if (!kept.open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        return nlohmann::json::parse(kept.readAll().toStdString());
    }

    static PendingReminder reminder(const QString &name, const QDateTime &at)
    {
        return PendingReminder::make(name, QStringLiteral("https://app.example/t/") + name, at, newYork);
    }

    std::vector<QString> deliveredNames() const
    {
        std::vector<QString> names;
        for (const auto &[name, at] : delivered) {
            names.push_back(name);
        }
        return names;
    }
};

} // namespace kestrik::test

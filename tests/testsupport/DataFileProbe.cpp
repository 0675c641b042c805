// One start of the app's data files in a process of its own, as the test starts it (for
// instance without the rights that let root write any file): the file is read, one change
// is saved, and what the user would be told is printed.
//
//   data_file_probe reminders <file> <name>   the reminders read, then <name> added
//   data_file_probe settings <minutes>        the reminder lead read, then set to <minutes>
//
// Prints "read: <what was read>", then "saved" or "not saved: <reason>".

#include "features/reminders/ReminderFile.h"
#include "support/settings/SettingsStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTimeZone>

#include <cstdio>
#include <cstdlib>

namespace {

void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
}

int reminders(const QString &path, const QString &name)
{
    QString failure;
    bool told = false;
    kestrik::ReminderFile file(path, [&](std::uint64_t, const QString &reason) {
        told = true;
        failure = reason;
    });
    std::vector<kestrik::PendingReminder> list = file.read();
    QStringList names;
    for (const kestrik::PendingReminder &reminder : list) {
        names << reminder.taskName;
    }
    say(QStringLiteral("read: ") + names.join(QLatin1Char(',')));
    const QTimeZone zone("Europe/Berlin");
    list.push_back(kestrik::PendingReminder::make(name, QStringLiteral("https://app.example/t/") + name,
                                                  QDateTime(QDate(2030, 1, 1), QTime(9, 0), zone), zone));
    // A short list is written at once, a long one on the file's own thread, which tells the
    // event loop once it is written.
    file.write(std::move(list), 1);
    while (!told) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    say(failure.isEmpty() ? QStringLiteral("saved") : QStringLiteral("not saved: ") + failure);
    return 0;
}

int settings(int minutes)
{
    kestrik::SettingsStore store;
    say(QStringLiteral("read: %1").arg(store.settings().defaultReminderLeadMinutes));
    store.mutate([minutes](kestrik::AppSettings &s) { s.defaultReminderLeadMinutes = minutes; });
    say(store.saveError().isEmpty() ? QStringLiteral("saved") : QStringLiteral("not saved: ") + store.saveError());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments[1] == QLatin1String("reminders")) {
        return reminders(arguments[2], arguments[3]);
    }
    if (arguments.size() == 3 && arguments[1] == QLatin1String("settings")) {
        return settings(arguments[2].toInt());
    }
    std::fputs("usage: data_file_probe reminders <file> <name> | settings <minutes>\n", stderr);
    return 2;
}

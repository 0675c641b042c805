#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QRect>
#include <QSet>
#include <QString>

#include <vector>

namespace kestrik::test {

// A control in a program's window as a screen reader finds it.
struct AccessibleControl
{
    QString name;
    // AT-SPI's name of its role: "push button", "menu item", "page tab", "text", "label"…
    QString role;
    // Where it stands on the screen.
    QRect extents;
    bool enabled = false;
    // The title of its window: none for the popover and the menus.
    QString windowTitle;
    // Its window has the keyboard; an open popup counts as having it.
    bool windowActive = false;
};

// The controls that program `pid` shows on the accessibility bus `bus` (see AccessibilityBus),
// looked up anew at each ask, shown windows only.
//
// Qt lists a program's ordinary windows as its application's children, but leaves its popups
// out (the popover, the tray menu). Those are found among the accessible objects Qt numbers in
// order, from 2^31 up, as it makes them: an ask that finds nothing in the windows known looks
// at the numbers made since, and keeps the windows it finds there for the asks after.
class AccessibleApp
{
public:
    AccessibleApp(QDBusConnection bus, qint64 pid);

    // Every shown control named `name`, of role `role` unless that is empty.
    std::vector<AccessibleControl> shownControls(const QString &name, const QString &role = {});

private:
    struct Node
    {
        QString path;
        QString name;
        QString role;
        quint64 states = 0;
    };

    // The program's connection to the bus, once it is on it.
    bool findService();
    // The replies to `calls`, in their order.
    std::vector<QDBusMessage> callAll(const std::vector<QDBusMessage> &calls);
    // The windows known: the application's children, and those found among the numbers.
    QStringList windows();
    // Looks at the numbers from `first` on, `count` of them, and keeps the windows among
    // them; gives the last number of an object found, 0 when none.
    quint64 probe(quint64 first, quint64 count);
    void lookForNewWindows();
    std::vector<AccessibleControl> lookIn(const QStringList &windows, const QString &name, const QString &role);
    std::vector<Node> describe(const QStringList &paths);
    std::vector<QStringList> childrenOf(const QStringList &paths);
    QRect extentsOf(const QString &path);

    QDBusConnection m_bus;
    qint64 m_pid = 0;
    QString m_service;
    // The windows found among the numbered objects: the popups, and the ordinary windows again.
    QSet<QString> m_numberedWindows;
    // The number after the last object found.
    quint64 m_nextNumber = 0;
    // The span of numbers after it to look at next.
    quint64 m_spansAhead = 0;
};

} // namespace kestrik::test

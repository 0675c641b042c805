/*
 * Finds controls by name in one running program, picked by process id, by asking it over D-Bus for
 * its AT-SPI objects. A search settles the program's bus name, gathers its windows, then walks
 * down each showing window level by level and collects the matches. Windows come from the root
 * object's children and from a second source: numbered object paths are probed, and those whose
 * parent is the root are remembered between searches. The other calls address the bus name that
 * findService() stores, so it has to succeed first; shownControls() sees to that. An object that
 * fails to answer is left out of the results, not reported as an error.
 */
#include "testsupport/AccessibleApp.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <algorithm>

namespace kestrik::test {

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString pathPrefix = QStringLiteral("/org/a11y/atspi/accessible/");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");

// Qt's first number for an accessible object.
constexpr quint64 firstNumber = 0x80000000ULL;

// AT-SPI's states, as bits of its two 32-bit words.
constexpr int activeState = 1;
constexpr int enabledState = 8;
constexpr int sensitiveState = 24;
constexpr int showingState = 25;

bool has(quint64 states, int state)
{
    // `state` must stay below 64, the width of the shifted value. With states 0x03000102, bits 1,
    // 8, 24 and 25 are set, so the object is active, enabled, sensitive and showing.
    return (states >> state) & 1U;
}

// An object reference (so) in a reply's argument.
QString pathOf(const QDBusArgument &argument)
{
    // The service has to be read to get to the path behind it, and is then dropped. Reading moves
    // the argument on, so in an array loop each call takes the next element.
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    return path.path();
}

// Properties.Get wraps its result in a D-Bus variant. One layer is taken off; a value without one
// passes through unchanged.
QVariant unwrapped(const QVariant &value)
{
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

} // namespace

AccessibleApp::AccessibleApp(QDBusConnection bus, qint64 pid)
    : m_bus(std::move(bus))
    , m_pid(pid)
    , m_nextNumber(firstNumber)
{
}

// Once found, the name is kept and not looked up again. A false result is not final: the next call
// searches afresh, so a program still starting up can be found later.
bool AccessibleApp::findService()
{
    if (!m_service.isEmpty()) {
        return true;
    }
    QDBusConnectionInterface *daemon = m_bus.interface();
    if (daemon == nullptr) {
        return false;
    }
    const QStringList names = daemon->registeredServiceNames().value();
    for (const QString &name : names) {
        // Names beginning with a colon are the connections' own unique names. The well-known names
        // are skipped, as they are further names for those same connections.
        if (!name.startsWith(QLatin1Char(':')) || daemon->servicePid(name).value() != static_cast<uint>(m_pid)) {
            continue;
        }
        // A process may hold several connections to the bus. The one wanted is the first that
        // answers for the accessible root object.
        const QDBusMessage role = m_bus.call(
            QDBusMessage::createMethodCall(name, rootPath, accessibleInterface, QStringLiteral("GetRoleName")));
        if (role.type() == QDBusMessage::ReplyMessage) {
            m_service = name;
            return true;
        }
    }
    return false;
}

// Returns one reply per call, in the order of the calls and with error replies kept in place.
// Callers match replies to calls by index and rely on this.
std::vector<QDBusMessage> AccessibleApp::callAll(const std::vector<QDBusMessage> &calls)
{
    // A few at a time: the bus refuses a connection more than some scores of calls awaiting
    // their replies.
    constexpr std::size_t atOnce = 64;
    std::vector<QDBusMessage> replies;
    replies.reserve(calls.size());
    for (std::size_t first = 0; first < calls.size(); first += atOnce) {
        // A whole batch is sent before the first wait, so its calls are under way together. 130
        // calls go out as batches of 64, 64 and 2.
        std::vector<QDBusPendingCall> pending;
        for (std::size_t i = first; i < std::min(calls.size(), first + atOnce); ++i) {
            pending.push_back(m_bus.asyncCall(calls[i]));
        }
        for (QDBusPendingCall &call : pending) {
            call.waitForFinished();
            replies.push_back(call.reply());
        }
    }
    return replies;
}

QStringList AccessibleApp::windows()
{
    QStringList found;
    const QDBusMessage reply = m_bus.call(
        QDBusMessage::createMethodCall(m_service, rootPath, accessibleInterface, QStringLiteral("GetChildren")));
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const QDBusArgument children = reply.arguments().constFirst().value<QDBusArgument>();
        children.beginArray();
        while (!children.atEnd()) {
            found << pathOf(children);
        }
        children.endArray();
    }
    // The root may list a remembered window too. Without this check it would be walked twice and
    // its controls reported twice.
    for (const QString &popup : std::as_const(m_numberedWindows)) {
        if (!found.contains(popup)) {
            found << popup;
        }
    }
    return found;
}

// Asks `count` numbers from `first` on for their parent and remembers those directly under the
// root as windows. Returns the highest number that answered, or 0 if none did; 0 is free for this
// because numbering starts at firstNumber.
quint64 AccessibleApp::probe(quint64 first, quint64 count)
{
    std::vector<QDBusMessage> calls;
    calls.reserve(count);
    for (quint64 number = first; number < first + count; ++number) {
        // The number stands in the path in decimal: firstNumber gives a path ending in 2147483648.
        QDBusMessage parent = QDBusMessage::createMethodCall(m_service, pathPrefix + QString::number(number),
                                                             propertiesInterface, QStringLiteral("Get"));
        parent << accessibleInterface << QStringLiteral("Parent");
        calls.push_back(parent);
    }
    const std::vector<QDBusMessage> replies = callAll(calls);
    quint64 last = 0;
    for (quint64 i = 0; i < replies.size(); ++i) {
        if (replies[i].type() != QDBusMessage::ReplyMessage || replies[i].arguments().isEmpty()) {
            continue;
        }
        // Replies come in ascending number order, so the last assignment leaves the highest
        // number.
        last = first + i;
        const QVariant parent = unwrapped(replies[i].arguments().constFirst());
        if (pathOf(parent.value<QDBusArgument>()) == rootPath) {
            m_numberedWindows.insert(pathPrefix + QString::number(last));
        }
    }
    return last;
}

void AccessibleApp::lookForNewWindows()
{
    // One span of numbers a look, the span after the last object found first, then further
    // ones at the next looks: objects made and gone meanwhile leave gaps. Once an object is
    // found beyond the first span, the spans before it are looked at again, now that numbers
    // are known to be made past them.
    constexpr quint64 span = 1024;
    constexpr quint64 spansAhead = 16;
    // With m_spansAhead at 2, this asks m_nextNumber + 2048 up to m_nextNumber + 3071.
    const quint64 last = probe(m_nextNumber + m_spansAhead * span, span);
    if (last == 0) {
        // After 16 fruitless looks, 16384 numbers in all, the search wraps round to the span right
        // after the last known object.
        m_spansAhead = (m_spansAhead + 1) % spansAhead;
        return;
    }
    if (m_spansAhead > 0) {
        // The result is not needed: a higher number is already known, and the call is made for the
        // windows it remembers.
        probe(m_nextNumber, m_spansAhead * span);
    }
    m_nextNumber = last + 1;
    m_spansAhead = 0;
}

// Keeps the order of `paths` but leaves out objects that fail any of the three calls, so the
// result can be shorter. Match nodes to paths by Node::path, not by index.
std::vector<AccessibleApp::Node> AccessibleApp::describe(const QStringList &paths)
{
    std::vector<QDBusMessage> calls;
    calls.reserve(3 * paths.size());
    for (const QString &path : paths) {
        QDBusMessage name = QDBusMessage::createMethodCall(m_service, path, propertiesInterface, QStringLiteral("Get"));
        name << accessibleInterface << QStringLiteral("Name");
        calls.push_back(name);
        calls.push_back(QDBusMessage::createMethodCall(m_service, path, accessibleInterface, QStringLiteral("GetRoleName")));
        calls.push_back(QDBusMessage::createMethodCall(m_service, path, accessibleInterface, QStringLiteral("GetState")));
    }
    const std::vector<QDBusMessage> replies = callAll(calls);
    std::vector<Node> nodes;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // Each path has three replies in a row, in the order the calls were queued: path 2 has
        // replies 6, 7 and 8.
        const QDBusMessage &name = replies[3 * i];
        const QDBusMessage &role = replies[3 * i + 1];
        const QDBusMessage &state = replies[3 * i + 2];
        if (name.type() != QDBusMessage::ReplyMessage || role.type() != QDBusMessage::ReplyMessage
            || state.type() != QDBusMessage::ReplyMessage) {
            continue; // gone meanwhile
        }
        Node node;
        node.path = paths.at(i);
        node.name = unwrapped(name.arguments().value(0)).toString();
        node.role = role.arguments().value(0).toString();
        QList<uint> words;
        state.arguments().value(0).value<QDBusArgument>() >> words;
        // The first word fills bits 0 to 31 and the second bits 32 to 63. Stopping at two keeps
        // the shift within 64 bits.
        for (qsizetype word = 0; word < words.size() && word < 2; ++word) {
            node.states |= quint64(words.at(word)) << (32 * word);
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// The result runs parallel to `paths`; an object that doesn't answer has an empty list, the same
// as one without children.
std::vector<QStringList> AccessibleApp::childrenOf(const QStringList &paths)
{
    std::vector<QDBusMessage> calls;
    calls.reserve(paths.size());
    for (const QString &path : paths) {
        calls.push_back(QDBusMessage::createMethodCall(m_service, path, accessibleInterface, QStringLiteral("GetChildren")));
    }
    const std::vector<QDBusMessage> replies = callAll(calls);
    std::vector<QStringList> children(paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (replies[i].type() != QDBusMessage::ReplyMessage || replies[i].arguments().isEmpty()) {
            continue;
        }
        const QDBusArgument list = replies[i].arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            children[i] << pathOf(list);
        }
        list.endArray();
    }
    return children;
}

// Gives an empty rectangle if the object doesn't answer.
QRect AccessibleApp::extentsOf(const QString &path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, path, QStringLiteral("org.a11y.atspi.Component"),
                                                      QStringLiteral("GetExtents"));
    call << uint(0); // on the screen
    const QDBusMessage reply = m_bus.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    const QDBusArgument box = reply.arguments().constFirst().value<QDBusArgument>();
    box.beginStructure();
    box >> x >> y >> width >> height;
    box.endStructure();
    return {x, y, width, height};
}

// The name must match exactly, while an empty role matches any. An empty result can mean that the
// program isn't on the bus yet or that nothing matches. Each call that finds nothing in the known
// windows also moves the probing on, so repeated calls search further.
std::vector<AccessibleControl> AccessibleApp::shownControls(const QString &name, const QString &role)
{
    if (!findService()) {
        return {};
    }
    // The known windows come first because a look for new ones costs at least 1024 calls.
    std::vector<AccessibleControl> found = lookIn(windows(), name, role);
    if (found.empty()) {
        // Perhaps in a popup not seen yet.
        const QSet<QString> known = m_numberedWindows;
        lookForNewWindows();
        QStringList fresh;
        for (const QString &popup : std::as_const(m_numberedWindows)) {
            if (!known.contains(popup)) {
                fresh << popup;
            }
        }
        // Only the newly found windows are searched, since the others have just been walked
        // without a match.
        found = lookIn(fresh, name, role);
    }
    return found;
}

std::vector<AccessibleControl> AccessibleApp::lookIn(const QStringList &windows, const QString &name,
                                                     const QString &role)
{
    std::vector<AccessibleControl> found;
    const std::vector<Node> described = describe(windows);
    for (const QString &window : windows) {
        // A popup gone for good.
        if (std::none_of(described.begin(), described.end(), [&](const Node &node) { return node.path == window; })) {
            // m_nextNumber is already past this window, so probing won't come upon it again. For a
            // window that only the root listed, this does nothing.
            m_numberedWindows.remove(window);
        }
    }
    for (const Node &window : described) {
        if (!has(window.states, showingState)) {
            continue;
        }
        const bool active = has(window.states, activeState);
        // The walk is breadth-first, so within a window shallower matches come first. The window
        // itself is the starting point and is not compared.
        QStringList level{window.path};
        while (!level.isEmpty()) {
            QStringList children;
            for (const QStringList &some : childrenOf(level)) {
                children << some;
            }
            level.clear();
            for (const Node &node : describe(children)) {
                // Skipping a node here also skips everything below it, as it never enters the next
                // level.
                if (!has(node.states, showingState)) {
                    continue;
                }
                // Matching nodes are descended into as well, so a match nested inside another is
                // reported too.
                level << node.path;
                if (node.name == name && (role.isEmpty() || node.role == role)) {
                    // A control counts as enabled only with both state bits set. The window's name
                    // and active state are copied to each control found in it.
                    found.push_back({node.name, node.role, extentsOf(node.path),
                                     has(node.states, enabledState) && has(node.states, sensitiveState),
                                     window.name, active});
                }
            }
        }
    }
    return found;
}

} // namespace kestrik::test

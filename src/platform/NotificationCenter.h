#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace kestrik::platform {

// One button of a notification: the identifier reported back when it is chosen, and its
// title.
struct NotificationAction
{
    QString identifier;
    QString title;

    bool operator==(const NotificationAction &) const = default;
};

// What one desktop notification shows and what it carries back when the user acts on it.
struct NotificationRequest
{
    // Chosen by the program, unique per request.
    QString identifier;
    QString title;
    // Plain text; the backend escapes it where the desktop reads markup.
    QString body;
    // The kind of notification its buttons came from; none for a plain one.
    std::optional<QString> categoryIdentifier;
    // In button order. An action with the identifier defaultActionIdentifier is what a
    // click on the notification itself does; desktops do not show it as a button.
    std::vector<NotificationAction> actions;
    // Handed back unchanged with the user's response.
    std::map<QString, QString> userInfo;
    bool playsSound = true;

    bool operator==(const NotificationRequest &) const = default;
};

// What the user did with a notification of this program.
struct NotificationResponse
{
    QString requestIdentifier;
    // The chosen action's identifier, or defaultActionIdentifier for a click on the
    // notification itself.
    QString actionIdentifier;
    std::map<QString, QString> userInfo;

    bool operator==(const NotificationResponse &) const = default;
};

// The desktop's notification service: shows notifications with buttons and reports the
// user's responses to the program's own notifications only. Main thread only.
class NotificationCenter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The action a click on the notification itself invokes.
    static QString defaultActionIdentifier() { return QStringLiteral("default"); }

    // Whether notifications can be shown now. Never fails: a desktop without a
    // notification service gives false.
    virtual QCoro::Task<bool> isAuthorized() = 0;

    // Hands the request to the desktop. Gives true once the desktop's service has taken
    // it, however long it takes to say so, and false when it did not (no service, a
    // refusal, the service gone before it answered); callers that need not know leave the
    // answer alone.
    virtual QCoro::Task<bool> add(NotificationRequest request) = 0;

    // The program ends: from now on no notification of its offers an action, which the ended
    // program could not run. Those on show are shown again in their place without their
    // actions, as is one the desktop takes later. Completes once the desktop has answered for
    // each of them (or left).
    virtual QCoro::Task<void> withdrawActions() = 0;

Q_SIGNALS:
    void responded(const kestrik::platform::NotificationResponse &response);
    // One of this program's notifications is gone from the desktop: `answered` when the
    // user chose one of its actions or dismissed it, false when it closed without that (it
    // expired, the service closed it, or the service left while it showed).
    void closed(const QString &requestIdentifier, bool answered);
    // A notification service came to the desktop (again): what it could not take before
    // may be handed over now.
    void serviceAppeared();
};

} // namespace kestrik::platform

#pragma once

#include <QDBusObjectPath>
#include <QString>

#include <QProcess>

#include <memory>
#include <optional>

namespace kestrik::test {

// A keyring collection of the test's own in the session's gnome-keyring, made with a known
// password, so that it can be locked without touching the login keyring the other tests
// use. Deleted with the object.
class KeyringCollection
{
public:
    explicit KeyringCollection(const QString &password);
    ~KeyringCollection();

    KeyringCollection(const KeyringCollection &) = delete;
    KeyringCollection &operator=(const KeyringCollection &) = delete;

    [[nodiscard]] bool isMade() const;

    // An item with the attributes "service" and "account", as the program names its items.
    void store(const QString &service, const QString &account, const QByteArray &value);

    void lock();
    // Unlocked by the person elsewhere (another program's prompt): no prompt of ours.
    void unlock();

    // How many items of the whole keyring, in any collection, carry these attributes.
    static int itemCount(const QString &service, const QString &account);

private:
    QString m_password;
    QDBusObjectPath m_session;
    QDBusObjectPath m_path;
};

// The keyring's unlock prompt as a person meets it on the display: waits for it, then
// dismisses it (no password) or types the password. False when no prompt came, or it did
// not go.
bool answerUnlockPrompt(const std::optional<QString> &password);

// The same by a person who acts whatever the program does meanwhile (waits for the answer on
// its main thread, say): a process of its own, started at once, that waits for the prompt and
// answers it. Killed with the object if it is still waiting.
class UnlockPromptAnswer
{
public:
    explicit UnlockPromptAnswer(const std::optional<QString> &password);
    ~UnlockPromptAnswer();

    UnlockPromptAnswer(const UnlockPromptAnswer &) = delete;
    UnlockPromptAnswer &operator=(const UnlockPromptAnswer &) = delete;

    // Spins the event loop until the prompt was answered and has gone; false when no prompt
    // came, or it did not go.
    bool wait();

private:
    std::unique_ptr<QProcess> m_person;
};

} // namespace kestrik::test

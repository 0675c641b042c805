/*
 * Talks to the session's Secret Service over D-Bus to make, fill, lock and search a collection,
 * and drives the unlock prompt with xdotool. The constructor opens a session first, as each secret
 * sent later names it, and then creates the collection whose path the other methods use; isMade()
 * tells whether both steps worked. A locked collection is opened either directly by unlock() or
 * through the prompt, which answerUnlockPrompt() answers from the test's own thread and
 * UnlockPromptAnswer from a separate shell process.
 */
#include "testsupport/KeyringCollection.h"

#include "support/Uuid.h"
#include "testsupport/DesktopDriver.h"
#include "testsupport/RunTask.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QList>
#include <QMap>

using namespace std::chrono_literals;

namespace {

// A secret as the Secret Service carries it: (session, parameters, value, content type).
struct WireSecret
{
    QDBusObjectPath session;
    // Left empty in the secrets built here: a plain session does not encrypt, so there is nothing
    // to tell about a cipher.
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The fields go out in the order the Secret Service lays down for its structure, and the reading
// operator below takes them in the same order; a change to one must be made to both.
QDBusArgument &operator<<(QDBusArgument &argument, const WireSecret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, WireSecret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

using Attributes = QMap<QString, QString>;

} // namespace

// Stands outside the namespaces because the macro specialises a Qt template, and before the first
// QVariant::fromValue() on the type.
Q_DECLARE_METATYPE(WireSecret)

namespace kestrik::test {

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString collectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString gnomeInterface = QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface");

// QtDBus can marshal these types only once they are registered. Registering again does no harm, so
// both the constructor and the static itemCount(), which may run with no collection made, call
// this.
void registerTypes()
{
    qDBusRegisterMetaType<WireSecret>();
    qDBusRegisterMetaType<Attributes>();
}

} // namespace

KeyringCollection::KeyringCollection(const QString &password)
    : m_password(password)
{
    registerTypes();
    QDBusInterface service(secretsService, secretsPath, serviceInterface);
    const QDBusMessage opened =
        service.call(QStringLiteral("OpenSession"), QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString())));
    // A good reply holds the algorithm's output and then the session's path. With fewer arguments
    // there is no session, and m_path stays empty, so isMade() is false.
    if (opened.arguments().size() < 2) {
        return;
    }
    m_session = qvariant_cast<QDBusObjectPath>(opened.arguments().at(1));
    // This interface of gnome-keyring takes the master password in the call itself, where the
    // standard CreateCollection would have the user type it at a prompt.
    QDBusInterface keyring(secretsService, secretsPath, gnomeInterface);
    const QDBusMessage made = keyring.call(
        QStringLiteral("CreateWithMasterPassword"),
        // A name of its own: a password typed at an unlock prompt may be remembered for the
        // collection's name, which would unlock a later one of that name without asking.
        QVariantMap{{QStringLiteral("org.freedesktop.Secret.Collection.Label"),
                     QStringLiteral("KestrikBar test ") + newUuidString()}},
        QVariant::fromValue(WireSecret{m_session, {}, password.toUtf8(), QStringLiteral("text/plain")}));
    if (!made.arguments().isEmpty()) {
        m_path = qvariant_cast<QDBusObjectPath>(made.arguments().at(0));
    }
}

KeyringCollection::~KeyringCollection()
{
    if (isMade()) {
        QDBusInterface(secretsService, m_path.path(), collectionInterface).call(QStringLiteral("Delete"));
    }
}

bool KeyringCollection::isMade() const
{
    // The Secret Service writes "/" where it has no object to name, so that path counts as none,
    // like an empty one.
    return !m_path.path().isEmpty() && m_path.path() != QLatin1String("/");
}

void KeyringCollection::store(const QString &service, const QString &account, const QByteArray &value)
{
    QDBusInterface collection(secretsService, m_path.path(), collectionInterface);
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Item.Label"), account},
        {QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
         QVariant::fromValue(Attributes{{QStringLiteral("service"), service}, {QStringLiteral("account"), account}})},
    };
    // The last argument asks for replacement: storing again under the same service and account
    // overwrites the value and adds no second item.
    collection.call(QStringLiteral("CreateItem"), properties,
                    QVariant::fromValue(WireSecret{m_session, {}, value, QStringLiteral("text/plain")}), true);
}

void KeyringCollection::lock()
{
    QDBusInterface service(secretsService, secretsPath, serviceInterface);
    service.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{m_path}));
}

void KeyringCollection::unlock()
{
    // Uses the password kept from the constructor, so the collection opens without a prompt on the
    // display.
    QDBusInterface keyring(secretsService, secretsPath, gnomeInterface);
    keyring.call(QStringLiteral("UnlockWithMasterPassword"), QVariant::fromValue(m_path),
                 QVariant::fromValue(WireSecret{m_session, {}, m_password.toUtf8(), QStringLiteral("text/plain")}));
}

int KeyringCollection::itemCount(const QString &service, const QString &account)
{
    registerTypes();
    QDBusInterface secrets(secretsService, secretsPath, serviceInterface);
    const QDBusMessage found = secrets.call(
        QStringLiteral("SearchItems"),
        QVariant::fromValue(Attributes{{QStringLiteral("service"), service}, {QStringLiteral("account"), account}}));
    // Both lists are added up, so locking a collection does not change the result: one unlocked
    // and two locked matches give 3.
    int count = 0;
    // (unlocked items, locked items)
    for (const QVariant &paths : found.arguments()) {
        count += static_cast<int>(qdbus_cast<QList<QDBusObjectPath>>(paths).size());
    }
    return count;
}

bool answerUnlockPrompt(const std::optional<QString> &password)
{
    QString prompt;
    // Each try asks xdotool for the visible prompter windows and keeps the first line, one
    // window's id; an empty output means no prompt yet, and the search goes on for up to 30
    // seconds.
    const bool appeared = spinUntil(
        [&] {
            prompt = DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                    QStringLiteral("--class"), QStringLiteral("gcr-prompter")})
                         .section(QLatin1Char('\n'), 0, 0)
                         .trimmed();
            return !prompt.isEmpty();
        },
        30s);
    if (!appeared) {
        return false;
    }
    // Keys go to the window with the focus, so --sync waits until the prompt has it before the
    // typing starts.
    DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), prompt});
    if (password) {
        DesktopDriver::type(*password);
        DesktopDriver::key(QStringLiteral("Return"));
    } else {
        DesktopDriver::key(QStringLiteral("Escape"));
    }
    // Gone before the next one is looked for.
    return spinUntil(
        [&] {
            // Looks for the id that was answered, so another prompt that opens right after it does
            // not count as this one still being there.
            return !DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                   QStringLiteral("--class"), QStringLiteral("gcr-prompter")})
                        .contains(prompt);
        },
        30s);
}

namespace {

// True for a prompter window of any id, since the shell process that answers does not report which
// window it found.
bool promptShown()
{
    return !DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                           QStringLiteral("--class"), QStringLiteral("gcr-prompter")})
                .trimmed()
                .isEmpty();
}

} // namespace

UnlockPromptAnswer::UnlockPromptAnswer(const std::optional<QString> &password)
    : m_person(std::make_unique<QProcess>())
{
    // Waits for the prompt (search --sync), gives it the keyboard and answers it. The
    // prompter may replace its window while it comes up: a window gone before it took the
    // keyboard is looked for again.
    const QString answer = password ? QStringLiteral("xdotool type -- \"$1\" && xdotool key Return")
                                    : QStringLiteral("xdotool key Escape");
    // After a successful focus the bare `exit` passes on the status of the answering xdotool
    // command; ten failed focus attempts end with 1. wait() reads either as its result.
    const QString script = QStringLiteral(
                               "for attempt in 1 2 3 4 5 6 7 8 9 10; do\n"
                               "  id=$(xdotool search --sync --onlyvisible --class gcr-prompter | head -n 1)\n"
                               "  if xdotool windowfocus --sync \"$id\" 2>/dev/null; then %1; exit; fi\n"
                               "done\n"
                               "exit 1\n")
                               .arg(answer);
    // After the script, bash takes "person" as $0 and the password as $1. Quoted there, it is
    // typed as it stands, even with spaces or quotes in it; without a password $1 is empty and the
    // script does not use it.
    m_person->start(QStringLiteral("bash"), {QStringLiteral("-c"), script, QStringLiteral("person"),
                                             password.value_or(QString())});
}

UnlockPromptAnswer::~UnlockPromptAnswer()
{
    if (m_person->state() != QProcess::NotRunning) {
        m_person->kill();
        m_person->waitForFinished();
    }
}

bool UnlockPromptAnswer::wait()
{
    // Events are handled while the other process works, so the program under test can go on in
    // this one. A person still busy after 60 seconds counts as a failure and is killed by the
    // destructor.
    const bool answered = spinUntil([&] { return m_person->state() == QProcess::NotRunning; }, 60s);
    if (!answered || m_person->exitStatus() != QProcess::NormalExit || m_person->exitCode() != 0) {
        return false;
    }
    // Gone before the next one is looked for.
    return spinUntil([] { return !promptShown(); }, 30s);
}

} // namespace kestrik::test

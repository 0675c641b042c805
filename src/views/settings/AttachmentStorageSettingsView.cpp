/*
 * Lets the user choose where attachments are stored and edit what the chosen store needs. Plain
 * fields go straight into the settings at each edit, and settingsChanged brings changes back
 * through refresh(), which also shows only the chosen store's sections. Secrets live in the
 * keyring, which is called through a worker queue: a method sets its marks and starts a coroutine,
 * which checks after the wait that the tab still exists, stores the outcome and ends in
 * endKeyringCall(). showState() draws the Google row, the key fields and the test result from
 * those marks, so it has to follow each change of them.
 */
#include "views/settings/AttachmentStorageSettingsView.h"

#include "app/AppState.h"
#include "auth/KeyringQueue.h"
#include "features/storage/GoogleDriveAuthManager.h"
#include "features/storage/StorageCredentialError.h"
#include "support/SystemColors.h"
#include "support/TextTrimming.h"
#include "support/WorkerThread.h"
#include "views/KeyboardLink.h"
#include "views/popover/Spinner.h"
#include "views/settings/SettingsForm.h"
#include "views/style/BusyButton.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrik::views {

namespace {

constexpr int formMinimumHeight = 320;

// The title is read with fromLatin1, so it must stay within Latin-1.
struct StoreRow
{
    StorageProviderKind kind;
    const char *title;
};

// Every store in the order the settings declare them.
constexpr StoreRow storeRows[] = {
    {StorageProviderKind::kestrik, "Kestrik"},
    {StorageProviderKind::cloudinary, "Cloudinary"},
    {StorageProviderKind::cloudflareR2, "Cloudflare R2"},
    {StorageProviderKind::googleDrive, "Google Drive"},
};

KeyboardLink *footerLink(const QString &title, const QString &address)
{
    auto *link = new KeyboardLink(title, QUrl(address));
    link->setFont(textFont(TextStyle::callout));
    return link;
}

// What the keyring answered: the value read, or why it could not be read.
template<class Value>
struct KeyringAnswer
{
    // At most one of the two is set: a failed read leaves the value empty.
    std::optional<Value> value;
    std::optional<QString> failure;
};

// Value follows from what `read` returns, so a read giving bool yields KeyringAnswer<bool>. The
// exception thrown on the worker arrives at the co_await; only KeychainReadError becomes text, and
// anything else passes on to the caller.
template<class Read, class Value = std::invoke_result_t<Read>>
QCoro::Task<KeyringAnswer<Value>> askKeyring(Read read)
{
    KeyringAnswer<Value> answer;
    try {
        answer.value = co_await onWorkerThread(keyringQueue(), std::move(read));
    } catch (const KeychainReadError &error) {
        answer.failure = error.errorDescription();
    }
    co_return answer;
}

// The text of the failure `work` ends with; none when it runs through.
template<class Work>
std::optional<QString> failureOf(const Work &work)
{
    // Used inside the work handed to the worker, so what comes back from there is a plain text or
    // nothing. Exceptions other than AppError pass through.
    try {
        work();
    } catch (const AppError &error) {
        return error.errorDescription();
    }
    return std::nullopt;
}

// WindowText is the role a QLabel draws its text with; push buttons use ButtonText and need that
// set separately.
void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

AttachmentStorageSettingsView::AttachmentStorageSettingsView(AppState &app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("attachmentSettings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(formMinimumHeight, this);
    layout->addWidget(form);

    m_choiceSection = form->addSection(
        QString(), QStringLiteral("External providers upload files before task creation and insert viewable links into "
                                  "the task description. Kestrik stores files as native attachments."));
    m_picker = new QComboBox;
    m_picker->setAccessibleName(QStringLiteral("Store attachments with"));
    // Each entry carries its kind as data, so the position in the list and the value of the enum
    // need not agree.
    for (const StoreRow &row : storeRows) {
        m_picker->addItem(QString::fromLatin1(row.title), static_cast<int>(row.kind));
    }
    // `activated` comes only from a choice by the user, not from setCurrentIndex(), so refresh()
    // can set the picker without writing to the settings again.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const auto kind = static_cast<StorageProviderKind>(m_picker->itemData(index).toInt());
        m_app.settings().mutate([&](AppSettings &s) { s.storageProvider = kind; });
    });
    auto *pickerRow = new QWidget;
    auto *pickerLayout = new QHBoxLayout(pickerRow);
    auto *pickerLabel = new QLabel(QStringLiteral("Store attachments with"), pickerRow);
    pickerLabel->setBuddy(m_picker);
    pickerLayout->addWidget(pickerLabel, 1);
    pickerLayout->addWidget(m_picker);
    m_choiceSection->addRow(pickerRow);

    auto *kestrik = form->addSection();
    m_kestrikNote = new QLabel(QStringLiteral("Attachments upload directly to Kestrik when you create a task."));
    m_kestrikNote->setTextFormat(Qt::PlainText);
    m_kestrikNote->setWordWrap(true);
    m_kestrikNote->setFont(textFont(TextStyle::callout));
    setTextColor(m_kestrikNote, PopoverColors::secondary(m_kestrikNote->palette()));
    kestrik->addRow(m_kestrikNote);
    // Registered under its kind, which is how refresh() finds what to show or hide. A section left
    // out of this map would stay visible for every store.
    m_storeSections.emplace(StorageProviderKind::kestrik, kestrik);

    // Cloudinary.
    auto *cloudinary = form->addSection(QStringLiteral("Cloudinary"),
                                        QStringLiteral("Create an unsigned upload preset in Cloudinary Dashboard → "
                                                       "Settings → Upload. Only the cloud name and preset are stored "
                                                       "locally."));
    // The pointer to member names the setting that the field reads and writes.
    m_cloudName = addTextField(cloudinary, QStringLiteral("Cloud name"), &AppSettings::cloudinaryCloudName);
    m_uploadPreset = addTextField(cloudinary, QStringLiteral("Upload preset"), &AppSettings::cloudinaryUploadPreset);
    cloudinary->addBelowFooter(footerLink(QStringLiteral("Cloudinary upload presets"),
                                          QStringLiteral("https://cloudinary.com/documentation/upload_presets")));
    m_storeSections.emplace(StorageProviderKind::cloudinary, cloudinary);

    // Cloudflare R2: the bucket in the settings, the keys in the keyring.
    auto *r2 = form->addSection(QStringLiteral("Cloudflare R2"),
                                QStringLiteral("Use a public bucket or custom domain that serves uploaded objects over "
                                               "HTTPS."));
    m_r2Account = addTextField(r2, QStringLiteral("Account ID"), &AppSettings::cloudflareR2AccountID);
    m_r2Bucket = addTextField(r2, QStringLiteral("Bucket name"), &AppSettings::cloudflareR2Bucket);
    m_r2PublicBase = addTextField(r2, QStringLiteral("Public URL base"), &AppSettings::cloudflareR2PublicURLBase);
    m_r2PublicBase->setPlaceholderText(QStringLiteral("https://cdn.example.com"));
    r2->addBelowFooter(footerLink(QStringLiteral("Cloudflare R2 docs"), QStringLiteral("https://developers.cloudflare.com/r2/")));
    m_storeSections.emplace(StorageProviderKind::cloudflareR2, r2);
    auto *keys = form->addSection(QStringLiteral("R2 credentials"),
                                  QStringLiteral("Access keys are stored in your desktop keyring, not in settings.json."));
    auto *keyFields = new QWidget;
    auto *keyForm = new QFormLayout(keyFields);
    keyForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_r2AccessKey = new QLineEdit(keyFields);
    m_r2SecretKey = new QLineEdit(keyFields);
    for (const auto &[field, title] : {std::pair{m_r2AccessKey, QStringLiteral("Access key ID")},
                                       std::pair{m_r2SecretKey, QStringLiteral("Secret access key")}}) {
        // Both parts are masked as they are typed, the ID as well as the secret.
        field->setEchoMode(QLineEdit::Password);
        field->setAccessibleName(title);
        // Return saves; so does leaving the field with keys other than the saved ones.
        connect(field, &QLineEdit::returnPressed, this, &AttachmentStorageSettingsView::saveR2Credentials);
        // Return emits returnPressed and then editingFinished. The first has already recorded the
        // keys as saved, so the second finds them unchanged and does not write them twice.
        connect(field, &QLineEdit::editingFinished, this, &AttachmentStorageSettingsView::saveChangedR2Credentials);
        keyForm->addRow(title, field);
    }
    keys->addRow(keyFields);
    // A second entry under the same kind: both R2 sections appear together, and storeSection()
    // tells them apart by index.
    m_storeSections.emplace(StorageProviderKind::cloudflareR2, keys);

    // Google Drive.
    auto *drive = form->addSection(QStringLiteral("Google Drive"),
                                   QStringLiteral("Uploads go to files your app creates and are shared as “anyone with "
                                                  "the link.” Optionally paste a Drive folder ID to upload into a "
                                                  "specific folder."));
    auto *connection = new QWidget;
    auto *connectionRow = new QHBoxLayout(connection);
    connectionRow->setSpacing(6);
    m_googleIcon = new QLabel(connection);
    connectionRow->addWidget(m_googleIcon, 0, Qt::AlignVCenter);
    m_googleStatus = new QLabel(connection);
    m_googleStatus->setObjectName(QStringLiteral("googleConnectionStatus"));
    connectionRow->addWidget(m_googleStatus, 1, Qt::AlignVCenter);
    m_googleSpinner = new Spinner(16, connection);
    connectionRow->addWidget(m_googleSpinner, 0, Qt::AlignVCenter);
    // A browser tells nothing when its tab is closed: the wait ends here.
    m_googleCancel = new QPushButton(QStringLiteral("Cancel"), connection);
    // In a dialog an auto-default button can be pressed by Return in a line edit, where Return is
    // meant to save the keys.
    m_googleCancel->setAutoDefault(false);
    connect(m_googleCancel, &QPushButton::clicked, this, &AttachmentStorageSettingsView::cancelGoogleSignIn);
    connectionRow->addWidget(m_googleCancel, 0, Qt::AlignVCenter);
    m_googleDisconnect = new QPushButton(QStringLiteral("Disconnect"), connection);
    m_googleDisconnect->setAutoDefault(false);
    setTextColor(m_googleDisconnect, SystemColors::red());
    QPalette destructive = m_googleDisconnect->palette();
    // The button's label is drawn with ButtonText, which setTextColor() leaves alone.
    destructive.setColor(QPalette::ButtonText, SystemColors::red());
    m_googleDisconnect->setPalette(destructive);
    connect(m_googleDisconnect, &QPushButton::clicked, this, &AttachmentStorageSettingsView::disconnectGoogle);
    connectionRow->addWidget(m_googleDisconnect, 0, Qt::AlignVCenter);
    m_googleSignIn = new QPushButton(QStringLiteral("Sign in with Google"), connection);
    m_googleSignIn->setAutoDefault(false);
    connect(m_googleSignIn, &QPushButton::clicked, this, &AttachmentStorageSettingsView::connectGoogle);
    connectionRow->addWidget(m_googleSignIn, 0, Qt::AlignVCenter);
    drive->addRow(connection);
    m_driveFolder = addTextField(drive, QStringLiteral("Folder ID (optional)"), &AppSettings::googleDriveFolderID);
    m_driveFolder->setPlaceholderText(QStringLiteral("Drive root"));
    m_storeSections.emplace(StorageProviderKind::googleDrive, drive);

    // The check of the chosen external store.
    m_testSection = form->addSection();
    auto *test = new QWidget;
    auto *testColumn = new QVBoxLayout(test);
    testColumn->setSpacing(4);
    m_test = new BusyButton(QStringLiteral("Test connection"), test);
    m_test->setAutoDefault(false);
    connect(m_test, &QPushButton::clicked, this, &AttachmentStorageSettingsView::testConnection);
    testColumn->addWidget(m_test, 0, Qt::AlignLeft);
    m_result = new QLabel(test);
    m_result->setObjectName(QStringLiteral("storageTestResult"));
    m_result->setTextFormat(Qt::PlainText);
    // Failure texts can be longer than the tab is wide, so they wrap.
    m_result->setWordWrap(true);
    m_result->setFont(textFont(TextStyle::caption));
    testColumn->addWidget(m_result);
    m_testSection->addRow(test);

    // The fields of a section start in one column.
    for (const auto &[section, labels] : m_fieldLabels) {
        // Worked out per section: labels 60 and 90 wide both get a minimum of 90, so their fields
        // line up. This has to come after the last addTextField(), which collects the labels.
        int widest = 0;
        for (QLabel *label : labels) {
            widest = std::max(widest, label->sizeHint().width());
        }
        for (QLabel *label : labels) {
            label->setMinimumWidth(widest);
        }
    }

    connect(&m_app.settings(), &SettingsStore::settingsChanged, this, &AttachmentStorageSettingsView::refresh);
    // The tab is not visible yet, so this call fills in the settings without asking the keyring;
    // the first showEvent() does that. showState() then draws the marks, which refresh() does not
    // touch.
    refresh();
    showState();
}

// Ties one line edit to one setting in both directions: edits by the user go into the settings,
// and a refresher stored for refresh() brings outside changes back. The label is collected too,
// for the alignment at the end of the constructor.
QLineEdit *AttachmentStorageSettingsView::addTextField(FormSection *section, const QString &title,
                                                       QString AppSettings::*key)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setSpacing(12);
    auto *label = new QLabel(title, row);
    auto *field = new QLineEdit(row);
    field->setAccessibleName(title);
    label->setBuddy(field);
    m_fieldLabels[section].push_back(label);
    layout->addWidget(label);
    layout->addWidget(field, 1);
    // Stored as typed at every edit; the stores trim when they are made.
    connect(field, &QLineEdit::textEdited, this,
            [this, key](const QString &text) { m_app.settings().mutate([&](AppSettings &s) { s.*key = text; }); });
    m_refreshers.push_back([field, key](const AppSettings &settings) {
        // Only a change made elsewhere reaches the field: what is typed here is what is stored.
        if (field->text() != settings.*key) {
            // setText() moves the cursor to the end, which would disturb typing in the middle of a
            // text if it ran at each edit. It does not emit textEdited, so nothing is written
            // back.
            field->setText(settings.*key);
        }
    });
    section->addRow(row);
    return field;
}

// Counts `index` down through the sections of that kind. Cloudflare R2 has two, for the bucket and
// for the keys, while the other kinds answer index 0 only. An index out of range, a negative one
// included, gives nullptr.
FormSection *AttachmentStorageSettingsView::storeSection(StorageProviderKind kind, int index) const
{
    auto [first, last] = m_storeSections.equal_range(kind);
    for (; first != last; ++first, --index) {
        if (index == 0) {
            return first->second;
        }
    }
    return nullptr;
}

void AttachmentStorageSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window coming back from being minimized is no new showing.
    if (!event->spontaneous()) {
        // Each new showing reads afresh, as the keyring may have changed meanwhile. The set must
        // be empty before the call below, or the chosen store would count as already read.
        m_readThisShowing.clear();
        readChosenStoreSecrets();
    }
}

void AttachmentStorageSettingsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the tab or closing the window keeps what was typed, as the other fields do.
    saveChangedR2Credentials();
}

void AttachmentStorageSettingsView::readChosenStoreSecrets()
{
    const StorageProviderKind kind = m_app.settings().settings().storageProvider;
    // insert() reports false for a kind already read in this showing. refresh() comes here at each
    // change of the settings, so without this every letter typed into a field would ask the
    // keyring. Going from R2 to Google Drive and back reads the R2 keys once.
    if (!m_readThisShowing.insert(kind).second) {
        return;
    }
    // The other two kinds have no secrets to read here.
    if (kind == StorageProviderKind::cloudflareR2) {
        loadR2Credentials();
    } else if (kind == StorageProviderKind::googleDrive) {
        refreshGoogleConnectionState();
    }
}

void AttachmentStorageSettingsView::loadR2Credentials()
{
    // Disables the key fields through showState() until the answer is in; otherwise setText() in
    // readR2Keys() could overwrite what was typed meanwhile.
    m_readingR2Keys = true;
    ++m_keyringCalls;
    showState();
    readR2Keys(m_app.storageCredentials(), QPointer<AttachmentStorageSettingsView>(this));
}

QCoro::Task<void> AttachmentStorageSettingsView::readR2Keys(std::shared_ptr<StorageCredentialStore> credentials,
                                                            QPointer<AttachmentStorageSettingsView> view)
{
    // The lambda holds its own share of the credential store, which keeps it alive on the worker
    // even if the tab goes.
    auto read = [credentials] { return credentials->readR2Credentials(); };
    const KeyringAnswer<R2Keys> answer = co_await askKeyring(std::move(read));
    if (!view) {
        co_return;
    }
    view->m_readingR2Keys = false;
    // What was read counts as saved, so leaving the untouched fields writes nothing. After a
    // failed read there are no saved keys and both fields are emptied.
    view->m_savedKeys = answer.value;
    view->m_r2AccessKey->setText(answer.value ? answer.value->accessKeyID : QString());
    view->m_r2SecretKey->setText(answer.value ? answer.value->secretAccessKey : QString());
    if (answer.failure) {
        // Keyring failures have no line of their own; they use the one for the test result.
        view->setTestResult(answer.failure, false);
    }
    view->endKeyringCall();
}

// Gives a pair only if both parts are filled after trimming. A half-typed pair is therefore not
// stored on Return, on leaving the field or by the test, and a line break pasted along with a key
// is dropped.
std::optional<AttachmentStorageSettingsView::R2Keys> AttachmentStorageSettingsView::typedKeys() const
{
    R2Keys keys{trimWhitespacesAndNewlines(m_r2AccessKey->text()), trimWhitespacesAndNewlines(m_r2SecretKey->text())};
    if (keys.accessKeyID.isEmpty() || keys.secretAccessKey.isEmpty()) {
        return std::nullopt;
    }
    return keys;
}

// Return stores without comparing, so it can repeat a write that failed.
// saveChangedR2Credentials() would not, because storeKeys() has already recorded those keys as
// saved.
void AttachmentStorageSettingsView::saveR2Credentials()
{
    if (const std::optional<R2Keys> keys = typedKeys()) {
        storeKeys(*keys);
    }
}

void AttachmentStorageSettingsView::saveChangedR2Credentials()
{
    // Unchanged keys are not asked for again: a locked keyring would ask to be unlocked at
    // every move of the keyboard.
    const std::optional<R2Keys> keys = typedKeys();
    // With nothing saved, any complete pair counts as changed.
    if (keys && keys != m_savedKeys) {
        storeKeys(*keys);
    }
}

void AttachmentStorageSettingsView::storeKeys(const R2Keys &keys)
{
    // Recorded before the write ends, so that an editingFinished or a hide arriving meanwhile does
    // not start the same write again.
    m_savedKeys = keys;
    ++m_keyringCalls;
    writeR2Keys(m_app.storageCredentials(), keys, QPointer<AttachmentStorageSettingsView>(this));
}

QCoro::Task<void> AttachmentStorageSettingsView::writeR2Keys(std::shared_ptr<StorageCredentialStore> credentials,
                                                             R2Keys keys, QPointer<AttachmentStorageSettingsView> view)
{
    // The tab may close meanwhile: the keys are saved all the same.
    auto write = [credentials, keys] {
        return failureOf([&] { credentials->setR2Credentials(keys.accessKeyID, keys.secretAccessKey); });
    };
    const std::optional<QString> failure = co_await onWorkerThread(keyringQueue(), std::move(write));
    if (!view) {
        co_return;
    }
    // A write that succeeds says nothing and leaves the result line as it is.
    if (failure) {
        view->setTestResult(failure, false);
    }
    view->endKeyringCall();
}

void AttachmentStorageSettingsView::testConnection()
{
    if (m_isTesting) {
        return;
    }
    // The keys are taken whichever store is chosen; an incomplete pair gives none, and the test
    // then writes nothing.
    const std::optional<R2Keys> keys = typedKeys();
    if (keys) {
        // runTest() writes these keys first, so they count as saved from here on, just as in
        // storeKeys().
        m_savedKeys = keys;
    }
    m_isTesting = true;
    ++m_keyringCalls;
    // Removes the previous result and, through showState(), shows the button busy; m_isTesting
    // must be set before it. The colour flag is merely passed on, since an absent text hides the
    // label.
    setTestResult(std::nullopt, m_testSucceeded);
    runTest(m_app.storageCredentials(), m_app.settings().settings().storageProvider, keys,
            QPointer<AttachmentStorageSettingsView>(this));
}

QCoro::Task<void> AttachmentStorageSettingsView::runTest(std::shared_ptr<StorageCredentialStore> credentials,
                                                         StorageProviderKind kind, std::optional<R2Keys> keys,
                                                         QPointer<AttachmentStorageSettingsView> view)
{
    // The typed keys first, then whether the keyring answers for the chosen store: a keyring
    // that fails is what the test reports, not a secret that seems missing.
    auto askKeyring = [credentials, kind, keys] {
        // The first AppError ends the whole sequence: if writing the keys fails, the read is not
        // tried and the write's failure is what gets reported.
        return failureOf([&] {
            if (keys) {
                credentials->setR2Credentials(keys->accessKeyID, keys->secretAccessKey);
            }
            // Only an exception matters here; the values read are dropped. Cloudinary and Kestrik
            // ask nothing of the keyring.
            if (kind == StorageProviderKind::cloudflareR2) {
                (void)credentials->readR2Credentials();
            } else if (kind == StorageProviderKind::googleDrive) {
                (void)credentials->hasGoogleTokens();
            }
        });
    };
    const std::optional<QString> failure = co_await onWorkerThread(keyringQueue(), std::move(askKeyring));
    if (!view) {
        co_return;
    }
    if (failure) {
        view->setTestResult(failure, false);
    } else if (const std::shared_ptr<ExternalStorageProvider> provider =
                   view->m_app.makeStorageProvider(view->m_app.settings().settings())) {
        // Reached only when a provider was made; without one the result line stays as it is.
        try {
            // Reports a problem by throwing, so returning normally is what counts as valid.
            provider->validateConfiguration();
            view->setTestResult(provider->displayName() + QStringLiteral(" configuration looks valid."), true);
        } catch (const AppError &error) {
            view->setTestResult(error.errorDescription(), false);
        }
    }
    // Reset before endKeyringCall(), whose showState() enables the button again.
    view->m_isTesting = false;
    view->endKeyringCall();
}

void AttachmentStorageSettingsView::refreshGoogleConnectionState()
{
    // While this is set the row shows the spinner and neither "Sign in with Google" nor
    // "Disconnect", as it is not yet known which one applies.
    m_readingGoogleState = true;
    ++m_keyringCalls;
    showState();
    readGoogleState(m_app.storageCredentials(), QPointer<AttachmentStorageSettingsView>(this));
}

QCoro::Task<void> AttachmentStorageSettingsView::readGoogleState(std::shared_ptr<StorageCredentialStore> credentials,
                                                                 QPointer<AttachmentStorageSettingsView> view)
{
    auto read = [credentials] { return credentials->hasGoogleTokens(); };
    const KeyringAnswer<bool> answer = co_await askKeyring(std::move(read));
    if (!view) {
        co_return;
    }
    view->m_readingGoogleState = false;
    // A read that failed counts as not connected; the failure text on the next line then replaces
    // the status.
    view->m_googleConnected = answer.value.value_or(false);
    view->m_googleKeyringFailure = answer.failure;
    view->endKeyringCall();
}

// Counterpart of each ++m_keyringCalls: a coroutine that was counted calls it once, after storing
// its outcome, because showState() draws from that. A coroutine whose tab has gone skips it, as
// the count went with the tab.
void AttachmentStorageSettingsView::endKeyringCall()
{
    --m_keyringCalls;
    showState();
}

void AttachmentStorageSettingsView::connectGoogle()
{
    if (m_isConnectingGoogle) {
        return;
    }
    // Set before setTestResult(), whose showState() then brings up the spinner and "Cancel". The
    // sign-in is not counted in m_keyringCalls, so runGoogleSignIn() ends with showState()
    // directly.
    m_isConnectingGoogle = true;
    setTestResult(std::nullopt, m_testSucceeded);
    runGoogleSignIn(m_app.googleDriveAuth(), QPointer<AttachmentStorageSettingsView>(this));
}

QCoro::Task<void> AttachmentStorageSettingsView::runGoogleSignIn(std::shared_ptr<GoogleDriveAuthManager> auth,
                                                                 QPointer<AttachmentStorageSettingsView> view)
{
    std::optional<QString> failure;
    try {
        co_await auth->signIn();
    } catch (const AppError &error) {
        failure = error.errorDescription();
    } catch (const std::exception &error) {
        // Other standard exceptions are turned into text too. If one left the coroutine here,
        // m_isConnectingGoogle would stay set and the spinner would never end.
        failure = QString::fromUtf8(error.what());
    }
    // The tab may have closed while the browser was open.
    if (!view) {
        co_return;
    }
    // What the sign-in did is what the keyring now holds; it isn't asked again, so a
    // locked keyring that refused the tokens is not asked to unlock twice.
    if (failure) {
        view->setTestResult(failure, false);
    } else {
        view->m_googleConnected = true;
        // An older read failure would otherwise still stand in the status in place of "Connected".
        view->m_googleKeyringFailure.reset();
        view->setTestResult(QStringLiteral("Connected to Google Drive."), true);
    }
    view->m_isConnectingGoogle = false;
    // setTestResult() has already drawn once, but with the connecting mark still set; this call
    // shows the finished state.
    view->showState();
}

// Changes no mark itself: the spinner and "Cancel" stay until the waiting signIn() ends and
// runGoogleSignIn() resets m_isConnectingGoogle.
void AttachmentStorageSettingsView::cancelGoogleSignIn()
{
    m_app.googleDriveAuth()->cancel();
}

void AttachmentStorageSettingsView::disconnectGoogle()
{
    // Also ends a sign-in still waiting, so that it cannot store tokens afterwards.
    m_app.googleDriveAuth()->signOut();
    m_googleConnected = false;
    m_googleKeyringFailure.reset();
    // Also draws the row as disconnected, through its showState(), so the two members above are
    // set first.
    setTestResult(std::nullopt, m_testSucceeded);
}

// The one place that writes the result and its colour flag. No text hides the line; callers that
// only clear it pass the old flag along.
void AttachmentStorageSettingsView::setTestResult(std::optional<QString> text, bool succeeded)
{
    m_testResult = std::move(text);
    m_testSucceeded = succeeded;
    showState();
}

void AttachmentStorageSettingsView::refresh()
{
    const AppSettings settings = m_app.settings().settings();
    // Looks the entry up by its data: Cloudflare R2 is the third row and gives index 2.
    m_picker->setCurrentIndex(m_picker->findData(static_cast<int>(settings.storageProvider)));
    for (const auto &[kind, section] : m_storeSections) {
        // Each section is compared on its own, so the two for R2 show and hide together.
        section->setVisible(kind == settings.storageProvider);
    }
    // Kestrik's own storage has nothing to test.
    m_testSection->setVisible(settings.storageProvider != StorageProviderKind::kestrik);
    for (const auto &refresher : m_refreshers) {
        refresher(settings);
    }
    // A store chosen while the tab shows has its secrets read then.
    if (isVisible()) {
        // For a hidden tab the reading waits for showEvent(), so the keyring is not asked on
        // behalf of a tab nobody is looking at.
        readChosenStoreSecrets();
    }
}

void AttachmentStorageSettingsView::showState()
{
    // The status icon is as high as the tab's text, so it follows the font size.
    const int glyph = QFontMetrics(font()).height();
    const QColor statusColor = m_googleConnected ? SystemColors::green() : PopoverColors::secondary(palette());
    m_googleIcon->setPixmap(SymbolIcon::pixmap(m_googleConnected ? QStringLiteral("checkmark.circle.fill")
                                                                  : QStringLiteral("circle"),
                                               glyph, statusColor, devicePixelRatioF()));
    // A keyring failure takes precedence over both status words.
    m_googleStatus->setText(
        m_googleKeyringFailure.value_or(m_googleConnected ? QStringLiteral("Connected") : QStringLiteral("Not connected")));
    setTextColor(m_googleStatus, statusColor);
    m_googleSpinner->setVisible(m_isConnectingGoogle || m_readingGoogleState);
    m_googleCancel->setVisible(m_isConnectingGoogle);
    // The marks leave three pictures: signing in shows the spinner and "Cancel", reading shows the
    // spinner alone, and otherwise exactly one of "Disconnect" and "Sign in with Google" appears,
    // depending on m_googleConnected.
    m_googleDisconnect->setVisible(!m_isConnectingGoogle && !m_readingGoogleState && m_googleConnected);
    m_googleSignIn->setVisible(!m_isConnectingGoogle && !m_readingGoogleState && !m_googleConnected);
    // The key fields wait for the keyring, which fills them.
    m_r2AccessKey->setEnabled(!m_readingR2Keys);
    m_r2SecretKey->setEnabled(!m_readingR2Keys);

    m_test->setBusy(m_isTesting);
    m_test->setEnabled(!m_isTesting);
    m_result->setText(m_testResult.value_or(QString()));
    m_result->setVisible(m_testResult.has_value());
    // The colour follows the flag even while the line is hidden; it matters only once there is a
    // text.
    setTextColor(m_result, m_testSucceeded ? SystemColors::green() : SystemColors::red());
}

} // namespace kestrik::views

#pragma once

#include "features/storage/StorageCredentialStore.h"
#include "support/settings/AppSettings.h"
#include "support/settings/StorageProviderKind.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrik {
class AppState;
class GoogleDriveAuthManager;
}

namespace kestrik::views {

class BusyButton;
class FormSection;
class Spinner;

// The Attachments tab: where the attachments of new tasks go — the service itself or one
// external store — with that store's settings, the Cloudflare R2 keys (kept in the
// desktop's keyring, never in the settings file), the Google Drive connection and a check
// of the configuration that sends nothing over the network. Store settings are written as
// typed, at every edit; the keys when a key field is left or Return is pressed in it, when
// the tab is left or the window closes, and at the start of a check.
//
// The keyring is asked off the main thread, so the window goes on while a locked keyring
// waits for its unlock prompt: only the chosen store's secrets, once per showing of the tab.
// A keyring that stays locked or can't be reached is said so, never shown as no secrets.
//
// The Google sign-in belongs to the program: it goes on when the tab closes, and whatever
// it ends with touches nothing of a closed tab.
class AttachmentStorageSettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit AttachmentStorageSettingsView(AppState &app, QWidget *parent = nullptr);

    // Fills the key fields from the keyring; they wait, disabled, until it answers. A
    // keyring that can't be read shows why on the result line.
    void loadR2Credentials();
    // Saves both keys, trimmed, when neither is blank; a failure shows on the result line.
    void saveR2Credentials();
    // Saves the keys, then checks that the keyring answers for the selected store and the
    // store's settings, and shows the outcome.
    void testConnection();
    // Whether Google tokens are stored, or why the keyring can't tell.
    void refreshGoogleConnectionState();
    // Signs in with Google in the browser; the outcome shows on the result line.
    void connectGoogle();
    // Ends a sign-in that waits for the browser.
    void cancelGoogleSignIn();
    // Forgets the Google tokens here; nothing is sent to Google.
    void disconnectGoogle();

    [[nodiscard]] const std::optional<QString> &testResult() const { return m_testResult; }
    [[nodiscard]] bool testSucceeded() const { return m_testSucceeded; }
    [[nodiscard]] bool isTesting() const { return m_isTesting; }
    [[nodiscard]] bool isConnectingGoogle() const { return m_isConnectingGoogle; }
    [[nodiscard]] bool googleConnected() const { return m_googleConnected; }
    // Whether a call to the keyring is still to answer.
    [[nodiscard]] bool isUsingKeyring() const { return m_keyringCalls > 0; }

    [[nodiscard]] QComboBox *storagePicker() const { return m_picker; }
    [[nodiscard]] FormSection *choiceSection() const { return m_choiceSection; }
    // The sections of one store (Cloudflare R2 has two); hidden while another is chosen.
    [[nodiscard]] FormSection *storeSection(StorageProviderKind kind, int index = 0) const;
    [[nodiscard]] QLabel *kestrikNote() const { return m_kestrikNote; }
    [[nodiscard]] QLineEdit *cloudNameField() const { return m_cloudName; }
    [[nodiscard]] QLineEdit *uploadPresetField() const { return m_uploadPreset; }
    [[nodiscard]] QLineEdit *r2AccountField() const { return m_r2Account; }
    [[nodiscard]] QLineEdit *r2BucketField() const { return m_r2Bucket; }
    [[nodiscard]] QLineEdit *r2PublicURLBaseField() const { return m_r2PublicBase; }
    [[nodiscard]] QLineEdit *r2AccessKeyField() const { return m_r2AccessKey; }
    [[nodiscard]] QLineEdit *r2SecretKeyField() const { return m_r2SecretKey; }
    [[nodiscard]] QLabel *googleStatusLabel() const { return m_googleStatus; }
    [[nodiscard]] QPushButton *googleSignInButton() const { return m_googleSignIn; }
    [[nodiscard]] QPushButton *googleDisconnectButton() const { return m_googleDisconnect; }
    [[nodiscard]] QPushButton *googleCancelButton() const { return m_googleCancel; }
    [[nodiscard]] QLineEdit *driveFolderField() const { return m_driveFolder; }
    [[nodiscard]] FormSection *testSection() const { return m_testSection; }
    [[nodiscard]] BusyButton *testButton() const { return m_test; }
    [[nodiscard]] QLabel *resultLabel() const { return m_result; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    using R2Keys = StorageCredentialStore::R2Keys;

    static QCoro::Task<void> runGoogleSignIn(std::shared_ptr<GoogleDriveAuthManager> auth,
                                             QPointer<AttachmentStorageSettingsView> view);
    static QCoro::Task<void> readR2Keys(std::shared_ptr<StorageCredentialStore> credentials,
                                        QPointer<AttachmentStorageSettingsView> view);
    static QCoro::Task<void> writeR2Keys(std::shared_ptr<StorageCredentialStore> credentials, R2Keys keys,
                                         QPointer<AttachmentStorageSettingsView> view);
    static QCoro::Task<void> readGoogleState(std::shared_ptr<StorageCredentialStore> credentials,
                                             QPointer<AttachmentStorageSettingsView> view);
    static QCoro::Task<void> runTest(std::shared_ptr<StorageCredentialStore> credentials, StorageProviderKind kind,
                                     std::optional<R2Keys> keys, QPointer<AttachmentStorageSettingsView> view);
    void buildChoice();
    void buildCloudinary();
    void buildR2();
    void buildGoogleDrive();
    void buildTest();
    QLineEdit *addTextField(FormSection *section, const QString &title, QString AppSettings::*key);
    void refresh();
    void showState();
    void setTestResult(std::optional<QString> text, bool succeeded);
    void readChosenStoreSecrets();
    // Both typed keys, trimmed; none while either is blank.
    [[nodiscard]] std::optional<R2Keys> typedKeys() const;
    void saveChangedR2Credentials();
    void storeKeys(const R2Keys &keys);
    void endKeyringCall();

    AppState &m_app;
    // Each bound field's redraw from the settings record.
    std::vector<std::function<void(const AppSettings &)>> m_refreshers;
    std::optional<QString> m_testResult;
    bool m_testSucceeded = false;
    bool m_isTesting = false;
    bool m_isConnectingGoogle = false;
    bool m_googleConnected = false;
    // Why the keyring couldn't tell whether Google tokens are stored.
    std::optional<QString> m_googleKeyringFailure;
    bool m_readingR2Keys = false;
    bool m_readingGoogleState = false;
    int m_keyringCalls = 0;
    // The keys the keyring holds or was last asked to hold; none while unknown.
    std::optional<R2Keys> m_savedKeys;
    // The stores whose secrets this showing of the tab has read.
    std::set<StorageProviderKind> m_readThisShowing;

    FormSection *m_choiceSection = nullptr;
    QComboBox *m_picker = nullptr;
    std::multimap<StorageProviderKind, FormSection *> m_storeSections;
    std::map<FormSection *, std::vector<QLabel *>> m_fieldLabels;
    QLabel *m_kestrikNote = nullptr;
    QLineEdit *m_cloudName = nullptr;
    QLineEdit *m_uploadPreset = nullptr;
    QLineEdit *m_r2Account = nullptr;
    QLineEdit *m_r2Bucket = nullptr;
    QLineEdit *m_r2PublicBase = nullptr;
    QLineEdit *m_r2AccessKey = nullptr;
    QLineEdit *m_r2SecretKey = nullptr;
    QLabel *m_googleIcon = nullptr;
    QLabel *m_googleStatus = nullptr;
    Spinner *m_googleSpinner = nullptr;
    QPushButton *m_googleSignIn = nullptr;
    QPushButton *m_googleDisconnect = nullptr;
    QPushButton *m_googleCancel = nullptr;
    QLineEdit *m_driveFolder = nullptr;
    FormSection *m_testSection = nullptr;
    BusyButton *m_test = nullptr;
    QLabel *m_result = nullptr;
};

} // namespace kestrik::views

// Start-up validation, sign-in, switching and removing accounts, sign-out.

#include "app/AppState.h"

#include "api/KestrikEndpoints.h"
#include "auth/KeyringQueue.h"
#include "auth/PersonalTokenError.h"
#include "auth/StaticTokenAuth.h"
#include "support/ErrorText.h"
#include "support/WorkerThread.h"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace kestrik {

namespace {

QString accountKey(std::int64_t userID)
{
    return QString::number(userID);
}

// Counted as the user sees characters, so a token of combined characters is not judged by
// its code units.
qsizetype userPerceivedLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

// A control character (a line break pasted along, say) has no place in a token, and in the
// "Authorization" header it would end the line and start a header of its own.
bool holdsControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

bool looksLikePersonalToken(const QString &token)
{
    return token.startsWith(PersonalTokenProvider::personalTokenPrefix(), Qt::CaseSensitive)
        && userPerceivedLength(token) >= 4 && !holdsControlCharacter(token);
}

void removeAccountRecords(AppSettings &settings, std::int64_t userID)
{
    std::erase_if(settings.accounts, [userID](const StoredAccount &account) { return account.id == userID; });
    settings.accountLocations.erase(accountKey(userID));
    settings.accountPreferredWorkspaceIDs.erase(accountKey(userID));
}

} // namespace

void AppState::bootstrap()
{
    // Runs on by itself; the launch waits neither for the keyring nor for the service.
    checkStoredToken();
}

QCoro::Task<void> AppState::retryStoredToken()
{
    co_await checkStoredToken();
}

QCoro::Task<void> AppState::checkStoredToken()
{
    // Reading the token is the check's first step: the keyring may be waiting for its
    // unlock prompt to be answered, and the account is not signed out meanwhile.
    setAuthState(AuthState::validating());
    if (co_await readStoredToken(m_settings->settings().activeAccountID, m_authValidation.current)
        != TokenRead::read) {
        co_return;
    }
    const auto token = m_tokenProvider->authorizationValue();
    if (!token || token->isEmpty()) {
        setAuthState(AuthState::signedOut());
        co_return;
    }
    co_await validateAndLoad(advanceAuthValidation());
}

QCoro::Task<AppState::TokenRead> AppState::readStoredToken(std::optional<std::int64_t> userID, std::int64_t generation)
{
    QPointer<AppState> self(this);
    auto read = [provider = m_tokenProvider, userID] { return provider->readToken(userID); };
    std::optional<QString> token;
    std::optional<QString> failure;
    try {
        token = co_await onWorkerThread(keyringQueue(), std::move(read));
    } catch (const KeychainReadError &error) {
        failure = error.errorDescription();
    }
    if (!self || !m_authValidation.isCurrent(generation)) {
        co_return TokenRead::overtaken;
    }
    setKeyringFailure(failure);
    if (failure) {
        // The token is there but unreadable: the account, its item and the active id stay,
        // and nothing is sent without its token.
        m_tokenProvider->clearCached();
        setAuthState(AuthState::signedOut());
        co_return TokenRead::unreadable;
    }
    m_tokenProvider->setActiveToken(std::move(token));
    co_return TokenRead::read;
}

QCoro::Task<std::optional<QString>> AppState::validateAndLoad(std::int64_t generation)
{
    QPointer<AppState> self(this);
    setAuthState(AuthState::validating());

    std::optional<KSUser> checked;
    bool rejected = false;
    QString failure;
    try {
        checked = co_await endpoints::getUser(m_client);
    } catch (const KSError &error) {
        rejected = error.is<KSError::Unauthorized>();
        failure = errorText(std::current_exception());
    } catch (...) {
        // No connection, a server fault, an unreadable reply: the token may still be good.
        failure = errorText(std::current_exception());
    }
    if (!self || !m_authValidation.isCurrent(generation)) {
        co_return signInInterruptedText();
    }
    if (!checked) {
        setAuthState(AuthState::signedOut());
        if (rejected) {
            m_tokenProvider->clearCached();
            setLastSignedInUserID(std::nullopt);
        }
        // The token item, the stored account and the active id stay: the next launch
        // checks the same token again.
        co_return failure;
    }

    const KSUser user = *checked;
    if (m_lastSignedInUserID && *m_lastSignedInUserID != user.id) {
        setCurrentContext(nullptr);
        m_hierarchy->clear();
        restoreAccountNavigation(user.id);
    }
    setLastSignedInUserID(user.id);
    upsertAccount(user);
    m_settings->mutate([&](AppSettings &settings) { settings.activeAccountID = user.id; });
    try {
        m_tokenProvider->commitActiveToken(user.id);
    } catch (const AppError &) {
        // The token stays where it was read from and is checked there again next launch.
    }
    setAuthState(AuthState::signedIn(user));

    // A load the picker started meanwhile is joined: the last list can only be found among
    // the workspaces it brings.
    co_await m_hierarchy->ensureWorkspaces();
    if (!self || !m_authValidation.isCurrent(generation)) {
        co_return std::nullopt;
    }
    co_await restoreLastLocation(generation);
    co_return std::nullopt;
}

QString AppState::signInInterruptedText()
{
    return QStringLiteral("Another account change interrupted the sign-in. Try again.");
}

QCoro::Task<std::optional<QString>> AppState::signIn(QString pasted)
{
    QPointer<AppState> self(this);
    const QString token = PersonalTokenProvider::normalize(pasted);
    if (!looksLikePersonalToken(token)) {
        co_return PersonalTokenError::invalidFormat().errorDescription();
    }

    // Checked with its own client before anything is stored or changed.
    KestrikClient::Options options;
    options.sleeper = m_client->options().sleeper;
    auto probe = KestrikClient::create(std::make_shared<StaticTokenAuth>(token), m_session, m_session,
                                       m_client->baseURL(), options);
    std::optional<KSUser> user;
    std::optional<QString> failure;
    try {
        user = co_await endpoints::getUser(probe);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) {
        co_return signInInterruptedText();
    }
    if (failure) {
        co_return failure;
    }

    // In the keyring's queue: a locked keyring asks to be unlocked first.
    auto write = [item = m_tokenProvider->keychain(user->id), token] { item.write(token); };
    try {
        co_await onWorkerThread(keyringQueue(), std::move(write));
    } catch (const KeychainStoreError &error) {
        co_return PersonalTokenError::keychainFailed(error).errorDescription();
    }
    if (!self) {
        co_return signInInterruptedText();
    }
    upsertAccount(*user);
    // The forced switch of the sign-in, with its check's outcome.
    stashActiveAccountNavigation();
    const std::optional<QString> checkFailure = co_await enterAccount(user->id);
    if (!self) {
        co_return signInInterruptedText();
    }
    // Signed in only if this account is the one signed in now: its check may have failed,
    // or a newer sign-in or switch may have taken over meanwhile.
    if (m_authState.isSignedIn() && m_authState.user()->id == user->id) {
        co_return std::nullopt;
    }
    co_return checkFailure.value_or(signInInterruptedText());
}

void AppState::upsertAccount(const KSUser &user)
{
    const StoredAccount account{user.id, user.displayName(), user.email, user.color, user.initials};
    m_settings->mutate([&](AppSettings &settings) {
        const auto it = std::find_if(settings.accounts.begin(), settings.accounts.end(),
                                     [&](const StoredAccount &stored) { return stored.id == user.id; });
        if (it != settings.accounts.end()) {
            *it = account;
        } else {
            settings.accounts.push_back(account);
        }
    });
}

QCoro::Task<void> AppState::switchAccount(std::int64_t userID, bool force)
{
    if (!force && m_authState.isSignedIn() && m_authState.user()->id == userID) {
        co_return;
    }
    stashActiveAccountNavigation();
    co_await enterAccount(userID);
}

QCoro::Task<std::optional<QString>> AppState::enterAccount(std::int64_t userID)
{
    m_settings->mutate([&](AppSettings &settings) { settings.activeAccountID = userID; });
    // The old account's token goes at once; the new one's comes from the keyring.
    m_tokenProvider->clearCached();
    restoreAccountNavigation(userID);
    clearAccountViewState();
    const std::int64_t generation = advanceAuthValidation();
    setAuthState(AuthState::validating());
    switch (co_await readStoredToken(userID, generation)) {
    case TokenRead::read: break;
    case TokenRead::overtaken: co_return signInInterruptedText();
    case TokenRead::unreadable: co_return m_keyringFailure;
    }
    // Without a token the check fails with the client's missing-token error.
    co_return co_await validateAndLoad(generation);
}

void AppState::clearAccountViewState()
{
    // A task waiting for its template's list would otherwise go to a list of the account
    // active next: each ends unsent, and the old account's look-up holds up nothing more.
    endWaitingSubmissionsUnsent();
    m_templateListLookUp.reset();
    // The bulk text, the tab and a running submission belong to the user, not the account.
    setCurrentContext(nullptr);
    m_hierarchy->clear();
    m_myDay->clearForAccountChange();
    if (m_foregroundSubmit) {
        // The draft behind a submission on show is what was sent, and a failure's "Back to
        // editing" brings it back: its own text stays. Only what names things of the old
        // account's list goes; every way on to a new task starts afresh anyway. What was
        // captured or pasted for the next task stays with it too, and comes with that task
        // however the submission ends, as the note under the submission says.
        m_draft->clearListSpecificValues();
    } else {
        m_draft->reset(m_settings->settings().defaultReminderLeadMinutes);
        // A capture whose template's list is still looked up goes with the draft it is in.
        discardKeptCaptures();
    }
}

std::optional<std::int64_t> AppState::currentAccountID() const
{
    if (m_authState.isSignedIn()) {
        return m_authState.user()->id;
    }
    return m_settings->settings().activeAccountID;
}

void AppState::stashActiveAccountNavigation()
{
    const auto account = currentAccountID();
    if (!account) {
        return;
    }
    m_settings->mutate([&](AppSettings &settings) {
        const QString key = accountKey(*account);
        if (settings.lastLocation) {
            settings.accountLocations[key] = *settings.lastLocation;
        } else {
            settings.accountLocations.erase(key);
        }
        if (settings.preferredWorkspaceID) {
            settings.accountPreferredWorkspaceIDs[key] = *settings.preferredWorkspaceID;
        } else {
            settings.accountPreferredWorkspaceIDs.erase(key);
        }
    });
}

void AppState::restoreAccountNavigation(std::int64_t userID)
{
    m_settings->mutate([&](AppSettings &settings) {
        const QString key = accountKey(userID);
        const auto location = settings.accountLocations.find(key);
        settings.lastLocation = location != settings.accountLocations.end()
                                    ? std::optional<SavedLocation>(location->second)
                                    : std::nullopt;
        const auto workspace = settings.accountPreferredWorkspaceIDs.find(key);
        settings.preferredWorkspaceID = workspace != settings.accountPreferredWorkspaceIDs.end()
                                            ? std::optional<QString>(workspace->second)
                                            : std::nullopt;
    });
}

QCoro::Task<void> AppState::removeAccount(std::int64_t userID)
{
    m_tokenProvider->keychain(userID).remove();
    m_submitQueue->accountSignedOut(userID);
    const bool wasActive = m_settings->settings().activeAccountID == userID
                        || (m_authState.isSignedIn() && m_authState.user()->id == userID);
    m_settings->mutate([&](AppSettings &settings) {
        removeAccountRecords(settings, userID);
        if (wasActive) {
            settings.activeAccountID = std::nullopt;
        }
    });
    if (!wasActive) {
        co_return;
    }
    const auto remaining = m_settings->settings().accounts;
    if (remaining.empty()) {
        signOut();
        co_return;
    }
    // No stash: the navigation of the account being removed would be written back under
    // its id right after it was deleted.
    co_await enterAccount(remaining.front().id);
}

void AppState::signOut()
{
    advanceAuthValidation();
    const auto account = currentAccountID();
    if (account) {
        m_tokenProvider->keychain(*account).remove();
        m_submitQueue->accountSignedOut(*account);
    }
    m_settings->mutate([&](AppSettings &settings) {
        if (account) {
            removeAccountRecords(settings, *account);
        }
        settings.activeAccountID = std::nullopt;
        settings.lastLocation = std::nullopt;
        settings.preferredWorkspaceID = std::nullopt;
    });
    setLastSignedInUserID(std::nullopt);
    m_tokenProvider->clearCached();
    setKeyringFailure(std::nullopt);
    setAuthState(AuthState::signedOut());
    clearAccountViewState();
}

QCoro::Task<void> AppState::restoreLastLocation(std::int64_t generation)
{
    QPointer<AppState> self(this);
    const auto saved = m_settings->settings().lastLocation;
    if (!saved) {
        co_return;
    }
    const auto &workspaces = m_hierarchy->workspaces();
    const bool known = std::any_of(workspaces.begin(), workspaces.end(),
                                   [&](const Workspace &workspace) { return workspace.id == saved->workspaceID; });
    if (!known) {
        co_return;
    }
    const ListContext *before = m_currentContext.get();
    co_await m_hierarchy->ensureEntries(saved->workspaceID);
    // Another account may have become active while the lists loaded, or a list been chosen
    // (in the picker, by a template): the newer choice stands.
    if (!self || !m_authValidation.isCurrent(generation) || m_currentContext.get() != before) {
        co_return;
    }
    if (const auto entry = m_hierarchy->entry(saved->listID)) {
        selectLocation(*entry);
        co_return;
    }
    // The list was deleted, archived or moved: at least stay in its workspace.
    m_settings->mutate([&](AppSettings &settings) { settings.preferredWorkspaceID = saved->workspaceID; });
}

} // namespace kestrik

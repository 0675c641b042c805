// The registry turns the settings into a store, reading R2 keys at that moment.

#include "StoreTestSupport.h"
#include "features/storage/StorageProviderError.h"
#include "features/storage/StorageProviderRegistry.h"
#include "features/storage/providers/CloudflareR2Provider.h"
#include "features/storage/providers/CloudinaryProvider.h"
#include "features/storage/providers/GoogleDriveProvider.h"

using namespace kestrik;
using namespace kestrik::test;

namespace {

// Checks which store StorageProviderRegistry makes for the chosen storageProvider and what it
// hands to that store. The fixture fills in the settings of Cloudinary, R2 and Drive at once,
// padded with whitespace, so a test only has to switch the provider. The registry returns a
// general provider pointer, which the tests cast down to look at the values inside. Keys and
// tokens saved through `shared` land in the in-memory secrets of StoreFixture, and the services
// are built on that same object.
struct Registry : StoreFixture
{
    std::shared_ptr<StorageCredentialStore> shared = std::make_shared<StorageCredentialStore>(storeTestService, secrets);
    // Built from `shared`, so it must be declared after it. The tests start no server at this
    // address; they only make, inspect and validate stores.
    StorageServices services = StorageServices::make(shared, session, endpointsAt(QUrl(QStringLiteral("http://127.0.0.1:9"))));
    AppSettings settings;

    void SetUp() override
    {
        settings.cloudinaryCloudName = QStringLiteral("  demo\n");
        settings.cloudinaryUploadPreset = QStringLiteral("\tpreset ");
        settings.cloudflareR2AccountID = QStringLiteral(" acc ");
        settings.cloudflareR2Bucket = QStringLiteral("media\n");
        settings.cloudflareR2PublicURLBase = QStringLiteral(" https://cdn.example ");
        settings.googleDriveFolderID = QStringLiteral(" 1AbCfolder\n");
    }
};

} // namespace

TEST_F(Registry, TheServiceItselfHasNoStoreWhateverElseIsSet)
{
    settings.storageProvider = StorageProviderKind::kestrik;
    // SetUp has filled in the other stores' settings, so the null comes from the provider kind
    // alone. Callers have to expect it.
    EXPECT_EQ(StorageProviderRegistry::makeProvider(settings, services), nullptr);
}

TEST_F(Registry, StoresGetTrimmedSettingsWhileTheRecordKeepsThemAsTyped)
{
    // Copied before storageProvider changes, which is why the end of the test compares single
    // fields and not the whole settings.
    const AppSettings typed = settings;
    settings.storageProvider = StorageProviderKind::cloudinary;
    // Goes through factory(), while the R2 half below calls makeProvider() directly, so both ways
    // in are covered. The cast gives null for a missing store as well as for one of the wrong
    // type.
    const auto cloudinary = std::dynamic_pointer_cast<CloudinaryProvider>(
        StorageProviderRegistry::factory(services)(settings));
    ASSERT_NE(cloudinary, nullptr);
    EXPECT_EQ(cloudinary->displayName(), QStringLiteral("Cloudinary"));
    EXPECT_EQ(cloudinary->cloudName(), QStringLiteral("demo"));
    EXPECT_EQ(cloudinary->uploadPreset(), QStringLiteral("preset"));

    settings.storageProvider = StorageProviderKind::cloudflareR2;
    const auto r2 = std::dynamic_pointer_cast<CloudflareR2Provider>(StorageProviderRegistry::makeProvider(settings, services));
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(r2->displayName(), QStringLiteral("Cloudflare R2"));
    EXPECT_EQ(r2->accountID(), QStringLiteral("acc"));
    EXPECT_EQ(r2->bucket(), QStringLiteral("media"));
    EXPECT_EQ(r2->publicURLBase(), QStringLiteral("https://cdn.example"));
    EXPECT_EQ(settings.cloudinaryCloudName, typed.cloudinaryCloudName);
    EXPECT_EQ(settings.cloudflareR2AccountID, typed.cloudflareR2AccountID);
}

TEST_F(Registry, EachR2StoreHoldsTheKeysOfTheMomentItWasMade)
{
    settings.storageProvider = StorageProviderKind::cloudflareR2;
    shared->setR2Credentials(QStringLiteral("AK1"), QStringLiteral("SK1"));
    const auto first = std::dynamic_pointer_cast<CloudflareR2Provider>(StorageProviderRegistry::makeProvider(settings, services));
    // The keys change while `first` is still alive. A store that looked them up on each use would
    // report AK2 for both.
    shared->setR2Credentials(QStringLiteral("AK2"), QStringLiteral("SK2"));
    const auto second = std::dynamic_pointer_cast<CloudflareR2Provider>(StorageProviderRegistry::makeProvider(settings, services));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->accessKeyID(), QStringLiteral("AK1"));
    EXPECT_EQ(first->secretAccessKey(), QStringLiteral("SK1"));
    EXPECT_EQ(second->accessKeyID(), QStringLiteral("AK2"));
    EXPECT_EQ(second->secretAccessKey(), QStringLiteral("SK2"));

    // An incomplete store is still made; the gap shows when it is checked or used.
    secrets->remove(storeTestService, QStringLiteral("cloudflare-r2-secret-key"));
    // The secret key was deleted straight from the secret store, since setR2Credentials() writes
    // nothing when one half is blank and so can't produce half a pair.
    const auto incomplete = StorageProviderRegistry::makeProvider(settings, services);
    ASSERT_NE(incomplete, nullptr);
    EXPECT_THROW(incomplete->validateConfiguration(), StorageProviderError);
}

TEST_F(Registry, DriveGetsTheTrimmedFolderAndTheSharedSignIn)
{
    settings.storageProvider = StorageProviderKind::googleDrive;
    const auto drive = std::dynamic_pointer_cast<GoogleDriveProvider>(StorageProviderRegistry::makeProvider(settings, services));
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->displayName(), QStringLiteral("Google Drive"));
    EXPECT_EQ(drive->folderID(), QStringLiteral("1AbCfolder"));

    // Signed in or not is the shared sign-in's state, read when the store is checked.
    try {
        // The secrets are new for each test, so no token exists at this point.
        drive->validateConfiguration();
        ADD_FAILURE() << "valid without a token";
    } catch (const StorageProviderError &error) {
        // Comparing the whole value checks the kind of error together with its text.
        EXPECT_EQ(error.value(), StorageProviderError::Case{StorageProviderError::MissingConfiguration{
                                     QStringLiteral("Sign in with Google to connect Drive.")}});
    }
    // `drive` was made before these tokens were saved and still passes afterwards, so signing in
    // needs no new store, unlike a change of R2 keys. The expiry is one second after the start of
    // 1970, long past: an expired access token still counts as connected.
    shared->setGoogleTokens(QStringLiteral("access"), QStringLiteral("refresh"), PointInTime::fromSecondsSince1970(1));
    EXPECT_TRUE(services.googleAuth->isConnected());
    EXPECT_NO_THROW(drive->validateConfiguration());
}

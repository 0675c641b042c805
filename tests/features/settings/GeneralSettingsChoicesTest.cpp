#include "features/settings/GeneralSettingsChoices.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace kestrik;
namespace Choices = kestrik::GeneralSettingsChoices;

namespace {

KSUser user(std::int64_t id, std::optional<QString> name, std::optional<QString> email)
{
    KSUser user;
    user.id = id;
    user.username = std::move(name);
    user.email = std::move(email);
    return user;
}

} // namespace

TEST(FacecamShape, TheStoredRadiusReadsAsOneOfThreeShapesAndEachShapeWritesItsOwn)
{
    const struct
    {
        double radius;
        Choices::FacecamShape shape;
    } cases[] = {
        {0.0, Choices::FacecamShape::square},      {0.01, Choices::FacecamShape::square},
        {0.0101, Choices::FacecamShape::rounded},  {0.35, Choices::FacecamShape::rounded},
        {0.5, Choices::FacecamShape::rounded},     {0.9899, Choices::FacecamShape::rounded},
        {0.99, Choices::FacecamShape::circle},     {1.0, Choices::FacecamShape::circle},
        {-0.2, Choices::FacecamShape::square},     {3.0, Choices::FacecamShape::circle},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Choices::facecamShape(c.radius), c.shape) << c.radius;
    }
    for (const auto &[title, shape] : Choices::facecamShapeRows()) {
        EXPECT_EQ(Choices::facecamShape(Choices::cornerRadius(shape)), shape) << title.toStdString();
    }
    EXPECT_EQ(Choices::cornerRadius(Choices::FacecamShape::square), 0.0);
    EXPECT_EQ(Choices::cornerRadius(Choices::FacecamShape::rounded), 0.35);
    EXPECT_EQ(Choices::cornerRadius(Choices::FacecamShape::circle), 1.0);
}

TEST(BranchNamePreview, TheSampleTaskUnderTheFormatNamesTheSignedInUserOrTheSamplePerson)
{
    const AuthState signedIn = AuthState::signedIn(user(5, QStringLiteral("Dana Fox"), std::nullopt));
    const struct
    {
        QString format;
        AuthState auth;
        QString preview;
    } cases[] = {
        {QStringLiteral(":taskId:_:taskName:_:username:"), AuthState::signedOut(),
         QStringLiteral("KS-ae27de_Auto-generated-naming_Alex-Morgan")},
        // While a token is being checked nobody is signed in yet.
        {QStringLiteral(":username:"), AuthState::validating(), QStringLiteral("Alex-Morgan")},
        {QStringLiteral(":username:/:taskId:"), signedIn, QStringLiteral("Dana-Fox/KS-ae27de")},
        // The display name falls back to the e-mail address, then to the id.
        {QStringLiteral(":username:"), AuthState::signedIn(user(6, std::nullopt, QStringLiteral("kim@example.com"))),
         QStringLiteral("kimexample.com")},
        {QStringLiteral(":username:"), AuthState::signedIn(user(7, std::nullopt, std::nullopt)), QStringLiteral("User-7")},
        // Empty or blank: the default format.
        {QString(), AuthState::signedOut(), QStringLiteral("KS-ae27de_Auto-generated-naming_Alex-Morgan")},
        {QStringLiteral("  \t"), signedIn, QStringLiteral("KS-ae27de_Auto-generated-naming_Dana-Fox")},
        // No placeholder: the text itself, cleaned.
        {QStringLiteral("feature/my branch!"), signedIn, QStringLiteral("feature/mybranch")},
        // Nothing usable left: the task id as the integration links it.
        {QStringLiteral("!!! ???"), signedIn, QStringLiteral("KS-ae27de")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Choices::branchNamePreview(c.format, c.auth), c.preview) << c.format.toStdString();
    }
    EXPECT_EQ(Choices::samplePersonName().count(QLatin1Char(' ')), 1);
}

TEST(GeneralSettingsRows, ShortcutsUseThisDesktopsKeyNamesAndRemindersKeepMinutes)
{
    QStringList shortcuts;
    for (const auto &[title, preset] : Choices::hotKeyRows()) {
        shortcuts << title;
    }
    EXPECT_EQ(shortcuts, (QStringList{QStringLiteral("Alt+Shift+Space"), QStringLiteral("Ctrl+Shift+Space"),
                                      QStringLiteral("Super+Shift+Space"), QStringLiteral("Alt+Shift+N"),
                                      QStringLiteral("Off")}));
    const Choices::Rows<std::int64_t> reminders = Choices::reminderLeadRows();
    ASSERT_EQ(reminders.size(), 6u);
    EXPECT_EQ(reminders.front(), std::make_pair(QStringLiteral("At due time"), std::int64_t{0}));
    EXPECT_EQ(reminders.back(), std::make_pair(QStringLiteral("60 minutes before"), std::int64_t{60}));
}

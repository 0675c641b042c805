/*
 * Checks how the result of a background job becomes the banner that reports it. The outcome picks
 * the symbol, the tone, the two lines of text and whether a job id for a retry comes along. A note
 * on the result is then added below the second line and leaves the rest alone. The texts with a
 * count in them come from two small functions, which are tested on their own as well.
 */
#include "features/popover/BannerContent.h"

#include <gtest/gtest.h>

using namespace kestrik;
using R = BackgroundJobResult;
using Tone = BannerContent::Tone;

TEST(BannerContent, OneRowPerOutcome)
{
    // One random id serves all the cases: what counts is that the banner hands on the very id the
    // outcome carried.
    const QUuid id = QUuid::createUuid();
    const QString success = QStringLiteral("checkmark.circle.fill");
    const QString warning = QStringLiteral("exclamationmark.triangle.fill");
    const QString failure = QStringLiteral("xmark.circle.fill");
    // The expected banner lists symbol, tone, title, subtitle and retry id in that order. A
    // success has no retry id, and a partial bulk result has one just when the job supplied it. An
    // upload failure without a message gets a general line, which stays in the singular even for
    // two files; a message that is present but empty is kept as it is.
    struct Case
    {
        const char *name;
        R::Outcome outcome;
        BannerContent expected;
    };
    const std::vector<Case> cases{
        {"success", R::Success{QStringLiteral("Fix login"), QStringLiteral("https://x/t/1")},
         {success, Tone::success, QStringLiteral("Fix login"), QStringLiteral("Background task completed"), std::nullopt}},
        {"upload failure without a message",
         R::UploadPartialFailure{QStringLiteral("Fix login"), std::nullopt, 2, std::nullopt, id},
         {warning, Tone::warning, QStringLiteral("Fix login"), QStringLiteral("Attachment failed to upload"), id}},
        {"upload failure with a message",
         R::UploadPartialFailure{QStringLiteral("Fix login"), std::nullopt, 1, QStringLiteral("a.png: too big"), id},
         {warning, Tone::warning, QStringLiteral("Fix login"), QStringLiteral("a.png: too big"), id}},
        {"upload failure with an empty message stays empty",
         R::UploadPartialFailure{QString(), std::nullopt, 1, QString(), id},
         {warning, Tone::warning, QString(), QString(), id}},
        {"creation failed", R::CreateFailed{QStringLiteral("Fix login"), QStringLiteral("Server error"), id},
         {failure, Tone::failure, QStringLiteral("Fix login"), QStringLiteral("Server error"), id}},
        {"bulk success, one", R::BulkSuccess{1},
         {success, Tone::success, QStringLiteral("1 task created"), QStringLiteral("All tasks created in Kestrik"),
          std::nullopt}},
        {"bulk partial with retry", R::BulkPartial{4, 1, id},
         {warning, Tone::warning, QStringLiteral("4 tasks created"), QStringLiteral("1 task failed"), id}},
        {"bulk partial without retry", R::BulkPartial{4, 1, std::nullopt},
         {warning, Tone::warning, QStringLiteral("4 tasks created"), QStringLiteral("1 task failed"), std::nullopt}},
        {"bulk partial, nothing created", R::BulkPartial{0, 2, id},
         {warning, Tone::warning, QStringLiteral("0 tasks created"), QStringLiteral("2 tasks failed"), id}},
    };
    for (const Case &c : cases) {
        // The result is built from the outcome alone, so it has no note and the subtitle must
        // match exactly.
        EXPECT_EQ(bannerContent(R{c.outcome}), c.expected) << c.name;
    }
}

// A job that went to another list than its template's says why under what it says.
TEST(BannerContent, ANoteGoesUnderTheSubtitle)
{
    const QUuid id = QUuid::createUuid();
    const QString note = QStringLiteral("The template's list “Support › Reports” couldn't be reached.");
    // The note belongs to the result and not to the outcome, so it is set afterwards and works for
    // a success and a failure alike.
    R created{R::Success{QStringLiteral("Fix login"), std::nullopt}};
    created.note = note;
    EXPECT_EQ(bannerContent(created).subtitle, QStringLiteral("Background task completed\n") + note);
    R failed{R::CreateFailed{QStringLiteral("Fix login"), QStringLiteral("Server error"), id}};
    failed.note = note;
    EXPECT_EQ(bannerContent(failed).subtitle, QStringLiteral("Server error\n") + note);
    // Adding a note must not cost the failed job its retry.
    EXPECT_EQ(bannerContent(failed).retryJobID, id);
}

TEST(BannerContent, CountTextsAreSingularOnlyForOne)
{
    // 0 takes the plural, and 21 guards against a rule that looks at the last digit alone.
    const std::vector<std::tuple<int, const char *, const char *>> cases{
        {0, "0 tasks created", "0 tasks failed"},
        {1, "1 task created", "1 task failed"},
        {2, "2 tasks created", "2 tasks failed"},
        {12, "12 tasks created", "12 tasks failed"},
        {21, "21 tasks created", "21 tasks failed"},
    };
    for (const auto &[count, created, failed] : cases) {
        EXPECT_EQ(createdCountTitle(count), QString::fromUtf8(created));
        EXPECT_EQ(failedCountLine(count), QString::fromUtf8(failed));
    }
}

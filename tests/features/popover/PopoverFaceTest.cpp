/*
 * Checks which view the popover shows. The sign-in state selects the face, the tab and a running
 * submission decide on the mode switch, and the phase of the submission selects what the compose
 * tab contains.
 */
#include "features/popover/PopoverFace.h"

#include <gtest/gtest.h>

using namespace kestrik;

TEST(PopoverFace, OneFacePerSignInState)
{
    EXPECT_EQ(popoverFace(AuthState::signedOut()), PopoverFace::signIn);
    EXPECT_EQ(popoverFace(AuthState::validating()), PopoverFace::connecting);
    KSUser user;
    // An arbitrary id; the face depends on the state being signed in.
    user.id = 42;
    EXPECT_EQ(popoverFace(AuthState::signedIn(user)), PopoverFace::signedIn);
}

TEST(PopoverFace, ModeSwitchOnlyOnCreateWithoutASubmission)
{
    EXPECT_TRUE(showsModeSwitch(PopoverTab::compose, false));
    EXPECT_FALSE(showsModeSwitch(PopoverTab::compose, true));
    EXPECT_FALSE(showsModeSwitch(PopoverTab::myDay, false));
    EXPECT_FALSE(showsModeSwitch(PopoverTab::myDay, true));
}

TEST(PopoverFace, ComposeContentByPhase)
{
    using P = ForegroundSubmitPhase;
    // Id and task name play no part in the expected content, so the phase alone separates the
    // sessions made here.
    const auto session = [](P phase) {
        return std::optional<ForegroundSubmitSession>(
            ForegroundSubmitSession{QUuid::createUuid(), QStringLiteral("Fix login"), std::move(phase)});
    };
    struct Case
    {
        const char *name;
        std::optional<ForegroundSubmitSession> session;
        ComposeContent expected;
    };
    // The phases still at work share one progress view, whatever their counts. A finished task
    // whose attachment failed to upload still expects taskDone and not failed, because the task
    // itself was created.
    const std::vector<Case> cases{
        {"no submission", std::nullopt, ComposeContent::composer},
        {"creating", session(P::creating()), ComposeContent::progress},
        {"uploading", session(P::uploading(1, 3)), ComposeContent::progress},
        {"bulk creating", session(P::bulkCreating(0, 4)), ComposeContent::progress},
        {"done with failed uploads", session(P::done(CreatedTask{}, {AttachmentUploadFailure{}}, QUuid::createUuid())),
         ComposeContent::taskDone},
        {"bulk done", session(P::bulkDone({}, {}, std::nullopt)), ComposeContent::bulkDone},
        {"failed", session(P::failed(QStringLiteral("x"), std::nullopt)), ComposeContent::failed},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(composeContent(c.session), c.expected) << c.name;
    }
}

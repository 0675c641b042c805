/*
 * Checks the rules that decide when a draft can be submitted, and the passage of the recording
 * setup to the settings and back. The first is one function over the state of the composer, tried
 * as a table; the second is a pair of functions that must undo each other as long as the length is
 * a whole number of minutes.
 */
#include "features/popover/ComposerRules.h"

#include <gtest/gtest.h>

using namespace kestrik;

// A draft needs a list and no submission on show. After that the mode picks the one text that
// counts: the name, or in bulk mode the lines, of which one must hold something visible. The text
// of the other mode is ignored.
TEST(ComposerRules, CanSubmitTable)
{
    struct Case
    {
        const char *name;
        bool hasList;
        bool hasSession;
        bool bulk;
        QString taskName;
        QString lines;
        bool expected;
    };
    const QString ok = QStringLiteral("Fix login");
    const std::vector<Case> cases{
        {"no list", false, false, false, ok, {}, false},
        {"no list in bulk mode", false, false, true, {}, QStringLiteral("a"), false},
        {"a submission on show", true, true, false, ok, {}, false},
        {"a name", true, false, false, ok, {}, true},
        {"one visible character", true, false, false, QStringLiteral(" x\t"), {}, true},
        {"empty name", true, false, false, {}, {}, false},
        {"spaces and tabs", true, false, false, QStringLiteral(" \t  "), {}, false},
        // The submission would send these as an empty name.
        {"line breaks only", true, false, false, QStringLiteral("\n\r\n"), {}, false},
        {"line separators", true, false, false, QStringLiteral(" \u2028\u0085 "), {}, false},
        {"no-break space only", true, false, false, QStringLiteral("\u00A0"), {}, false},
        {"bulk: a line", true, false, true, {}, QStringLiteral("a"), true},
        {"bulk: blank lines only", true, false, true, {}, QStringLiteral("\n \n\t\r\n"), false},
        {"bulk: one line among blanks", true, false, true, {}, QStringLiteral("\n\n  b \n\n"), true},
        {"bulk ignores the single name", true, false, true, ok, {}, false},
        {"single ignores the bulk text", true, false, false, {}, QStringLiteral("a\nb"), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(canSubmitDraft(c.hasList, c.hasSession, c.bulk, c.taskName, c.lines), c.expected) << c.name;
    }
}

TEST(ComposerRules, RecordingSetupStoresWholeMinutesAndReadsThemBack)
{
    AppSettings settings;
    RecordingConfiguration configuration = recordingConfiguration(settings);
    // The settings hold minutes and the configuration seconds, hence the factor of 60.
    EXPECT_EQ(configuration.maxDurationSeconds, settings.recordingMaxDurationMinutes * 60.0);

    configuration.maxDurationSeconds = 600;
    configuration.quality = RecordingQuality::hd1080;
    // The switches are flipped instead of set, so each differs from its default whatever that is.
    // A switch left out when storing would then show up in the comparison below.
    configuration.captureMicrophone = !configuration.captureMicrophone;
    configuration.showCursor = !configuration.showCursor;
    configuration.includeFacecam = !configuration.includeFacecam;
    storeRecordingConfiguration(settings, configuration);
    EXPECT_EQ(settings.recordingMaxDurationMinutes, 10);
    EXPECT_EQ(recordingConfiguration(settings), configuration);

    // Rounded toward zero.
    configuration.maxDurationSeconds = 659.9;
    storeRecordingConfiguration(settings, configuration);
    // 659.9 seconds are 10.998 minutes; rounding to the nearest would store 11 and allow a longer
    // recording than was set.
    EXPECT_EQ(settings.recordingMaxDurationMinutes, 10);
}

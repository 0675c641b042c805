/*
 * Checks how a task's id, name, optional custom id and user name are put into a template to form a
 * Git branch name. The table tests send their rows through one helper that turns UTF-8 literals
 * into the formatter's arguments and compare the result with an exact string. Two further tests
 * pin the limit of 60 characters and the repairs that must follow the cut. The hostile-input test
 * has no expected strings: it asks a real git process for its verdict and checks a character
 * pattern, so git must be installed where it runs. The last test looks at the linkable id by
 * itself, which is also the name used when nothing else is left.
 */
#include "support/BranchNameFormatter.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrik;

namespace {

// One row of input and expected output, kept as plain UTF-8 literals so that tables stay short;
// the helpers below do the conversion to QString.
struct Case
{
    // The bare id without its prefix: "8xk2p4" comes out as "KS-8xk2p4" when there is no custom
    // id.
    const char *taskID;
    const char *taskName;
    // std::nullopt means no custom id, while "" is one that is present but empty. Both lead to the
    // prefixed task id, and the tables need to tell them apart to show that.
    std::optional<const char *> customID;
    std::optional<const char *> username;
    const char *branchTemplate;
    const char *expected;
};

// Keeps std::nullopt as it is and does not turn it into an empty string, so that the formatter
// sees the same difference between absent and empty that the row states.
std::optional<QString> text(std::optional<const char *> value)
{
    return value ? std::optional(QString::fromUtf8(*value)) : std::nullopt;
}

// Leaves tc.expected alone, so a row may hold "" there when the test checks something other than
// the exact text, such as the length.
QString branchName(const Case &tc)
{
    return BranchNameFormatter::branchName(QString::fromUtf8(tc.taskID), QString::fromUtf8(tc.taskName),
                                           text(tc.customID), text(tc.username), QString::fromUtf8(tc.branchTemplate));
}

// Rows with an empty or blank template do not use this constant; their expected names have the
// same id_name_user form, which ties the formatter's built-in default to it.
constexpr const char *defaultTemplate = ":taskId:_:taskName:_:username:";

} // namespace

TEST(BranchNameFormatter, WorkedExamplesAndEdges)
{
    // In the first row ":" and "!" are dropped and each space becomes "-", while the "_" between
    // the placeholders stays. In the second the custom id replaces the prefixed one, "&" and "--"
    // leave no double dash, and the end of the name falls to the length limit.
    const std::vector<Case> cases = {
        {"8xk2p4", "Fix login page: crash on save!", std::nullopt, "Demo User", defaultTemplate,
         "KS-8xk2p4_Fix-login-page-crash-on-save_Demo-User"},
        {"9hz7q1", "Update the onboarding e-mail templates -- new wording & layout for Q3 release", "ENG-1042",
         std::nullopt, "feature/:taskId:/:taskName:", "feature/ENG-1042/Update-the-onboarding-e-mail-templates-new"},
        {"4f2m9d", "anything", std::nullopt, std::nullopt, ":username:", "KS-4f2m9d"},
        // An empty or blank template is the default one.
        {"8xk2p4", "Fix", std::nullopt, "Demo User", "", "KS-8xk2p4_Fix_Demo-User"},
        {"8xk2p4", "Fix", std::nullopt, "Demo User", " \t\n\u2028 ", "KS-8xk2p4_Fix_Demo-User"},
        // No user: the trailing "_" is trimmed; no name: the two "_" collapse.
        {"8xk2p4", "Fix login page: crash on save!", std::nullopt, std::nullopt, defaultTemplate,
         "KS-8xk2p4_Fix-login-page-crash-on-save"},
        {"8xk2p4", "", std::nullopt, "Demo User", defaultTemplate, "KS-8xk2p4_Demo-User"},
        // A present but empty custom id counts as none.
        {"8xk2p4", "x", "", std::nullopt, ":taskId:", "KS-8xk2p4"},
        // Placeholders are case-sensitive; only the colons of a wrong one go.
        {"1", "x", std::nullopt, std::nullopt, ":TASKID:-:taskName:", "TASKID-x"},
        // Space typed into the template is removed; a run inside the name becomes one "-".
        {"1", "a  b", std::nullopt, std::nullopt, "feat/ :taskName:", "feat/a-b"},
        {"1", "!!!", std::nullopt, std::nullopt, ":taskName:", "KS-1"},
        {"1", "a.b", std::nullopt, std::nullopt, ":taskName:", "a.b"},
        {"1", "./a.b/.", std::nullopt, std::nullopt, ":taskName:", "a.b"},
        // Per Unicode scalar: accents, other scripts and emoji are dropped, never transliterated.
        {"1", "Überprüfung", std::nullopt, std::nullopt, ":taskName:", "berprfung"},
        {"1", "e\u0301te\u0301 🚀 launch", std::nullopt, std::nullopt, ":taskName:", "ete-launch"},
        {"1", "a-_-b a--__b", std::nullopt, std::nullopt, ":taskName:", "a-_-b-a-_b"},
        // The fallback is the linkable id exactly as it is, unfiltered.
        {"1", "", "ENG 7/..", std::nullopt, ":taskName:", "ENG 7/.."},
    };
    for (const Case &tc : cases) {
        EXPECT_EQ(branchName(tc), QString::fromUtf8(tc.expected)) << tc.taskName << " | " << tc.branchTemplate;
    }
}

TEST(BranchNameFormatter, CutsAtSixtyCharactersAndTrimsAgain)
{
    // The expected field is empty because only the length is checked here; the full text of this
    // name stands in the table of the test above.
    const Case longName{"9hz7q1", "Update the onboarding e-mail templates -- new wording & layout for Q3 release",
                        "ENG-1042", std::nullopt, "feature/:taskId:/:taskName:", ""};
    // "feature/" has 8 characters, "ENG-1042/" has 9 and the name up to "new" has 42, which makes
    // 59. The 60th would be the "-" before "wording", and a separator may not end the name, so it
    // is trimmed after the cut.
    EXPECT_EQ(branchName(longName).size(), 59);
    const QString sixty = QString(60, u'a');
    // 63 characters go in and exactly 60 come out: the limit is inclusive, and with no separator
    // at the end nothing more is trimmed.
    EXPECT_EQ(BranchNameFormatter::branchName(QStringLiteral("1"), sixty + QStringLiteral("bbb"), std::nullopt,
                                              std::nullopt, QStringLiteral(":taskName:")),
              sixty);
}

// Names that Git refuses and the allowed characters alone would let through are mended.
TEST(BranchNameFormatter, MendsWhatGitRefuses)
{
    // The ".lock" ending is removed from each part between slashes and as often as it repeats, so
    // "x.lock.lock" gives "x". In ".lock" the leading dot goes first, and the "lock" that is left
    // is an ordinary name. "HEAD" cannot be mended by removing characters, so the whole name falls
    // back to the task id.
    const std::vector<Case> cases = {
        {"1", "a..b", std::nullopt, std::nullopt, ":taskName:", "a.b"},
        {"1", "x//y", std::nullopt, std::nullopt, ":taskName:", "x/y"},
        {"1", "foo/.bar", std::nullopt, std::nullopt, ":taskName:", "foo/bar"},
        {"1", "name.lock", std::nullopt, std::nullopt, ":taskName:", "name"},
        {"1", "a.lock/b", std::nullopt, std::nullopt, ":taskName:", "a/b"},
        {"1", "x.lock.lock", std::nullopt, std::nullopt, ":taskName:", "x"},
        {"1", "-.x", std::nullopt, std::nullopt, ":taskName:", "x"},
        {"1", "HEAD", std::nullopt, std::nullopt, ":taskName:", "KS-1"},
        {"1", ".lock", std::nullopt, std::nullopt, ":taskName:", "lock"},
        {"1", "x", std::nullopt, std::nullopt, "..:taskName:..", "x"},
        {"1", "x", std::nullopt, std::nullopt, "a/./b/:taskName:", "a/b/x"},
    };
    for (const Case &tc : cases) {
        EXPECT_EQ(branchName(tc), QString::fromUtf8(tc.expected)) << tc.taskName << " | " << tc.branchTemplate;
    }
    // A cut at 60 that ends on ".lock" or "." is mended after the cut.
    const QString cutOnLock = QString(55, u'a') + QStringLiteral(".lockzzz");
    const QString cutOnDot = QString(59, u'a') + QStringLiteral(".zzz");
    for (const QString &name : {cutOnLock, cutOnDot}) {
        // 55 letters and ".lock" fill the 60 characters exactly, so the ending appears only once
        // "zzz" is cut off, and removing it leaves 55. With 59 letters the 60th character is the
        // dot, and 59 remain.
        EXPECT_EQ(BranchNameFormatter::branchName(QStringLiteral("1"), name, std::nullopt, std::nullopt,
                                                  QStringLiteral(":taskName:")),
                  QString(cutOnLock == name ? 55 : 59, u'a'));
    }
}

// Git itself judges: every name made from a hostile task name passes
// `git check-ref-format --branch`, stays within the allowed characters and 60 characters and
// neither begins nor ends with a separator.
TEST(BranchNameFormatter, GitAcceptsEveryNameMadeFromHostileInput)
{
    // Git runs in a fresh temporary folder, so its answer does not depend on the repository the
    // tests are started from.
    const QTemporaryDir outsideAnyRepository;
    ASSERT_TRUE(outsideAnyRepository.isValid());
    const auto gitAccepts = [&](const QString &name) {
        QProcess git;
        git.setWorkingDirectory(outsideAnyRepository.path());
        git.start(QStringLiteral("git"), {QStringLiteral("check-ref-format"), QStringLiteral("--branch"), name});
        // A git that cannot be started or needs more than 30 seconds is reported here, apart from
        // the verdict on the name.
        EXPECT_TRUE(git.waitForFinished(30000));
        // The exit code means something only after a normal exit, so both are checked.
        return git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
    };

    // Some of these, such as "..." and the Japanese title, keep no allowed character at all; with
    // the bare ":taskName:" template they exercise the fallback to the task id.
    const QStringList names = {
        QStringLiteral("a..b"),
        QStringLiteral("x//y"),
        QStringLiteral(".hidden"),
        QStringLiteral("name.lock"),
        QStringLiteral("trailing."),
        QStringLiteral("@{upstream}"),
        QStringLiteral("a@{b}c"),
        QStringLiteral("@"),
        QStringLiteral("ctl\x01\x1f\x7f chars"),
        QStringLiteral("tab\there\r\nnext line"),
        QStringLiteral("Überprüfung der Größe"),
        QStringLiteral("日本語のタスク"),
        QStringLiteral("emoji 🚀 launch 🎉"),
        QStringLiteral("../../etc/passwd"),
        QStringLiteral("/leading/slash/"),
        QStringLiteral("foo/bar.lock/baz"),
        QStringLiteral("a/./b/../c"),
        QStringLiteral("..."),
        QStringLiteral("HEAD"),
        QStringLiteral("refs/heads/main"),
        QStringLiteral("-dash-first"),
        QStringLiteral("a.lock.lock"),
        QStringLiteral("back\\slash ~tilde ^caret :colon ?q *star [br"),
        QString(55, u'a') + QStringLiteral(".lockzzz"),
        QString(58, u'b') + QStringLiteral("/.zzz"),
        QStringLiteral("v1..2/..//.lock/."),
    };
    // Fixed text that touches the placeholder can create a bad sequence which neither side has
    // alone, such as "a.." before a name or ".lock" after it. The 26 names and 6 templates start
    // git 156 times.
    const QStringList templates = {
        QStringLiteral(":taskId:_:taskName:_:username:"),
        QStringLiteral(":taskName:"),
        QStringLiteral("feature/:taskName:/x"),
        QStringLiteral(":taskName:.lock"),
        QStringLiteral("./:taskName:/."),
        QStringLiteral("a..:taskName:"),
    };
    // The lower bound of 1 also rules out an empty result.
    const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_.\\-/]{1,60}$"));
    for (const QString &templ : templates) {
        for (const QString &name : names) {
            // The hostile text is passed as the user name too, so the default template takes it in
            // twice. No custom id is given because the fallback returns one unfiltered, and an id
            // like "ENG 7/.." would not fit the pattern.
            const QString result = BranchNameFormatter::branchName(QStringLiteral("abc123"), name, std::nullopt, name,
                                                                   templ);
            SCOPED_TRACE((templ + QStringLiteral(" <- ") + name + QStringLiteral(" = ") + result).toStdString());
            EXPECT_TRUE(shape.match(result).hasMatch());
            EXPECT_FALSE(QStringLiteral("-_./").contains(result.front()));
            EXPECT_FALSE(QStringLiteral("-_./").contains(result.back()));
            EXPECT_TRUE(gitAccepts(result));
        }
    }
}

TEST(BranchNameFormatter, LinkableTaskIdPrefersANonEmptyCustomId)
{
    EXPECT_EQ(BranchNameFormatter::linkableTaskID(QStringLiteral("abc"), std::nullopt), QStringLiteral("KS-abc"));
    // A null QString inside the optional is a present value, yet it counts as empty and the
    // prefixed id is used. A custom id that is not empty gets no prefix.
    EXPECT_EQ(BranchNameFormatter::linkableTaskID(QStringLiteral("abc"), QString()), QStringLiteral("KS-abc"));
    EXPECT_EQ(BranchNameFormatter::linkableTaskID(QStringLiteral("abc"), QStringLiteral("ENG-1")), QStringLiteral("ENG-1"));
}

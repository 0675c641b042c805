// The line that tells why a task went to the list shown rather than to its template's list,
// on the result of that task.

#include "views/popover/ComposerTestSupport.h"

#include "views/popover/BulkDoneView.h"
#include "views/popover/SubmitDoneView.h"
#include "views/popover/SubmitFailedView.h"

#include <QLabel>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

using TemplateListLine = ComposerFixture;

// The line as the result view shows it; empty while it shows none.
QString lineOf(QWidget *view)
{
    const auto *line = view != nullptr ? view->findChild<QLabel *>(QStringLiteral("templateListError")) : nullptr;
    return line != nullptr && line->isVisibleTo(view) ? line->text() : QString();
}

} // namespace

// A template's list that wasn't found leaves the task in the list shown: its result, created
// (one task or several) or failed, says so beside it, and the next task begins without it.
TEST_F(TemplateListLine, TheResultOfATaskSentToTheListShownSaysTheTemplatesListWasntFound)
{
    const QString notFound = QStringLiteral("The template's list “Support › Reports” wasn't found.");
    enum class Result { created, createdInBulk, failed };
    for (const Result result : {Result::created, Result::createdInBulk, Result::failed}) {
        SCOPED_TRACE(static_cast<int>(result));
        h.state->setTemplateListError(notFound);
        if (result == Result::createdInBulk) {
            h.state->setIsBulkMode(true);
            h.state->setBulkLines(QStringLiteral("Read the manual\nRead the contract"));
        } else {
            h.state->draft().setName(QStringLiteral("Read the manual"));
        }
        if (result == Result::failed) {
            failName("Read the manual");
        }
        settle();
        h.state->submitDraft();
        QWidget *view = nullptr;
        switch (result) {
        case Result::created: view = waitFor<SubmitDoneView>(); break;
        case Result::createdInBulk: view = waitFor<BulkDoneView>(); break;
        case Result::failed: view = waitFor<SubmitFailedView>(); break;
        }
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(lineOf(view), notFound);
        saveShot(*root, QStringLiteral("template-list-line-%1").arg(static_cast<int>(result)));

        h.state->dismissForegroundSubmit();
        clearFailures();
        settle();
        EXPECT_FALSE(h.state->templateListError().has_value()) << "the next task begins with the line";
    }
}

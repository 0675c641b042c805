/*
 * Scripts task creation for tests of the popover's composer and finds the view it shows at the
 * moment. Each creation request reaches reply, directly or through a gate that holds it, and is
 * either refused by name or given the next number. Tests click, wait for the expected view type,
 * and compare the names that were sent. The handler and the test share the failing names under a
 * mutex, and the counter and gate switch as atomics.
 */
#pragma once

// A signed-in popover over the loopback fake with list L1 "Backlog" selected, and the
// service's task creation scripted: every name is created as task "t<n>" with a link,
// except the names in `failingNames`, which the service refuses.

#include "app/AppStateHarness.h"
#include "views/popover/CapturePopoverView.h"
#include "views/popover/SignedInPopoverView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <set>

namespace kestrik::test {

inline void saveShot(QWidget &widget, const QString &name)
{
    const QString folder = QStringLiteral(KESTRIK_SHOTS_DIR);
    QDir().mkpath(folder);
    widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

inline std::string taskLink(const std::string &id)
{
    return "https://app.kestrik.test/t/" + id;
}

struct ComposerFixture : ::testing::Test
{
    AppStateHarness h;
    std::unique_ptr<views::CapturePopoverView> root;
    std::mutex namesMutex;
    std::set<std::string> failingNames;
    std::atomic<int> created{0};
    Gate createGate;
    // Read at each request, so set it before the click whose creation should be held;
    // createGate.open() lets it go on.
    std::atomic<bool> gateCreation{false};

    void SetUp() override
    {
        h.fake.onHandler("POST", "list/L1/task", [this](const RecordedRequest &request) {
            if (gateCreation) {
                return createGate.holding([this](const RecordedRequest &r) { return reply(r); })(request);
            }
            return reply(request);
        });
        // Sign-in and list selection come before the popover is built, so its first face is
        // already the signed-in one with L1 chosen.
        h.signIn(QStringLiteral("ks_alpha"));
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));
        root = std::make_unique<views::CapturePopoverView>(*h.state, [] {});
        root->show();
        settle();
    }

    void TearDown() override
    {
        // Opened first so that a creation still held, for instance after a failed assertion, can
        // finish before the fixture goes.
        createGate.open();
        root.reset();
    }

    FakeReply reply(const RecordedRequest &request)
    {
        const std::string name = nlohmann::json::parse(request.body).value("name", "");
        {
            // The inner block releases the lock before the answer is built.
            std::lock_guard lock(namesMutex);
            if (failingNames.contains(name)) {
                return serviceError("List is archived", 400);
            }
        }
        // A refused name uses up no number: one created, one refused and one created give t1 and
        // t2.
        const std::string id = "t" + std::to_string(++created);
        nlohmann::json body{{"id", id}, {"name", name}, {"url", taskLink(id)}};
        return FakeReply::json(body.dump());
    }

    // Matches the whole name, and retries of it keep failing until clearFailures.
    void failName(const std::string &name)
    {
        std::lock_guard lock(namesMutex);
        failingNames.insert(name);
    }
    void clearFailures()
    {
        std::lock_guard lock(namesMutex);
        failingNames.clear();
    }

    // Reads requests, not answers, so refused names are included and a retried name appears twice.
    std::vector<std::string> createdNames()
    {
        std::vector<std::string> names;
        for (const RecordedRequest &request : h.fake.requestsTo("POST", "list/L1/task")) {
            names.push_back(nlohmann::json::parse(request.body).value("name", ""));
        }
        return names;
    }

    views::SignedInPopoverView *signedIn() const
    {
        return qobject_cast<views::SignedInPopoverView *>(root->faceWidget());
    }
    // What the "Create" tab shows now, as its own type.
    template<class View>
    View *shown()
    {
        // Null when the popover is not signed in or its content is of another type.
        return signedIn() != nullptr ? qobject_cast<View *>(signedIn()->content()) : nullptr;
    }
    template<class View>
    View *waitFor()
    {
        View *view = nullptr;
        const bool ok = spinUntil([&] {
            // Flushed on every poll, so views replaced through deleteLater are really gone while
            // waiting.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            view = shown<View>();
            return view != nullptr;
        });
        // Does not end the test: on a timeout the caller gets null and must check it before use.
        EXPECT_TRUE(ok) << "the expected view did not appear";
        settle();
        return view;
    }

    // Handles queued events only and does not wait for requests; use waitFor for a view that
    // depends on an answer.
    void settle()
    {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        root->adjustSize();
        QApplication::processEvents();
    }

    void click(QAbstractButton *button)
    {
        // QAbstractButton::click works on a hidden button and silently does nothing on a disabled
        // one, so both are checked first.
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        ASSERT_TRUE(button->isEnabled());
        button->click();
        // The click may have replaced the view, and settle deletes what was replaced, so the
        // button must not be used after this.
        settle();
    }
};

} // namespace kestrik::test

#pragma once

// A signed-in central state over the loopback fake with list L1 "Backlog" selected, whose
// details are scripted: four statuses, three members, three space tags and two custom
// fields (a fixture may script others). The chips under test live in an overlay host, as
// in the popover, so that their popovers open; the clock is fixed at Sunday 5 January
// 2025, 10:00 in New York.

#include "app/AppStateHarness.h"
#include "views/fields/FieldChipsRow.h"
#include "views/fields/MenuChip.h"
#include "views/fields/PopoverChip.h"
#include "views/popover/ComposerTestSupport.h"
#include "views/popover/OverlayHost.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

namespace kestrik::test {

inline QStringList actionTexts(const QList<QAction *> &actions)
{
    QStringList texts;
    for (const QAction *action : actions) {
        texts << (action->isSeparator() ? QStringLiteral("---")
                                        : action->text() + (action->isChecked() ? QStringLiteral(" ✓") : QString()));
    }
    return texts;
}

struct FieldChipsFixture : ::testing::Test
{
    AppStateHarness h;
    QTimeZone zone{QByteArray("America/New_York")};
    QDateTime now{QDate(2025, 1, 5), QTime(15, 0), QTimeZone::utc()};
    std::unique_ptr<views::OverlayHost> host;
    QWidget *content = nullptr;
    QVBoxLayout *column = nullptr;
    Gate memberGate;
    bool holdMembers = false;
    // The list's custom fields, as the service sends them.
    std::string fieldsJson = R"({"fields":[{"id":"cf1","name":"Estimate","type":"number"},)"
                             R"({"id":"cf2","name":"Area","type":"drop_down"}]})";

    void SetUp() override
    {
        if (!zone.isValid()) {
            GTEST_SKIP() << "the time zone database lacks America/New_York";
        }
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        h.fake.on("GET", "list/L1",
                  FakeReply::json(R"({"id":"L1","name":"Backlog","statuses":[)"
                                  R"({"status":"to do","color":"#d3d3d3"},)"
                                  R"({"status":"in progress","color":"#4194f6"},)"
                                  R"({"status":"R&D review","color":"#aa00aa"},)"
                                  R"({"status":"complete","color":"#6bc950"}]})"));
        h.fake.onHandler("GET", "list/L1/member", [this](const RecordedRequest &request) {
            const FakeHandler reply = [](const RecordedRequest &) {
                return FakeReply::json(R"({"members":[{"id":11,"username":"Robin Baker"},)"
                                       R"({"id":12,"email":"sam@example.com"},{"id":13}]})");
            };
            return holdMembers ? memberGate.holding(reply)(request) : reply(request);
        });
        h.fake.on("GET", "space/s1/tag",
                  FakeReply::json(R"({"tags":[{"name":"alpha"},{"name":"Zeta"},{"name":"Design"}]})"));
        h.fake.on("GET", "list/L1/field", FakeReply::json(fieldsJson));
        h.signIn(QStringLiteral("ks_alpha"));
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));

        host = std::make_unique<views::OverlayHost>();
        content = new QWidget;
        column = new QVBoxLayout(content);
        column->setContentsMargins(14, 14, 14, 14);
        host->setContent(content);
        host->resize(420, 420);
        host->show();
    }

    void TearDown() override
    {
        memberGate.open();
        host.reset();
        QLocale::setDefault(QLocale::c());
    }

    [[nodiscard]] WallClock clock() const
    {
        return WallClock{[moment = now] { return moment; }, zone};
    }

    ListContext &context() { return *h.state->currentContext(); }
    TaskDraft &draft() { return h.state->draft(); }

    // A row for the selected list, as the composer makes it.
    views::FieldChipsRow *makeRow(bool showCustomFields = true)
    {
        auto *row = new views::FieldChipsRow(*h.state, context(), showCustomFields, clock(), content);
        column->insertWidget(0, row);
        column->addStretch(1);
        settle();
        return row;
    }

    template<class Chip>
    Chip *chipOf(views::FieldChipsRow *row, const char *itemID)
    {
        auto *chip = qobject_cast<Chip *>(row->chip(QString::fromLatin1(itemID)));
        EXPECT_NE(chip, nullptr) << itemID;
        return chip;
    }

    void showFields(std::set<DefaultField> fields)
    {
        h.state->settings().mutate([&](AppSettings &s) { s.visibleDefaultFields = std::move(fields); });
        settle();
    }

    // Picks the menu item with `text` as a person would.
    static void choose(views::MenuChip *chip, const QString &text)
    {
        for (QAction *action : chip->visibleActions()) {
            if (action->text() == text) {
                ASSERT_TRUE(action->isEnabled()) << text.toStdString();
                action->trigger();
                settle();
                return;
            }
        }
        FAIL() << "no item " << text.toStdString() << " in " << actionTexts(chip->visibleActions()).join(u'|').toStdString();
    }

    // Opens the chip's popover with a click, as a person would; null when none opened.
    template<class Popover>
    Popover *open(views::PopoverChip *chip)
    {
        QTest::mouseClick(chip, Qt::LeftButton);
        settle();
        auto *popover = qobject_cast<Popover *>(chip->popover());
        EXPECT_NE(popover, nullptr);
        EXPECT_EQ(host->topOverlay(), popover);
        return popover;
    }

    static void settle()
    {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
};

} // namespace kestrik::test

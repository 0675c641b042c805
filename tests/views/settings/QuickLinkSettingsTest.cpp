/*
 * Drives the quick-link part of the General tab with key and mouse events and checks what a change
 * does to the rows, to the settings in memory and, in places, to the settings file and the tray
 * menu. Changes run both ways: typing and clicking write to the settings store, and a change made
 * in the store with mutate() reaches the rows once the posted events have run, which is why
 * settle() follows it. The fixture opens a fresh window on the General tab for each test.
 */
#include "SettingsTestSupport.h"

#include "app/ContextMenuModel.h"
#include "features/popover/ListBookmark.h"
#include "support/WebAddress.h"
#include "views/settings/BookmarkSettingsSection.h"
#include "views/settings/GeneralSettingsView.h"
#include "views/settings/SettingsForm.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

const QString boardAddress = QStringLiteral("https://app.kestrik.example/w1/v/l/li/L1");

struct QuickLinks : SettingsFixture
{
    // The base opens the window that showTab() dereferences, so it has to run first.
    void SetUp() override
    {
        SettingsFixture::SetUp();
        showTab(QStringLiteral("General"));
    }

    BookmarkSettingsSection &links() const { return *view().generalTab()->quickLinks(); }

    // Both fields are cleared first because keyClicks() adds to the text already there, and
    // refused input stays in the fields. Nothing is submitted here: the caller clicks the button
    // or presses Return.
    void typeNew(const QString &name, const QString &address)
    {
        links().newNameField()->clear();
        links().newAddressField()->clear();
        QTest::keyClicks(links().newNameField(), name);
        QTest::keyClicks(links().newAddressField(), address);
    }

    // Leaves out the ids, which are random, so that a test can compare the result with literal
    // pairs, order included.
    [[nodiscard]] std::vector<std::pair<QString, QString>> stored() const
    {
        std::vector<std::pair<QString, QString>> pairs;
        for (const Bookmark &bookmark : h.settings().bookmarks) {
            pairs.emplace_back(bookmark.name, bookmark.urlString);
        }
        return pairs;
    }

    // The tray menu's quick-link rows, as it would be built now.
    [[nodiscard]] QStringList menuRows() const
    {
        QStringList titles;
        // Takes the children of every entry, so comparing the result with the link names also
        // fails if another entry of the menu gains children.
        for (const MenuEntry &entry : contextMenuEntries(h.settings().bookmarks)) {
            for (const MenuEntry &child : entry.children) {
                titles << child.title;
            }
        }
        return titles;
    }
};

} // namespace

TEST_F(QuickLinks, AddedAtTheEndTrimmedAndTheFieldsEmptiedForTheNext)
{
    EXPECT_EQ(links().linksSection()->header(), QStringLiteral("Quick Links"));
    // The section counts its note as a row: with no links it has one row, and that row is a
    // QLabel.
    ASSERT_EQ(links().linksSection()->rowCount(), 1);
    EXPECT_EQ(qobject_cast<QLabel *>(links().linksSection()->row(0))->text(),
              QStringLiteral("No quick links yet. Star a list in the location picker, or add any Kestrik URL below."));
    EXPECT_EQ(links().addSection()->header(), QStringLiteral("Add Quick Link"));
    EXPECT_EQ(links().newNameField()->placeholderText(), QStringLiteral("Sprint board"));
    EXPECT_EQ(links().newAddressField()->placeholderText(), QStringLiteral("https://app.kestrik.example…"));
    EXPECT_FALSE(links().addButton()->isEnabled());
    saveShot(QStringLiteral("general-no-links"));

    // Whitespace around either value must not reach the store: "  Sprint board\t" is stored as
    // "Sprint board".
    typeNew(QStringLiteral("  Sprint board\t"), QStringLiteral(" ") + boardAddress + QStringLiteral("  "));
    ASSERT_TRUE(links().addButton()->isEnabled());
    // Return in the name field adds nothing.
    QTest::keyClick(links().newNameField(), Qt::Key_Return);
    // The button was enabled just before, so the input is valid and the list stays empty because
    // of the key, not because the input was refused.
    EXPECT_TRUE(stored().empty());
    QTest::mouseClick(links().addButton(), Qt::LeftButton);
    EXPECT_EQ(stored(), (std::vector<std::pair<QString, QString>>{{QStringLiteral("Sprint board"), boardAddress}}));
    EXPECT_TRUE(links().newNameField()->text().isEmpty());
    EXPECT_TRUE(links().newAddressField()->text().isEmpty());
    EXPECT_FALSE(links().addButton()->isEnabled());

    // The same address again, from Return in the address field: a second, separate link.
    typeNew(QStringLiteral("Board again"), boardAddress);
    QTest::keyClick(links().newAddressField(), Qt::Key_Return);
    ASSERT_EQ(links().rowCount(), 2);
    EXPECT_TRUE(links().row(1)->isVisibleTo(window)) << "a row added to the open window shows";
    EXPECT_EQ(links().row(1)->nameField()->text(), QStringLiteral("Board again"));
    // The label's text may be shortened to fit, so the full address is read from its accessible
    // name.
    EXPECT_EQ(links().row(1)->addressLabel()->accessibleName(), boardAddress);
    EXPECT_EQ(menuRows(), (QStringList{QStringLiteral("Sprint board"), QStringLiteral("Board again")}));
    // Read straight after the key press with no wait, so the link must be in the file by the time
    // the key has been handled.
    const QJsonArray onDisk = settingsFile(h).value(QStringLiteral("bookmarks")).toArray();
    ASSERT_EQ(onDisk.size(), 2);
    EXPECT_EQ(onDisk.at(1).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Board again"));

    // Refused input adds nothing, whichever way it is sent.
    typeNew(QStringLiteral("Mail"), QStringLiteral("mailto:team@example.com"));
    EXPECT_FALSE(links().addButton()->isEnabled());
    QTest::keyClick(links().newAddressField(), Qt::Key_Return);
    EXPECT_EQ(links().rowCount(), 2);
    EXPECT_EQ(links().newNameField()->text(), QStringLiteral("Mail")) << "refused input stays to be mended";
    saveShot(QStringLiteral("general-links"));
}

TEST_F(QuickLinks, RowsAreRenamedAsTypedAndRemovedOneByOne)
{
    // The first two links match in name and address, so only their ids tell them apart. The third
    // has an address too long for its label.
    h.state->settings().mutate([](AppSettings &s) {
        s.bookmarks = {Bookmark{QUuid::createUuid(), QStringLiteral("Board"), boardAddress},
                       Bookmark{QUuid::createUuid(), QStringLiteral("Board"), boardAddress},
                       Bookmark{QUuid::createUuid(), QStringLiteral("Docs"),
                                QStringLiteral("https://docs.example.com/a/very/long/path/that/does/not/fit/beside/the/name")}};
    });
    settle();
    ASSERT_EQ(links().rowCount(), 3);

    // Each key is stored as typed; the row being typed in is the same one throughout.
    QLineEdit *name = links().row(0)->nameField();
    // With the old text selected, the first key replaces "Board" instead of adding to it.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral(" Sprint "));
    // If a stored key rebuilt the rows, this pointer would no longer be the row's field and the
    // rest of the typing would be lost.
    EXPECT_EQ(links().row(0)->nameField(), name);
    // Unlike adding, renaming does not trim: a space typed between two words has to survive until
    // the next key. The button's name is "Remove " followed by " Sprint ", hence the two spaces in
    // it.
    EXPECT_EQ(h.settings().bookmarks.at(0).name, QStringLiteral(" Sprint "));
    EXPECT_EQ(links().row(0)->removeButton()->accessibleName(), QStringLiteral("Remove  Sprint "));
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Delete);
    EXPECT_EQ(h.settings().bookmarks.at(0).name, QString());
    EXPECT_EQ(links().rowCount(), 3) << "an empty name keeps its row";

    // A long address is cut in the middle, within its width; the whole one is its tip.
    QLabel *address = links().row(2)->addressLabel();
    EXPECT_LE(address->width(), 160);
    EXPECT_TRUE(address->text().startsWith(QStringLiteral("https://"))) << address->text().toStdString();
    EXPECT_TRUE(address->text().endsWith(QStringLiteral("the/name"))) << address->text().toStdString();
    // U+2026 is the ellipsis. With both ends of the address still present, it must stand somewhere
    // between them.
    EXPECT_TRUE(address->text().contains(QChar(0x2026))) << address->text().toStdString();
    EXPECT_TRUE(address->toolTip().contains(QStringLiteral("/beside/the/name")));

    // Removing one of two links to the same address leaves the other.
    const QUuid kept = h.settings().bookmarks.at(1).id;
    QTest::mouseClick(links().row(0)->removeButton(), Qt::LeftButton);
    ASSERT_EQ(h.settings().bookmarks.size(), 2u);
    EXPECT_EQ(h.settings().bookmarks.front().id, kept);
    EXPECT_EQ(links().rowCount(), 2);
    EXPECT_EQ(settingsFile(h).value(QStringLiteral("bookmarks")).toArray().size(), 2);
}

TEST_F(QuickLinks, AListStarredInThePickerShowsAndGoesAtOnce)
{
    h.signIn(QStringLiteral("ks_alpha"));
    runTask(h.state->hierarchy().loadEntries(QStringLiteral("w1"), false));
    // The entry is dereferenced without a check, so the entries of w1 have to be loaded before
    // this.
    const ListEntry entry = *h.state->hierarchy().entry(QStringLiteral("L1"));
    const QString address = *listWebAddress(entry, WebAddress::webApp());
    // One call toggles: the first adds the link and the second takes it away. The window is not
    // involved, so the rows must follow the store by themselves.
    const auto star = [&] {
        h.state->settings().mutate(
            [&](AppSettings &s) { s.bookmarks = toggledListBookmark(s.bookmarks, entry, address); });
        settle();
    };
    star();
    ASSERT_EQ(links().rowCount(), 1);
    EXPECT_EQ(links().row(0)->nameField()->text(), QStringLiteral("Backlog"));
    EXPECT_EQ(links().row(0)->addressLabel()->accessibleName(), address);

    // Unstarring removes it, and a link to the same address typed here with it.
    typeNew(QStringLiteral("Typed"), address);
    QTest::mouseClick(links().addButton(), Qt::LeftButton);
    ASSERT_EQ(links().rowCount(), 2);
    // The match is by address, not by name: "Backlog" and "Typed" both point to the list, so two
    // links become none.
    star();
    EXPECT_TRUE(h.settings().bookmarks.empty());
    ASSERT_EQ(links().linksSection()->rowCount(), 1);
    EXPECT_NE(qobject_cast<QLabel *>(links().linksSection()->row(0)), nullptr) << "the empty note again";
}

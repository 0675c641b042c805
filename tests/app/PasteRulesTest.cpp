/*
 * Checks the paste rules on plain values, without a window, a clipboard or an event loop. Two
 * tables cover which key presses count as a paste and which offers are staged. The last test
 * derives offers from real QMimeData, giving the same PasteOffer values that the second table
 * feeds to stagesAttachments.
 */
#include "app/PasteRules.h"

#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

using namespace kestrik::PasteRules;

TEST(PasteRules, OnlyCtrlVAloneIsAPaste)
{
    struct Case
    {
        const char *what;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool paste;
    };
    // The keypad flag tells where a key sits, not that another modifier is held, so it must not
    // spoil the match.
    const std::vector<Case> cases{
        {"Ctrl+V", Qt::Key_V, Qt::ControlModifier, true},
        {"Ctrl+V on the keypad flag", Qt::Key_V, Qt::ControlModifier | Qt::KeypadModifier, true},
        {"Ctrl+Shift+V", Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, false},
        {"Ctrl+Alt+V", Qt::Key_V, Qt::ControlModifier | Qt::AltModifier, false},
        {"Super+V", Qt::Key_V, Qt::MetaModifier, false},
        {"plain V", Qt::Key_V, Qt::NoModifier, false},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isPasteKey(c.key, c.modifiers), c.paste);
    }
}

TEST(PasteRules, WhichClipboardsStage)
{
    struct Case
    {
        const char *what;
        // The row names show the order of the braces: copied file, text, image.
        PasteOffer offer;
        bool stages;
    };
    const std::vector<Case> cases{
        {"plain text", {false, true, false}, false},
        {"image with text", {false, true, true}, false},
        {"image alone", {false, false, true}, true},
        {"copied file with its name as text", {true, true, false}, true},
        {"nothing", {false, false, false}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stagesAttachments(c.offer), c.stages);
    }
}

TEST(PasteRules, ReadsWhatAClipboardOffers)
{
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    file.setText(QStringLiteral("/tmp/a.txt"));
    EXPECT_EQ(offerOf(file), (PasteOffer{true, true, false}));

    // An address list alone is not text, though QMimeData::hasText() says so.
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.com/x.png"))});
    // A web address is not a local file either, so all three are false, which the table above
    // expects not to stage.
    EXPECT_EQ(offerOf(remote), (PasteOffer{false, false, false}));

    QMimeData image;
    QImage pixels(4, 4, QImage::Format_RGB32);
    pixels.fill(Qt::red);
    image.setImageData(pixels);
    EXPECT_EQ(offerOf(image), (PasteOffer{false, false, true}));
}

/*
 * Drives the hot key manager against a fake desktop backend and checks which combination each slot
 * holds, whether its handler stays, and what a press runs. A test registers slots on the manager,
 * presses keys on the backend, drains the Qt event queue and then reads the names its handlers
 * recorded. Presses are queued, so a check made before draining sees no effect yet. The apply
 * calls take a preset but no handler, so they rely on an earlier registration of the same slot.
 */
#include "platform/FakeHotKeyBackend.h"
#include "platform/HotKeyManager.h"

#include "testsupport/RunTask.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::platform;

namespace {
const QKeyCombination altShiftSpace(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_Space);
const QKeyCombination altShiftN(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_N);

// The manager owns the backend through its unique_ptr; the raw pointer is kept so that tests can
// press keys and read grabs, and it is valid only while the manager lives. Members are initialised
// in the order they are declared, so backend must stay above manager, whose initialiser reads it.
struct Harness
{
    FakeHotKeyBackend *backend = new FakeHotKeyBackend;
    HotKeyManager manager{std::unique_ptr<HotKeyBackend>(backend)};
    std::vector<std::string> ran;

    // The handler captures this to reach ran, so a harness must stay where it was built and
    // outlive the presses still queued for it.
    HotKeyManager::Handler record(std::string name)
    {
        return [this, name] { ran.push_back(name); };
    }
    void drain() { QCoreApplication::processEvents(); }
};
} // namespace

TEST(HotKeyManager, LaunchDefaultsRegisterOnlyTheComposeKey)
{
    Harness h;
    h.manager.registerHotKey(HotKeyID::compose, HotKeyPreset::optionShiftSpace, h.record("compose"));
    h.manager.registerHotKey(HotKeyID::screenshot, HotKeyPreset::disabled, h.record("shot"));
    h.manager.registerHotKey(HotKeyID::screenRecording, HotKeyPreset::disabled, h.record("rec"));

    EXPECT_TRUE(h.manager.hasKey(HotKeyID::compose));
    EXPECT_FALSE(h.manager.hasKey(HotKeyID::screenshot));
    EXPECT_FALSE(h.manager.hasKey(HotKeyID::screenRecording));
    EXPECT_TRUE(h.manager.hasHandler(HotKeyID::screenshot));
    // A disabled preset stores its handler but asks the desktop for nothing, so of three
    // registrations one grab is left: compose, under identifier 1.
    ASSERT_EQ(h.backend->grabbed().size(), 1u);
    EXPECT_EQ(h.backend->grabbed().begin()->first, 1u);
    EXPECT_EQ(h.manager.heldCombination(HotKeyID::compose), altShiftSpace);
}

TEST(HotKeyManager, ApplyingAPresetKeepsTheLaunchHandler)
{
    Harness h;
    h.manager.registerHotKey(HotKeyID::screenshot, HotKeyPreset::disabled, h.record("shot"));
    h.manager.applyScreenshot(HotKeyPreset::optionShiftN);
    h.backend->press(altShiftN);
    h.drain();
    EXPECT_EQ(h.ran, std::vector<std::string>{"shot"});

    // Turning it off gives the key back: the old combination does nothing.
    h.manager.applyScreenshot(HotKeyPreset::disabled);
    EXPECT_FALSE(h.manager.hasKey(HotKeyID::screenshot));
    h.backend->press(altShiftN);
    h.drain();
    // Still 1, the run from before the key was given back.
    EXPECT_EQ(h.ran.size(), 1u);

    // The same preset again: given back, taken again, still working.
    h.manager.applyScreenshot(HotKeyPreset::optionShiftN);
    h.manager.applyScreenshot(HotKeyPreset::optionShiftN);
    EXPECT_TRUE(h.manager.hasKey(HotKeyID::screenshot));
    h.backend->press(altShiftN);
    h.drain();
    // One more press adds one run, from 1 to 2. A grab left behind by the first of the two equal
    // calls could show up here as an extra entry.
    EXPECT_EQ(h.ran.size(), 2u);
}

TEST(HotKeyManager, ARefusedKeyLeavesTheSlotWithoutKeyButWithItsHandler)
{
    Harness h;
    // The fake now refuses this combination, as a desktop does when another program already has
    // it.
    h.backend->setTaken({altShiftSpace});
    h.manager.registerHotKey(HotKeyID::compose, HotKeyPreset::optionShiftSpace, h.record("compose"));
    EXPECT_FALSE(h.manager.hasKey(HotKeyID::compose));
    EXPECT_TRUE(h.manager.hasHandler(HotKeyID::compose));
    // Unregistering a slot without key gives nothing back.
    h.manager.unregister(HotKeyID::compose);
    EXPECT_EQ(h.backend->releaseCount(), 0);

    h.backend->setTaken({});
    h.manager.applyCompose(HotKeyPreset::controlShiftSpace);
    EXPECT_TRUE(h.manager.hasKey(HotKeyID::compose));
}

TEST(HotKeyManager, AChosenPresetTheDesktopRefusesLeavesTheKeysTheSlotHeld)
{
    const QKeyCombination ctrlShiftSpace(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Space);
    // Each case gives the preset the slot starts with and the combination it must still hold after
    // a refused change; nullopt means that it holds none.
    const struct
    {
        const char *name;
        HotKeyPreset before;
        std::optional<QKeyCombination> held;
    } cases[] = {
        {"a slot with keys", HotKeyPreset::optionShiftN, altShiftN},
        {"a slot that is off", HotKeyPreset::disabled, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Only altShiftSpace is refused. The starting altShiftN of the first case is therefore
        // granted, and the later change to optionShiftSpace is the step that fails.
        h.backend->setTaken({altShiftSpace});
        h.manager.registerHotKey(HotKeyID::screenshot, c.before, h.record("shot"));

        EXPECT_FALSE(h.manager.applyScreenshot(HotKeyPreset::optionShiftSpace));
        EXPECT_EQ(h.manager.heldCombination(HotKeyID::screenshot), c.held);
        h.backend->press(altShiftN);
        h.drain();
        // With altShiftN still held the press runs the handler once; a slot that started off has
        // no key to react to, so its count stays 0.
        EXPECT_EQ(h.ran.size(), c.held ? 1u : 0u) << "the keys the slot held no longer act";

        // Free keys and "Off" are taken.
        EXPECT_TRUE(h.manager.applyScreenshot(HotKeyPreset::controlShiftSpace));
        EXPECT_EQ(h.manager.heldCombination(HotKeyID::screenshot), ctrlShiftSpace);
        EXPECT_TRUE(h.manager.applyScreenshot(HotKeyPreset::disabled));
        EXPECT_FALSE(h.manager.hasKey(HotKeyID::screenshot));
    }

    // Without global keys on the desktop nothing can be checked: the choice stands.
    Harness h;
    h.backend->setAvailable(false);
    h.manager.registerHotKey(HotKeyID::compose, HotKeyPreset::disabled, h.record("compose"));
    EXPECT_TRUE(h.manager.applyCompose(HotKeyPreset::optionShiftSpace));
}

TEST(HotKeyManager, NoDesktopHotKeysMeansNoKeys)
{
    Harness h;
    h.backend->setAvailable(false);
    h.manager.registerHotKey(HotKeyID::compose, HotKeyPreset::optionShiftSpace, h.record("compose"));
    EXPECT_FALSE(h.manager.isAvailable());
    EXPECT_FALSE(h.manager.hasKey(HotKeyID::compose));
}

TEST(HotKeyManager, PressesRunLaterOnTheMainThreadInOrderWithTheCurrentHandler)
{
    Harness h;
    QThread *ranOn = nullptr;
    h.manager.registerHotKey(HotKeyID::compose, HotKeyPreset::optionShiftSpace, h.record("compose"));
    // Captures the locals by reference, which holds because the queued press is drained before the
    // test returns.
    h.manager.registerHotKey(HotKeyID::screenshot, HotKeyPreset::optionShiftN, [&] {
        ranOn = QThread::currentThread();
        h.ran.push_back("shot");
    });
    // Pressed in the reverse of the registration order, so the result below shows that handlers
    // follow the order of the presses.
    h.backend->press(altShiftN);
    h.backend->press(altShiftSpace);
    EXPECT_TRUE(h.ran.empty()) << "a handler ran inside the desktop's event";

    // Replaced before the queued press runs: the new handler is the one that runs.
    h.manager.registerHotKey(HotKeyID::compose, HotKeyPreset::optionShiftSpace, h.record("compose 2"));
    h.drain();
    EXPECT_EQ(h.ran, (std::vector<std::string>{"shot", "compose 2"}));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(HotKeyManager, UnknownIdentifiersRunNothing)
{
    Harness h;
    h.manager.registerHotKey(HotKeyID::compose, HotKeyPreset::optionShiftSpace, h.record("compose"));
    // Compose is granted under identifier 1, so neither 0 nor 7 names the one slot registered
    // here.
    h.backend->pressIdentifier(0);
    h.backend->pressIdentifier(7);
    h.drain();
    EXPECT_TRUE(h.ran.empty());
}

TEST(HotKeyManager, TwoSlotsMayAskForTheSameKey)
{
    Harness h;
    h.manager.registerHotKey(HotKeyID::compose, HotKeyPreset::optionShiftN, h.record("compose"));
    h.manager.registerHotKey(HotKeyID::screenshot, HotKeyPreset::optionShiftN, h.record("shot"));
    // Both requests reach the backend: the manager does not drop the second because another of its
    // own slots already holds that combination.
    EXPECT_EQ(h.backend->grabRequests().size(), 2u);
    EXPECT_TRUE(h.manager.hasKey(HotKeyID::compose));
    EXPECT_TRUE(h.manager.hasKey(HotKeyID::screenshot));
    // As on X11, both are granted and one press runs both.
    h.backend->press(altShiftN);
    h.drain();
    EXPECT_EQ(h.ran, (std::vector<std::string>{"compose", "shot"}));
}

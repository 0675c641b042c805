/*
 * Pins the text names, key combinations, slot numbers and case order of the enums used by the
 * settings. Names are checked in both directions, from case to text and back, because saved files
 * hold the text and a renamed case would make them unreadable.
 */
#include "support/settings/DefaultField.h"
#include "support/settings/HotKeyPreset.h"
#include "support/settings/StorageProviderKind.h"

#include <gtest/gtest.h>

using namespace kestrik;

TEST(HotKeyPreset, CasesRawValuesAndKeyCombinations)
{
    struct Case
    {
        HotKeyPreset preset;
        const char *rawValue;
        std::optional<QKeyCombination> keys;
    };
    // Rows have to follow the declared order of the enum, since the list built from them is
    // compared with allCases below. Command maps to Meta and control to Control; giving both the
    // same modifier would make two presets claim one combination.
    const std::vector<Case> cases = {
        {HotKeyPreset::optionShiftSpace, "optionShiftSpace", QKeyCombination(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_Space)},
        {HotKeyPreset::controlShiftSpace, "controlShiftSpace",
         QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Space)},
        {HotKeyPreset::commandShiftSpace, "commandShiftSpace",
         QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_Space)},
        {HotKeyPreset::optionShiftN, "optionShiftN", QKeyCombination(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_N)},
        {HotKeyPreset::disabled, "disabled", std::nullopt},
    };
    std::vector<HotKeyPreset> order;
    for (const Case &tc : cases) {
        order.push_back(tc.preset);
        EXPECT_EQ(rawValue(tc.preset), QLatin1String(tc.rawValue));
        EXPECT_EQ(fromRawValue<HotKeyPreset>(QLatin1String(tc.rawValue)), tc.preset);
        EXPECT_EQ(keyCombination(tc.preset), tc.keys) << tc.rawValue;
    }
    EXPECT_EQ(allCases<HotKeyPreset>(), order);
    // The match is case-sensitive: a capital O is enough to find no preset.
    EXPECT_EQ(fromRawValue<HotKeyPreset>(QStringLiteral("OptionShiftSpace")), std::nullopt);
    // Empty text gives no value, which is different from the preset named "disabled".
    EXPECT_EQ(fromRawValue<HotKeyPreset>(QString()), std::nullopt);
}

TEST(HotKeyPreset, SlotIdentifiersStartAtOne)
{
    EXPECT_EQ(hotKeyIdentifier(HotKeyID::compose), 1u);
    EXPECT_EQ(hotKeyIdentifier(HotKeyID::screenshot), 2u);
    EXPECT_EQ(hotKeyIdentifier(HotKeyID::screenRecording), 3u);
}

TEST(RawValueEnums, CaseOrderIsTheDeclaredOrder)
{
    // The parentheses around the vector keep the macro from splitting its arguments at the commas
    // inside the braces.
    EXPECT_EQ(allCases<DefaultField>(), (std::vector<DefaultField>{DefaultField::status, DefaultField::assignee,
                                                                    DefaultField::dueDate, DefaultField::priority,
                                                                    DefaultField::tags}));
    EXPECT_EQ(allCases<StorageProviderKind>(),
              (std::vector<StorageProviderKind>{StorageProviderKind::kestrik, StorageProviderKind::cloudinary,
                                                StorageProviderKind::cloudflareR2, StorageProviderKind::googleDrive}));
    EXPECT_EQ(fromRawValue<StorageProviderKind>(QStringLiteral("cloudflareR2")), StorageProviderKind::cloudflareR2);
}

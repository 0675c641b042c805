#pragma once

#include <cstdint>
#include <map>

namespace kestrik::platform {

// Tells the presses a person makes from the ones the X server repeats while a key is held.
// Servers repeat a held key in one of two ways: with detectable auto-repeat (asked for by
// the client) as further presses without a release; otherwise as a release and a press
// carrying the same time stamp. Either way one hold gives one press here.
//
// A release that never arrives (another client took the keyboard meanwhile) must not leave
// the key dead: a press further from the key's previous press than the repeat window is the
// person's own again.
class KeyRepeatFilter
{
public:
    // The longest a held key waits before its next repeat, in milliseconds.
    static constexpr std::uint32_t defaultRepeatWindow = 1000;

    void setRepeatWindow(std::uint32_t milliseconds) { m_repeatWindow = milliseconds; }
    [[nodiscard]] std::uint32_t repeatWindow() const { return m_repeatWindow; }

    // A press of `keycode` at the server time `time`: true when the person pressed it,
    // false for a repeat of a held key.
    bool press(std::uint8_t keycode, std::uint32_t time);
    void release(std::uint8_t keycode, std::uint32_t time);

private:
    struct Key
    {
        bool down = false;
        std::uint32_t lastPress = 0;
        bool released = false;
        std::uint32_t lastRelease = 0;
    };

    std::map<std::uint8_t, Key> m_keys;
    std::uint32_t m_repeatWindow = defaultRepeatWindow;
};

} // namespace kestrik::platform

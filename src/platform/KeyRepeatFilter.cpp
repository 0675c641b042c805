#include "platform/KeyRepeatFilter.h"

namespace kestrik::platform {

bool KeyRepeatFilter::press(std::uint8_t keycode, std::uint32_t time)
{
    Key &key = m_keys[keycode];
    // Server time is a 32-bit millisecond count that wraps; the difference still holds.
    const bool heldRepeat = key.down && static_cast<std::uint32_t>(time - key.lastPress) <= m_repeatWindow;
    const bool pairedRepeat = !key.down && key.released && key.lastRelease == time;
    key.down = true;
    key.lastPress = time;
    return !heldRepeat && !pairedRepeat;
}

void KeyRepeatFilter::release(std::uint8_t keycode, std::uint32_t time)
{
    Key &key = m_keys[keycode];
    key.down = false;
    key.released = true;
    key.lastRelease = time;
}

} // namespace kestrik::platform

#pragma once

namespace kestrik {

// Shows and closes the status item's popover. The application shell implements it and
// installs itself on the central state at launch.
class PopoverControlling
{
public:
    virtual ~PopoverControlling() = default;
    virtual void showPopover() = 0;
    virtual void closePopover() = 0;
};

} // namespace kestrik

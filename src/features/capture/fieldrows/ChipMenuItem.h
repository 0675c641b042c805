#pragma once

#include <QString>

namespace kestrik {

// One choice in a chip's menu: what it stands for, its text and whether it carries the
// check mark of the current choice.
template<class Key>
struct ChipMenuItem
{
    Key key{};
    QString text{};
    bool isChecked = false;

    bool operator==(const ChipMenuItem &) const = default;
};

} // namespace kestrik

#include "features/popover/AvatarInitials.h"

namespace kestrik {

QString avatarInitials(const StoredAccount &account)
{
    if (account.initials) {
        return *account.initials;
    }
    // Two user-perceived letters, not two UTF-16 units: a letter outside the BMP is one.
    QString letters;
    int taken = 0;
    for (qsizetype i = 0; i < account.displayName.size() && taken < 2; ++i) {
        letters += account.displayName.at(i);
        if (account.displayName.at(i).isHighSurrogate() && i + 1 < account.displayName.size()) {
            letters += account.displayName.at(++i);
        }
        ++taken;
    }
    return letters.toUpper();
}

} // namespace kestrik

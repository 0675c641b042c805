/*
 * Orders lists by space, folder and list name, using a key of three code point sequences.
 * sortedLocations() sorts positions by keys made beforehand and then moves the entries, while
 * locationLess() makes both keys for one comparison; both go through keyLess() and so agree.
 */
#include "features/popover/LocationOrder.h"

#include <QList>

#include <algorithm>
#include <array>
#include <numeric>

namespace kestrik {

namespace {

using Key = std::array<QList<uint>, 3>;

Key sortKey(const ListEntry &entry)
{
    // Code points rather than UTF-16 units: U+1F600 begins with the unit 0xD83D and would sort
    // before U+FF21 by units, though its code point is the larger.
    const auto scalars = [](const QString &text) { return text.normalized(QString::NormalizationForm_C).toUcs4(); };
    return {scalars(entry.spaceName), scalars(entry.folderName.value_or(QString())), scalars(entry.list.name)};
}

bool keyLess(const Key &a, const Key &b)
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return std::lexicographical_compare(a[i].cbegin(), a[i].cend(), b[i].cbegin(), b[i].cend());
        }
    }
    return false;
}

} // namespace

bool locationLess(const ListEntry &a, const ListEntry &b)
{
    return keyLess(sortKey(a), sortKey(b));
}

std::vector<ListEntry> sortedLocations(std::vector<ListEntry> entries)
{
    // The composed scalars of every name are made once rather than in each comparison: a
    // workspace can hold thousands of lists.
    std::vector<Key> keys;
    keys.reserve(entries.size());
    std::transform(entries.cbegin(), entries.cend(), std::back_inserter(keys), sortKey);
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keyLess(keys[a], keys[b]); });

    std::vector<ListEntry> sorted;
    sorted.reserve(entries.size());
    for (std::size_t index : order) {
        // Each position occurs once in `order`, so no entry is moved from twice.
        sorted.push_back(std::move(entries[index]));
    }
    return sorted;
}

} // namespace kestrik

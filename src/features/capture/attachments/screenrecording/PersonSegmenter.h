#pragma once

#include <QImage>

#include <optional>

namespace kestrik {

// Finds the person in a camera picture.
class PersonSegmenter
{
public:
    virtual ~PersonSegmenter() = default;

    // How likely each point of `picture` belongs to a person: an Alpha8 image (255 = person)
    // covering the picture at the segmenter's own resolution, not flipped; nothing when the
    // picture could not be segmented. A picture without anybody gives a clear mask. Safe
    // to call from several threads at once.
    virtual std::optional<QImage> personMask(const QImage &picture) = 0;
};

} // namespace kestrik

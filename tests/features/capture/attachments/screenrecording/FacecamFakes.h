#pragma once

#include "features/capture/attachments/screenrecording/PersonSegmenter.h"

#include <QPainter>

#include <atomic>
#include <deque>
#include <mutex>

namespace kestrik::test {

// A picture of `size` in one colour, or split in two colours left and right.
inline QImage solidPicture(QSize size, QColor colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

inline QImage splitPicture(QSize size, QColor left, QColor right)
{
    QImage picture = solidPicture(size, left);
    QPainter(&picture).fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), right);
    return picture;
}

// A person mask of `size` with the person in the left half of the picture as delivered.
inline QImage leftHalfPersonMask(QSize size = {64, 64})
{
    QImage mask(size, QImage::Format_Alpha8);
    mask.fill(0);
    QPainter painter(&mask);
    painter.fillRect(0, 0, size.width() / 2, size.height(), QColor(0, 0, 0, 255));
    return mask;
}

// A segmenter that answers what the test queues (then its last answer again) and counts
// the pictures it was asked about.
class FakeSegmenter final : public PersonSegmenter
{
public:
    explicit FakeSegmenter(std::deque<std::optional<QImage>> answers = {leftHalfPersonMask()})
        : m_answers(std::move(answers))
    {
    }

    std::optional<QImage> personMask(const QImage &) override
    {
        const std::lock_guard lock(m_mutex);
        ++m_calls;
        std::optional<QImage> answer = m_answers.front();
        if (m_answers.size() > 1) {
            m_answers.pop_front();
        }
        return answer;
    }

    [[nodiscard]] int calls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::optional<QImage>> m_answers;
    int m_calls = 0;
};

} // namespace kestrik::test

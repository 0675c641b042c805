#pragma once

#include <QUuid>

#include <optional>

namespace kestrik {

// How a finished recording joins the task draft: it either starts a new draft holding only
// the recording (prefilled from a template when one is named), or is added to the current
// draft.
class ScreenRecordingStartMode
{
public:
    static ScreenRecordingStartMode replaceDraft(std::optional<QUuid> templateID)
    {
        return ScreenRecordingStartMode(true, templateID);
    }
    static ScreenRecordingStartMode appendToDraft() { return ScreenRecordingStartMode(false, std::nullopt); }

    [[nodiscard]] bool isReplaceDraft() const noexcept { return m_replace; }
    [[nodiscard]] bool isAppendToDraft() const noexcept { return !m_replace; }
    // The template of a replacing recording; always none when appending.
    [[nodiscard]] const std::optional<QUuid> &templateID() const noexcept { return m_templateID; }

    bool operator==(const ScreenRecordingStartMode &) const = default;

private:
    ScreenRecordingStartMode(bool replace, std::optional<QUuid> templateID)
        : m_replace(replace)
        , m_templateID(templateID)
    {
    }

    bool m_replace;
    std::optional<QUuid> m_templateID;
};

} // namespace kestrik

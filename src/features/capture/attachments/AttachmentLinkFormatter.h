#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace kestrik {

// One file an external store accepted: its name and where it can be viewed.
struct AttachmentLink
{
    QString filename;
    QUrl url;
    bool operator==(const AttachmentLink &) const = default;
};

// Writes the links of externally stored files as Markdown below a task description.
// Pure; safe on any thread.
namespace AttachmentLinkFormatter {

// The description trimmed of white space and line breaks; with links, one "[name](url)"
// line per link (brackets and backslashes in the name escaped), set off from a non-empty
// description by a blank line, "---" and a blank line.
QString appendLinks(const std::optional<QString> &description, const std::vector<AttachmentLink> &links);

} // namespace AttachmentLinkFormatter
} // namespace kestrik

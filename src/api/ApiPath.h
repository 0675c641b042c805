#pragma once

#include <QString>
#include <QStringList>

namespace kestrik {

// A service path relative to the API root, built from fixed pieces and identifiers.
// Each identifier is one path segment, escaped when the address is formed. Identifiers
// come from the service and the settings file, so an empty one, "." and "..", and one
// holding "/" make the path invalid: the client refuses it (KSError::invalidIdentifier)
// when it forms the address, after checking for a token, so nothing is sent.
//
//     ApiPath("team").id(workspaceId).add("space")   →  team/<id>/space
class ApiPath
{
public:
    explicit ApiPath(QString fixed);

    // Appends fixed pieces (may hold "/" between pieces: "v/l").
    ApiPath &add(const QString &fixed);

    // Appends one identifier segment; one that cannot be sent makes the path invalid.
    ApiPath &id(const QString &identifier);

    static bool isValidIdentifier(const QString &identifier);
    // False once an identifier that cannot be sent was appended.
    [[nodiscard]] bool isValid() const noexcept { return m_valid; }

    // The segments as written, unescaped.
    [[nodiscard]] const QStringList &segments() const noexcept { return m_segments; }

    // The path with each segment percent-encoded and joined by "/" (no leading "/").
    [[nodiscard]] QString encoded() const;

    bool operator==(const ApiPath &) const = default;

private:
    QStringList m_segments;
    bool m_valid = true;
};

} // namespace kestrik

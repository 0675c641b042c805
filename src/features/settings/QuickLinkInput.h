#pragma once

#include "support/settings/Bookmark.h"

#include <QString>

#include <optional>

namespace kestrik::QuickLinkInput {

// Whether the texts of the add row make a quick link: a name that is not blank, and an
// address that parses as a URL whose scheme is written exactly "https" or "http" ("HTTPS://…"
// is refused, as are addresses without a scheme). Spaces and tabs at either end of both
// texts do not count; line breaks do. Nothing else of the address is examined.
bool canAdd(const QString &name, const QString &address);

// The quick link the add row makes: a new id and both texts trimmed as canAdd() trims them,
// the address otherwise as typed. None while canAdd() is false.
std::optional<Bookmark> make(const QString &name, const QString &address);

} // namespace kestrik::QuickLinkInput

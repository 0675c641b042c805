#pragma once

#include "support/RawValueEnum.h"

namespace kestrik {

// Where attachment files go: the service itself, or one external store.
enum class StorageProviderKind {
    kestrik,
    cloudinary,
    cloudflareR2,
    googleDrive,
};

template<>
struct RawValues<StorageProviderKind>
{
    static constexpr std::array<RawValueCase<StorageProviderKind>, 4> cases{{
        {StorageProviderKind::kestrik, "kestrik"},
        {StorageProviderKind::cloudinary, "cloudinary"},
        {StorageProviderKind::cloudflareR2, "cloudflareR2"},
        {StorageProviderKind::googleDrive, "googleDrive"},
    }};
};

} // namespace kestrik

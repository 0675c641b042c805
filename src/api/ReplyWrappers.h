/*
 * Gives each kind of reply a struct of its own, so callers handle typed values rather than raw
 * JSON. Each struct pairs one member with a static fromJson that builds it from the reply's
 * object. They must stay aggregates, with no constructors of their own, because fromJson fills
 * them from a braced value.
 */
#pragma once

// The one-member objects the service wraps its replies in. A reply without its key fails
// to read; an empty array reads as an empty list.

#include "api/CustomField.h"
#include "api/Folder.h"
#include "api/JsonCoding.h"
#include "api/KSList.h"
#include "api/KSTag.h"
#include "api/KSUser.h"
#include "api/Member.h"
#include "api/Space.h"
#include "api/Workspace.h"

#include <vector>

namespace kestrik {

struct UserResponse
{
    KSUser user{};
    static UserResponse fromJson(const json::Json &j);
    bool operator==(const UserResponse &) const = default;
};

// Workspaces arrive under the key "teams", and the member keeps that name.
struct TeamsResponse
{
    std::vector<Workspace> teams{};
    static TeamsResponse fromJson(const json::Json &j);
    // Vectors compare element by element, so the same workspaces in another order are unequal.
    bool operator==(const TeamsResponse &) const = default;
};

struct SpacesResponse
{
    std::vector<Space> spaces{};
    static SpacesResponse fromJson(const json::Json &j);
    bool operator==(const SpacesResponse &) const = default;
};

struct FoldersResponse
{
    std::vector<Folder> folders{};
    static FoldersResponse fromJson(const json::Json &j);
    bool operator==(const FoldersResponse &) const = default;
};

struct ListsResponse
{
    std::vector<KSList> lists{};
    static ListsResponse fromJson(const json::Json &j);
    bool operator==(const ListsResponse &) const = default;
};

struct MembersResponse
{
    std::vector<Member> members{};
    static MembersResponse fromJson(const json::Json &j);
    bool operator==(const MembersResponse &) const = default;
};

struct TagsResponse
{
    std::vector<KSTag> tags{};
    static TagsResponse fromJson(const json::Json &j);
    bool operator==(const TagsResponse &) const = default;
};

struct FieldsResponse
{
    std::vector<CustomField> fields{};
    static FieldsResponse fromJson(const json::Json &j);
    bool operator==(const FieldsResponse &) const = default;
};

} // namespace kestrik

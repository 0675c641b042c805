/*
 * Unwraps replies: each fromJson reads the value under a single required key, converted to the
 * type of the member it fills, and returns the struct by value.
 */
#include "api/ReplyWrappers.h"

namespace kestrik {

UserResponse UserResponse::fromJson(const json::Json &j)
{
    // The braces fill members in declaration order, so a member declared ahead of this one would
    // be given the value instead.
    return {json::required<KSUser>(j, "user")};
}

TeamsResponse TeamsResponse::fromJson(const json::Json &j)
{
    return {json::required<std::vector<Workspace>>(j, "teams")};
}

SpacesResponse SpacesResponse::fromJson(const json::Json &j)
{
    return {json::required<std::vector<Space>>(j, "spaces")};
}

FoldersResponse FoldersResponse::fromJson(const json::Json &j)
{
    return {json::required<std::vector<Folder>>(j, "folders")};
}

ListsResponse ListsResponse::fromJson(const json::Json &j)
{
    return {json::required<std::vector<KSList>>(j, "lists")};
}

MembersResponse MembersResponse::fromJson(const json::Json &j)
{
    return {json::required<std::vector<Member>>(j, "members")};
}

TagsResponse TagsResponse::fromJson(const json::Json &j)
{
    return {json::required<std::vector<KSTag>>(j, "tags")};
}

FieldsResponse FieldsResponse::fromJson(const json::Json &j)
{
    return {json::required<std::vector<CustomField>>(j, "fields")};
}

} // namespace kestrik

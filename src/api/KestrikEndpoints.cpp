/*
 * The coroutines here turn one service call each into a request through KestrikClient: they chain
 * fixed segments and the caller's identifiers into an ApiPath, await get, post or put with the
 * expected reply type, and return the record or the one member unwrapped from it. Spaces, folders
 * and folderless lists also pass through a filter that drops archived items. Parameters are taken
 * by value, so they live in the coroutine frame across the suspension. Nothing is caught, so a
 * failure in the client reaches whoever awaits the call. The calls share no state and need no
 * particular order.
 */
#include "api/KestrikEndpoints.h"

#include <algorithm>

namespace kestrik::endpoints {

namespace {

// Archived is marked only by true; absent, null and false all stay.
template<class T>
std::vector<T> withoutArchived(std::vector<T> items)
{
    // erase_if keeps the survivors in their relative order, so the service's order carries
    // through; an empty vector stays empty.
    std::erase_if(items, [](const T &item) { return item.isArchived(); });
    return items;
}

QString fixed(const char *text)
{
    // Latin-1 maps each byte to one character, so the literals passed in must not hold multi-byte
    // UTF-8, which would come out as several characters.
    return QString::fromLatin1(text);
}

} // namespace

QCoro::Task<KSUser> getUser(std::shared_ptr<KestrikClient> client, CancellationToken token)
{
    auto reply = co_await client->get<UserResponse>(ApiPath(fixed("user")), {}, token);
    // A member of a local is not moved implicitly on co_return; without std::move the record would
    // be copied.
    co_return std::move(reply.user);
}

QCoro::Task<std::vector<Workspace>> getTeams(std::shared_ptr<KestrikClient> client, CancellationToken token)
{
    auto reply = co_await client->get<TeamsResponse>(ApiPath(fixed("team")), {}, token);
    co_return std::move(reply.teams);
}

QCoro::Task<std::vector<Space>> getSpaces(std::shared_ptr<KestrikClient> client, QString teamID,
                                          CancellationToken token)
{
    // id() takes the caller's value and add() a fixed segment: teamID 42 gives team/42/space.
    auto reply =
        co_await client->get<SpacesResponse>(ApiPath(fixed("team")).id(teamID).add(fixed("space")), {}, token);
    co_return withoutArchived(std::move(reply.spaces));
}

QCoro::Task<std::vector<Folder>> getFolders(std::shared_ptr<KestrikClient> client, QString spaceID,
                                            CancellationToken token)
{
    auto reply =
        co_await client->get<FoldersResponse>(ApiPath(fixed("space")).id(spaceID).add(fixed("folder")), {}, token);
    co_return withoutArchived(std::move(reply.folders));
}

QCoro::Task<std::vector<KSList>> getFolderlessLists(std::shared_ptr<KestrikClient> client, QString spaceID,
                                                    CancellationToken token)
{
    auto reply =
        co_await client->get<ListsResponse>(ApiPath(fixed("space")).id(spaceID).add(fixed("list")), {}, token);
    co_return withoutArchived(std::move(reply.lists));
}

QCoro::Task<KSList> getList(std::shared_ptr<KestrikClient> client, QString listID, CancellationToken token)
{
    // The reply is the list itself, so there is nothing to unwrap; the archived filter is not
    // applied, and an archived list is returned like any other.
    co_return co_await client->get<KSList>(ApiPath(fixed("list")).id(listID), {}, token);
}

QCoro::Task<std::vector<Member>> getListMembers(std::shared_ptr<KestrikClient> client, QString listID,
                                                CancellationToken token)
{
    auto reply =
        co_await client->get<MembersResponse>(ApiPath(fixed("list")).id(listID).add(fixed("member")), {}, token);
    co_return std::move(reply.members);
}

QCoro::Task<std::vector<KSTag>> getSpaceTags(std::shared_ptr<KestrikClient> client, QString spaceID,
                                             CancellationToken token)
{
    auto reply = co_await client->get<TagsResponse>(ApiPath(fixed("space")).id(spaceID).add(fixed("tag")), {}, token);
    co_return std::move(reply.tags);
}

QCoro::Task<std::vector<CustomField>> getListFields(std::shared_ptr<KestrikClient> client, QString listID,
                                                    CancellationToken token)
{
    auto reply =
        co_await client->get<FieldsResponse>(ApiPath(fixed("list")).id(listID).add(fixed("field")), {}, token);
    co_return std::move(reply.fields);
}

// Four fixed items come first, then assignees, lists, statuses and the due limit. Assignees 7 and
// 9, page 0 and a limit 1.5 s after the epoch give include_closed=false, subtasks=true,
// order_by=due_date, page=0, assignees[]=7, assignees[]=9, due_date_lt=1500. The page number is
// passed on without a range check.
QueryItems teamTasksQuery(const std::optional<std::vector<std::int64_t>> &assigneeIDs,
                          const std::optional<std::vector<QString>> &listIDs,
                          const std::optional<std::vector<QString>> &statuses,
                          std::optional<std::chrono::system_clock::time_point> dueBefore, int page)
{
    QueryItems query = {
        {fixed("include_closed"), fixed("false")},
        {fixed("subtasks"), fixed("true")},
        {fixed("order_by"), fixed("due_date")},
        {fixed("page"), QString::number(page)},
    };
    // value_or returns a vector by value, which the loop keeps alive until it ends. Several values
    // repeat the bracketed key, one item per value, duplicates included.
    for (const std::int64_t id : assigneeIDs.value_or(std::vector<std::int64_t>{})) {
        query.emplace_back(fixed("assignees[]"), QString::number(id));
    }
    for (const QString &id : listIDs.value_or(std::vector<QString>{})) {
        query.emplace_back(fixed("list_ids[]"), id);
    }
    for (const QString &status : statuses.value_or(std::vector<QString>{})) {
        query.emplace_back(fixed("statuses[]"), status);
    }
    if (dueBefore) {
        // duration_cast truncates toward zero, also before 1970.
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(dueBefore->time_since_epoch()).count();
        // The cast pins the number to 64 bits whatever type the library counts milliseconds in. An
        // instant 1500 microseconds before 1970 is sent as -1.
        query.emplace_back(fixed("due_date_lt"), QString::number(static_cast<qint64>(millis)));
    }
    return query;
}

QCoro::Task<TeamTasksResponse> getTeamTasks(std::shared_ptr<KestrikClient> client, QString teamID,
                                            std::optional<std::vector<std::int64_t>> assigneeIDs,
                                            std::optional<std::vector<QString>> listIDs,
                                            std::optional<std::vector<QString>> statuses,
                                            std::optional<std::chrono::system_clock::time_point> dueBefore, int page,
                                            CancellationToken token)
{
    ApiPath path = ApiPath(fixed("team")).id(teamID).add(fixed("task"));
    // The order in which the two arguments are evaluated is unspecified; that does no harm,
    // because the query does not read the moved path.
    co_return co_await client->get<TeamTasksResponse>(
        std::move(path), teamTasksQuery(assigneeIDs, listIDs, statuses, dueBefore, page), token);
}

QCoro::Task<CreatedTask> createTask(std::shared_ptr<KestrikClient> client, QString listID, CreateTaskRequest request,
                                    CancellationToken token)
{
    // Only the reply type is spelled out; Body is deduced from the request. post takes it by
    // value, so the move hands it to that coroutine without a copy.
    co_return co_await client->post<CreatedTask>(ApiPath(fixed("list")).id(listID).add(fixed("task")),
                                                 std::move(request), token);
}

QCoro::Task<CommentResponse> postComment(std::shared_ptr<KestrikClient> client, QString taskID,
                                         CommentRequest request, CancellationToken token)
{
    co_return co_await client->post<CommentResponse>(ApiPath(fixed("task")).id(taskID).add(fixed("comment")),
                                                     std::move(request), token);
}

QCoro::Task<KSTaskSummary> updateTask(std::shared_ptr<KestrikClient> client, QString taskID,
                                      UpdateTaskRequest request, CancellationToken token)
{
    // The path ends at the identifier: taskID abc gives task/abc, where a comment goes to
    // task/abc/comment.
    co_return co_await client->put<KSTaskSummary>(ApiPath(fixed("task")).id(taskID), std::move(request), token);
}

} // namespace kestrik::endpoints

#pragma once

#include "api/CommentRequest.h"
#include "api/CommentResponse.h"
#include "api/CreateTaskRequest.h"
#include "api/CreatedTask.h"
#include "api/KestrikClient.h"
#include "api/ReplyWrappers.h"
#include "api/TeamTasksResponse.h"
#include "api/UpdateTaskRequest.h"

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The service calls the app makes, one function each. They take the client by shared
// pointer so a call keeps it alive until it ends, and fail as the client does (KSError;
// json::EncodingError for a body that cannot be written).
namespace kestrik::endpoints {

// GET user: the signed-in user.
QCoro::Task<KSUser> getUser(std::shared_ptr<KestrikClient> client, CancellationToken token = CancellationToken::none());

// GET team: the workspaces.
QCoro::Task<std::vector<Workspace>> getTeams(std::shared_ptr<KestrikClient> client,
                                             CancellationToken token = CancellationToken::none());

// GET team/<id>/space: the spaces that are not archived, in the service's order.
QCoro::Task<std::vector<Space>> getSpaces(std::shared_ptr<KestrikClient> client, QString teamID,
                                          CancellationToken token = CancellationToken::none());

// GET space/<id>/folder: the folders that are not archived, in the service's order; the
// lists inside each folder as delivered, archived ones included.
QCoro::Task<std::vector<Folder>> getFolders(std::shared_ptr<KestrikClient> client, QString spaceID,
                                            CancellationToken token = CancellationToken::none());

// GET space/<id>/list: the lists outside folders that are not archived.
QCoro::Task<std::vector<KSList>> getFolderlessLists(std::shared_ptr<KestrikClient> client, QString spaceID,
                                                    CancellationToken token = CancellationToken::none());

// GET list/<id>: one list (a bare record, no wrapper), chiefly for its statuses.
QCoro::Task<KSList> getList(std::shared_ptr<KestrikClient> client, QString listID,
                            CancellationToken token = CancellationToken::none());

// GET list/<id>/member: the list's members.
QCoro::Task<std::vector<Member>> getListMembers(std::shared_ptr<KestrikClient> client, QString listID,
                                                CancellationToken token = CancellationToken::none());

// GET space/<id>/tag: the space's tags.
QCoro::Task<std::vector<KSTag>> getSpaceTags(std::shared_ptr<KestrikClient> client, QString spaceID,
                                             CancellationToken token = CancellationToken::none());

// GET list/<id>/field: the list's custom-field definitions.
QCoro::Task<std::vector<CustomField>> getListFields(std::shared_ptr<KestrikClient> client, QString listID,
                                                    CancellationToken token = CancellationToken::none());

// The query of one page of the user's open tasks, in the order the service is sent it.
// An absent or empty filter sends no item; the due-before instant is sent as whole
// milliseconds since 1970, truncated toward zero.
QueryItems teamTasksQuery(const std::optional<std::vector<std::int64_t>> &assigneeIDs,
                          const std::optional<std::vector<QString>> &listIDs,
                          const std::optional<std::vector<QString>> &statuses,
                          std::optional<std::chrono::system_clock::time_point> dueBefore, int page);

// GET team/<id>/task with teamTasksQuery: one page, unchanged. Paging is the caller's.
QCoro::Task<TeamTasksResponse> getTeamTasks(std::shared_ptr<KestrikClient> client, QString teamID,
                                            std::optional<std::vector<std::int64_t>> assigneeIDs,
                                            std::optional<std::vector<QString>> listIDs,
                                            std::optional<std::vector<QString>> statuses,
                                            std::optional<std::chrono::system_clock::time_point> dueBefore, int page,
                                            CancellationToken token = CancellationToken::none());

// POST list/<id>/task: creates one task.
QCoro::Task<CreatedTask> createTask(std::shared_ptr<KestrikClient> client, QString listID, CreateTaskRequest request,
                                    CancellationToken token = CancellationToken::none());

// POST task/<id>/comment: adds a comment; any JSON reply is accepted.
QCoro::Task<CommentResponse> postComment(std::shared_ptr<KestrikClient> client, QString taskID,
                                         CommentRequest request,
                                         CancellationToken token = CancellationToken::none());

// PUT task/<id>: changes a task; gives the task as updated.
QCoro::Task<KSTaskSummary> updateTask(std::shared_ptr<KestrikClient> client, QString taskID,
                                      UpdateTaskRequest request, CancellationToken token = CancellationToken::none());

} // namespace kestrik::endpoints

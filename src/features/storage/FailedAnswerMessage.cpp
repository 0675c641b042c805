#include "features/storage/FailedAnswerMessage.h"

namespace kestrik {

namespace {

struct NestedError
{
    std::optional<QString> message;

    static NestedError fromJson(const json::Json &j) { return {json::optional<QString>(j, "message")}; }
};

struct NestedErrorResponse
{
    std::optional<NestedError> error;

    static NestedErrorResponse fromJson(const json::Json &j) { return {json::optional<NestedError>(j, "error")}; }
};

} // namespace

std::optional<QString> nestedErrorMessage(const QByteArray &body)
{
    return failedAnswerMessage<NestedErrorResponse>(body, [](const NestedErrorResponse &answer) {
        return answer.error ? answer.error->message : std::nullopt;
    });
}

} // namespace kestrik

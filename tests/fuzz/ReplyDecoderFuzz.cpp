// Feeds arbitrary bytes to every reader of a service reply. A reply that does not fit
// must end in our own decoding error (or, nested too deeply, in the invalid-response
// error); anything else escaping, a crash, a hang or a sanitizer report is a fault. JSON
// values must also survive a write and a re-read.

#include "api/APIErrorBody.h"
#include "api/CommentResponse.h"
#include "api/CreatedTask.h"
#include "api/JSONValue.h"
#include "api/KestrikClient.h"
#include "api/ReplyWrappers.h"
#include "api/TaskAttachment.h"
#include "api/TeamTasksResponse.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kestrik;

namespace {

template<class Reply>
void decode(const QByteArray &bytes)
{
    try {
        (void)KestrikClient::decodeReply<Reply>(bytes);
    } catch (const KSError &error) {
        if (!error.is<KSError::Decoding>() && !error.is<KSError::InvalidResponse>()) {
            std::fputs("a reply reader failed with something other than a decoding error\n", stderr);
            std::abort();
        }
    }
}

void roundTripJSONValue(const QByteArray &bytes)
{
    JSONValue value;
    try {
        value = json::read<JSONValue>(json::parse(bytes));
    } catch (const json::DecodingError &) {
        return;
    }
    QByteArray written;
    try {
        written = json::encodeCompact(json::write(value));
    } catch (const json::EncodingError &) {
        return; // a number the reader took as infinite cannot be written back
    }
    if (json::read<JSONValue>(json::parse(written)) != value) {
        std::fputs("a JSON value changed through a write and a re-read\n", stderr);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    decode<UserResponse>(bytes);
    decode<TeamsResponse>(bytes);
    decode<SpacesResponse>(bytes);
    decode<FoldersResponse>(bytes);
    decode<ListsResponse>(bytes);
    decode<KSList>(bytes);
    decode<MembersResponse>(bytes);
    decode<TagsResponse>(bytes);
    decode<FieldsResponse>(bytes);
    decode<TeamTasksResponse>(bytes);
    decode<CreatedTask>(bytes);
    decode<CommentResponse>(bytes);
    decode<KSTaskSummary>(bytes);
    decode<TaskAttachment>(bytes);
    (void)APIErrorBody::readLeniently(bytes);
    roundTripJSONValue(bytes);
    return 0;
}

/*
 * Writes the comment as a JSON object with one member, comment_text.
 */
#include "api/CommentRequest.h"

namespace kestrik {

json::Json CommentRequest::toJson() const
{
    json::Json j = json::Json::object();
    json::put(j, "comment_text", commentText);
    return j;
}

} // namespace kestrik

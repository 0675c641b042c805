#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrik {

// The server-side filters of a task fetch. An empty list counts as no filter.
struct TaskQueryFilters
{
    std::optional<std::vector<std::int64_t>> assigneeIDs;
    std::optional<std::vector<QString>> listIDs;
    std::optional<std::vector<QString>> statuses;

    TaskQueryFilters() = default;
    TaskQueryFilters(std::optional<std::vector<std::int64_t>> assignees, std::optional<std::vector<QString>> lists,
                     std::optional<std::vector<QString>> statusNames)
        : assigneeIDs(emptyAsNone(std::move(assignees)))
        , listIDs(emptyAsNone(std::move(lists)))
        , statuses(emptyAsNone(std::move(statusNames)))
    {
    }

    // Names the combination, so that a view can tell when its filters changed: the
    // assignee ids, the list ids and the status names, each joined by ",", the three parts
    // joined by "|", with "-" for a part that has no filter ("42|a,b|-").
    [[nodiscard]] QString requestKey() const;

    bool operator==(const TaskQueryFilters &) const = default;

private:
    template<class T>
    static std::optional<std::vector<T>> emptyAsNone(std::optional<std::vector<T>> values)
    {
        if (values && values->empty()) {
            return std::nullopt;
        }
        return values;
    }
};

} // namespace kestrik

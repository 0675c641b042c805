#pragma once

#include <QString>
#include <QUuid>

namespace kestrik {

// One line of a bulk job whose task was not created.
struct BulkFailure
{
    QUuid id; // new for every failure
    QString line; // the task name as it stood in the payload
    QString message; // the user-facing text of the error the request ended with

    bool operator==(const BulkFailure &) const = default;
};

} // namespace kestrik

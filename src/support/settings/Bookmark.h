#pragma once

#include "api/JsonCoding.h"

#include <QString>
#include <QUuid>

namespace kestrik {

// A quick link. All three keys are required in the file: reading never makes a new id.
struct Bookmark
{
    QUuid id = QUuid::createUuid();
    QString name;
    QString urlString;

    static Bookmark fromJson(const json::Json &j);
    json::Json toJson() const;

    bool operator==(const Bookmark &) const = default;
};

} // namespace kestrik

/*
 * Reads and writes a replaced-file record under the same three keys, with `replacedIn` the one
 * that is read as optional.
 */
#include "model/ReplacedFile.h"

#include "model/Json.h"

namespace bramblet {

ReplacedFile ReplacedFile::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    return {r.string("path"), r.optionalString("replacedIn"), r.date("replacedAt")};
}

QJsonObject ReplacedFile::toJson() const
{
    return json::Writer().set("path", path).set("replacedIn", replacedIn).set("replacedAt", replacedAt);
}

} // namespace bramblet

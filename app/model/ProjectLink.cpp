/*
 * Stores and hashes a link by its three fields.
 */
#include "model/ProjectLink.h"

#include "model/Json.h"

#include <QHashFunctions>

namespace bramblet {

ProjectLink ProjectLink::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    // The values are positional: label and url are both strings, so swapping them would still
    // compile.
    return {r.uuid("id"), r.string("label"), r.string("url")};
}

QJsonObject ProjectLink::toJson() const
{
    return json::Writer().set("id", id).set("label", label).set("url", url);
}

size_t qHash(const ProjectLink &l, size_t seed)
{
    return qHashMulti(seed, l.id, l.label, l.url);
}

} // namespace bramblet

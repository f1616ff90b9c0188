#include "model/DictationCorrections.h"

#include "model/Json.h"

namespace bramblet {

DictationCorrection DictationCorrection::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    return {r.uuid("id"), r.string("term"), r.requiredStringList("heardAs")};
}

QJsonObject DictationCorrection::toJson() const
{
    return json::Writer().set("id", id).set("term", term).set("heardAs", heardAs);
}

const DictationCorrections &DictationCorrections::builtIn()
{
    static const DictationCorrections list{
        {DictationCorrection{QUuid::createUuid(),
                             QStringLiteral("Bramblet"),
                             {QStringLiteral("Bram Blet"), QStringLiteral("Bra Blet"), QStringLiteral("Bram-Blet")}}}};
    return list;
}

DictationCorrections DictationCorrections::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    return {r.requiredList("entries", &DictationCorrection::fromJson)};
}

QJsonObject DictationCorrections::toJson() const
{
    return json::Writer().list("entries", entries, &DictationCorrection::toJson);
}

} // namespace bramblet

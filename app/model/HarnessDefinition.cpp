#include "model/HarnessDefinition.h"

#include "model/Json.h"

namespace bramblet {

HarnessDefinition::QuickAction HarnessDefinition::QuickAction::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    QuickAction a;
    a.name = r.string("name");
    a.send = r.string("send");
    a.symbol = r.optionalString("symbol");
    a.submit = r.optionalBool("submit");
    a.menu = r.optionalString("menu");
    return a;
}

QJsonObject HarnessDefinition::QuickAction::toJson() const
{
    return json::Writer()
        .set("name", name)
        .set("send", send)
        .set("symbol", symbol)
        .set("submit", submit)
        .set("menu", menu);
}

size_t qHash(const HarnessDefinition::QuickAction &a, size_t seed)
{
    return qHashMulti(seed, a.name, a.send, a.symbol.value_or(QString()), a.symbol.has_value(), a.submit.value_or(true),
                      a.submit.has_value(), a.menu.value_or(QString()), a.menu.has_value());
}

} // namespace bramblet

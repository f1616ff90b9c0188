#include "jobs/JobActionInput.h"

#include "model/Json.h"

#include <QJsonArray>

namespace bramblet {

JobActionInput::Parent JobActionInput::Parent::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.string("key"), r.string("title")};
}

QJsonObject JobActionInput::Parent::toJson() const
{
    return json::Writer().set("key", key).set("title", title);
}

JobActionInput JobActionInput::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    JobActionInput input;
    input.key = r.string("key");
    input.title = r.string("title");
    input.detail = r.optionalString("detail");
    input.url = r.optionalString("url");
    r.object("fields"); // required, and an object
    input.fields = r.stringMap<QString>("fields", &json::toString);
    input.parent = r.optionalRecord("parent", &Parent::fromJson);
    input.next = r.optionalString("next");
    input.blocks = r.optionalList<QJsonValue>("blocks", [](const QJsonValue &v) { return v; });
    return input;
}

QJsonObject JobActionInput::toJson() const
{
    json::Writer w;
    w.set("key", key).set("title", title).set("detail", detail).set("url", url).stringMap("fields", fields);
    if (parent)
        w.set("parent", parent->toJson());
    w.set("next", next).list("blocks", blocks);
    return w;
}

JobAnswerInput JobAnswerInput::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.string("questionTitle"), r.optionalString("questionText"), r.string("answer")};
}

QJsonObject JobAnswerInput::toJson() const
{
    return json::Writer().set("questionTitle", questionTitle).set("questionText", questionText).set("answer", answer);
}

} // namespace bramblet

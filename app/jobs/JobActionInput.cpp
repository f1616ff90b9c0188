/*
 * Turns the input of an action run or an answer run into JSON and back, and writes an action's
 * item into prompt text. The JSON round trip keeps texts as they are. The prompt path differs: it
 * passes each text through the caller's neutralizing function, builds a compact object and fences
 * it with a name and tag. Parent and blocks are optional, and each gets its own conversion on both
 * paths.
 */
#include "jobs/JobActionInput.h"

#include "jobs/JobReportBlock.h"
#include "model/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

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
    // Blocks stay raw JSON values here and go back out through toJson() in the same form; only
    // promptJSON() hands them to JobReportBlock.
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

QString JobActionInput::promptJSON(const QString &tag, const std::function<QString(const QString &)> &neutralize) const
{
    // A missing detail or url still appears in the prompt, as null, while missing blocks, next and
    // parent leave their keys out.
    const auto optionalText = [&](const std::optional<QString> &text) {
        return text ? QJsonValue(neutralize(*text)) : QJsonValue(QJsonValue::Null);
    };
    // Field names are outside text just as the values are, so both sides are neutralized.
    QJsonObject fieldsObject;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        fieldsObject.insert(neutralize(it.key()), neutralize(it.value()));
    // QJsonObject keeps its keys sorted by itself, so the keys inserted further down don't need to
    // come in order.
    QJsonObject object{{QStringLiteral("detail"), optionalText(detail)},
                       {QStringLiteral("fields"), fieldsObject},
                       {QStringLiteral("key"), neutralize(key)},
                       {QStringLiteral("title"), neutralize(title)},
                       {QStringLiteral("url"), optionalText(url)}};
    if (blocks) {
        QJsonArray shown;
        for (const QJsonValue &value : *blocks)
            shown.append(JobReportBlock::promptJSON(value, neutralize));
        object.insert(QStringLiteral("blocks"), shown);
    }
    if (next)
        object.insert(QStringLiteral("next"), neutralize(*next));
    if (parent)
        object.insert(QStringLiteral("parent"),
                      QJsonObject{{QStringLiteral("key"), neutralize(parent->key)},
                                  {QStringLiteral("title"), neutralize(parent->title)}});
    // JSON escapes line breaks inside strings, so the compact object stays on one line between the
    // two fence lines.
    return jobPromptBlock(QStringLiteral("ITEM"), tag,
                          QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// The content goes in unchanged, so callers neutralize it first. With name ITEM, tag a1 and
// content {} the result is the three lines <<<ITEM a1>>>, {} and <<<END ITEM a1>>>.
QString jobPromptBlock(const QString &name, const QString &tag, const QString &content)
{
    return QStringLiteral("<<<") + name + u' ' + tag + QStringLiteral(">>>\n") + content + QStringLiteral("\n<<<END ") +
        name + u' ' + tag + QStringLiteral(">>>");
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

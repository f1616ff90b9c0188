/*
 * Converts the closing call of a job action to JSON and back, with the text under "form" deciding
 * which variant alternative is built or written. Reading fills a plain struct and leaves it to
 * JobCall's converting constructors to wrap it. Key names and form texts are spelled out
 * separately for each direction, so a change in one needs the same change in the other.
 */
#include "model/JobCall.h"

#include "model/Json.h"

namespace bramblet {

JobCall JobCall::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    const QString form = r.string("form");
    if (form == QLatin1String("command")) {
        JobCommandCall call;
        call.program = r.string("program");
        call.arguments = r.stringList("arguments");
        call.textInput = r.optionalEnum<JobCallTextInput>("textInput");
        return call;
    }
    if (form == QLatin1String("mcp")) {
        JobMCPCall call;
        call.server = r.string("server");
        call.tool = r.string("tool");
        // A call without "arguments" gets an empty object, so a tool that takes no parameters can
        // leave the key out.
        call.arguments = r.has("arguments") ? r.object("arguments") : QJsonObject();
        call.serverSettings = r.optionalRecord("serverSettings", &JobMCPServer::fromJson);
        return call;
    }
    throw JsonError(QStringLiteral("unknown value \"%1\"").arg(form), QStringLiteral("form"));
}

QJsonObject JobCall::toJson() const
{
    json::Writer w;
    if (const auto *c = asCommand()) {
        w.set("form", "command").set("program", c->program).set("arguments", c->arguments);
        if (c->textInput) {
            w.set("textInput", enumText(*c->textInput));
        }
    } else {
        // The variant has two alternatives, so asMCP() is non-null once asCommand() was null. A
        // third alternative would break this dereference.
        const JobMCPCall &m = *asMCP();
        w.set("form", "mcp").set("server", m.server).set("tool", m.tool).set("arguments", m.arguments);
        if (m.serverSettings) {
            w.set("serverSettings", m.serverSettings->toJson());
        }
    }
    return w;
}

EnumNames<JobCallTextInput> enumNames(JobCallTextInput)
{
    static constexpr EnumName<JobCallTextInput> names[] = {{JobCallTextInput::stdin, "stdin"},
                                                           {JobCallTextInput::argument, "argument"}};
    return names;
}

} // namespace bramblet

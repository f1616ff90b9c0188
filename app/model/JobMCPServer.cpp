/*
 * Converts a saved MCP server between its struct and JSON; JobCall hands fromJson() to its reader
 * for the nested "serverSettings" record.
 */
#include "model/JobMCPServer.h"

#include "model/Json.h"

namespace bramblet {

JobMCPServer JobMCPServer::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    JobMCPServer s;
    s.name = r.string("name");
    // Command and url are read independently, so neither one's presence is checked against the
    // other.
    s.command = r.optionalString("command");
    s.arguments = r.requiredStringList("arguments");
    s.environmentNames = r.requiredStringList("environmentNames");
    s.url = r.optionalString("url");
    return s;
}

QJsonObject JobMCPServer::toJson() const
{
    return json::Writer()
        .set("name", name)
        .set("command", command)
        .set("arguments", arguments)
        .set("environmentNames", environmentNames)
        .set("url", url);
}

} // namespace bramblet

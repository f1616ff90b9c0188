#pragma once

#include "model/EnumText.h"
#include "model/JobMCPServer.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace bramblet {

// How an item's text goes into a command call.
enum class JobCallTextInput { stdin, argument };
EnumNames<JobCallTextInput> enumNames(JobCallTextInput);

// A program run with no shell.
struct JobCommandCall {
    QString program;
    QStringList arguments;
    std::optional<JobCallTextInput> textInput;

    bool operator==(const JobCommandCall &) const = default;
};

// One tool call on an MCP server.
struct JobMCPCall {
    QString server;
    QString tool;
    QJsonObject arguments;
    std::optional<JobMCPServer> serverSettings;

    bool operator==(const JobMCPCall &) const = default;
};

// The closing call of a job action: a command or an MCP tool call, chosen by "form".
class JobCall {
public:
    enum class Form { command, mcp };

    JobCall(JobCommandCall call)
        : m_value(std::move(call))
    {}
    JobCall(JobMCPCall call)
        : m_value(std::move(call))
    {}

    Form form() const { return m_value.index() == 0 ? Form::command : Form::mcp; }
    const JobCommandCall *asCommand() const { return std::get_if<JobCommandCall>(&m_value); }
    const JobMCPCall *asMCP() const { return std::get_if<JobMCPCall>(&m_value); }

    // The keys of the other form are ignored. A call without text input is written without
    // "textInput" (reading takes absent and null alike).
    static JobCall fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const JobCall &) const = default;

private:
    std::variant<JobCommandCall, JobMCPCall> m_value;
};

} // namespace bramblet

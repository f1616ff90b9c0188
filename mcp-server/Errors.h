// The failures of one tool call. Everything a tool can fail with derives from ToolError, whose
// description() is what the agent reads after "Error: ". The tool wait limit is not a ToolError:
// handlers that swallow a single failed request (restart_layout, check_errors) must never swallow
// the end of the whole call.

#pragma once

#include <QString>

#include <exception>

namespace bramblet::mcp {

class ToolError : public std::exception {
public:
    explicit ToolError(QString description)
        : m_description(std::move(description))
    {}
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return "tool error"; }

private:
    QString m_description;
};

// The server's own error cases, each with its fixed wording.
class MCPError : public ToolError {
public:
    enum class Kind { missingParam, unknownTool, httpError, apiError, invalidParams };

    static MCPError missingParam(const QString &name) { return {Kind::missingParam, name}; }
    static MCPError unknownTool(const QString &name) { return {Kind::unknownTool, name}; }
    static MCPError httpError(const QString &text) { return {Kind::httpError, text}; }
    static MCPError apiError(const QString &text) { return {Kind::apiError, text}; }
    static MCPError invalidParams(const QString &text) { return {Kind::invalidParams, text}; }

    Kind kind() const { return m_kind; }
    const QString &detail() const { return m_detail; }

    static QString errorDescription(Kind kind, const QString &detail)
    {
        switch (kind) {
        case Kind::missingParam:
            return QStringLiteral("Missing required parameter: ") + detail;
        case Kind::unknownTool:
            return QStringLiteral("Unknown tool: ") + detail;
        case Kind::httpError:
            return QStringLiteral("HTTP error: ") + detail;
        case Kind::apiError:
            return QStringLiteral("API error: ") + detail;
        case Kind::invalidParams:
            break;
        }
        return detail;
    }

private:
    MCPError(Kind kind, const QString &detail)
        : ToolError(errorDescription(kind, detail))
        , m_kind(kind)
        , m_detail(detail)
    {}

    Kind m_kind;
    QString m_detail;
};

// A request that got no HTTP answer: nothing listening, a broken connection, its own time-out.
class TransportError : public ToolError {
public:
    enum class Kind { connectionRefused, timedOut, apiOff, other };

    TransportError(Kind kind, QString description, quint16 port)
        : ToolError(std::move(description))
        , m_kind(kind)
        , m_port(port)
    {}
    Kind kind() const { return m_kind; }
    quint16 port() const { return m_port; }

private:
    Kind m_kind;
    quint16 m_port;
};

// An answer body that is not the JSON the request expects, or a value that cannot be written.
class DecodeError : public ToolError {
public:
    using ToolError::ToolError;
};

// The wait limit of the whole tool call passed while a request was under way.
class ToolTimedOut : public std::exception {
public:
    const char *what() const noexcept override { return "tool call timed out"; }
};

} // namespace bramblet::mcp

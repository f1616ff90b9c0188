// The JSON-RPC 2.0 side of bramblet-mcp: one message a line in, at most one answer a line out.
// Messages are handled strictly one at a time in the order they arrive. A notification (a message
// without an id, such as notifications/cancelled) is never answered; a request always is, and an
// answer to a line that is not JSON, or not a request, carries "id": null unless the request's id
// could be read.

#pragma once

#include "MCPHandlers.h"

#include <QByteArray>

#include <optional>

namespace bramblet::mcp {

class McpServer {
public:
    McpServer() = default;
    explicit McpServer(MCPHandlers::Options options)
        : m_handlers(std::move(options))
    {}

    // One line without its line end; gives the answer line (without line end) or nothing.
    std::optional<QByteArray> handleLine(const QByteArray &line);
    // The answer to a line that could not be read at all (one cut off for its length).
    static QByteArray parseErrorLine();

    MCPHandlers &handlers() { return m_handlers; }

private:
    std::optional<JSONRPCResponse> handleRequest(const JSONRPCRequest &request);
    JSONRPCResponse handleToolsCall(const JSONRPCRequest &request);

    MCPHandlers m_handlers;
};

} // namespace bramblet::mcp

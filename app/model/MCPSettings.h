#pragma once

#include <QJsonObject>

namespace bramblet {

// The local HTTP API for agents and whether the application manages the agents' set-up
// (settings key "mcp").
struct MCPSettings {
    static constexpr quint16 defaultPort = 9847;

    bool enabled = false;
    quint16 port = defaultPort;
    bool bannerDismissed = false;
    bool managesAgentSetup = true;

    static MCPSettings fromJson(const QJsonObject &object); // a port outside 0...65535 throws
    QJsonObject toJson() const;
    bool operator==(const MCPSettings &) const = default;
};

} // namespace bramblet

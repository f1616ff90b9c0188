#pragma once

#include "model/AgentType.h"
#include "model/BrowserTabsState.h"
#include "model/DevicePane.h"

#include <QJsonObject>
#include <QUuid>

#include <optional>
#include <variant>

namespace bramblet {

// What one panel of a view shows. A project panel whose id names no service is an empty pane.
class PanelContent {
public:
    // The log pane of a service (the stored model calls services projects).
    struct Project {
        QUuid id;
        bool operator==(const Project &) const = default;
    };
    // An agent terminal: the session, the service it belongs to, and the kind of agent.
    struct Agent {
        QUuid id;
        std::optional<QUuid> projectId;
        AgentType agentType;
        bool operator==(const Agent &) const = default;
    };

    enum class Kind { project, agent, browser, device };

    PanelContent(Project project)
        : m_value(std::move(project))
    {}
    PanelContent(Agent agent)
        : m_value(std::move(agent))
    {}
    PanelContent(BrowserTabsState browser)
        : m_value(std::move(browser))
    {}
    PanelContent(DevicePane device)
        : m_value(std::move(device))
    {}

    static PanelContent project(const QUuid &serviceId) { return Project{serviceId}; }
    // An empty pane: a project panel with a fresh id that names no service.
    static PanelContent emptyPane();

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    const Project *asProject() const { return std::get_if<Project>(&m_value); }
    const Agent *asAgent() const { return std::get_if<Agent>(&m_value); }
    const BrowserTabsState *asBrowser() const { return std::get_if<BrowserTabsState>(&m_value); }
    const DevicePane *asDevice() const { return std::get_if<DevicePane>(&m_value); }

    // Reading is tolerant where older files need it (agent type "claude", browser tabs from
    // "id", device platform and orientation defaults, the legacy "guide" type as an empty pane);
    // every other bad value throws.
    static PanelContent fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const PanelContent &) const = default;

private:
    std::variant<Project, Agent, BrowserTabsState, DevicePane> m_value;
};

} // namespace bramblet

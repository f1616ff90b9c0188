#pragma once

// A loaded AppState on a real profile folder with recording stand-ins for the session store, the
// browsers, the pane UI and the terminals, for the view operations' tests.

#include "RecordingPanels.h"
#include "StateHarness.h"
#include "config/FolderStorageManager.h"
#include "model/LayoutTreeBuilder.h"

#include <QSizeF>

namespace bramblet::test {

struct RecordingSessionStore : SessionStorePort {
    QList<QUuid> started;
    QList<QUuid> startedForViewSwitch;
    void startAgentSessionTerminal(const QUuid &id) override
    {
        started.append(id);
        SessionStorePort::startAgentSessionTerminal(id);
    }
    void startAgentSessionTerminal(const QUuid &id, AgentStartOrigin origin) override
    {
        startedForViewSwitch.append(id);
        SessionStorePort::startAgentSessionTerminal(id, origin);
    }
};

struct RecordingBrowserPort : RecordingBrowsers {
    QSet<QUuid> live;
    QList<QUuid> created;
    QMap<QUuid, QSizeF> hostSizes;
    bool hasLiveBrowser(const QUuid &id) const override { return live.contains(id); }
    void createBrowser(const QUuid &id) override
    {
        created.append(id);
        live.insert(id);
    }
    std::optional<QSizeF> webViewHostSize(const QUuid &id) const override
    {
        return hostSizes.contains(id) ? std::optional(hostSizes.value(id)) : std::nullopt;
    }
};

struct RecordingTerminalPort : AgentTerminalPort {
    QList<QUuid> attempts;
    int succeedAt = 1; // the attempt (from 1) that succeeds; 0: never
    QMap<QUuid, QSizeF> hostSizes;
    bool focusTerminal(const QUuid &id) override
    {
        attempts.append(id);
        return succeedAt > 0 && attempts.size() >= succeedAt;
    }
    std::optional<QSizeF> terminalHostSize(const QUuid &id) const override
    {
        return hostSizes.contains(id) ? std::optional(hostSizes.value(id)) : std::nullopt;
    }
};

struct ProfilerMetrics : RecordingMetrics {
    bool enabled = false;
    std::optional<QString> runId;
    QStringList samples;
    QList<std::pair<QUuid, std::optional<QUuid>>> focusAdds;
    bool profilerEnabled() const override { return enabled; }
    std::optional<QString> activeRunId() const override { return runId; }
    void recordSample(const QString &trigger) override { samples.append(trigger); }
    void recordFocusLayoutAdded(const QUuid &id, const std::optional<QUuid> &workspaceId) override
    {
        focusAdds.append({id, workspaceId});
    }
};

struct FootprintTelemetry : RecordingTelemetry {
    QList<MemoryFootprint> footprints;
    void recordMemoryFootprint(const MemoryFootprint &footprint) override { footprints.append(footprint); }
};

struct ViewOps {
    StateHarness h;
    AppState *state = nullptr;
    std::shared_ptr<RecordingSessionStore> sessions = std::make_shared<RecordingSessionStore>();
    std::shared_ptr<RecordingBrowserPort> browsers = std::make_shared<RecordingBrowserPort>();
    std::shared_ptr<RecordingPanels> panels = std::make_shared<RecordingPanels>();
    std::shared_ptr<RecordingTerminalPort> terminals = std::make_shared<RecordingTerminalPort>();
    std::shared_ptr<ProfilerMetrics> metrics = std::make_shared<ProfilerMetrics>();
    std::shared_ptr<FootprintTelemetry> telemetry = std::make_shared<FootprintTelemetry>();

    ViewOps()
    {
        {
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true; // no starter workspace
            seed->manager->updateSettings(settings);
        }
        h.sessions = sessions;
        h.browsers = browsers;
        h.panels = panels;
        h.terminals = terminals;
        h.metrics = metrics;
        h.telemetry = telemetry;
        state = &h.make();
        h.load();
        StateHarness::settle();
        telemetry->events.clear();
    }

    Configuration onDisk() const { return FolderStorageManager(state->configFolderPath()).loadConfiguration(); }
    std::optional<Layout> storedLayout(const QUuid &id) const
    {
        for (const Layout &layout : onDisk().layouts) {
            if (layout.id == id) {
                return layout;
            }
        }
        return std::nullopt;
    }
    Workspace addWorkspace(const QString &name, QList<Service> services = {})
    {
        Workspace w = makeWorkspace(name, std::move(services));
        state->addWorkspace(w);
        return w;
    }
    Layout view(const QUuid &workspaceId, LayoutNode root = tree::project(1, 900), const QString &name = "view")
    {
        Layout layout = Layout::makeNew(workspaceId);
        layout.name = name;
        layout.root = std::move(root);
        state->addLayout(layout);
        return *state->layoutWithId(layout.id);
    }
    Layout current(const Layout &layout) const { return *state->layoutWithId(layout.id); }
    std::string shapeOf(const Layout &layout) const { return tree::shape(current(layout).root); }
    void addAgent(int session, std::optional<QString> name = std::nullopt, std::optional<QUuid> service = {})
    {
        AgentSession agent;
        agent.id = tree::uuid(session);
        agent.agentType = AgentType::claude();
        agent.name = std::move(name);
        agent.projectId = service;
        sessions->agentSessions.insert(agent.id, agent);
    }
    // A plain terminal's session (the shell harness, which runs no agent program).
    void addShell(int session, std::optional<QString> name = std::nullopt)
    {
        AgentSession shell;
        shell.id = tree::uuid(session);
        shell.agentType = AgentType(QStringLiteral("shell"));
        shell.name = std::move(name);
        sessions->agentSessions.insert(shell.id, shell);
    }
    void addTab(int session, const QString &title = {}, const QString &url = "http://localhost:3000/")
    {
        BrowserSession tab;
        tab.id = tree::uuid(session);
        tab.title = title;
        tab.url = url;
        sessions->browserSessions.insert(tab.id, tab);
    }
    QStringList events(const QString &prefix) const
    {
        QStringList result;
        for (const QString &e : telemetry->events) {
            if (e.startsWith(prefix)) {
                result.append(e);
            }
        }
        return result;
    }
};

} // namespace bramblet::test

/*
 * Starts the state through StateHarness in a fixed order: the seed settings are written, the
 * stores are put on the harness, and then the state is made and loaded. Tests add workspaces and
 * views through the state itself, while agents and tabs go straight into the session store that
 * the harness was given. Results can be read twice, from memory (view, shapeOf) and from the
 * folder (storedLayout, storedShape), so a change that was not saved shows as a difference between
 * the two.
 */
#pragma once

// A loaded AppState on a real profile folder for the view and pane operations: workspaces whose
// services carry numbered ids (so compact trees can name them), views made from compact trees,
// a session store that records what it was asked, and a fresh read of the folder.

#include "RecordingPanels.h"
#include "StateHarness.h"
#include "config/FolderStorageManager.h"
#include "model/LayoutTreeBuilder.h"
#include "state/SelectionStore.h"

#include <QStringList>

namespace bramblet::test {

// Each override appends its text before it calls the base, so the list keeps the order of the
// requests and the store still does its own work.
struct RecordingSessions : SessionStorePort {
    QStringList calls;
    void closeAgentSession(const QUuid &id) override
    {
        calls.append(QStringLiteral("closeAgent %1").arg(tree::number(id)));
        SessionStorePort::closeAgentSession(id);
    }
    void closeBrowserSession(const QUuid &id) override
    {
        calls.append(QStringLiteral("closeBrowser %1").arg(tree::number(id)));
        SessionStorePort::closeBrowserSession(id);
    }
    void startAgentSessionTerminal(const QUuid &id) override
    {
        calls.append(QStringLiteral("startAgent %1").arg(tree::number(id)));
        SessionStorePort::startAgentSessionTerminal(id);
    }
    void startBrowserSession(const QUuid &id, bool force) override
    {
        // The flag is formatted as a number, so a forced start of tab 70 reads "startBrowser 70
        // force=1".
        calls.append(QStringLiteral("startBrowser %1 force=%2").arg(tree::number(id)).arg(force));
        SessionStorePort::startBrowserSession(id, force);
    }
};

struct ForgettingPanels : RecordingPanels {
    // In call order and with repeats: a pane forgotten twice is listed twice. The override does
    // not pass the call on to RecordingPanels.
    QList<int> forgotten;
    void forgetSessionPanelState(const QUuid &id) override { forgotten.append(tree::number(id)); }
};

struct PaneWorld {
    StateHarness h;
    std::shared_ptr<RecordingSessions> sessions = std::make_shared<RecordingSessions>();
    std::shared_ptr<ForgettingPanels> panels = std::make_shared<ForgettingPanels>();
    AppState *state = nullptr;

    // `livePanels`: the state's own pane UI store instead of the recording one.
    explicit PaneWorld(std::shared_ptr<DrawerPort> drawer = nullptr, bool livePanels = false)
    {
        h.drawer = std::move(drawer);
        {
            // The inner scope ends the seed's life before the state is made and loaded. The
            // settings are copied, changed in one flag and written back whole, so the others keep
            // their values.
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true; // no starter workspace
            seed->manager->updateSettings(settings);
        }
        h.sessions = sessions;
        // With live panels the harness gets no store, and what a test puts into `panels` then has
        // no effect on the state.
        if (!livePanels) {
            h.panels = panels;
        }
        state = &h.make();
        h.load();
        StateHarness::settle();
    }

    // A workspace whose services have the numbered ids given.
    Workspace addWorkspace(const QString &name, QList<int> serviceNumbers = {})
    {
        QList<Service> services;
        for (int n : serviceNumbers) {
            Service s = makeService(QStringLiteral("svc%1").arg(n));
            s.id = tree::uuid(n);
            services.append(s);
        }
        Workspace w = makeWorkspace(name, services);
        state->addWorkspace(w);
        return w;
    }
    Layout addView(const QUuid &workspaceId, LayoutNode root, const QString &name = QStringLiteral("View"))
    {
        Layout layout = Layout::makeNew(workspaceId);
        layout.name = name;
        layout.root = std::move(root);
        state->addLayout(layout);
        // Read back from the state, so the caller holds the view as stored and not the local
        // draft; this relies on addLayout having accepted it.
        return *state->layoutWithId(layout.id);
    }
    void show(const QUuid &workspaceId, const QUuid &layoutId)
    {
        // The workspace comes first and is settled, so that what follows from that change is over
        // before the view is chosen.
        state->selectionStore().setSelectedWorkspaceId(workspaceId);
        StateHarness::settle();
        state->selectionStore().setSelectedLayoutId(layoutId);
    }
    Layout view(const QUuid &id) const
    {
        const auto layout = state->layoutWithId(id);
        // A missing view fails the test but does not stop it: a fresh placeholder is returned. Use
        // shapeOf where a view is expected to be gone.
        EXPECT_TRUE(layout.has_value()) << "view gone";
        return layout ? *layout : Layout::makeNew({});
    }
    std::string shapeOf(const QUuid &id) const
    {
        const auto layout = state->layoutWithId(id);
        return layout ? tree::shape(layout->root) : std::string("gone");
    }

    // What a fresh read of the profile folder finds.
    Configuration onDisk() const { return FolderStorageManager(state->configFolderPath()).loadConfiguration(); }
    std::optional<Layout> storedLayout(const QUuid &id) const
    {
        // Reads the folder again on every call; the loop keeps the temporary Configuration alive
        // until it ends.
        for (const Layout &layout : onDisk().layouts) {
            if (layout.id == id) {
                return layout;
            }
        }
        return std::nullopt;
    }
    std::string storedShape(const QUuid &id) const
    {
        const auto layout = storedLayout(id);
        return layout ? tree::shape(layout->root) : std::string("gone");
    }

    AgentSession addAgent(int number, const QString &folder = QDir::tempPath(), bool exited = false)
    {
        AgentSession session;
        session.id = tree::uuid(number);
        session.agentType = AgentType::claude();
        session.workingDirectory = folder;
        // Inserting the same id again replaces the record, which is how a test changes a session
        // afterwards.
        sessions->agentSessions.insert(session.id, session);
        if (exited) {
            sessions->exitedAgentSessions.insert(session.id);
        }
        return session;
    }
    BrowserSession addTab(int number, const QString &url = QStringLiteral("http://localhost:3000/"))
    {
        BrowserSession session = BrowserSession::makeNew(url);
        // The numbered id must be set before the insert, because it is also the key.
        session.id = tree::uuid(number);
        sessions->browserSessions.insert(session.id, session);
        return session;
    }
};

} // namespace bramblet::test

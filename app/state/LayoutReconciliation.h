#pragma once

// Brings the views' pane trees and the stored agent and browser sessions into line once per load:
// sessions made for agent panes the store lacks, panes of vanished sessions removed (unless the
// restore looks failed, which keeps every pane), running sessions no pane shows dropped, the running
// ones the panes show handed to the state to start when shown, and the marks and live browsers the
// panes need. Runs on the GUI thread without suspending; it starts no agent itself.

#include "model/Layout.h"

#include <QList>
#include <QSet>
#include <QUuid>

namespace bramblet {

class AppState;

class LayoutReconciliation {
public:
    // `restoredAgentCount` and `restoredBrowserCount` are what the store held after the restore,
    // before any session was made from the views: the failed-restore guard is based on them.
    LayoutReconciliation(AppState &state, qsizetype restoredAgentCount, qsizetype restoredBrowserCount);

    void run();

    // Moves every view whose cleaned tree is empty behind the others, keeping the order of those
    // that stay; returns the index of the first view to remove.
    static qsizetype removeEmptiedLayouts(QList<Layout> &layouts, const QSet<QUuid> &validAgentIds,
                                          const QSet<QUuid> &validBrowserIds);

private:
    void createSessionsFromLayouts();
    void cleanPaneTrees();
    void dropOrphanedRunningSessions();
    void reportDeferredAgents();
    void markExitedAndStopped();
    void createSelectedLayoutBrowsers();
    QSet<QUuid> referencedAgentIds() const;

    AppState &m_state;
    qsizetype m_restoredAgentCount;
    qsizetype m_restoredBrowserCount;
};

} // namespace bramblet

#pragma once

// The start-up pieces the state core runs at fixed points of its load and its settings fan-out,
// put together over the application state: the process groups of the previous run, the HTTP API
// server's start and stop, the agent-tool set-up, the guide and What's New. It is also the guide's
// and What's New's window onto the state, the drawer and the settings.

#include "state/AgentToolSetup.h"
#include "state/ApiServerControl.h"
#include "state/GuideProgress.h"
#include "state/OrphanedProcessGroups.h"
#include "state/StateNeighbours.h"
#include "state/WhatsNew.h"

#include <QObject>

#include <functional>
#include <memory>

namespace bramblet {

class AppState;

class StatePieces : public QObject, public StatePiecesPort, private GuideHost, private WhatsNewDrawer {
    Q_OBJECT

public:
    struct Options {
        // The HTTP API server itself; without it the server is not started, and says so.
        std::function<std::unique_ptr<ApiServerInstance>(std::uint16_t, const QString &)> makeApiServer;
        std::function<QString(const QString &)> loadApiToken;
        // Null: the real installers over the user's home folder.
        std::shared_ptr<AgentToolOperations> agentTools;
        // Null: this machine's /proc and signals.
        std::shared_ptr<ProcessGroups> processGroups;
        // Empty: the release notes that ship with the program.
        QString whatsNewNotes;
    };

    StatePieces(AppState &state, Options options);
    ~StatePieces() override;

    OrphanedProcessGroups &processGroups() { return *m_groups; }
    ApiServerControl *apiServer() const { return m_api.get(); }
    GuideProgress &guideProgress() { return *m_guide; }
    WhatsNew &whatsNew() { return *m_whatsNew; }

    // StatePiecesPort.
    void reapOrphanedProcessGroups(AppState &state) override;
    QCoro::Task<> startAPIServer(AppState &state) override;
    void stopAPIServer(AppState &state) override;
    QCoro::Task<> awaitMCPBinaryInstall(AppState &state) override;
    void startBackgroundBinaryCopy(AppState &state) override;
    void installRunTool(AppState &state) override;
    void runBackgroundMCPSetup(AppState &state) override;
    void applyFirstLaunchStage(AppState &state) override;
    void refreshGuideProgress(AppState &state) override;
    void handleGuideClosed(AppState &state) override;
    void checkSessionRestoreGuideTask(AppState &state) override;
    void markWhatsNewSeen(AppState &state) override;
    void showWhatsNewIfNewRelease(AppState &state) override;
    bool completeGuideTask(AppState &state, GuideTask task) override;

private:
    // GuideHost.
    GuideSettings guide() const override;
    void setGuide(const GuideSettings &guide) override;
    bool mcpEnabled() const override;
    bool anyWorkspaceHasService() const override;
    void saveGuideTaskCompleted(GuideTask task) override;
    void saveGuideTasksCompleted(const QSet<GuideTask> &tasks) override;
    void saveGuideTaskSkipped(GuideTask task) override;
    void saveGuideClosed() override;
    void saveTourSkipped() override;
    void saveFirstLaunchStage(std::optional<GuideSettings::FirstLaunchStage> stage) override;
    bool drawerVisible() const override;
    bool isGuideOpen() const override;
    bool isShowingGuide() const override;
    void setGuideOpen(bool open) override;
    void setGuideSelected(bool selected) override;
    void setGuideWantsAttention(bool wants) override;
    void changeDrawerVisibility(bool visible) override;
    void persistDrawer() override;
    bool sidebarVisible() const override;
    void setSidebarVisible(bool visible, bool animated) override;
    void setWorkspaceHeaderVisible(bool visible) override;
    void setLayoutTabBarVisible(bool visible) override;
    void setStatusBarVisible(bool visible) override;
    std::optional<GuideTask> guideTarget() const override;
    void setGuideTarget(std::optional<GuideTask> task) override;
    void track(const QString &event, const QVariantMap &properties) override;
    bool hasLaunchedBefore() const override;
    void markLaunchedBefore() override;

    // WhatsNewDrawer.
    QList<OpenFile> openFiles() const override;
    void closeTab(const QUuid &id) override;
    void openFile(const QString &path) override;

    AppState &m_state;
    std::unique_ptr<OrphanedProcessGroups> m_groups;
    std::unique_ptr<ApiServerControl> m_api;
    std::shared_ptr<AgentToolSetup> m_tools;
    std::unique_ptr<GuideProgress> m_guide;
    std::unique_ptr<WhatsNew> m_whatsNew;
    bool m_guideOpen = false;
    bool m_apiMissingSaid = false;
};

} // namespace bramblet

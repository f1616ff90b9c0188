/*
 * Declares the DrawerPort implementation that owns a FileDrawerStore. Port calls and direct calls
 * through store() act on the same object, so a change made by either route is visible to the
 * other.
 */
#pragma once

// The state's drawer: the file drawer's store behind the DrawerPort, so the window, the sidebar,
// the quick-command runs and the API reach one drawer. The views observe `store()`.

#include "state/StateNeighbours.h"

#include <memory>

namespace bramblet {

// Forward declarations are enough here because the store is held by pointer; code that calls into
// store() has to include the store's own header.
class FileDrawerStore;
class JobWorktreeLookup;

class LiveDrawer : public DrawerPort {
public:
    // The lookup may be left out, in which case the store is built with a null pointer.
    explicit LiveDrawer(std::shared_ptr<JobWorktreeLookup> jobs = nullptr);
    ~LiveDrawer() override;

    // Gives a mutable store even from a const LiveDrawer, since constness stops at the pointer.
    // The reference is valid only as long as this object lives.
    FileDrawerStore &store() const { return *m_store; }

    bool isAvailable() const override { return true; }
    void restore(const FileDrawerState &state, std::function<void(const FileDrawerState &)> save) override;
    QList<JobTab> jobTabs() const override;
    void closeTab(const QUuid &id) override;
    void closeUnopenableChangesTabs() override;
    bool isGuideOpen() const override;
    bool isShowingGuide() const override;
    void openGuide() override;
    void setGuideWantsAttention(bool wants) override;
    void persist() override;
    bool isVisible() const override;
    void setVisible(bool visible) override;
    QList<std::pair<QUuid, QString>> openFiles() const override;
    void openFile(const QString &path) override;
    void addRun(const QUuid &runId, const QString &serviceName, ServiceViewModel *runner, bool reveal) override;
    void removeRun(const QUuid &runId) override;
    bool showRun(const QUuid &runId) override;
    void toggleRuns() override;
    QStringList saveEditsForQuit() override;
    bool isActive() const override;
    BottomTab currentBottomTab() const override;
    void stopVideo() override;
    void closeRunTab() override;
    void activateRunTerminal() override;
    void closeCurrentItem() override;
    std::optional<QString> openChanges(const QString &title, const QString &folder, const QString &source) override;
    void openJobRun(const QUuid &jobId, const QUuid &runId) override;
    void closeChangesTab(const QString &folder) override;

private:
    // Created in the constructor and not replaced by any method here, which is why the methods use
    // it without a null check.
    std::unique_ptr<FileDrawerStore> m_store;
};

} // namespace bramblet

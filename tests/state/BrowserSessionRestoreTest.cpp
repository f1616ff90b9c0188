// The saved browser sessions at load: the shown ones are registered (a deleted service's tab goes
// on without one), the others deleted from the profile unless some view could not be read, the
// link preference taken over, and each tab's server checked once.

#include "StateHarness.h"

#include "config/FolderStorageManager.h"
#include "model/LayoutTreeBuilder.h"
#include "state/InterfaceFlagStore.h"
#include "state/SelectionStore.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;

namespace {

struct RestoreSessions : SessionStorePort {
    QList<QUuid> checks;
    QSet<QUuid> running;
    void startServerCheck(const QUuid &id, bool) override { checks.append(id); }
    bool isServerCheckRunning(const QUuid &id) const override { return running.contains(id); }
};

BrowserSession session(int id, std::optional<int> service)
{
    BrowserSession s = BrowserSession::makeNew(QStringLiteral("http://localhost:3000/"),
                                               service ? std::optional(uuid(*service)) : std::nullopt);
    s.id = uuid(id);
    return s;
}

// A profile with one workspace (service 901), a view showing tabs 6 (of 901) and 7 (of the
// deleted service 955), a second view showing tab 11, and orphans: 8 (no service), 9 (of 901)
// and 10 (stored with Focus).
struct Profile {
    StateHarness h;
    std::shared_ptr<RestoreSessions> sessions = std::make_shared<RestoreSessions>();
    Workspace w;
    Layout first = Layout::makeNew(QUuid());
    Layout second = Layout::makeNew(QUuid());

    Profile()
    {
        auto seed = h.seed();
        Configuration::Settings settings = seed->manager->configuration().settings;
        settings.guide.didCreateStartView = true;
        settings.linkOpenPreference = LinkOpenPreference::browser;
        seed->manager->updateSettings(settings);
        Service web = makeService(QStringLiteral("Web"));
        web.id = uuid(901);
        w = makeWorkspace(QStringLiteral("w"), {web});
        seed->manager->addWorkspace(w);
        first = Layout::makeNew(w.id);
        first.root = h_split();
        seed->manager->addLayout(first);
        second = Layout::makeNew(w.id);
        second.name = QStringLiteral("Second");
        second.order = 1;
        second.root = browser(12, {11});
        seed->manager->addLayout(second);
        for (const auto &[id, service] : QList<std::pair<int, std::optional<int>>>{
                 {6, 901}, {7, 955}, {8, std::nullopt}, {9, 901}, {11, std::nullopt}}) {
            seed->manager->saveBrowserSession(session(id, service), w.id);
        }
        seed->manager->saveBrowserSession(session(10, std::nullopt), ConfigurationManager::focusWorkspaceId);
        h.sessions = sessions;
    }
    static LayoutNode h_split() { return tree::h(1, project(2, 901), browser(3, {6, 7})); }

    QSet<QUuid> stored() const
    {
        QSet<QUuid> ids;
        FolderStorageManager folder(h.profile());
        for (const QUuid &workspace : {w.id, ConfigurationManager::focusWorkspaceId}) {
            for (const BrowserSession &s : folder.loadBrowserSessions(workspace)) {
                ids.insert(s.id);
            }
        }
        return ids;
    }
    std::optional<BrowserSession> storedSession(int id) const
    {
        for (const BrowserSession &s : FolderStorageManager(h.profile()).loadBrowserSessions(w.id)) {
            if (s.id == uuid(id)) {
                return s;
            }
        }
        return std::nullopt;
    }
    void breakViewFile(const QUuid &layoutId) const
    {
        const QString name = layoutId.toString(QUuid::WithoutBraces);
        QDirIterator it(h.profile(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QStringLiteral("/views/")) && path.contains(name, Qt::CaseInsensitive)) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write("{ not a view");
                return;
            }
        }
        FAIL() << "no view file for " << name.toStdString();
    }
    QStringList load()
    {
        LogCapture capture;
        h.make();
        h.load();
        QStringList lines;
        for (const QString &line : capture.lines()) {
            if (line.contains(QStringLiteral("[Browser]"))) {
                lines.append(line);
            }
        }
        return lines;
    }
};

// Pages made on request, at once, as the browser manager makes them; tabs in `sleepy` may sleep.
struct PageMakingBrowsers : RecordingBrowsers {
    QSet<QUuid> sleepy;
    QSet<QUuid> pages;
    QList<QUuid> made;
    bool hasWebView(const QUuid &id) const override { return pages.contains(id); }
    bool canSleepSession(const QUuid &id) const override { return sleepy.contains(id); }
    void createBrowser(const QUuid &id) override
    {
        made.append(id);
        pages.insert(id);
    }
};

} // namespace

TEST(BrowserSessionRestore, RegistersShownSessionsAndDeletesOrphans)
{
    Profile p;
    p.sessions->serverReachedSessionIds.insert(uuid(6));
    const QStringList lines = p.load();
    EXPECT_EQ(QSet<QUuid>(p.sessions->browserSessions.keyBegin(), p.sessions->browserSessions.keyEnd()),
              (QSet<QUuid>{uuid(6), uuid(7), uuid(11)}));
    // The deleted service's tab goes on without one; its file is not rewritten at start.
    EXPECT_FALSE(p.sessions->browserSessions.value(uuid(7)).projectId);
    EXPECT_EQ(p.storedSession(7)->projectId, uuid(955));
    EXPECT_EQ(p.sessions->browserSessions.value(uuid(6)).projectId, uuid(901));
    // Orphans of every workspace, Focus included, are gone and counted once.
    EXPECT_EQ(p.stored(), (QSet<QUuid>{uuid(6), uuid(7), uuid(11)}));
    EXPECT_EQ(lines, QStringList{"[Browser] Cleaned up 3 orphaned browser session(s)"});
    EXPECT_EQ(p.h.state->interfaceFlagStore().linkOpenPreference(), LinkOpenPreference::browser);
    // Tab 6's server already answered.
    QSet<QUuid> checked(p.sessions->checks.begin(), p.sessions->checks.end());
    EXPECT_EQ(checked, (QSet<QUuid>{uuid(7), uuid(11)}));
}

TEST(BrowserSessionRestore, RunningChecksAreNotStartedAgain)
{
    Profile p;
    p.sessions->running = {uuid(6), uuid(7), uuid(11)};
    p.load();
    EXPECT_TRUE(p.sessions->checks.isEmpty());
}

TEST(BrowserSessionRestore, AnUnreadableViewKeepsEverySavedSession)
{
    Profile p;
    p.breakViewFile(p.second.id);
    const QStringList lines = p.load();
    // Tab 11's view did not load: it is not shown now, but it is not an orphan either.
    EXPECT_EQ(QSet<QUuid>(p.sessions->browserSessions.keyBegin(), p.sessions->browserSessions.keyEnd()),
              (QSet<QUuid>{uuid(6), uuid(7)}));
    EXPECT_EQ(p.stored(), (QSet<QUuid>{uuid(6), uuid(7), uuid(8), uuid(9), uuid(10), uuid(11)}));
    EXPECT_EQ(lines, QStringList{"[Browser] Kept 4 browser session(s) no view shows, as some views could not be read"});
}

TEST(BrowserSessionRestore, NothingOrphanedPrintsNothing)
{
    Profile p;
    {
        auto seed = p.h.seed();
        for (int id : {8, 9, 10}) {
            seed->manager->deleteBrowserSession(uuid(id), std::nullopt);
        }
    }
    EXPECT_TRUE(p.load().isEmpty());
    EXPECT_EQ(p.stored(), (QSet<QUuid>{uuid(6), uuid(7), uuid(11)}));
}

TEST(BrowserSessionRestore, OnlyTabsLeftWithoutAPageAreMarkedStopped)
{
    Profile p;
    auto browsers = std::make_shared<PageMakingBrowsers>();
    browsers->sleepy = {uuid(7)};
    p.h.browsers = browsers;
    {
        TransientState t;
        t.lastSelectedLayoutId = p.first.id;
        p.h.seed()->saveTransient(t);
    }
    p.load();
    ASSERT_EQ(p.h.state->selectionStore().selectedLayoutId(), p.first.id);
    // Tab 6 (selected view, may not sleep) gets its page; 7 may sleep and 11 is in a view not shown.
    EXPECT_EQ(browsers->made, QList<QUuid>{uuid(6)});
    struct Case {
        int tab;
        bool stopped;
    };
    for (const Case &c : {Case{6, false}, Case{7, true}, Case{11, true}}) {
        EXPECT_EQ(p.sessions->stoppedBrowserSessions.contains(uuid(c.tab)), c.stopped) << "tab " << c.tab;
    }
}

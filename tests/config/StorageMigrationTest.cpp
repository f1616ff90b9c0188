#include "config/FileOps.h"
#include "config/StorageMigrationManager.h"
#include "model/Paths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

Service serviceIn(const QString &folder, std::optional<QUuid> projectId = std::nullopt)
{
    Service s;
    s.id = QUuid::createUuid();
    s.name = paths::lastComponent(folder);
    s.workingDirectory = folder;
    s.projectId = projectId;
    return s;
}

Workspace emptyWorkspace()
{
    Workspace w;
    w.id = QUuid::createUuid();
    w.name = QStringLiteral("W");
    return w;
}

struct Repos {
    test::TempDir dir;
    QString path(const QString &relative) const { return dir.filePath(relative); }
    QString repo(const QString &relative) const
    {
        fileops::makeFolder(path(relative) + QStringLiteral("/.git"));
        return path(relative);
    }
};

} // namespace

TEST(StorageMigration, SecondFolderOfTheSameNameTakesItsParentsName)
{
    Workspace w = emptyWorkspace();
    w.folders.append(projectForFolder(QStringLiteral("/work/a/app"), w));
    const Project second = projectForFolder(QStringLiteral("/work/b/app"), w);
    EXPECT_EQ(w.folders[0].name, QStringLiteral("app"));
    EXPECT_EQ(second.name, QStringLiteral("b/app"));
    EXPECT_EQ(second.rootPath, QStringLiteral("/work/b/app"));
    const Project home = projectForFolder(paths::homeFolder() + QStringLiteral("/code/x/"), w);
    EXPECT_EQ(home.rootPath, QStringLiteral("~/code/x"));
}

TEST(StorageMigration, AttachingAServiceFindsOrMakesItsProject)
{
    Repos r;
    const QString repo = r.repo(QStringLiteral("code/repo"));
    Workspace w = emptyWorkspace();

    Service web = serviceIn(repo + QStringLiteral("/web"));
    EXPECT_TRUE(attachServiceToProject(web, w));
    ASSERT_EQ(w.folders.size(), 1);
    EXPECT_EQ(w.folders[0].name, QStringLiteral("repo"));
    EXPECT_EQ(web.projectId, w.folders[0].id);

    Service api = serviceIn(repo + QStringLiteral("/api"));
    EXPECT_TRUE(attachServiceToProject(api, w));
    EXPECT_EQ(w.folders.size(), 1);
    EXPECT_EQ(api.projectId, w.folders[0].id);

    // Already in an existing project: unchanged.
    EXPECT_FALSE(attachServiceToProject(api, w));

    // Outside any repository: a project for the folder itself.
    Service loose = serviceIn(r.path(QStringLiteral("loose")));
    EXPECT_TRUE(attachServiceToProject(loose, w));
    EXPECT_EQ(w.folders.size(), 2);
    EXPECT_EQ(w.folders[1].name, QStringLiteral("loose"));
}

TEST(StorageMigration, GroupingPutsRepositoryServicesFirstAndKeepsPositions)
{
    Repos r;
    const QString outer = r.path(QStringLiteral("x"));
    const QString inner = r.repo(QStringLiteral("x/r"));
    Workspace w = emptyWorkspace();
    w.projects.append(serviceIn(outer)); // stored first, but not in a repository
    w.projects.append(serviceIn(inner));
    const QString agentRepo = r.repo(QStringLiteral("agents/tool"));
    const QHash<QUuid, QStringList> agentFolders{
        {w.id, {agentRepo + QStringLiteral("/src"), r.path(QStringLiteral("no-repo"))}}};

    const QList<Workspace> result = StorageMigrationManager::groupServicesIntoProjects({w}, agentFolders);
    ASSERT_EQ(result.size(), 1);
    const Workspace &g = result[0];
    ASSERT_EQ(g.projects.size(), 2);
    EXPECT_EQ(g.projects[0].workingDirectory, outer);
    ASSERT_EQ(g.folders.size(), 3);
    // The repository service was attached first, so /x/r is not swallowed by /x.
    EXPECT_EQ(paths::normalize(g.folders[0].rootPath), paths::normalize(inner));
    EXPECT_EQ(paths::normalize(g.folders[1].rootPath), paths::normalize(outer));
    EXPECT_EQ(g.projects[1].projectId, g.folders[0].id);
    EXPECT_EQ(g.projects[0].projectId, g.folders[1].id);
    // The agent folder inside a repository adds that repository; the one outside adds nothing.
    EXPECT_EQ(paths::normalize(g.folders[2].rootPath), paths::normalize(agentRepo));
}

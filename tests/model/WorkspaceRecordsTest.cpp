/*
 * Checks how workspaces, their folders, services and quick commands are read from JSON, compared,
 * searched and edited. In a workspace, "folders" holds Project values while "projects" holds
 * Service values, so the two member names must not be taken for the type names. A service belongs
 * to a folder through its projectId or, failing that, through its working directory, and many of
 * the lookup tests turn on that order. The table tests add variations to a base object and expect
 * either a clean read or a JsonError.
 */
#include "model/Json.h"
#include "model/ProjectAction.h"
#include "model/Workspace.h"
#include "model/WorkspaceTabDrop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMimeData>

using namespace bramblet;

namespace {

QJsonObject object(const QByteArray &text)
{
    return json::parseObject(text);
}

// The same number gives the same id everywhere, so an expected uid(2) matches project(2, ...).
// Projects and services draw on the same numbers, so keep them apart within a test that looks them
// up by id.
QUuid uid(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

Project project(int n, const QString &root)
{
    Project p;
    p.id = uid(n);
    p.name = root;
    p.rootPath = root;
    return p;
}

// Without a projectId the service can be placed in a folder just by its working directory.
Service service(int n, const QString &dir, std::optional<QUuid> projectId = std::nullopt)
{
    Service s;
    s.id = uid(n);
    s.name = QStringLiteral("svc%1").arg(n);
    s.workingDirectory = dir;
    s.projectId = projectId;
    return s;
}

} // namespace

TEST(WorkspaceTest, MinimalObjectTakesDefaults)
{
    // A null for the optional "folders" reads like a missing key, and the unknown "extra" is
    // ignored. With no dates in the text, both get the same current time, which is compared to the
    // clock with a few seconds to spare.
    const Workspace w = Workspace::fromJson(object(R"({"id": "9B2F6A3E-0F61-4B8C-9E0A-3C5D1F2A4B6C",
        "name": "Main", "projects": [], "color": "5b7fff", "folders": null, "extra": 1})"));
    EXPECT_TRUE(w.folders.isEmpty());
    EXPECT_TRUE(w.jobs.isEmpty());
    EXPECT_EQ(w.sortOrder, 0);
    EXPECT_EQ(w.createdAt, w.updatedAt);
    EXPECT_LT(qAbs(w.createdAt.secsTo(QDateTime::currentDateTimeUtc())), 5);

    // With just createdAt given, updatedAt copies it and does not take the current time. The
    // stored number is a count of seconds from the reference date.
    const Workspace dated = Workspace::fromJson(object(R"({"id": "9B2F6A3E-0F61-4B8C-9E0A-3C5D1F2A4B6C",
        "name": "Main", "projects": [], "color": "5b7fff", "createdAt": 1000})"));
    EXPECT_EQ(dated.updatedAt, dated.createdAt);
    EXPECT_EQ(json::secondsSinceReferenceDate(dated.createdAt), 1000.0);
}

TEST(WorkspaceTest, TolerantReadingTable)
{
    // Has no outer braces, so each row can add more keys; the loop puts the braces around the
    // result.
    const QByteArray base = R"("id": "9B2F6A3E-0F61-4B8C-9E0A-3C5D1F2A4B6C", "name": "W")";
    struct Case {
        const char *rest;
        bool ok;
    };
    // A null passes for optional keys but not for the required "projects". Numbers are not
    // converted: the text "3" and the fraction 3.5 both fail as a sort order. An incomplete record
    // inside a list fails the whole workspace and is not skipped.
    const Case cases[] = {
        {R"(, "projects": [], "color": "fff")", true},
        {R"(, "projects": [])", false},                                   // no color
        {R"(, "color": "fff")", false},                                   // no projects
        {R"(, "projects": null, "color": "fff")", false},                 // required null
        {R"(, "projects": [], "color": "fff", "sortOrder": "3")", false}, // wrong type
        {R"(, "projects": [], "color": "fff", "sortOrder": 3.5)", false}, // not whole
        {R"(, "projects": [], "color": "fff", "jobs": {})", false},
        {R"(, "projects": [{"id": "9B2F6A3E-0F61-4B8C-9E0A-3C5D1F2A4B6D", "name": "s"}], "color": "f")", false},
        {R"(, "projects": [], "color": "fff", "logPatterns": [{"id": "9B2F6A3E-0F61-4B8C-9E0A-3C5D1F2A4B6D"}])", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rest);
        const QByteArray text = "{" + base + c.rest + "}";
        if (c.ok)
            EXPECT_NO_THROW(Workspace::fromJson(object(text)));
        else
            EXPECT_THROW(Workspace::fromJson(object(text)), JsonError);
    }
}

TEST(WorkspaceTest, EqualityIsByIdAlone)
{
    // Comparing two workspaces or two services therefore says nothing about their other fields;
    // tests that care about those have to compare them one by one. Equal values must also hash
    // alike, or lookups in hashed containers would miss them.
    Workspace a;
    a.id = uid(1);
    a.name = "a";
    Workspace b = a;
    b.name = "b";
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    Service s1 = service(1, "/x");
    Service s2 = s1;
    s2.command = "other";
    EXPECT_EQ(s1, s2);
}

TEST(WorkspaceTest, ProjectForPathPicksTheDeepestFirstFolder)
{
    const QString home = QDir::homePath();
    Workspace w;
    // Folders 2 and 3 share the deepest matching path, and the earlier one in the list wins. The
    // home sign is understood on both sides, so an absolute path below the home folder finds
    // "~/code". Matching goes by whole path parts, which keeps "~/codebase" out of "~/code".
    w.folders = {project(1, "~/code"), project(2, "~/code/app"), project(3, "~/code/app")};
    EXPECT_EQ(w.projectContainingPath("~/code/app/src")->id, uid(2));
    EXPECT_EQ(w.projectContainingPath(home + "/code/tool")->id, uid(1));
    EXPECT_FALSE(w.projectContainingPath("~/codebase").has_value());

    // A projectId naming a removed project falls back to the working directory.
    const Service orphan = service(10, "~/code/app/web", uid(99));
    EXPECT_EQ(w.projectForService(orphan)->id, uid(2));
    // A projectId that names an existing folder wins, even though the working directory lies
    // outside all of them.
    const Service pinned = service(11, "/elsewhere", uid(1));
    EXPECT_EQ(w.projectForService(pinned)->id, uid(1));
}

TEST(WorkspaceTest, ServiceGroupingAndRemoveProject)
{
    Workspace w;
    w.folders = {project(1, "/a"), project(2, "/b")};
    // Service 10 falls under folder 1 by its directory, 11 under none, and 12 under folder 1 by
    // its id although it works in /b.
    w.projects = {service(10, "/a/x"), service(11, "/nowhere"), service(12, "/b", uid(1))};
    const auto groups = w.servicesByProject();
    EXPECT_EQ(groups.at(uid(1)).size(), 2);
    // Services without a folder are grouped under the empty optional, while the id map below has
    // no entry for them at all.
    EXPECT_EQ(groups.at(std::nullopt).first().id, uid(11));
    EXPECT_EQ(w.projectIdByServiceId().value(uid(12)), uid(1));
    EXPECT_FALSE(w.projectIdByServiceId().contains(uid(11)));

    // Removing a folder keeps its services and clears their projectId. Service 12 then falls back
    // to its directory /b and so moves to folder 2, where it is alone, as /a/x now lies in no
    // folder.
    w.removeProject(uid(1));
    EXPECT_FALSE(w.projects.at(2).projectId.has_value());
    EXPECT_EQ(w.projectForService(w.projects.at(2))->id, uid(2));
    EXPECT_EQ(w.servicesInProject(uid(2)).size(), 1);
}

TEST(WorkspaceTest, AncestryAndOrdering)
{
    Workspace w;
    w.folders = {project(1, "/a"), project(2, "/x"), project(3, "/a/b"), project(4, "/a/b/c"), project(5, "/a/b/c")};
    QList<QUuid> ids;
    // The list starts with the folder itself and goes outwards: /a/b/c, /a/b, /a. Folder 5 has the
    // same path as the start but is not its parent, so it is left out.
    for (const Project &p : w.projectAncestry(w.folders.at(3)))
        ids.append(p.id);
    EXPECT_EQ(ids, (QList<QUuid>{uid(4), uid(3), uid(1)}));

    Workspace abc;
    abc.folders = {project(1, "/A"), project(2, "/B"), project(3, "/C")};
    ids.clear();
    // The named ids come first in the order given, the unknown 77 is skipped, and the folder that
    // was not named follows at the end.
    for (const Project &p : abc.projectsWithIds({uid(2), uid(1), uid(77)}))
        ids.append(p.id);
    EXPECT_EQ(ids, (QList<QUuid>{uid(2), uid(1), uid(3)}));
}

TEST(WorkspaceTest, EditsStampUpdatedAtOnlyWhenTheyChangeSomething)
{
    Workspace w;
    w.projects = {service(1, "/a")};
    // A day back, so that a new stamp is sure to differ from it.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-1);
    w.updatedAt = old;
    // Replacing matches by id; with no service 2 in the list, nothing is added and the stamp
    // stays.
    w.replaceService(service(2, "/b"));
    EXPECT_EQ(w.updatedAt, old);
    // This call moves the stamp even though the id is not found and the one service stays.
    w.removeService(uid(42));
    EXPECT_NE(w.updatedAt, old);
    EXPECT_EQ(w.projects.size(), 1);
    Service changed = service(1, "/a");
    changed.command = "npm run dev";
    w.replaceService(changed);
    EXPECT_EQ(w.projects.first().command, "npm run dev");
}

TEST(WorkspaceTest, TabDropPrefersLayoutData)
{
    Workspace w;
    w.id = uid(1);
    w.name = "W";
    w.color = "5b7fff";
    w.createdAt = w.updatedAt = QDateTime::currentDateTimeUtc();
    const Layout layout = Layout::makeNew(w.id);

    // A drag can carry both formats at once. The layout is taken although the workspace was set
    // first.
    QMimeData both;
    both.setData(Workspace::kTransferType, w.transferData());
    both.setData(Layout::kTransferType, layout.transferData());
    const auto drop = WorkspaceTabDrop::fromMimeData(both);
    ASSERT_TRUE(drop.has_value());
    ASSERT_TRUE(drop->isLayout());
    EXPECT_EQ(drop->layout()->id, layout.id);

    QMimeData onlyWorkspace;
    onlyWorkspace.setData(Workspace::kTransferType, w.transferData());
    EXPECT_EQ(WorkspaceTabDrop::fromMimeData(onlyWorkspace)->workspace()->id, w.id);

    // Data in a known format that can't be read throws, while a drag with neither format gives an
    // empty result, so callers have to handle the two cases separately.
    QMimeData broken;
    broken.setData(Workspace::kTransferType, "{\"id\": 3}");
    EXPECT_THROW(WorkspaceTabDrop::fromMimeData(broken), JsonError);
    EXPECT_FALSE(WorkspaceTabDrop::fromMimeData(QMimeData()).has_value());
}

TEST(ServiceTest, ReadingDefaultsAndRunTimeFields)
{
    // The run-time fields in the text are ignored on reading: the service comes back stopped, with
    // no process id and not marked to run. They are not written either, so a file can't bring back
    // a process that has ended.
    const Service s = Service::fromJson(object(R"({"id": "9B2F6A3E-0F61-4B8C-9E0A-3C5D1F2A4B6C",
        "name": "web", "command": "npm run dev", "workingDirectory": "~/web",
        "state": "running", "pid": 1234, "shouldBeRunning": true})"));
    EXPECT_TRUE(s.environment.isEmpty());
    EXPECT_TRUE(s.links.isEmpty());
    EXPECT_TRUE(s.requires_.isEmpty());
    EXPECT_EQ(s.createdAt, s.updatedAt);
    EXPECT_EQ(s.state, ProcessState::stopped);
    EXPECT_FALSE(s.pid.has_value());
    EXPECT_FALSE(s.shouldBeRunning);
    EXPECT_EQ(s.agentLaunchOverrides, AgentLaunchSettings());

    // Optionals without a value are left out, but agentLaunchOverrides is written even when it
    // holds just defaults.
    const QJsonObject written = s.toJson();
    EXPECT_FALSE(written.contains("port"));
    EXPECT_FALSE(written.contains("projectId"));
    EXPECT_FALSE(written.contains("notificationOverride"));
    EXPECT_FALSE(written.contains("state"));
    EXPECT_FALSE(written.contains("pid"));
    EXPECT_TRUE(written.contains("agentLaunchOverrides"));
}

TEST(ServiceTest, TolerantReadingTable)
{
    // Leaves out the required working directory, which is why the row that adds nothing fails.
    const QByteArray base = R"("id": "9B2F6A3E-0F61-4B8C-9E0A-3C5D1F2A4B6C", "name": "w", "command": "c")";
    struct Case {
        const char *rest;
        bool ok;
    };
    // Ports must fit 0 to 65535: 65536 and -1 throw and are not wrapped, and null means no port.
    // The quick command fails the whole service because it has no icon.
    const Case cases[] = {
        {R"(, "workingDirectory": "/")", true},
        {R"()", false},
        {R"(, "workingDirectory": "/", "port": 65535)", true},
        {R"(, "workingDirectory": "/", "port": 65536)", false},
        {R"(, "workingDirectory": "/", "port": -1)", false},
        {R"(, "workingDirectory": "/", "port": null)", true},
        {R"(, "workingDirectory": "/", "environment": {"A": 1})", false},
        {R"(, "workingDirectory": "/", "requires": ["nope"])", false},
        {R"(, "workingDirectory": "/", "autoRestart": "yes")", false},
        {R"(, "workingDirectory": "/", "quickCommands": [{"id": "9B2F6A3E-0F61-4B8C-9E0A-3C5D1F2A4B6C",
            "name": "t", "command": "x", "workingDirectory": "~"}])",
         false},
        {R"(, "workingDirectory": "/", "notificationOverride": {"enabled": "no"})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rest);
        const QByteArray text = "{" + base + c.rest + "}";
        if (c.ok)
            EXPECT_NO_THROW(Service::fromJson(object(text)));
        else
            EXPECT_THROW(Service::fromJson(object(text)), JsonError);
    }
}

TEST(ServiceTest, EffectivePort)
{
    auto link = [](const QString &url) { return ProjectLink{QUuid::createUuid(), "l", url}; };
    struct Case {
        const char *name;
        std::optional<quint16> port;
        // Empty means that the service gets no PORT entry at all, not one with an empty value.
        QString env;
        QList<ProjectLink> links;
        std::optional<quint16> expected;
    };
    const QList<Case> cases = {
        {"explicit port wins", 8080, "3000", {}, 8080},
        {"PORT entry", std::nullopt, "3000", {}, 3000},
        {"PORT with plus", std::nullopt, "+3000", {}, 3000},
        {"bad PORT falls to links", std::nullopt, "3000a", {link("http://LOCALHOST:5173/app")}, 5173},
        {"non-local link skipped",
         std::nullopt,
         "",
         {link("https://example.com:8443"), link("http://0.0.0.0:9000")},
         9000},
        {"too large", std::nullopt, "", {link("http://127.0.0.1:99999")}, std::nullopt},
        {"70000 env", std::nullopt, "70000", {}, std::nullopt},
        {"minus zero", std::nullopt, "-0", {}, 0},
        {"minus", std::nullopt, "-5", {}, std::nullopt},
        {"nothing", std::nullopt, "", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Service s = service(1, "/");
        s.port = c.port;
        if (!c.env.isEmpty())
            s.environment.insert("PORT", c.env);
        s.links = c.links;
        EXPECT_EQ(s.effectivePort(), c.expected);
    }
}

TEST(ServiceTest, DismissedLocalAddresses)
{
    Service s = service(1, "/");
    // The result tells whether an entry was added. A local address is kept as "localhost" and its
    // port, without scheme or path, so the other loopback spellings and https match it too, but
    // port 3001 does not.
    EXPECT_TRUE(s.dismissLocalhostURL(QUrl("http://localhost:3000/app")));
    EXPECT_EQ(s.dismissedLocalhostURLs, QStringList{"localhost:3000"});
    EXPECT_TRUE(s.hasDismissedLocalhostURL(QUrl("http://127.0.0.1:3000/other?x=1")));
    EXPECT_TRUE(s.hasDismissedLocalhostURL(QUrl("https://[::1]:3000")));
    EXPECT_FALSE(s.hasDismissedLocalhostURL(QUrl("http://localhost:3001")));

    // Other addresses keep scheme, host and path. The host is lowercased, the path keeps its case,
    // and query and fragment are dropped. The next address differs just in its query, so it is
    // already known and nothing is added.
    EXPECT_TRUE(s.dismissLocalhostURL(QUrl("https://Example.com/Docs/page?q=1#frag")));
    EXPECT_EQ(s.dismissedLocalhostURLs.last(), "https://example.com/Docs/page");
    EXPECT_FALSE(s.dismissLocalhostURL(QUrl("https://example.com/Docs/page?q=2")));
    EXPECT_EQ(s.dismissedLocalhostURLs.size(), 2);
}

TEST(ProjectTest, ReadingAndEquality)
{
    const Project p = Project::fromJson(object(R"({"id": "9B2F6A3E-0F61-4B8C-9E0A-3C5D1F2A4B6C",
        "name": "web", "rootPath": "~/web"})"));
    EXPECT_TRUE(p.links.isEmpty());
    EXPECT_EQ(p.createdAt, p.updatedAt);
    // Unlike workspaces and services, projects with the same id differ when another field does, so
    // the round trip below really compares contents.
    Project q = p;
    q.updatedAt = q.updatedAt.addSecs(1);
    EXPECT_NE(p, q);
    EXPECT_EQ(Project::fromJson(p.toJson()), p);

    for (const char *missing : {"icon", "workingDirectory", "name"}) {
        // Built anew in each pass, so the removed key is the one thing missing.
        QJsonObject c{{"id", "9B2F6A3E-0F61-4B8C-9E0A-3C5D1F2A4B6C"},
                      {"name", "n"},
                      {"command", "c"},
                      {"workingDirectory", "~"},
                      {"icon", "terminal"}};
        c.remove(missing);
        EXPECT_THROW(QuickCommand::fromJson(c), JsonError) << missing;
    }
}

TEST(ProjectTest, FolderRules)
{
    // The slash at the end of the root makes no difference. A folder contains itself, but has no
    // relative path to itself.
    const Project web = project(1, "~/web/");
    EXPECT_TRUE(web.containsPath("~/web"));
    EXPECT_TRUE(web.containsPath("~/web/a"));
    EXPECT_FALSE(web.containsPath("~/website"));
    EXPECT_FALSE(web.relativeFolderPath("~/web").has_value());
    EXPECT_FALSE(web.relativeFolderPath("~/other/src").has_value());
    // Relative paths end with a slash. A folder at the file system root gives none, even for paths
    // below it.
    EXPECT_EQ(web.relativeFolderPath("~/web/src/app"), "src/app/");
    EXPECT_FALSE(project(2, "/").relativeFolderPath("/usr").has_value());
}

TEST(ProjectTest, QuickCommandWorkingDirectory)
{
    struct Case {
        const char *dir;
        const char *expected;
    };
    // Spaces and tabs around the value are dropped first. An empty value or a lone "~" then means
    // the owner's folder, "sub" is joined to it, and absolute paths stay as they are. "~/x" is
    // returned unexpanded, so the caller still has to resolve the home sign.
    const Case cases[] = {
        {" ", "/owner"},    {"~", "/owner"},          {"", "/owner"},
        {"\t~/x  ", "~/x"}, {"/abs/dir", "/abs/dir"}, {"sub", "/owner/sub"},
    };
    for (const Case &c : cases) {
        QuickCommand q;
        q.workingDirectory = c.dir;
        EXPECT_EQ(q.resolvedWorkingDirectory("/owner"), c.expected) << c.dir;
    }
}

TEST(ProjectTest, AllActionsListsProjectsFirst)
{
    auto cmd = [](const char *name) { return QuickCommand{QUuid::createUuid(), name, "x", "~", "terminal"}; };
    Project a = project(1, "/a");
    a.quickCommands = {cmd("a1")};
    Project b = project(2, "/b");
    b.quickCommands = {cmd("b1")};
    Service s = service(3, "/s");
    s.quickCommands = {cmd("s1"), cmd("s2")};
    // Owners keep the order of their lists and so do their commands, giving a1, b1, s1, s2. Each
    // action carries its owner, and asking for the matching kind gives a pointer to it.
    const auto actions = ProjectAction::allActions({a, b}, {s});
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions.at(0).command.name, "a1");
    EXPECT_NE(actions.at(1).owner.project(), nullptr);
    EXPECT_EQ(actions.at(3).command.name, "s2");
    EXPECT_EQ(actions.at(3).owner.service()->id, s.id);
}

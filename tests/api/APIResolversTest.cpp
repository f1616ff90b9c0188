// Identifier resolution over a small model: ids, names, "project/service", folder paths, and the
// workspace limit.

#include "ApiTestSupport.h"

#include "api/APIResolvers.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// The number is zero-padded to twelve decimal digits and fills the last group, so numberedId(22)
// is aaaaaaaa-bbbb-cccc-dddd-000000000022. Because the digits are decimal, ids written out as text
// in the tests end in the same number as the call.
QUuid numberedId(int n)
{
    return QUuid::fromString(QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Workspaces, folders and services draw on one run of numbers: 1 and 2, 10 to 14, and 20 upwards.
// Keep new numbers distinct, since a shared id would let a lookup of the wrong kind pass
// unnoticed.
Service numberedService(int n, const QString &name, const QString &folder)
{
    Service s;
    s.id = numberedId(n);
    s.name = name;
    s.workingDirectory = folder;
    return s;
}

Project numberedFolder(int n, const QString &name, const QString &root)
{
    Project p;
    p.id = numberedId(n);
    p.name = name;
    p.rootPath = root;
    return p;
}

// Two workspaces: Shop (folders web and tools, services api, web-ui in web, worker in tools, a
// service named "/tmp") and Lab (another api, and a folder named web holding one service).
class Resolvers : public ::testing::Test {
protected:
    // googletest builds a fresh fixture for each test, so a test may append to or replace parts of
    // the state without affecting the others.
    void SetUp() override
    {
        Workspace shop;
        shop.id = numberedId(1);
        shop.name = QStringLiteral("Shop");
        // Membership of a folder follows from paths, not from a stored link: a service counts as
        // part of web when its working directory is the root ~/code/web or lies below it.
        shop.folders = {numberedFolder(10, QStringLiteral("web"), QStringLiteral("~/code/web")),
                        numberedFolder(11, QStringLiteral("tools"), QStringLiteral("/opt/tools"))};
        // The list order matters, because the expected results are compared in this order. My API
        // sits exactly on the root of web, which lets one path stand for both a folder root and a
        // service directory.
        shop.projects = {numberedService(20, QStringLiteral("api"), QStringLiteral("~/code/web/api")),
                         numberedService(21, QStringLiteral("My API"), QStringLiteral("~/code/web")),
                         numberedService(22, QStringLiteral("worker"), QStringLiteral("/opt/tools/worker")),
                         numberedService(23, QStringLiteral("/tmp"), QStringLiteral("/srv")),
                         numberedService(24, QStringLiteral("api/extra"), QStringLiteral("~/code/web/x"))};
        Workspace lab;
        lab.id = numberedId(2);
        lab.name = QStringLiteral("Lab");
        lab.folders = {numberedFolder(12, QStringLiteral("solo"), QStringLiteral("/lab/solo")),
                       numberedFolder(13, QStringLiteral("web"), QStringLiteral("/lab/web"))};
        lab.projects = {numberedService(30, QStringLiteral("api"), QStringLiteral("/lab/api")),
                        numberedService(31, QStringLiteral("runner"), QStringLiteral("/lab/solo/runner"))};
        state.workspaceList = {shop, lab};
    }

    // Gives the ids in the order the resolver returned them, and the comparisons in the tests
    // check that order too. Leaving out the workspace passes nullopt, which searches both
    // workspaces.
    QList<QUuid> services(const QString &identifier, const std::optional<QString> &workspace = {})
    {
        QList<QUuid> ids;
        for (const ServiceMatch &m : APIResolvers::resolveService(identifier, state, workspace)) {
            ids.append(m.service.id);
        }
        return ids;
    }

    FakeState state;
};

TEST_F(Resolvers, ServiceIdentifierForms)
{
    // The model spells its paths with a tilde, so the absolute spelling has to be built from the
    // real home directory of whoever runs the tests.
    const QString home = QDir::homePath();
    struct Case {
        QString identifier;
        std::optional<QString> workspace;
        QList<QUuid> expected;
    };
    // Names match whole and without regard to case: "API" finds 20 and 30 but not My API.
    // "web/api/extra" resolves with web as the folder and "api/extra" as the service, while
    // "tools/api/extra" finds nothing because 24 lies under web. "/tmp" looks like a path yet is
    // found by name, its directory being /srv. Paths ignore a trailing slash but respect case, and
    // the broken escape in "50%" gives an empty result.
    const QList<Case> cases{
        {QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-000000000022"), {}, {numberedId(22)}},
        {QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-000000000022"), {}, {numberedId(22)}},
        // A well-formed id that names no service is never tried as a name.
        {QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-000000000099"), {}, {}},
        {QStringLiteral("My%20api"), {}, {numberedId(21)}},
        {QStringLiteral("API"), {}, {numberedId(20), numberedId(30)}},
        {QStringLiteral("api"), QStringLiteral("lab"), {numberedId(30)}},
        {QStringLiteral("api"), QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-000000000001"), {numberedId(20)}},
        {QStringLiteral("api"), QStringLiteral("nowhere"), {}},
        {QStringLiteral("Web/API"), {}, {numberedId(20)}},
        {QStringLiteral("web/api/extra"), {}, {numberedId(24)}},
        {QStringLiteral("tools/api/extra"), {}, {}},
        {QStringLiteral("api/extra"), {}, {numberedId(24)}},
        {QStringLiteral("solo"), {}, {numberedId(31)}},
        {QStringLiteral("tools"), {}, {numberedId(22)}},
        {QStringLiteral("/tmp"), {}, {numberedId(23)}},
        {QStringLiteral("~/code/web/"), {}, {numberedId(21)}},
        {home + QStringLiteral("/code/web"), {}, {numberedId(21)}},
        {home + QStringLiteral("/code/WEB"), {}, {}},
        {QStringLiteral("50%"), {}, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(services(c.identifier, c.workspace), c.expected) << c.identifier.toStdString();
    }
}

// No service is called web, so the name is taken as that of a folder and stands for the services
// inside it. With a single service inside, as with solo, the same form resolves cleanly.
TEST_F(Resolvers, ProjectNamingSeveralServicesIsAmbiguous)
{
    // The folder web of Shop holds api, My API and api/extra; the one of Lab holds none.
    EXPECT_EQ(services(QStringLiteral("web")), (QList<QUuid>{numberedId(20), numberedId(21), numberedId(24)}));
    // The optional holds a response just for the ambiguous case. One match and no match both come
    // back empty, as worker and nothing show below, so a caller still has to handle "not found"
    // itself.
    const auto refusal = APIResolvers::resolveServiceOrError(QStringLiteral("web"), state);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, 409);
    EXPECT_FALSE(APIResolvers::resolveServiceOrError(QStringLiteral("worker"), state));
    EXPECT_FALSE(APIResolvers::resolveServiceOrError(QStringLiteral("nothing"), state));
}

TEST_F(Resolvers, RunFolderAlsoFindsAService)
{
    TempDir run;
    // Service 22 is configured with /opt/tools/worker, so the temporary path can lead to it solely
    // through this run folder entry. The slash added in the lookup checks that the path is
    // normalised first.
    state.runFolders.insert(numberedId(22), run.path());
    EXPECT_EQ(services(run.path() + QStringLiteral("/")), QList<QUuid>{numberedId(22)});
}

TEST_F(Resolvers, ProjectsByIdNameAndDeepestPath)
{
    // The workspace name is part of the result because both workspaces have a folder called web,
    // and the bare names could not tell them apart.
    const auto names = [&](const QString &identifier, const std::optional<QString> &workspace = {}) {
        QStringList out;
        for (const ProjectMatch &m : APIResolvers::resolveProject(identifier, state, workspace)) {
            out.append(m.project.name + QLatin1Char('@') + m.workspace.name);
        }
        return out;
    };
    EXPECT_EQ(names(QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-000000000011")), QStringList{QStringLiteral("tools@Shop")});
    EXPECT_EQ(names(QStringLiteral("WEB")), (QStringList{QStringLiteral("web@Shop"), QStringLiteral("web@Lab")}));
    EXPECT_EQ(names(QStringLiteral("web"), QStringLiteral("Lab")), QStringList{QStringLiteral("web@Lab")});
    // A path need not equal a root: this one lies two levels below /opt/tools and still belongs to
    // tools. A relative path, next, is not matched against any root.
    EXPECT_EQ(names(QStringLiteral("/opt/tools/worker/src")), QStringList{QStringLiteral("tools@Shop")});
    EXPECT_TRUE(names(QStringLiteral("relative/path")).isEmpty());

    const QList<ProjectMatch> both = APIResolvers::resolveProject(QStringLiteral("web"), state);
    // This helper takes matches that were already computed, along with the identifier, which it
    // quotes in the message.
    const HTTPResponse refusal = APIResolvers::resolveProjectOrError(QStringLiteral("web"), both);
    EXPECT_EQ(refusal.status, 409);
    // The whole text is pinned: the count, ids in upper case, the workspace of each match, and the
    // root as it was entered, with its tilde unexpanded.
    EXPECT_EQ(
        QJsonDocument::fromJson(refusal.body).object().value(QStringLiteral("error")).toString(),
        QStringLiteral("\"web\" matches 2 projects: web (id AAAAAAAA-BBBB-CCCC-DDDD-000000000010, workspace Shop, "
                       "root ~/code/web); web (id AAAAAAAA-BBBB-CCCC-DDDD-000000000013, workspace Lab, root "
                       "/lab/web). Use the project id or the workspace parameter."));
}

TEST_F(Resolvers, NestedFoldersInTwoWorkspacesGiveOnlyTheDeeper)
{
    // Index 1 is Lab. The path now lies under /opt/tools in Shop and under /opt/tools/worker in
    // Lab, so depth has to be compared across workspaces. Picking the deepest within each
    // workspace would return two matches.
    state.workspaceList[1].folders.append(
        numberedFolder(14, QStringLiteral("deep"), QStringLiteral("/opt/tools/worker")));
    const QList<ProjectMatch> matches = APIResolvers::resolveProject(QStringLiteral("/opt/tools/worker/src"), state);
    ASSERT_EQ(matches.size(), 1);
    EXPECT_EQ(matches.first().project.name, QStringLiteral("deep"));
}

TEST_F(Resolvers, WorkspacesLinksCommandsAndViews)
{
    EXPECT_EQ(APIResolvers::resolveWorkspace(QStringLiteral("shop"), state)->id, numberedId(1));
    EXPECT_FALSE(APIResolvers::resolveWorkspace(QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-000000000003"), state));
    // A copy of Lab makes its name match twice, and both entries are returned rather than the
    // first. With no name given, the three workspaces all match.
    state.workspaceList.append(state.workspaceList[1]);
    EXPECT_EQ(APIResolvers::workspacesMatching(QStringLiteral("LAB"), state).size(), 2);
    EXPECT_EQ(APIResolvers::workspacesMatching(std::nullopt, state).size(), 3);

    Service s = numberedService(40, QStringLiteral("s"), QStringLiteral("/s"));
    // The two titles differ only in case, so "DOCS" fits both and the earlier link wins. The
    // second one stays reachable through its id.
    s.links = {ProjectLink{numberedId(41), QStringLiteral("Docs"), QStringLiteral("https://a")},
               ProjectLink{numberedId(42), QStringLiteral("docs"), QStringLiteral("https://b")}};
    s.quickCommands = {QuickCommand{numberedId(43), QStringLiteral("Run Tests"), QStringLiteral("make"), {}, {}}};
    EXPECT_EQ(APIResolvers::resolveProjectLink(QStringLiteral("DOCS"), s)->id, numberedId(41));
    EXPECT_EQ(APIResolvers::resolveProjectLink(QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-000000000042"), s)->id,
              numberedId(42));
    EXPECT_FALSE(APIResolvers::resolveProjectLink(QStringLiteral("nope"), s));
    EXPECT_EQ(APIResolvers::resolveQuickCommand(QStringLiteral("run%20tests"), QuickCommandOwner{s})->id,
              numberedId(43));
    // The command is named Run Tests, and a leading part of the name is not enough to find it.
    EXPECT_FALSE(APIResolvers::resolveQuickCommand(QStringLiteral("run"), QuickCommandOwner{s}));

    Layout view = Layout::makeNew(numberedId(1));
    view.name = QStringLiteral("Main View");
    state.layoutList = {view};
    EXPECT_EQ(APIResolvers::resolveLayout(QStringLiteral("main%20VIEW"), state)->id, view.id);
    EXPECT_EQ(APIResolvers::resolveLayout(view.id.toString(QUuid::WithoutBraces), state)->id, view.id);
}

TEST_F(Resolvers, BrowserSessionPrefersTheAttachedTab)
{
    BrowserSession parked = BrowserSession::makeNew(QStringLiteral("http://a"), numberedId(20));
    BrowserSession attached = BrowserSession::makeNew(QStringLiteral("http://b"), numberedId(20));
    attached.attachmentState = BrowserSession::AttachmentState::attached;
    BrowserSession elsewhere = BrowserSession::makeNew(QStringLiteral("http://c"), numberedId(21));
    elsewhere.attachmentState = BrowserSession::AttachmentState::attached;
    // The parked session has the lowest id and is written first, so taking the first one for the
    // service would give 50. Session 52 is attached but belongs to service 21, so attachment alone
    // must not decide either.
    state.sessions = {{numberedId(50), parked}, {numberedId(52), elsewhere}, {numberedId(51), attached}};
    EXPECT_EQ(APIResolvers::browserSessionForService(numberedId(20), state)->first, numberedId(51));
    // With no attached session left, the parked one is still returned. A service without sessions,
    // checked last, gives an empty result.
    state.sessions = {{numberedId(50), parked}};
    EXPECT_EQ(APIResolvers::browserSessionForService(numberedId(20), state)->first, numberedId(50));
    EXPECT_FALSE(APIResolvers::browserSessionForService(numberedId(22), state));
}

} // namespace
} // namespace bramblet::test

// The API records as a client reads them: exact golden text for one service record, the other
// records read back with python3's json module, the state flags, the parent folder rule and the
// request bodies that must or must not be read.

#include "api/APIRecords.h"
#include "api/HTTPResponse.h"
#include "model/Json.h"
#include "support/Python3.h"

#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

using namespace bramblet::api;

// The 250 milliseconds are there on purpose: the records write whole seconds, so the expected text
// is 12:00:00Z with no fraction.
const QDateTime kCreated = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 250), Qt::UTC);
const QDateTime kUpdated = QDateTime(QDate(2024, 5, 2), QTime(8, 30, 5), Qt::UTC);

QUuid id(int n)
{
    // Pads the number with zeros to the 12 digits of the last UUID group, so id(7) ends in
    // 000000000007 and can be recognised in the expected texts. The letters are lower case here
    // while the API writes them in upper case.
    return QUuid::fromString(QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-%1").arg(n, 12, 10, QLatin1Char('0')));
}

Service service(const QString &name, const QString &folder, ProcessState state = ProcessState::stopped,
                const QString &command = QStringLiteral("npm run dev"))
{
    Service s;
    // Every service made here has the same id. Tests tell services apart by name, or set another
    // id themselves.
    s.id = id(1);
    s.name = name;
    s.command = command;
    s.workingDirectory = folder;
    s.state = state;
    s.createdAt = kCreated;
    s.updatedAt = kUpdated;
    return s;
}

Project folder(int n, const QString &name, const QString &root)
{
    Project p;
    // Folder ids start at 100, so folder(1) gets id(101) and cannot be mistaken for the small ids
    // used for services and workspaces.
    p.id = id(100 + n);
    p.name = name;
    p.rootPath = root;
    return p;
}

// Reads the body with python3's json module and runs the checks (a python expression list).
void expectPython(const QByteArray &body, const QString &checks)
{
    // The checks are appended to a script that has already parsed the body into d, so they must be
    // whole statements starting in the first column. Before they run, sorted_keys walks the whole
    // answer and asserts that the keys of each object are in order regardless of letter case;
    // json.loads keeps the order of the text, which makes this possible. A failed assert or
    // unreadable JSON ends python with a code other than 0.
    const ProgramResult result =
        runProgram(python3Program(),
                   {QStringLiteral("-c"),
                    QStringLiteral("import json,sys\n"
                                   "d=json.loads(sys.stdin.read())\n"
                                   "def sorted_keys(o):\n"
                                   "    if isinstance(o, dict):\n"
                                   "        assert list(o)==sorted(o, key=str.lower), list(o)\n"
                                   "        [sorted_keys(v) for v in o.values()]\n"
                                   "    if isinstance(o, list):\n"
                                   "        [sorted_keys(v) for v in o]\n"
                                   "sorted_keys(d)\n") +
                        checks},
                   body);
    // Prints python's own error text and the body, as the exit code alone would not say which
    // check failed.
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString() << body.toStdString();
}

TEST(APIRecords, ServiceRecordGolden)
{
    Service s = service(QStringLiteral("web"), QStringLiteral("~/code/shop/web"), ProcessState::running);
    s.pid = 4242;
    s.requires_ = {id(2), id(3)};
    // All optional values are given here, so the golden text below shows each key the other tests
    // expect to be missing.
    const ProjectDTO dto = ProjectDTO::make(s, id(9), QStringLiteral("Shop"),
                                            folder(1, QStringLiteral("shop"), QStringLiteral("~/code/shop")),
                                            QStringLiteral("/tmp/wt/web"));
    const QByteArray body = HTTPResponse::json(projectDetailResponse(dto)).body;
    // The layout is part of what is pinned: two blanks per level, a blank on both sides of the
    // colon, slashes written as \/, and keys in alphabetical order. Another JSON writer could
    // produce equal data and still fail here.
    EXPECT_EQ(body.toStdString(),
              "{\n"
              "  \"project\" : {\n"
              "    \"canRestart\" : true,\n"
              "    \"canStart\" : false,\n"
              "    \"canStop\" : true,\n"
              "    \"command\" : \"npm run dev\",\n"
              "    \"createdAt\" : \"2024-05-01T12:00:00Z\",\n"
              "    \"hasErrors\" : false,\n"
              "    \"id\" : \"AAAAAAAA-BBBB-CCCC-DDDD-000000000001\",\n"
              "    \"name\" : \"web\",\n"
              "    \"parentProjectId\" : \"AAAAAAAA-BBBB-CCCC-DDDD-000000000101\",\n"
              "    \"parentProjectName\" : \"shop\",\n"
              "    \"parentProjectRoot\" : \"~\\/code\\/shop\",\n"
              "    \"pid\" : 4242,\n"
              "    \"requires\" : [\n"
              "      \"AAAAAAAA-BBBB-CCCC-DDDD-000000000002\",\n"
              "      \"AAAAAAAA-BBBB-CCCC-DDDD-000000000003\"\n"
              "    ],\n"
              "    \"runFolder\" : \"\\/tmp\\/wt\\/web\",\n"
              "    \"state\" : \"running\",\n"
              "    \"updatedAt\" : \"2024-05-02T08:30:05Z\",\n"
              "    \"workingDirectory\" : \"~\\/code\\/shop\\/web\",\n"
              "    \"workspaceId\" : \"AAAAAAAA-BBBB-CCCC-DDDD-000000000009\",\n"
              "    \"workspaceName\" : \"Shop\"\n"
              "  }\n"
              "}");
}

struct StateCase {
    const char *name;
    ProcessState state;
    QString command;
    const char *text;
    // The four flags sent to clients, in the order in which the table rows give them.
    bool hasErrors, canStart, canStop, canRestart;
};

class ServiceStateFlags : public ::testing::TestWithParam<StateCase> {};

TEST_P(ServiceStateFlags, FollowTheStateAndTheCommand)
{
    const StateCase &c = GetParam();
    // Only the service is passed, so the flags must follow from its state and command alone.
    const ProjectDTO dto = ProjectDTO::make(service(QStringLiteral("s"), QStringLiteral("/s"), c.state, c.command));
    EXPECT_EQ(dto.state, QString::fromLatin1(c.text));
    EXPECT_EQ(dto.hasErrors, c.hasErrors);
    EXPECT_EQ(dto.canStart, c.canStart);
    EXPECT_EQ(dto.canStop, c.canStop);
    EXPECT_EQ(dto.canRestart, c.canRestart);
}

// Start and restart need a command that is not empty; a single blank counts as one, as the third
// row shows. A starting service can be stopped but not restarted, a stopping one accepts nothing,
// and only failed and crashed set hasErrors.
INSTANTIATE_TEST_SUITE_P(
    States, ServiceStateFlags,
    ::testing::Values(
        StateCase{"Stopped", ProcessState::stopped, "x", "stopped", false, true, false, true},
        StateCase{"StoppedWithoutCommand", ProcessState::stopped, "", "stopped", false, false, false, false},
        StateCase{"StoppedWithBlankCommand", ProcessState::stopped, " ", "stopped", false, true, false, true},
        StateCase{"Starting", ProcessState::starting, "x", "starting", false, false, true, false},
        StateCase{"Running", ProcessState::running, "x", "running", false, false, true, true},
        StateCase{"Stopping", ProcessState::stopping, "x", "stopping", false, false, false, false},
        StateCase{"Failed", ProcessState::failed, "x", "failed", true, true, false, true},
        StateCase{"Crashed", ProcessState::crashed, "x", "crashed", true, true, false, true}),
    caseName);

TEST(APIRecords, AbsentValuesLeaveTheirKeysOut)
{
    const QJsonObject object = ProjectDTO::make(service(QStringLiteral("s"), QStringLiteral("/s"))).toJson();
    // An unknown value must leave its key out altogether; a null in its place would fail this
    // check.
    for (const char *key : {"pid", "workspaceId", "workspaceName", "runFolder", "parentProjectId", "parentProjectName",
                            "parentProjectRoot"}) {
        EXPECT_FALSE(object.contains(QString::fromLatin1(key))) << key;
    }
    // The second member is the optional one, so with nullopt the record shrinks to the single key
    // "error".
    const ErrorResponse error{QStringLiteral("x"), std::nullopt};
    EXPECT_EQ(error.toJson().keys(), QStringList{QStringLiteral("error")});
}

struct ParentCase {
    const char *name;
    QString workingDirectory;
    // Added to 100 to form the id, the same rule that folder() uses. A number beyond the list
    // therefore gives an id that no folder has.
    std::optional<int> projectId; // index into the folders, or a stray id
    std::optional<int> expected;  // index into the folders
};

class ParentFolderRule : public ::testing::TestWithParam<ParentCase> {};

TEST_P(ParentFolderRule, PicksTheNamedOrDeepestHoldingFolder)
{
    // The indexes in the table point into this list. It holds a folder inside another (/a/b in
    // /a), a root written with a tilde and a root with a trailing slash.
    const QList<Project> folders{folder(0, QStringLiteral("a"), QStringLiteral("/a")),
                                 folder(1, QStringLiteral("ab"), QStringLiteral("/a/b")),
                                 folder(2, QStringLiteral("home"), QStringLiteral("~/code")),
                                 folder(3, QStringLiteral("slash"), QStringLiteral("/s/"))};
    Workspace w;
    w.folders = folders;
    Service s = service(QStringLiteral("s"), GetParam().workingDirectory);
    // An empty projectId leaves the choice to the path alone. With 50 the service names id(150),
    // which is not in the list, and the path decides after all.
    if (GetParam().projectId) {
        s.projectId = id(100 + *GetParam().projectId);
    }
    const auto parent = parentFolder(s, w);
    if (GetParam().expected) {
        ASSERT_TRUE(parent.has_value());
        // Names are compared because they are unique in this list and read well in a failure.
        EXPECT_EQ(parent->name, folders[*GetParam().expected].name);
    } else {
        EXPECT_FALSE(parent.has_value());
    }
}

// Paths are compared by whole parts: "/a/bc" starts with the text "/a/b" but lies only in "/a", so
// index 0 is expected. For "/a/b/c" both 0 and 1 hold the path and the deeper one wins, unless the
// service names folder 0 itself. A tilde is expanded on either side before comparing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParentFolderRule,
    ::testing::Values(ParentCase{"RootItself", "/a/b", {}, 1}, ParentCase{"DeepestWins", "/a/b/c", {}, 1},
                      ParentCase{"SiblingPrefixIsNotInside", "/a/bc", {}, 0},
                      ParentCase{"OutsideEveryFolder", "/z", {}, std::nullopt},
                      ParentCase{"TildeRootMatchesExpandedPath", QDir::homePath() + "/code/x", {}, 2},
                      ParentCase{"TildeOnBothSides", "~/code", {}, 2},
                      ParentCase{"RootWithTrailingSlash", "/s/x", {}, 3}, ParentCase{"NamedFolderWins", "/a/b/c", 0, 0},
                      ParentCase{"StrayProjectIdFallsBackToThePath", "/a/b/c", 50, 1}),
    caseName);

TEST(APIRecords, WorkspaceDetailCarriesTheWorkspaceNameButNoIdOrRunFolder)
{
    Workspace w;
    w.id = id(9);
    w.name = QStringLiteral("Shop");
    w.color = QStringLiteral("FF8800");
    w.createdAt = kCreated;
    w.updatedAt = kUpdated;
    w.folders = {folder(1, QStringLiteral("shop"), QStringLiteral("/code/shop"))};
    // The first service lies inside the folder and has failed; the second lies outside and is
    // stopped. This one pair covers a present and an absent parent as well as the error count.
    w.projects = {service(QStringLiteral("web"), QStringLiteral("/code/shop/web"), ProcessState::failed),
                  service(QStringLiteral("db"), QStringLiteral("/elsewhere"))};
    w.quickCommands = {QuickCommand{id(7), QStringLiteral("Test"), QStringLiteral("make test"), QStringLiteral("~"),
                                    QStringLiteral("terminal")}};
    const QByteArray body = HTTPResponse::json(workspaceDetailResponse(WorkspaceDetailDTO::make(w))).body;
    // The list(w) check fixes both the set of keys and their order, so an extra key in the
    // workspace record fails it too.
    expectPython(
        body,
        QStringLiteral("w=d['workspace']\n"
                       "assert list(w)==['color','createdAt','id','name','projects','quickCommands','updatedAt']\n"
                       "assert w['id']=='AAAAAAAA-BBBB-CCCC-DDDD-000000000009'\n"
                       "assert w['createdAt']=='2024-05-01T12:00:00Z'\n"
                       "p=w['projects']\n"
                       "assert [x['name'] for x in p]==['web','db']\n"
                       "assert all(x['workspaceName']=='Shop' for x in p)\n"
                       "assert all('workspaceId' not in x and 'runFolder' not in x for x in p)\n"
                       "assert p[0]['parentProjectName']=='shop' and 'parentProjectId' not in p[1]\n"
                       "assert p[0]['hasErrors'] is True and p[0]['state']=='failed'\n"
                       "assert w['quickCommands']==[{'command':'make test','icon':'terminal',"
                       "'id':'AAAAAAAA-BBBB-CCCC-DDDD-000000000007','name':'Test','workingDirectory':'~'}]\n"));

    const QByteArray list = HTTPResponse::json(workspaceListResponse({WorkspaceDTO::make(w)})).body;
    // The counts come from the two services above: two in all, none running, and one in error
    // because only "web" has failed.
    expectPython(list,
                 QStringLiteral("w=d['workspaces'][0]\n"
                                "assert (w['projectCount'],w['runningCount'],w['errorCount'])==(2,0,1)\n"
                                "assert w['color']=='FF8800' and w['updatedAt']=='2024-05-02T08:30:05Z'\n"));
}

TEST(APIRecords, ViewRecordsListTheirPanes)
{
    // makeNew fills in the whole layout, and the lines below replace the id, name and times with
    // fixed values so that the answer can be compared.
    Layout layout = Layout::makeNew(id(9));
    layout.id = id(20);
    layout.name = QStringLiteral("Main");
    layout.workspaceId = id(9);
    layout.createdAt = kCreated;
    layout.updatedAt = kUpdated;
    // One split with a service in each half. The ids in projectIds are expected in the order of
    // the panes, first half first.
    layout.root =
        LayoutNode::split(id(30), SplitAxis::horizontal, 0.5, LayoutNode::panel(id(31), PanelContent::project(id(1))),
                          LayoutNode::panel(id(32), PanelContent::project(id(2))));
    const QByteArray list =
        HTTPResponse::json(layoutListResponse({LayoutDTO::make(layout, QStringLiteral("Shop"))})).body;
    // No icon or colour is set in this test: the icon falls back to a default name, while the
    // colour has no default and its key is left out.
    expectPython(
        list,
        QStringLiteral(
            "l=d['layouts'][0]\n"
            "assert l['projectIds']==['AAAAAAAA-BBBB-CCCC-DDDD-000000000001','AAAAAAAA-BBBB-CCCC-DDDD-000000000002']\n"
            "assert l['panelCount']==2 and l['agentSessionIds']==[] and l['browserSessionIds']==[]\n"
            "assert l['icon']=='square.grid.2x2' and 'color' not in l and l['workspaceName']=='Shop'\n"));
    // The detail record carries full service records in place of the bare ids. No workspace name
    // is passed here, so its key must be missing as well.
    const QByteArray detail = HTTPResponse::json(layoutDetailResponse(LayoutDetailDTO::make(
                                                     layout, {ProjectDTO::make(service(QStringLiteral("web"), "/w"))})))
                                  .body;
    expectPython(detail,
                 QStringLiteral("l=d['layout']\n"
                                "assert 'projectIds' not in l and 'workspaceName' not in l\n"
                                "assert [p['name'] for p in l['projects']]==['web']\n"));
}

TEST(APIRecords, OtherAnswersReadBack)
{
    LogEntry out;
    out.content = QStringLiteral("ready on http://localhost:3000");
    out.timestamp = kCreated;
    // A copy with just the stream changed, so any difference between the two entries in the answer
    // comes from the stream.
    LogEntry err = out;
    err.stream = LogEntry::StreamType::standardError;
    // The total of 5 is larger than the two entries given: it is passed in by the caller and must
    // be written as it stands, not counted from the list.
    LogListResponse logs{{LogEntryDTO::make(out), LogEntryDTO::make(err)}, 5, true, id(1), QStringLiteral("web")};
    expectPython(
        HTTPResponse::json(logs.toJson()).body,
        QStringLiteral("assert [(l['stream'],l['isError']) for l in d['logs']]==[('stdout',False),('stderr',True)]\n"
                       "assert d['total']==5 and d['hasMore'] is True\n"
                       "assert d['logs'][0]['content']=='ready on http://localhost:3000'\n"));

    // Just the project id is set. The empty session id and address must appear as empty strings,
    // unlike the optional values elsewhere, whose keys disappear.
    BrowserConsoleResponse console;
    console.projectId = id(1);
    expectPython(HTTPResponse::json(console.toJson()).body,
                 QStringLiteral("assert d['sessionId']=='' and d['url']=='' and d['logs']==[] and d['total']==0\n"));

    // The length is given because these are raw bytes rather than text. Decoding the Base64 in
    // python shows that the bytes, including the one above 127, come back unchanged.
    ScreenshotResponse shot{QByteArray("\x89PNG\r\n", 6), QStringLiteral("image/png"), QStringLiteral("http://x/")};
    expectPython(HTTPResponse::json(shot.toJson()).body,
                 QStringLiteral("import base64\n"
                                "assert base64.b64decode(d['imageData'])==b'\\x89PNG\\r\\n'\n"));

    // No command is given, so its key must be missing, while alreadyExisted is written.
    CreateProjectResponse created{id(1), QStringLiteral("web"), id(9), QStringLiteral("Shop"), QStringLiteral("ok"),
                                  true,  std::nullopt};
    expectPython(HTTPResponse::json(created.toJson()).body,
                 QStringLiteral("assert d['alreadyExisted'] is True and 'command' not in d\n"));

    QuickCommandsResponse quick;
    quick.projectId = id(1);
    quick.projectName = QStringLiteral("web");
    // Compares the whole object, which shows that empty lists are written as [] and that no
    // further keys slip in.
    expectPython(HTTPResponse::json(quick.toJson()).body,
                 QStringLiteral("assert d=={'inheritedProjects':[],'projectId':'AAAAAAAA-BBBB-CCCC-DDDD-000000000001',"
                                "'projectName':'web','quickCommands':[]}\n"));
}

// A client can use the folder text to point back at a project, so it must be unambiguous. "app"
// and "APP" clash because letter case is ignored, so app is given by its id. "tools" is unique and
// keeps its name. A name that looks like an id is replaced by the real id, even though no folder
// in the list has that id.
TEST(APIRecords, InheritedFolderIsNamedUnlessItsNameIsSharedOrAnId)
{
    const Project app = folder(1, QStringLiteral("app"), QStringLiteral("/a"));
    const Project other = folder(2, QStringLiteral("APP"), QStringLiteral("/b"));
    const Project unique = folder(3, QStringLiteral("tools"), QStringLiteral("/c"));
    const Project idNamed = folder(4, QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-000000000099"), QStringLiteral("/d"));
    const QList<Project> all{app, other, unique, idNamed};
    EXPECT_EQ(InheritedQuickCommandProjectDTO::make(app, all).folder, json::uuidText(app.id));
    EXPECT_EQ(InheritedQuickCommandProjectDTO::make(unique, all).folder, QStringLiteral("tools"));
    EXPECT_EQ(InheritedQuickCommandProjectDTO::make(idNamed, all).folder, json::uuidText(idNamed.id));
}

struct BodyCase {
    const char *name;
    QByteArray body;
    // True when decode is expected to return a request, false when it must return an empty
    // optional.
    bool readable;
};

class CreateProjectBodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(CreateProjectBodies, AreReadOrRefusedWhole)
{
    EXPECT_EQ(CreateProjectRequest::decode(GetParam().body).has_value(), GetParam().readable);
}

// The limits sit close together: port 65535 is read, while 70000, -1 and 80.5 are refused. Null
// counts as missing, which is fine for an optional key and fatal for a required one. A wrong type
// under an optional key refuses the whole body instead of dropping that key, and unknown keys are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Bodies, CreateProjectBodies,
    ::testing::Values(
        BodyCase{"Minimal", R"({"name":"a","workingDirectory":"/a"})", true},
        BodyCase{"ExtraKeysIgnored", R"({"name":"a","workingDirectory":"/a","x":[1]})", true},
        BodyCase{"NullOptionalIsMissing", R"({"name":"a","workingDirectory":"/a","port":null})", true},
        BodyCase{"PortAtTheTop", R"({"name":"a","workingDirectory":"/a","port":65535})", true},
        BodyCase{"StringEnvironment", R"({"name":"a","workingDirectory":"/a","environment":{"A":"1"}})", true},
        BodyCase{"NullRequired", R"({"name":null,"workingDirectory":"/a"})", false},
        BodyCase{"NumberForRequiredText", R"({"name":3,"workingDirectory":"/a"})", false},
        BodyCase{"MissingRequired", R"({"name":"a"})", false},
        BodyCase{"PortTooLarge", R"({"name":"a","workingDirectory":"/a","port":70000})", false},
        BodyCase{"NegativePort", R"({"name":"a","workingDirectory":"/a","port":-1})", false},
        BodyCase{"FractionalPort", R"({"name":"a","workingDirectory":"/a","port":80.5})", false},
        BodyCase{"EnvironmentNumber", R"({"name":"a","workingDirectory":"/a","environment":{"A":1}})", false},
        BodyCase{"WrongTypeUnderOptional", R"({"name":"a","workingDirectory":"/a","command":[]})", false},
        BodyCase{"NotJson", "name=a", false}, BodyCase{"NotAnObject", "[]", false}, BodyCase{"Empty", "", false}),
    caseName);

TEST(APIRecords, OtherRequestBodies)
{
    const auto quick = AddQuickCommandRequest::decode(R"({"name":"t","command":"make"})");
    ASSERT_TRUE(quick);
    // A key that was not sent stays an empty optional, so the handler can tell it apart from an
    // empty text.
    EXPECT_FALSE(quick->workingDirectory.has_value());
    EXPECT_FALSE(AddQuickCommandRequest::decode(R"({"name":"t","command":5})"));
    EXPECT_FALSE(AddQuickCommandRequest::decode(R"({"name":"t"})"));
    const auto layout = CreateLayoutRequest::decode(R"({"name":"v","workspace":"w","projects":["a","b"]})");
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->projects, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // One wrong element is enough to refuse the whole list; the valid "a" is not kept on its own.
    EXPECT_FALSE(CreateLayoutRequest::decode(R"({"name":"v","workspace":"w","projects":["a",1]})"));
    const auto update = UpdateProjectRequest::decode(R"({"requires":["db"],"name":null})");
    ASSERT_TRUE(update);
    // A null name in an update reads as not given, the same as leaving the key out, while the
    // requires list beside it is still read.
    EXPECT_FALSE(update->name.has_value());
    EXPECT_EQ(*update->requires_, QStringList{QStringLiteral("db")});
    // An update with no fields at all can be read, whereas adding a link with just a label cannot.
    EXPECT_TRUE(UpdateLinkRequest::decode("{}"));
    EXPECT_FALSE(AddLinkRequest::decode(R"({"label":"x"})"));
    EXPECT_TRUE(CreateWorkspaceRequest::decode(R"({"name":"w","color":null})"));
    // A position alone does not say what to add, so the body is refused.
    EXPECT_FALSE(AddProjectToLayoutRequest::decode(R"({"position":"right"})"));
}

} // namespace
} // namespace bramblet::test

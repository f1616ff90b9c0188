// The task routes over a real application state on a temporary profile, through the real server on
// a loopback port: raw requests and curl for the answers, the board store and kanban.json read back
// for what the routes changed, and bramblet-mcp's task tools run over stdio against the same server.

#include "ApiTestSupport.h"
#include "StateHarness.h"

#include "api/APIRecords.h"
#include "api/AppStateAPI.h"
#include "config/FolderStorageManager.h"
#include "config/KanbanBoardStore.h"
#include "config/ScreenshotStorage.h"
#include "model/Json.h"
#include "model/KanbanOperations.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Runs an application state, its API bridge, a router and a server inside the test process, and
// sends real HTTP requests to them. A request passes from the server through the router to the
// bridge, which changes the board in a workspace's store; the store later writes it to
// kanban.json. Tests look at the result in three places: the answer, the store's cached board, and
// the file after a flush. The workspaces are set up so that each way of finding a task's project
// has a case. Setup order matters: the routes are installed before the server starts, and the
// server stops first.
struct TaskApi {
    // Declared first and therefore destroyed last, after the server, router and bridge that hold
    // pointers or references to the state obtained from it.
    StateHarness h;
    AppState *state = nullptr;
    std::unique_ptr<AppStateAPI> bridge;
    std::unique_ptr<APIRouter> router;
    std::unique_ptr<APIServer> server;
    Project shop;       // Alpha's only folder
    Service api;        // Alpha, inside shop, no projectId
    Service loose;      // Alpha, outside every folder
    Workspace alpha;    // one folder
    Workspace beta;     // folders A and B
    Workspace empty;    // no folder
    Workspace twoNamed; // folders P and Q, each with a service named "web"

    TaskApi()
    {
        state = &h.make();
        h.load();
        StateHarness::settle();

        const QString shopRoot = h.dir.filePath(QStringLiteral("shop"));
        // This creates both shop and shop/api on disk. The constructor makes no directory for the
        // other roots; they are just paths.
        QDir().mkpath(shopRoot + QStringLiteral("/api"));
        shop = folder(QStringLiteral("shop"), shopRoot);
        api = makeService(QStringLiteral("api"));
        // With no projectId, this path inside shop's root is what ties the service to the shop
        // project. The case that passes "api" as the project depends on it.
        api.workingDirectory = shopRoot + QStringLiteral("/api");
        loose = makeService(QStringLiteral("loose"));
        loose.workingDirectory = h.dir.filePath(QStringLiteral("elsewhere"));
        // The services are copied into the list, so their directories have to be set before this
        // line.
        alpha = makeWorkspace(QStringLiteral("Alpha"), {api, loose});
        alpha.folders = {shop};

        beta = makeWorkspace(QStringLiteral("Beta"));
        beta.folders = {folder(QStringLiteral("A"), h.dir.filePath(QStringLiteral("a"))),
                        folder(QStringLiteral("B"), h.dir.filePath(QStringLiteral("b")))};
        empty = makeWorkspace(QStringLiteral("Empty"));

        Project p = folder(QStringLiteral("P"), h.dir.filePath(QStringLiteral("p")));
        Project q = folder(QStringLiteral("Q"), h.dir.filePath(QStringLiteral("q")));
        Service webP = makeService(QStringLiteral("web"));
        // Both services are called "web" but point at different folders. That makes the bare name
        // ambiguous, while "P/web" still picks one.
        webP.projectId = p.id;
        Service webQ = makeService(QStringLiteral("web"));
        webQ.projectId = q.id;
        twoNamed = makeWorkspace(QStringLiteral("Two"), {webP, webQ});
        twoNamed.folders = {p, q};

        // The braced list copies each workspace, so folders and services must be complete by now.
        // A later change to the members would not reach the state; tests use them for their ids
        // and names.
        for (const Workspace &w : {alpha, beta, empty, twoNamed}) {
            state->addWorkspace(w);
        }
        // Each object here takes a pointer or reference to one made before it. The routes go into
        // the router before the server starts, so no request can meet a router without them.
        bridge = std::make_unique<AppStateAPI>(*state);
        router = std::make_unique<APIRouter>(state, bridge.get(), QStringLiteral("1.2.3"));
        bridge->install(*router);
        // Port 0 lets the system choose a free port, so test runs side by side do not collide.
        // Callers must ask listeningPort() for the real number.
        server = std::make_unique<APIServer>(0, router.get(), kTestToken);
        server->start();
    }
    // The server goes first, while the router and bridge it calls into still exist.
    ~TaskApi() { server.reset(); }

    // Each call gives the project a fresh id, even for the same name and root. The directory
    // itself is not created.
    static Project folder(const QString &name, const QString &root)
    {
        Project p;
        p.id = QUuid::createUuid();
        p.name = name;
        p.rootPath = root;
        return p;
    }

    // An empty body is sent as no body at all, so the rows of the refusal table with "" test a
    // request without a body. This helper cannot send a body of zero length.
    RawResponse call(const QByteArray &method, const QString &target, const QByteArray &body = {})
    {
        return authorizedCall(server->listeningPort(), method, target,
                              body.isEmpty() ? std::nullopt : std::optional<QByteArray>(body));
    }
    // Sends a request and checks its status before parsing. A wrong status is recorded with the
    // answer's text but does not stop the test. An answer that is not a JSON object comes back as
    // an empty object, so later lookups yield empty values and fail there.
    QJsonObject json(const QByteArray &method, const QString &target, const QByteArray &body = {}, int status = 200)
    {
        const RawResponse response = call(method, target, body);
        EXPECT_EQ(response.status, status) << method.toStdString() << ' ' << target.toStdString() << '\n'
                                           << response.body.toStdString();
        return QJsonDocument::fromJson(response.body).object();
    }
    // The name goes into the path without escaping, which works because the workspaces here have
    // one-word names.
    static QString tasksOf(const Workspace &w)
    {
        return QStringLiteral("/workspaces/") + w.name + QStringLiteral("/tasks");
    }

    // The store is dereferenced unchecked, so the workspace must be one the constructor added to
    // the state.
    KanbanBoardStore &store(const Workspace &w) { return *state->configManager().kanbanBoardStore(w.id); }
    // Returns a copy of the board. Tests may edit it freely, but nothing reaches the store until
    // the copy is given to setBoard.
    KanbanBoard board(const Workspace &w)
    {
        // The load has to finish first, because the cached board is dereferenced on the next line.
        QCoro::waitFor(store(w).loadBoard());
        return *store(w).cachedBoard();
    }
    // Replaces the whole board directly in the store, without going through a route. Tests take a
    // copy with board(), change it and hand it back here. Read the revision after this call, not
    // before, when counting the changes a request makes.
    void setBoard(const Workspace &w, const KanbanBoard &b)
    {
        QCoro::waitFor(store(w).loadBoard());
        store(w).setBoard(b);
    }
    // The board as kanban.json holds it once the pending write is done.
    KanbanBoard stored(const Workspace &w)
    {
        // A change reaches the store's cache before it reaches the disk. Without this flush the
        // file could still hold the previous board, or not exist yet.
        EXPECT_TRUE(QCoro::waitFor(store(w).flushPendingWrite()));
        QFile file(state->configManager().folderStorage()->kanbanBoardPath(w.id));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        // The file is parsed afresh and not taken from the cache, so a field that is never written
        // shows up as missing here.
        return KanbanBoard::fromJson(QJsonDocument::fromJson(file.readAll()).object());
    }
    // When no column matches, this returns the id of a default-constructed column and does not
    // fail. A misspelt name therefore shows up as an id that differs from the expected one.
    QUuid columnNamed(const KanbanBoard &b, const QString &name)
    {
        return kanban::resolveColumn(b, name).value_or(KanbanColumn{}).id;
    }
};

class TaskRoutes : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each starts with its own profile, server
    // and boards, and no test sees another's tasks.
    TaskApi t;
};

// ---- The checks in order: one table of refusals, each leaving the board as it was.

struct TaskRefusalCase {
    // Used only to label a failure in the test output.
    const char *name;
    const char *method;
    const char *target; // {task} is a card of Alpha's board
    // Empty means the request carries no body.
    const char *body;
    int status;
    // Compared for equality, so the wording is fixed here too. {task} and {missing} are filled in
    // as in the target.
    const char *message; // the whole error message; {target} is the request target
};

// Several rows break two rules at once, and the expected message shows which check runs first. A
// bad id under an unknown workspace answers for the workspace. In the last row the first item's
// column and the second item's project are both unknown, and the project wins, because all
// projects are checked before any column. Rows for a missing task send an otherwise valid request,
// so nothing but the id can cause the refusal.
const TaskRefusalCase kRefusals[] = {
    // Routing.
    {"get of one task", "GET", "/workspaces/Alpha/tasks/{task}", "", 404, "Endpoint not found: GET {target}"},
    {"patch", "PATCH", "/workspaces/Alpha/tasks/{task}", "{}", 404, "Endpoint not found: PATCH {target}"},
    {"other action", "POST", "/workspaces/Alpha/tasks/{task}/pin", "", 404, "Endpoint not found: POST {target}"},
    {"six parts", "POST", "/workspaces/Alpha/tasks/{task}/move/x", "{}", 404, "Endpoint not found: POST {target}"},
    // The workspace before the task id, the task id before the body.
    {"no workspace, bad id", "DELETE", "/workspaces/Nowhere/tasks/abc", "", 404, "Workspace not found: Nowhere"},
    {"bad id", "DELETE", "/workspaces/Alpha/tasks/abc", "", 400, "Invalid task ID: abc"},
    {"braced id", "PUT", "/workspaces/Alpha/tasks/%7B{task}%7D", "{}", 400, "Invalid task ID: %7B{task}%7D"},
    {"bad id before body", "POST", "/workspaces/Alpha/tasks/abc/move", "", 400, "Invalid task ID: abc"},
    // Bodies.
    {"add without body", "POST", "/workspaces/Alpha/tasks", "", 400, "Invalid request body. Required: title"},
    {"add with a list", "POST", "/workspaces/Alpha/tasks", "[{\"title\":\"x\"}]", 400,
     "Invalid request body. Required: title"},
    {"add not json", "POST", "/workspaces/Alpha/tasks", "title=x", 400, "Invalid request body. Required: title"},
    {"tasks null", "POST", "/workspaces/Alpha/tasks", "{\"title\":\"x\",\"tasks\":null}", 400,
     "Invalid request body. Required: tasks (array of {title, project?, ...})"},
    {"item without title", "POST", "/workspaces/Alpha/tasks", "{\"tasks\":[{\"project\":\"shop\"}]}", 400,
     "Invalid request body. Required: tasks (array of {title, project?, ...})"},
    {"tasks empty", "POST", "/workspaces/Alpha/tasks", "{\"tasks\":[]}", 400, "Tasks array must not be empty"},
    {"update without body", "PUT", "/workspaces/Alpha/tasks/{task}", "", 400, "Invalid request body"},
    {"update wrong type", "PUT", "/workspaces/Alpha/tasks/{task}", "{\"title\":3}", 400, "Invalid request body"},
    {"move without column", "POST", "/workspaces/Alpha/tasks/{task}/move", "{}", 400,
     "Invalid request body. Required: column"},
    // Projects.
    {"several folders", "POST", "/workspaces/Beta/tasks", "{\"title\":\"x\"}", 400,
     "Pass project: workspace Beta has 2 projects: A, B."},
    {"blank project, several folders", "POST", "/workspaces/Beta/tasks", "{\"title\":\"x\",\"project\":\" \\t\"}", 400,
     "Pass project: workspace Beta has 2 projects: A, B."},
    {"no folder", "POST", "/workspaces/Empty/tasks", "{\"title\":\"x\"}", 400,
     "Workspace Empty has no project. A task belongs to a project: add a project first."},
    {"unknown project", "POST", "/workspaces/Alpha/tasks", "{\"title\":\"x\",\"project\":\"my%20app\"}", 404,
     "Project not found: my app. Projects in workspace Alpha: shop."},
    {"unknown project, no folder", "POST", "/workspaces/Empty/tasks", "{\"title\":\"x\",\"project\":\"z\"}", 404,
     "Project not found: z. Workspace Empty has no project."},
    {"service outside folders", "POST", "/workspaces/Alpha/tasks", "{\"title\":\"x\",\"project\":\"loose\"}", 400,
     "Service loose belongs to no project, and a task belongs to a project. Pass one of the projects: shop."},
    {"list with unknown project", "GET", "/workspaces/Alpha/tasks?project=zz", "", 404,
     "Project not found: zz. Projects in workspace Alpha: shop."},
    // Dates.
    {"add, dotted date", "POST", "/workspaces/Alpha/tasks", "{\"title\":\"x\",\"due_date\":\"20.04.2026\"}", 400,
     "Invalid date format: 20.04.2026. Use ISO 8601 (e.g., 2026-04-20 or 2026-04-20T15:00:00Z)"},
    {"update, dotted date", "PUT", "/workspaces/Alpha/tasks/{task}", "{\"due_date\":\"20.04.2026\"}", 400,
     "Invalid date format: 20.04.2026"},
    {"update, date before project", "PUT", "/workspaces/Alpha/tasks/{task}",
     "{\"due_date\":\"soon\",\"project\":\"nope\"}", 400, "Invalid date format: soon"},
    // Things on the board.
    {"add, unknown column", "POST", "/workspaces/Alpha/tasks", "{\"title\":\"x\",\"column\":\"Later\"}", 404,
     "Column not found: Later"},
    {"add, empty column", "POST", "/workspaces/Alpha/tasks", "{\"title\":\"x\",\"column\":\"\"}", 404,
     "Column not found: "},
    {"add, unknown label", "POST", "/workspaces/Alpha/tasks", "{\"title\":\"x\",\"labels\":[\"Bug\",\"Nope\"]}", 404,
     "Label not found: Nope"},
    {"update, unknown label", "PUT", "/workspaces/Alpha/tasks/{task}", "{\"labels\":[\"Nope\"]}", 404,
     "Label not found: Nope"},
    {"list, unknown column", "GET", "/workspaces/Alpha/tasks?column=Later", "", 404, "Column not found: Later"},
    {"list, unknown label", "GET", "/workspaces/Alpha/tasks?label=Nope", "", 404, "Label not found: Nope"},
    {"move, unknown column", "POST", "/workspaces/Alpha/tasks/{task}/move", "{\"column\":\"Later\"}", 404,
     "Column not found: Later"},
    {"update, no such task", "PUT", "/workspaces/Alpha/tasks/{missing}", "{}", 404, "Task not found: {missing}"},
    {"move, no such task", "POST", "/workspaces/Alpha/tasks/{missing}/move", "{\"column\":\"Done\"}", 404,
     "Task not found: {missing}"},
    {"delete, no such task", "DELETE", "/workspaces/Alpha/tasks/{missing}", "", 404, "Task not found: {missing}"},
    {"archive, no such task", "POST", "/workspaces/Alpha/tasks/{missing}/archive", "", 404,
     "Task not found: {missing}"},
    // A batch is all or nothing, checked item by item: projects and dates before any column.
    {"batch, second column missing", "POST", "/workspaces/Alpha/tasks",
     "{\"tasks\":[{\"title\":\"a\"},{\"title\":\"b\",\"column\":\"Later\"},{\"title\":\"c\"}]}", 404,
     "Column not found: Later"},
    {"batch, date before later project", "POST", "/workspaces/Alpha/tasks",
     "{\"tasks\":[{\"title\":\"a\",\"due_date\":\"soon\"},{\"title\":\"b\",\"project\":\"nope\"}]}", 400,
     "Invalid date format for task \"a\": soon"},
    {"batch, project before earlier column", "POST", "/workspaces/Alpha/tasks",
     "{\"tasks\":[{\"title\":\"a\",\"column\":\"Later\"},{\"title\":\"b\",\"project\":\"nope\"}]}", 404,
     "Project not found: nope. Projects in workspace Alpha: shop."},
};

TEST_F(TaskRoutes, RefusalsAnswerTheFirstFailingCheckAndChangeNothing)
{
    // The card is added to a copy of the board, which is kept to compare with the store at the
    // end. Its project and column both exist, so a refusal comes from the request and not from the
    // card.
    KanbanBoard seeded = t.board(t.alpha);
    KanbanCard card;
    card.id = QUuid::createUuid();
    card.title = QStringLiteral("Seeded");
    card.projectId = t.shop.id;
    card.columnId = t.columnNamed(seeded, QStringLiteral("Backlog"));
    card.createdAt = card.updatedAt = QDateTime::currentDateTimeUtc();
    kanban::addCard(seeded, card, false);
    t.setBoard(t.alpha, seeded);
    // Taken after the seeding, so any later rise comes from one of the requests below.
    const qint64 revision = t.store(t.alpha).revision();

    for (const TaskRefusalCase &c : kRefusals) {
        SCOPED_TRACE(c.name);
        QString target = QString::fromUtf8(c.target);
        target.replace(QStringLiteral("{task}"), json::uuidText(card.id));
        // A new random id for each row, put in lower case. The "not found" messages must repeat it
        // exactly as the client wrote it.
        target.replace(QStringLiteral("{missing}"), json::uuidText(QUuid::createUuid()).toLower());
        // Takes the random id back out of the path so that the message can name the same one.
        // Splitting /workspaces/Alpha/tasks/ID/move at the slashes gives an empty part 0, and the
        // id is part 4. Shorter paths give an empty string, which does no harm because their
        // messages have no {missing}.
        const QString missing = target.section(QLatin1Char('/'), 4, 4);
        QString message = QString::fromUtf8(c.message);
        // The target already has its ids filled in at this point, so the message receives the path
        // exactly as it was sent.
        message.replace(QStringLiteral("{target}"), target);
        message.replace(QStringLiteral("{missing}"), missing);
        message.replace(QStringLiteral("{task}"), json::uuidText(card.id));
        const RawResponse response = t.call(c.method, target, c.body);
        EXPECT_EQ(response.status, c.status) << response.body.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(response.body).object().value(QStringLiteral("error")).toString(), message)
            << response.body.toStdString();
    }
    // Comparing the boards alone would miss a change that was made and then undone; the revision
    // would show it. The batch rows depend on this most, since their first item is valid on its
    // own or fails later than the second.
    EXPECT_EQ(t.store(t.alpha).revision(), revision);
    EXPECT_EQ(t.board(t.alpha), seeded);
    // A refused add must not tick off the guide's step. The next test checks that a successful add
    // does.
    EXPECT_FALSE(t.state->settings().guide.completedTasks.contains(GuideTask::agentAddTasks));
}

// ---- A task's life through every route, read back from kanban.json.

TEST_F(TaskRoutes, ATaskIsAddedChangedMovedArchivedAndDeletedAndKanbanJsonFollows)
{
    const QString tasks = TaskApi::tasksOf(t.alpha);
    const QJsonObject added = t.json("POST", tasks,
                                     R"({"title":" Fix login ","description":"It fails","labels":["bug","Urgent"],
                                         "due_date":"2026-04-20T15:00:00Z"})",
                                     201);
    EXPECT_EQ(added.value(QStringLiteral("message")).toString(), QStringLiteral("Task created"));
    // The title is kept as sent, with the spaces at both ends.
    EXPECT_EQ(added.value(QStringLiteral("taskTitle")).toString(), QStringLiteral(" Fix login "));
    EXPECT_EQ(added.value(QStringLiteral("column")).toString(), QStringLiteral("Backlog"));
    EXPECT_EQ(added.value(QStringLiteral("projectName")).toString(), QStringLiteral("shop"));
    // The request named no project. Alpha has a single folder, so the task goes to shop.
    EXPECT_EQ(added.value(QStringLiteral("projectId")).toString(), json::uuidText(t.shop.id));
    const QString id = added.value(QStringLiteral("taskId")).toString();
    // The server writes ids in upper case. The requests further down use the lower-case form to
    // show that either is accepted.
    EXPECT_EQ(id, id.toUpper());
    EXPECT_TRUE(t.state->settings().guide.completedTasks.contains(GuideTask::agentAddTasks));

    KanbanBoard stored = t.stored(t.alpha);
    ASSERT_EQ(stored.cards.size(), 1);
    // Kept as the state before any update: its id and creation time are compared again after the
    // later steps.
    const KanbanCard card = stored.cards.first();
    EXPECT_EQ(card.description, QStringLiteral("It fails"));
    EXPECT_EQ(card.labelIds.size(), 2);
    EXPECT_EQ(card.dueDate, QDateTime(QDate(2026, 4, 20), QTime(15, 0), QTimeZone::utc()));
    EXPECT_EQ(stored.columns[0].cardIds, QList<QUuid>{card.id});

    // The list shows it with its names; columns always list every column by order.
    const QJsonObject list = t.json("GET", tasks + QStringLiteral("?label=Urgent&column=backlog"));
    // The filter wrote the column in lower case and the card still matches. Both filters have to
    // hold for a task to be listed.
    ASSERT_EQ(list.value(QStringLiteral("tasks")).toArray().size(), 1);
    const QJsonObject dto = list.value(QStringLiteral("tasks")).toArray().first().toObject();
    // The label was added as "bug" and comes back with the board's own spelling.
    EXPECT_EQ(dto.value(QStringLiteral("labels")).toArray(),
              QJsonArray({QStringLiteral("Bug"), QStringLiteral("Urgent")}));
    EXPECT_EQ(dto.value(QStringLiteral("dueDate")).toString(), QStringLiteral("2026-04-20T15:00:00Z"));
    EXPECT_EQ(list.value(QStringLiteral("columns")).toArray(),
              QJsonArray({QStringLiteral("Backlog"), QStringLiteral("To-Do"), QStringLiteral("In Progress"),
                          QStringLiteral("Done")}));
    // A column that exists but holds no tasks answers 200 with an empty list, unlike an unknown
    // column, which is refused with 404.
    EXPECT_TRUE(
        t.json("GET", tasks + QStringLiteral("?column=Done")).value(QStringLiteral("tasks")).toArray().isEmpty());

    // An update with a date and clear_due_date clears; an empty label list removes every label;
    // a lower-case id is echoed as given.
    const QString lower = tasks + QLatin1Char('/') + id.toLower();
    const QJsonObject updated =
        t.json("PUT", lower, R"({"title":"Fix login","labels":[],"due_date":"2026-05-01","clear_due_date":true})");
    EXPECT_EQ(updated.value(QStringLiteral("message")).toString(), QStringLiteral("Task updated"));
    EXPECT_EQ(updated.value(QStringLiteral("taskId")).toString(), id.toLower());
    EXPECT_EQ(updated.value(QStringLiteral("projectName")).toString(), QStringLiteral("shop"));
    stored = t.stored(t.alpha);
    EXPECT_EQ(stored.cards.first().title, QStringLiteral("Fix login"));
    EXPECT_TRUE(stored.cards.first().labelIds.isEmpty());
    EXPECT_FALSE(stored.cards.first().dueDate.has_value());
    // The update did not mention the description, so it has to survive. The creation time below
    // must stay as well.
    EXPECT_EQ(stored.cards.first().description, QStringLiteral("It fails"));
    EXPECT_EQ(stored.cards.first().createdAt, card.createdAt);

    // A move to the column it is in puts it at the bottom.
    const QJsonObject second = t.json("POST", tasks, R"({"title":"Second"})", 201);
    // Backlog holds "Fix login" and then "Second" at this point. The card is last afterwards only
    // if a move within its own column takes it out and appends it again.
    EXPECT_EQ(t.json("POST", lower + QStringLiteral("/move"), R"({"column":"Backlog"})")
                  .value(QStringLiteral("message"))
                  .toString(),
              QStringLiteral("Task moved"));
    stored = t.stored(t.alpha);
    EXPECT_EQ(stored.columns[0].cardIds.last(), card.id);
    const QJsonObject moved = t.json("POST", lower + QStringLiteral("/move"), R"({"column":"Done"})");
    EXPECT_EQ(moved.value(QStringLiteral("column")).toString(), QStringLiteral("Done"));
    // Unlike the answers to an add or an update, the answer to a move leaves out the project.
    EXPECT_FALSE(moved.contains(QStringLiteral("projectName")));

    // Archived once, then not found.
    EXPECT_EQ(t.json("POST", lower + QStringLiteral("/archive")).value(QStringLiteral("message")).toString(),
              QStringLiteral("Task archived"));
    // Archiving takes the card out of the list the routes search, so both a second archive and an
    // update answer as if the task did not exist.
    EXPECT_EQ(t.call("POST", lower + QStringLiteral("/archive")).status, 404);
    EXPECT_EQ(t.call("PUT", lower, "{}").status, 404);
    stored = t.stored(t.alpha);
    // The size is asserted because first() on an empty list is not allowed.
    ASSERT_EQ(stored.archivedCards.size(), 1);
    EXPECT_TRUE(stored.archivedCards.first().isArchived);

    const QString secondId = second.value(QStringLiteral("taskId")).toString();
    const QJsonObject deleted = t.json("DELETE", tasks + QLatin1Char('/') + secondId);
    EXPECT_EQ(deleted.value(QStringLiteral("message")).toString(), QStringLiteral("Task deleted"));
    EXPECT_EQ(deleted.value(QStringLiteral("taskTitle")).toString(), QStringLiteral("Second"));
    EXPECT_FALSE(deleted.contains(QStringLiteral("column")));
    stored = t.stored(t.alpha);
    EXPECT_TRUE(stored.cards.isEmpty());
    // Archiving and deleting must also take the card's id out of its column. An id left behind
    // would not show in the empty card list, so each column is checked.
    for (const KanbanColumn &column : stored.columns) {
        EXPECT_TRUE(column.cardIds.isEmpty()) << column.name.toStdString();
    }
}

TEST_F(TaskRoutes, ProjectsResolveByFolderServiceOrTheOnlyFolder)
{
    struct Case {
        const char *workspace;
        // A null pointer leaves the key out of the body, while the blank string is really sent.
        // Both must fall back to the only folder.
        const char *project; // nullptr: absent
        // The folder's name, or nullptr where the project is ambiguous and an error is expected.
        const char *expected;
        int status;
    };
    // Successful rows leave their tasks on the boards. That does not affect later rows, since the
    // project is found from folders and services, not from tasks.
    const Case cases[] = {
        {"Alpha", nullptr, "shop", 201}, {"Alpha", "   ", "shop", 201},
        {"Alpha", "api", "shop", 201}, // a service without projectId, inside the folder
        {"Beta", "b", "B", 201},       // a folder by name, any case
        {"Two", "Q", "Q", 201},        // a folder named like nothing else
        {"Two", "web", nullptr, 409},  // a service name in two folders
        {"Two", "P/web", "P", 201},    // project/service
    };
    for (const Case &c : cases) {
        // The null check is needed because building a string from a null pointer is undefined.
        SCOPED_TRACE(std::string(c.workspace) + " " + (c.project ? c.project : "(absent)"));
        QJsonObject body{{QStringLiteral("title"), QStringLiteral("t")}};
        if (c.project) {
            body.insert(QStringLiteral("project"), QString::fromUtf8(c.project));
        }
        const RawResponse response =
            t.call("POST", QStringLiteral("/workspaces/") + c.workspace + QStringLiteral("/tasks"),
                   QJsonDocument(body).toJson(QJsonDocument::Compact));
        EXPECT_EQ(response.status, c.status) << response.body.toStdString();
        const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
        if (c.expected) {
            EXPECT_EQ(answer.value(QStringLiteral("projectName")).toString(), QString::fromUtf8(c.expected));
        } else {
            // The refusal has to state how many services share the name: "web" exists under both P
            // and Q, hence 2.
            EXPECT_TRUE(answer.value(QStringLiteral("error")).toString().contains(QStringLiteral("matches 2 services")))
                << response.body.toStdString();
        }
    }
}

TEST_F(TaskRoutes, DueDatesReadInTheirThreeForms)
{
    struct Case {
        const char *text;
        QDateTime expected;
    };
    // A bare date means midnight in the machine's local zone, so its expected value is built
    // without a zone. The other rows name an instant: 17:00 at +02:00 is the same moment as 15:00
    // UTC. The 250 milliseconds must be kept on the card.
    const Case cases[] = {
        {"2026-04-20", QDateTime(QDate(2026, 4, 20), QTime(0, 0))},
        {"2026-04-20T15:00:00Z", QDateTime(QDate(2026, 4, 20), QTime(15, 0), QTimeZone::utc())},
        {"2026-04-20T15:00:00.250Z", QDateTime(QDate(2026, 4, 20), QTime(15, 0, 0, 250), QTimeZone::utc())},
        {"2026-04-20T17:00:00+02:00", QDateTime(QDate(2026, 4, 20), QTime(15, 0), QTimeZone::utc())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QJsonObject answer =
            t.json("POST", TaskApi::tasksOf(t.alpha),
                   QByteArray(R"({"title":"d","due_date":")") + c.text + QByteArray(R"("})"), 201);
        // Tasks from earlier rows are still on the board, so the card is found by the id in the
        // answer and not by its position.
        const QUuid id = QUuid::fromString(answer.value(QStringLiteral("taskId")).toString());
        const KanbanBoard board = t.board(t.alpha);
        const auto card =
            std::find_if(board.cards.cbegin(), board.cards.cend(), [&id](const KanbanCard &k) { return k.id == id; });
        // Stops before a missing card's end iterator would be dereferenced.
        ASSERT_NE(card, board.cards.cend());
        // A card without a date also fails here, because an empty optional never equals a value.
        EXPECT_EQ(card->dueDate, c.expected);
    }
}

TEST_F(TaskRoutes, ABatchIsOneChangeInItemOrderAndTheDefaultColumnIsTheLowestOrder)
{
    KanbanBoard board = t.board(t.alpha);
    // The orders become 3, 0, 1, 0 for Backlog, To-Do, In Progress and Done. To-Do and Done tie
    // for the lowest, and To-Do wins because it comes first in the list. Taking the first column
    // without looking at its order would wrongly give Backlog.
    board.columns[0].order = 3; // Backlog
    board.columns[1].order = 0; // To-Do
    board.columns[2].order = 1;
    board.columns[3].order = 0; // Done: equal order, later in the list
    t.setBoard(t.alpha, board);
    // Read after setBoard, whose own change must not be counted.
    const qint64 before = t.store(t.alpha).revision();

    // The body has both a title and a tasks list. The list decides, so the outer title creates no
    // task and three are made, not four.
    const QJsonObject answer = t.json(
        "POST", TaskApi::tasksOf(t.alpha),
        R"({"title":"ignored","tasks":[{"title":"one"},{"title":"two","column":"Done","labels":["Feature"]},{"title":"three"}]})",
        201);
    EXPECT_EQ(answer.value(QStringLiteral("message")).toString(), QStringLiteral("Created 3 tasks"));
    EXPECT_EQ(answer.value(QStringLiteral("workspaceName")).toString(), QStringLiteral("Alpha"));
    // Three tasks raise the revision by one, which shows that they are applied as a single change
    // and not one by one.
    EXPECT_EQ(t.store(t.alpha).revision(), before + 1);
    const QJsonArray items = answer.value(QStringLiteral("tasks")).toArray();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].toObject().value(QStringLiteral("column")).toString(), QStringLiteral("To-Do"));
    EXPECT_EQ(items[1].toObject().value(QStringLiteral("column")).toString(), QStringLiteral("Done"));

    const KanbanBoard stored = t.stored(t.alpha);
    QStringList todo;
    // Walks the column's id list and looks up each title, because the order within a column is
    // kept in that list. Going through the cards directly would not prove it.
    for (const QUuid &id : stored.columns[1].cardIds) {
        for (const KanbanCard &card : stored.cards) {
            if (card.id == id) {
                todo.append(card.title);
            }
        }
    }
    EXPECT_EQ(todo, (QStringList{QStringLiteral("one"), QStringLiteral("three")}));

    // A list with one item is still answered in the batch form, with a count in the message.
    const QJsonObject single = t.json("POST", TaskApi::tasksOf(t.alpha), R"({"tasks":[{"title":"alone"}]})", 201);
    EXPECT_EQ(single.value(QStringLiteral("message")).toString(), QStringLiteral("Created 1 tasks"));

    KanbanBoard bare = t.board(t.alpha);
    // With no columns left there is no default to fall back on. The client named no column, so the
    // answer is 500 and not the 404 given for an unknown name.
    bare.columns.clear();
    t.setBoard(t.alpha, bare);
    const RawResponse none = t.call("POST", TaskApi::tasksOf(t.alpha), R"({"title":"x"})");
    EXPECT_EQ(none.status, 500);
    EXPECT_TRUE(none.body.contains("No columns exist on the board")) << none.body.toStdString();
}

TEST_F(TaskRoutes, RequestsInFlightTogetherAllLand)
{
    // Twenty clients at once; each changing request applies to the board the one before it left.
    std::vector<std::unique_ptr<RawClient>> clients;
    // All twenty requests are sent before any answer is read, so they can be pending at the server
    // together. Reading inside this loop would turn them into one request after another.
    for (int i = 0; i < 20; ++i) {
        const QByteArray body = R"({"title":"card )" + QByteArray::number(i) + R"("})";
        auto client = std::make_unique<RawClient>(t.server->listeningPort());
        // The request is written by hand, so the content length has to match the body exactly: it
        // tells the server where the body ends.
        client->send("POST /workspaces/Alpha/tasks HTTP/1.1\r\nHost: 127.0.0.1:" +
                     QByteArray::number(t.server->listeningPort()) + "\r\nAuthorization: Bearer " +
                     kTestToken.toUtf8() + "\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
        clients.push_back(std::move(client));
    }
    for (auto &client : clients) {
        ASSERT_TRUE(client->readToEnd(20000));
        EXPECT_EQ(client->response().status, 201) << client->response().body.toStdString();
    }
    // If two requests started from the same copy of the board, the later one would overwrite the
    // earlier one's card and fewer than twenty would remain, even though each had answered 201.
    EXPECT_EQ(t.stored(t.alpha).cards.size(), 20);
}

TEST_F(TaskRoutes, DeletingThroughTheApiRemovesTheScreenshotFiles)
{
    const QJsonObject added = t.json("POST", TaskApi::tasksOf(t.alpha), R"({"title":"shot"})", 201);
    const QUuid id = QUuid::fromString(added.value(QStringLiteral("taskId")).toString());
    ScreenshotStorage *screenshots = t.state->configManager().screenshotStorage();
    // The files are stored directly under the task's id, without a route. That id is the link by
    // which deleting the task finds them.
    QCoro::waitFor(screenshots->save(QByteArray("image"), QByteArray("thumb"), id));
    // Without these two checks the test would also pass if the files had never been written.
    ASSERT_TRUE(QFile::exists(screenshots->imagePath(id)));
    ASSERT_TRUE(QFile::exists(screenshots->thumbnailPath(id)));
    // This id belongs to no task on the board. Its image must survive, which shows that the
    // deletion is limited to the one id.
    const QUuid other = QUuid::createUuid();
    QCoro::waitFor(screenshots->save(QByteArray("image"), QByteArray("thumb"), other));

    // The returned object is not needed, but the helper still checks that the status is 200.
    t.json("DELETE", TaskApi::tasksOf(t.alpha) + QLatin1Char('/') + json::uuidText(id));
    EXPECT_FALSE(QFile::exists(screenshots->imagePath(id)));
    EXPECT_FALSE(QFile::exists(screenshots->thumbnailPath(id)));
    EXPECT_TRUE(QFile::exists(screenshots->imagePath(other)));
}

TEST_F(TaskRoutes, CurlSeesTheJsonAnswers)
{
    const QString url =
        QStringLiteral("http://127.0.0.1:%1").arg(t.server->listeningPort()) + TaskApi::tasksOf(t.alpha);
    // These arguments are put in front of both curl commands, so each request carries the token.
    const QStringList auth{QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + kTestToken};
    const CurlResult added =
        runCurl(auth +
                QStringList{QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
                            QStringLiteral("Content-Type: application/json"), QStringLiteral("--data"),
                            QStringLiteral(R"({"title":"From curl"})"), url});
    // The exit code comes first, because a response means nothing if curl itself failed.
    ASSERT_EQ(added.exitCode, 0);
    EXPECT_EQ(added.response.status, 201) << added.response.body.toStdString();
    const CurlResult listed = runCurl(auth + QStringList{url + QStringLiteral("?project=shop")});
    ASSERT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.response.status, 200);
    const QJsonArray tasks =
        QJsonDocument::fromJson(listed.response.body).object().value(QStringLiteral("tasks")).toArray();
    // One task in the list filtered by project shows that curl's add, which named no project, was
    // stored under shop.
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks.first().toObject().value(QStringLiteral("title")).toString(), QStringLiteral("From curl"));
    EXPECT_EQ(tasks.first().toObject().value(QStringLiteral("projectName")).toString(), QStringLiteral("shop"));
}

// ---- bramblet-mcp's task tools, over stdio, against the same server.

QByteArray toolCall(int id, const char *name, const QJsonObject &arguments)
{
    const QJsonObject call{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), id},
        {QStringLiteral("method"), QStringLiteral("tools/call")},
        {QStringLiteral("params"),
         QJsonObject{{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("arguments"), arguments}}}};
    // Messages over stdio are separated by line breaks. Compact JSON contains none of its own, so
    // the one added here ends the message, and several calls can simply be joined.
    return QJsonDocument(call).toJson(QJsonDocument::Compact) + '\n';
}

// The text of each answer by request id.
QMap<int, QString> toolTexts(const QByteArray &output)
{
    QMap<int, QString> texts;
    // The output ends with a line break, so the last piece is empty. It parses to an empty object
    // and is skipped for lack of an id, as is any message that answers no request.
    for (const QByteArray &line : output.split('\n')) {
        const QJsonObject answer = QJsonDocument::fromJson(line).object();
        if (!answer.contains(QStringLiteral("id"))) {
            continue;
        }
        QString text;
        const QJsonObject result = answer.value(QStringLiteral("result")).toObject();
        for (const QJsonValue &part : result.value(QStringLiteral("content")).toArray()) {
            text += part.toObject().value(QStringLiteral("text")).toString();
        }
        // A tool that ran and failed sets isError in its result, while a rejected request has an
        // error object instead. Both get the same prefix, so tests can look for one marker.
        if (result.value(QStringLiteral("isError")).toBool() || answer.contains(QStringLiteral("error"))) {
            text = QStringLiteral("ERROR ") + text +
                answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
        }
        texts.insert(answer.value(QStringLiteral("id")).toInt(), text);
    }
    return texts;
}

// Runs the program once with all the calls as its input and returns the answers by id. lastId must
// be the id of the final call in the input, because its answer marks the end of the wait.
QMap<int, QString> runMcp(TaskApi &t, const QByteArray &input, int lastId)
{
    const QString tokenFile = t.h.dir.filePath(QStringLiteral("mcp-token"));
    QFile file(tokenFile);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kTestToken.toUtf8());
    // Closing writes out the buffered token before the program opens the file.
    file.close();
    QByteArray output;
    // The comma is part of the search text so that waiting for 4 is not satisfied by 40. It relies
    // on the id being followed by another key, with no space after the colon.
    const QByteArray last = "\"id\":" + QByteArray::number(lastId) + ',';
    runWithEventLoop(builtProgram(QStringLiteral("bramblet-mcp")), {},
                     {{QStringLiteral("BRAMBLET_API_TOKEN_FILE"), tokenFile},
                      {QStringLiteral("BRAMBLET_API_PORT"), QString::number(t.server->listeningPort())}},
                     input, &output, [&last](const QByteArray &out) { return out.contains(last); });
    return toolTexts(output);
}

TEST_F(TaskRoutes, McpTaskToolsWorkEndToEnd)
{
    // Each call starts from a copy of this object, so the workspace is named once.
    const QJsonObject ws{{QStringLiteral("workspace"), QStringLiteral("Alpha")}};
    QJsonObject add = ws;
    add.insert(QStringLiteral("title"), QStringLiteral("From an agent"));
    add.insert(QStringLiteral("labels"), QJsonArray{QStringLiteral("Feature")});
    add.insert(QStringLiteral("due_date"), QStringLiteral("2026-04-20"));
    QJsonObject batch = ws;
    batch.insert(QStringLiteral("tasks"),
                 QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("B1")}},
                            QJsonObject{{QStringLiteral("title"), QStringLiteral("B2")},
                                        {QStringLiteral("column"), QStringLiteral("Done")}}});
    QJsonObject bad = ws;
    bad.insert(QStringLiteral("title"), QStringLiteral("x"));
    bad.insert(QStringLiteral("column"), QStringLiteral("Later"));
    const QMap<int, QString> first = runMcp(t,
                                            toolCall(1, "add_task", add) + toolCall(2, "add_tasks", batch) +
                                                toolCall(3, "add_task", bad) + toolCall(4, "list_tasks", ws),
                                            4);
    // Four distinct ids must have answered before the texts are read. Looking up a missing id
    // would give an empty string and a less helpful failure.
    ASSERT_EQ(first.size(), 4) << first.values().join('\n').toStdString();
    EXPECT_TRUE(first[1].startsWith(QStringLiteral("Created task"))) << first[1].toStdString();
    EXPECT_TRUE(first[2].startsWith(QStringLiteral("Created 2 tasks"))) << first[2].toStdString();
    // The route's own error message has to reach the agent through the tool.
    EXPECT_TRUE(first[3].contains(QStringLiteral("Column not found: Later"))) << first[3].toStdString();
    for (const char *title : {"From an agent", "B1", "B2"}) {
        EXPECT_TRUE(first[4].contains(QString::fromUtf8(title))) << first[4].toStdString();
    }

    const KanbanBoard board = t.board(t.alpha);
    // Three and not four: the add with the unknown column left nothing behind.
    ASSERT_EQ(board.cards.size(), 3);
    // The ids are taken by position, which relies on cards being stored in the order they were
    // added: the single task, then B1, then B2.
    const QString id = json::uuidText(board.cards[0].id);
    const QString b1 = json::uuidText(board.cards[1].id);
    const QString b2 = json::uuidText(board.cards[2].id);
    QJsonObject update = ws;
    update.insert(QStringLiteral("task"), id);
    update.insert(QStringLiteral("description"), QStringLiteral("Written by the agent"));
    QJsonObject move = ws;
    move.insert(QStringLiteral("task"), id);
    move.insert(QStringLiteral("column"), QStringLiteral("In Progress"));
    QJsonObject archive = ws;
    archive.insert(QStringLiteral("task"), b1);
    QJsonObject remove = ws;
    remove.insert(QStringLiteral("task"), b2);
    // This is a second run of the program, which knows nothing of the first. The tasks are found
    // because they live in the server's state.
    const QMap<int, QString> second =
        runMcp(t,
               toolCall(5, "update_task", update) + toolCall(6, "move_task", move) +
                   toolCall(7, "archive_task", archive) + toolCall(8, "delete_task", remove),
               8);
    ASSERT_EQ(second.size(), 4) << second.values().join('\n').toStdString();
    // Only failures are looked for here; what the four calls did is checked on the stored board
    // below.
    for (int i = 5; i <= 8; ++i) {
        EXPECT_FALSE(second[i].startsWith(QStringLiteral("ERROR"))) << second[i].toStdString();
    }
    const KanbanBoard after = t.stored(t.alpha);
    // Of the three tasks, B1 was archived and B2 deleted, so the updated and moved one is left.
    ASSERT_EQ(after.cards.size(), 1);
    EXPECT_EQ(after.cards[0].description, QStringLiteral("Written by the agent"));
    // The card's own column id is compared with the column found by name, so the move must have
    // been written into the card as well.
    EXPECT_EQ(after.cards[0].columnId, t.columnNamed(after, QStringLiteral("In Progress")));
    ASSERT_EQ(after.archivedCards.size(), 1);
    EXPECT_EQ(after.archivedCards[0].title, QStringLiteral("B1"));
}

} // namespace
} // namespace bramblet::test

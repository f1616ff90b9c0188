/*
 * Serves the HTTP routes that list, add, update, move, delete and archive the tasks of a
 * workspace's kanban board. A handler first resolves what the path names and checks the body, and
 * only then loads the board. Changes run through changeBoard(), which edits a copy and stores it
 * only when the change did not throw, so a refused request leaves the stored board as it was. A
 * failure travels as an HTTPResponse inside a variant or as a thrown TaskRequestError. Since the
 * state and the store can go away while a coroutine is suspended, they are checked again after a
 * co_await before they are used.
 */
#include "api/TaskRoutes.h"

#include "api/APIRecords.h"
#include "api/APIResolvers.h"
#include "config/ConfigurationManager.h"
#include "config/KanbanBoardStore.h"
#include "config/ScreenshotStorage.h"
#include "model/Json.h"
#include "model/KanbanOperations.h"
#include "model/TextTrimming.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"

#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>

namespace bramblet::api {

namespace {

using Request = APIRouter::Request;

// What every handler has found before it touches the board.
struct TaskContext {
    Workspace workspace;
    QPointer<KanbanBoardStore> store;
};

// Gives the path's text as it stands; a missing parameter gives an empty string, which
// findWorkspace() then tries to resolve.
QString workspaceComponent(const Request &request)
{
    return request.params.value(QStringLiteral("workspaceId"));
}

QString taskComponent(const Request &request)
{
    return request.params.value(QStringLiteral("taskId"));
}

// 36 characters in groups of 8-4-4-4-12 hexadecimal digits, either case; no braces, no decoding.
std::optional<QUuid> strictTaskId(const QString &text)
{
    static const QRegularExpression shape(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // The shape is checked first because QUuid::fromString also takes the form in braces, and
    // gives a null id rather than an error for text it cannot read.
    if (!shape.match(text).hasMatch()) {
        return std::nullopt;
    }
    return QUuid::fromString(text);
}

// Common steps 2 and 3: the state and the workspace.
std::variant<Workspace, HTTPResponse> findWorkspace(const Request &request, const StateGuard &app)
{
    // The handlers rely on this check when they dereference request.state later, which holds only
    // as long as no co_await lies in between.
    if (!request.state || !app) {
        return APIRouter::appStateNotAvailable();
    }
    const QString component = workspaceComponent(request);
    std::optional<Workspace> workspace = APIResolvers::resolveWorkspace(component, *request.state);
    if (!workspace) {
        return HTTPResponse::error(QStringLiteral("Workspace not found: ") + component, 404);
    }
    return *workspace;
}

// The task's id from the path, strictly a UUID.
std::variant<QUuid, HTTPResponse> findTaskId(const Request &request)
{
    const QString component = taskComponent(request);
    const std::optional<QUuid> id = strictTaskId(component);
    if (!id) {
        return HTTPResponse::error(QStringLiteral("Invalid task ID: ") + component, 400);
    }
    return *id;
}

// What findTask() hands on: a resolved workspace and a well-formed id. Whether a card with that id
// exists is not known yet; that is found out on the loaded board.
struct TaskTarget {
    Workspace workspace;
    QUuid id;
};

// Common steps 2 to 4 for the routes that name a task: the workspace first, then the task's id.
std::variant<TaskTarget, HTTPResponse> findTask(const Request &request, const StateGuard &app)
{
    // The order decides which error wins: an unknown workspace together with the id "abc" is
    // answered with 404 for the workspace, not with 400 for the id.
    auto workspace = findWorkspace(request, app);
    if (auto *failure = std::get_if<HTTPResponse>(&workspace)) {
        return *failure;
    }
    auto id = findTaskId(request);
    if (auto *failure = std::get_if<HTTPResponse>(&id)) {
        return *failure;
    }
    return TaskTarget{std::get<Workspace>(std::move(workspace)), std::get<QUuid>(id)};
}

// Common steps 6 and 7: the workspace's store, loaded. Null when the state went away meanwhile.
QCoro::Task<KanbanBoardStore *> loadedStore(StateGuard app, QUuid workspaceId)
{
    if (!app) {
        co_return nullptr;
    }
    // Held in a QPointer because the store may be destroyed during the load; the pointer then
    // reads as null instead of dangling.
    QPointer<KanbanBoardStore> store = configManagerOf(*app).kanbanBoardStore(workspaceId);
    if (!store) {
        co_return nullptr;
    }
    co_await store->loadBoard();
    // Callers dereference cachedBoard() without asking again, so a store that has no board after
    // loading counts as not available. The raw pointer returned is meant for use before the
    // caller's next co_await.
    if (!app || !store || !store->cachedBoard()) {
        co_return nullptr;
    }
    co_return store.data();
}

// The position of the first card with this id, or -1. It holds only until cards are added, removed
// or reordered, so it is looked up again after such a change.
qsizetype cardIndex(const KanbanBoard &board, const QUuid &id)
{
    for (qsizetype i = 0; i < board.cards.size(); ++i) {
        if (board.cards[i].id == id) {
            return i;
        }
    }
    return -1;
}

// None when the id names no column of the board, which leaves the answer's column unset instead of
// failing the request.
std::optional<QString> optionalColumnName(const KanbanBoard &board, const QUuid &columnId)
{
    for (const KanbanColumn &column : board.columns) {
        if (column.id == columnId) {
            return column.name;
        }
    }
    return std::nullopt;
}

// Fills in the fields that the answers to adding, updating, moving, deleting and archiving share.
// Column and project are set afterwards by the routes that report them.
TaskActionResponse actionResponse(const QString &message, const QString &taskId, const QString &title,
                                  const Workspace &workspace)
{
    TaskActionResponse response;
    response.message = message;
    response.taskId = taskId;
    response.taskTitle = title;
    response.workspaceName = workspace.name;
    return response;
}

// One item of an add request, its project and due date already read.
struct PreparedTask {
    AddTaskRequest request;
    Project project;
    // None when the item named no date; one that could not be parsed has already ended the request
    // in addTasks().
    std::optional<QDateTime> dueDate;
};

// Builds the cards of the items onto the board: every column and label is resolved first, so a
// failing item leaves the board untouched. Throws TaskRequestError.
QList<TaskActionResponse> addTaskItems(KanbanBoard &board, const QList<PreparedTask> &items, const Workspace &workspace,
                                       const QDateTime &now)
{
    QList<KanbanCard> cards;
    // One answer for each item, in the order of the items: addTasks() sends the first for a single
    // task and the whole list for a batch.
    QList<TaskActionResponse> answers;
    for (const PreparedTask &item : items) {
        QUuid columnId;
        QString column;
        if (item.request.column) {
            const std::optional<KanbanColumn> found = kanban::resolveColumn(board, *item.request.column);
            if (!found) {
                throw TaskRequestError{QStringLiteral("Column not found: ") + *item.request.column, 404};
            }
            columnId = found->id;
            column = found->name;
        } else {
            // Without a column the card goes to the first one in sorted order. The sort works on a
            // copy, so the board's own list of columns keeps its order.
            QList<KanbanColumn> sorted = board.columns;
            sortKanbanColumnsByOrder(sorted);
            if (sorted.isEmpty()) {
                throw TaskRequestError{QStringLiteral("No columns exist on the board"), 500};
            }
            columnId = sorted.first().id;
            column = sorted.first().name;
        }
        KanbanCard card;
        // The id is made here, before the card is on the board, so that the answer can already
        // carry it.
        card.id = QUuid::createUuid();
        card.title = item.request.title;
        card.description = item.request.description.value_or(QString());
        card.projectId = item.project.id;
        card.columnId = columnId;
        card.labelIds = resolveTaskLabels(item.request.labels, board, 404);
        card.dueDate = item.dueDate;
        card.createdAt = now;
        card.updatedAt = now;
        cards.append(card);

        TaskActionResponse answer =
            actionResponse(QStringLiteral("Task created"), json::uuidText(card.id), card.title, workspace);
        answer.column = column;
        answer.projectId = item.project.id;
        answer.projectName = item.project.name;
        answers.append(answer);
    }
    // A second pass, because a throw in the loop above must come before the first card is added.
    // With three items of which the last names an unknown column, none of the three is added.
    for (const KanbanCard &card : cards) {
        kanban::addCard(board, card, false);
    }
    board.updatedAt = now;
    return answers;
}

// The change a route makes on the loaded board; throws TaskRequestError to leave it untouched.
template<typename Change>
QCoro::Task<std::variant<HTTPResponse, std::invoke_result_t<Change, KanbanBoard &>>> changeBoard(StateGuard app,
                                                                                                 QUuid workspaceId,
                                                                                                 Change change)
{
    using Result = std::invoke_result_t<Change, KanbanBoard &>;
    // A suspension may happen only here. The change itself is a plain call, not a coroutine, so
    // the board is read, changed and stored in one go.
    KanbanBoardStore *store = co_await loadedStore(app, workspaceId);
    if (!store) {
        co_return APIRouter::appStateNotAvailable();
    }
    // From here to setBoard nothing suspends: no other request can change the store in between.
    KanbanBoard board = *store->cachedBoard();
    try {
        // The change sees only the copy. If it throws, setBoard() is skipped and the copy is
        // dropped along with any half-made edit. The result must not point into the board, which
        // is moved away on the next line.
        Result result = change(board);
        store->setBoard(std::move(board));
        co_return result;
    } catch (const TaskRequestError &error) {
        co_return HTTPResponse::error(error.message, error.status);
    }
}

QCoro::Task<HTTPResponse> listTasks(Request request, StateGuard app)
{
    auto found = findWorkspace(request, app);
    if (auto *failure = std::get_if<HTTPResponse>(&found)) {
        co_return *failure;
    }
    // A copy, so that the name and the folders stay usable after the load even if the workspace
    // changes meanwhile.
    const Workspace workspace = std::get<Workspace>(found);
    KanbanBoardStore *store = co_await loadedStore(app, workspace.id);
    // request.state was checked before the load, but the load may suspend, and the state is used
    // again below for projects and workspaces.
    if (!store || !request.state) {
        co_return APIRouter::appStateNotAvailable();
    }
    const KanbanBoard board = *store->cachedBoard();
    QList<KanbanCard> cards = board.cards;
    // Each filter given narrows the same list, so the filters combine as "and": project and label
    // together leave the cards that match both.
    const auto keep = [&cards](const std::function<bool(const KanbanCard &)> &wanted) {
        cards.removeIf([&wanted](const KanbanCard &card) { return !wanted(card); });
    };
    // The test is for presence, not for content. An empty "project=" thus reaches
    // resolveTaskProject() as a blank reference: a workspace with one project filters by that
    // project, any other number gives 400.
    if (request.query.contains(QStringLiteral("project"))) {
        const auto project =
            resolveTaskProject(request.query.value(QStringLiteral("project")), workspace, *request.state);
        if (const auto *failure = std::get_if<HTTPResponse>(&project)) {
            co_return *failure;
        }
        const QUuid id = std::get<Project>(project).id;
        keep([&id](const KanbanCard &card) { return card.projectId == id; });
    }
    if (request.query.contains(QStringLiteral("column"))) {
        const QString text = request.query.value(QStringLiteral("column"));
        // A name that fits no column is an error, not an empty list, so the client can tell a
        // wrong name from a column without tasks.
        const std::optional<KanbanColumn> column = kanban::resolveColumn(board, text);
        if (!column) {
            co_return HTTPResponse::error(QStringLiteral("Column not found: ") + text, 404);
        }
        keep([&column](const KanbanCard &card) { return card.columnId == column->id; });
    }
    if (request.query.contains(QStringLiteral("label"))) {
        const QString text = request.query.value(QStringLiteral("label"));
        const std::optional<KanbanLabel> label = kanban::resolveLabel(board, text);
        if (!label) {
            co_return HTTPResponse::error(QStringLiteral("Label not found: ") + text, 404);
        }
        keep([&label](const KanbanCard &card) { return card.labelIds.contains(label->id); });
    }
    // The other workspaces are needed too, since a card may name a project that is not in this
    // one; taskProjectName() searches them.
    const QList<Workspace> all = request.state->workspaces();
    TaskListResponse response;
    response.workspaceName = workspace.name;
    for (const KanbanCard &card : std::as_const(cards)) {
        response.tasks.append(TaskDTO::make(card, board, taskProjectName(card.projectId, workspace, all)));
    }
    // Columns and labels come from the whole board, whatever the filters left of the tasks. The
    // columns are sorted on a copy, the labels keep the board's order.
    QList<KanbanColumn> columns = board.columns;
    sortKanbanColumnsByOrder(columns);
    for (const KanbanColumn &column : std::as_const(columns)) {
        response.columns.append(column.name);
    }
    for (const KanbanLabel &label : board.labels) {
        response.labels.append(label.name);
    }
    co_return APIRouter::jsonResponse(response.toJson());
}

// A body that parses as a JSON object with a member "tasks" asks for a batch.
bool isBatchBody(const std::optional<QByteArray> &body)
{
    if (!body) {
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*body, &error);
    // Only the presence of the member counts, not its type: a body with both "title" and "tasks"
    // is a batch. Text that does not parse is no batch and gets the error for a single task.
    return error.error == QJsonParseError::NoError && document.isObject() &&
        document.object().contains(QStringLiteral("tasks"));
}

QCoro::Task<HTTPResponse> addTasks(Request request, StateGuard app)
{
    auto found = findWorkspace(request, app);
    if (auto *failure = std::get_if<HTTPResponse>(&found)) {
        co_return *failure;
    }
    const Workspace workspace = std::get<Workspace>(found);
    // Chosen once and used to the end: it selects the decoder, the wording of a date error and the
    // form of the answer.
    const bool batch = isBatchBody(request.body);
    QList<AddTaskRequest> requested;
    if (batch) {
        const std::optional<AddTasksRequest> decoded = AddTasksRequest::decode(*request.body);
        if (!decoded) {
            co_return HTTPResponse::error(
                QStringLiteral("Invalid request body. Required: tasks (array of {title, project?, ...})"), 400);
        }
        if (decoded->tasks.isEmpty()) {
            co_return HTTPResponse::error(QStringLiteral("Tasks array must not be empty"), 400);
        }
        requested = decoded->tasks;
    } else {
        const std::optional<AddTaskRequest> decoded =
            request.body ? AddTaskRequest::decode(*request.body) : std::nullopt;
        if (!decoded) {
            co_return HTTPResponse::error(QStringLiteral("Invalid request body. Required: title"), 400);
        }
        // A single task becomes a list of one, so that both forms share the checks and the
        // creation below.
        requested = {*decoded};
    }
    // Every project and due date is checked, item by item, before any column or label.
    QList<PreparedTask> items;
    for (const AddTaskRequest &item : std::as_const(requested)) {
        // request.state can be used without a new check because nothing has suspended since
        // findWorkspace().
        const auto project = resolveTaskProject(item.project, workspace, *request.state);
        if (const auto *failure = std::get_if<HTTPResponse>(&project)) {
            co_return *failure;
        }
        std::optional<QDateTime> dueDate;
        if (item.dueDate) {
            dueDate = parseTaskDueDate(*item.dueDate);
            // In a batch the message names the task's title, since the date alone would not tell
            // which of several items is meant.
            if (!dueDate) {
                co_return HTTPResponse::error(
                    batch ? QStringLiteral("Invalid date format for task \"") + item.title + QStringLiteral("\": ") +
                            *item.dueDate
                          : QStringLiteral("Invalid date format: ") + *item.dueDate +
                            QStringLiteral(". Use ISO 8601 (e.g., 2026-04-20 or 2026-04-20T15:00:00Z)"),
                    400);
            }
        }
        items.append(PreparedTask{item, std::get<Project>(project), dueDate});
    }
    // The lambda takes locals by reference, which works because this coroutine's frame stays alive
    // while it awaits changeBoard(). The time is read when the board is ready, and all cards of
    // one request share it.
    auto outcome = co_await changeBoard(app, workspace.id, [&](KanbanBoard &board) {
        return addTaskItems(board, items, workspace, QDateTime::currentDateTimeUtc());
    });
    if (auto *failure = std::get_if<HTTPResponse>(&outcome)) {
        co_return *failure;
    }
    const QList<TaskActionResponse> answers = std::get<QList<TaskActionResponse>>(outcome);
    // The guide step is completed only after the cards were stored. The state is checked again, as
    // it may have gone during the wait; the tasks exist either way, so the answer is still 201.
    if (app) {
        settingsStoreOf(*app).completeGuideTask(GuideTask::agentAddTasks);
    }
    // first() always has an element here, since a single request prepares exactly one item. A
    // batch of one item still gets the list form.
    if (!batch) {
        co_return APIRouter::jsonResponse(answers.first().toJson(), 201);
    }
    AddTasksResponse response;
    response.message = QStringLiteral("Created ") + QString::number(answers.size()) + QStringLiteral(" tasks");
    response.tasks = answers;
    response.workspaceName = workspace.name;
    co_return APIRouter::jsonResponse(response.toJson(), 201);
}

// Body, date and project are checked before the board is loaded; the task's existence and the
// labels can be checked only on the board. A request with a bad date and an unknown task therefore
// gets 400, not 404.
QCoro::Task<HTTPResponse> updateTask(Request request, StateGuard app)
{
    auto found = findTask(request, app);
    if (auto *failure = std::get_if<HTTPResponse>(&found)) {
        co_return *failure;
    }
    const Workspace workspace = std::get<TaskTarget>(found).workspace;
    const QUuid id = std::get<TaskTarget>(found).id;
    const std::optional<UpdateTaskRequest> update =
        request.body ? UpdateTaskRequest::decode(*request.body) : std::nullopt;
    if (!update) {
        co_return HTTPResponse::error(QStringLiteral("Invalid request body"), 400);
    }
    std::optional<QDateTime> dueDate;
    if (update->dueDate) {
        dueDate = parseTaskDueDate(*update->dueDate);
        if (!dueDate) {
            co_return HTTPResponse::error(QStringLiteral("Invalid date format: ") + *update->dueDate, 400);
        }
    }
    // None means that the request names no project and the card keeps its own. Without this test a
    // missing reference would go to resolveTaskProject(), which picks a default or fails.
    std::optional<Project> project;
    if (update->project) {
        const auto resolved = resolveTaskProject(update->project, workspace, *request.state);
        if (const auto *failure = std::get_if<HTTPResponse>(&resolved)) {
            co_return *failure;
        }
        project = std::get<Project>(resolved);
    }
    // Taken before the wait, because request.state is not checked again afterwards and the answer
    // needs the workspaces to find the project's name.
    const QList<Workspace> all = request.state->workspaces();
    // The id as the caller wrote it in the path, not rewritten: a lower-case id goes into messages
    // and the answer in lower case.
    const QString component = taskComponent(request);
    auto outcome = co_await changeBoard(app, workspace.id, [&](KanbanBoard &board) {
        const qsizetype index = cardIndex(board, id);
        if (index < 0) {
            throw TaskRequestError{QStringLiteral("Task not found: ") + component, 404};
        }
        // Resolved before the first field is written, so a label that cannot be resolved ends the
        // change early. The result is used only when the request has labels.
        const QList<QUuid> labels = resolveTaskLabels(update->labels, board, 404);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The reference stays valid to the end of the lambda because no card is added or removed
        // after it is taken.
        KanbanCard &card = board.cards[index];
        if (update->title) {
            card.title = *update->title;
        }
        if (update->description) {
            card.description = *update->description;
        }
        if (update->labels) {
            card.labelIds = labels;
        }
        if (dueDate) {
            card.dueDate = dueDate;
        }
        // Comes after the new date is set, so a request with both a due date and clearDueDate true
        // ends without a date.
        if (update->clearDueDate.value_or(false)) {
            card.dueDate.reset();
        }
        if (project) {
            card.projectId = project->id;
        }
        card.updatedAt = now;
        board.updatedAt = now;
        TaskActionResponse answer = actionResponse(QStringLiteral("Task updated"), component, card.title, workspace);
        answer.column = optionalColumnName(board, card.columnId);
        answer.projectId = card.projectId;
        // The name is looked up from the card's project after the change, so it is also right when
        // the request gave no project.
        answer.projectName = taskProjectName(card.projectId, workspace, all);
        return answer;
    });
    if (auto *failure = std::get_if<HTTPResponse>(&outcome)) {
        co_return *failure;
    }
    co_return APIRouter::jsonResponse(std::get<TaskActionResponse>(outcome).toJson());
}

QCoro::Task<HTTPResponse> moveTask(Request request, StateGuard app)
{
    auto found = findTask(request, app);
    if (auto *failure = std::get_if<HTTPResponse>(&found)) {
        co_return *failure;
    }
    const Workspace workspace = std::get<TaskTarget>(found).workspace;
    const QUuid id = std::get<TaskTarget>(found).id;
    const std::optional<MoveTaskRequest> move = request.body ? MoveTaskRequest::decode(*request.body) : std::nullopt;
    if (!move) {
        co_return HTTPResponse::error(QStringLiteral("Invalid request body. Required: column"), 400);
    }
    const QString component = taskComponent(request);
    auto outcome = co_await changeBoard(app, workspace.id, [&](KanbanBoard &board) {
        const qsizetype index = cardIndex(board, id);
        if (index < 0) {
            throw TaskRequestError{QStringLiteral("Task not found: ") + component, 404};
        }
        // The column is resolved before the card moves, and the card is looked up before the
        // column: if both are unknown, the answer speaks of the task.
        const std::optional<KanbanColumn> column = kanban::resolveColumn(board, move->column);
        if (!column) {
            throw TaskRequestError{QStringLiteral("Column not found: ") + move->column, 404};
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        kanban::moveCard(board, id, column->id, std::nullopt, now);
        board.updatedAt = now;
        // The position is looked up anew, as the index from above is only known to fit the order
        // before moveCard().
        TaskActionResponse answer =
            actionResponse(QStringLiteral("Task moved"), component, board.cards[cardIndex(board, id)].title, workspace);
        answer.column = column->name;
        return answer;
    });
    if (auto *failure = std::get_if<HTTPResponse>(&outcome)) {
        co_return *failure;
    }
    co_return APIRouter::jsonResponse(std::get<TaskActionResponse>(outcome).toJson());
}

QCoro::Task<HTTPResponse> deleteTask(Request request, StateGuard app)
{
    auto found = findTask(request, app);
    if (auto *failure = std::get_if<HTTPResponse>(&found)) {
        co_return *failure;
    }
    const Workspace workspace = std::get<TaskTarget>(found).workspace;
    const QUuid id = std::get<TaskTarget>(found).id;
    const QString component = taskComponent(request);
    auto outcome = co_await changeBoard(app, workspace.id, [&](KanbanBoard &board) {
        // Tested before the deletion, so an unknown id throws and neither the board's time nor the
        // store is touched.
        if (cardIndex(board, id) < 0) {
            throw TaskRequestError{QStringLiteral("Task not found: ") + component, 404};
        }
        const std::optional<KanbanCard> removed = kanban::deleteCard(board, id);
        board.updatedAt = QDateTime::currentDateTimeUtc();
        return actionResponse(QStringLiteral("Task deleted"), component, removed ? removed->title : QString(),
                              workspace);
    });
    // A failed deletion leaves here, before the screenshot files are reached, so a task that stays
    // on the board keeps its files.
    if (auto *failure = std::get_if<HTTPResponse>(&outcome)) {
        co_return *failure;
    }
    // The card is gone from the board; its screenshot files go with it, as when the board deletes it.
    if (app) {
        QPointer<ScreenshotStorage> screenshots = configManagerOf(*app).screenshotStorage();
        co_await screenshots->deleteFiles(id);
    }
    co_return APIRouter::jsonResponse(std::get<TaskActionResponse>(outcome).toJson());
}

QCoro::Task<HTTPResponse> archiveTask(Request request, StateGuard app)
{
    auto found = findTask(request, app);
    if (auto *failure = std::get_if<HTTPResponse>(&found)) {
        co_return *failure;
    }
    const Workspace workspace = std::get<TaskTarget>(found).workspace;
    const QUuid id = std::get<TaskTarget>(found).id;
    const QString component = taskComponent(request);
    auto outcome = co_await changeBoard(app, workspace.id, [&](KanbanBoard &board) {
        // One time for both the card and the board, so the two do not differ by the moment between
        // two clock reads.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const std::optional<KanbanCard> archived = kanban::archiveCard(board, id, now);
        // archiveCard() itself tells whether the card was there, so no search goes before it;
        // throwing here keeps the copy from being stored.
        if (!archived) {
            throw TaskRequestError{QStringLiteral("Task not found: ") + component, 404};
        }
        board.updatedAt = now;
        return actionResponse(QStringLiteral("Task archived"), component, archived->title, workspace);
    });
    if (auto *failure = std::get_if<HTTPResponse>(&outcome)) {
        co_return *failure;
    }
    co_return APIRouter::jsonResponse(std::get<TaskActionResponse>(outcome).toJson());
}

} // namespace

// The task's own workspace is asked first and wins over the others, which are then tried in list
// order. A project found nowhere gives "Unknown", so a card whose project is gone can still be
// listed.
QString taskProjectName(const QUuid &projectId, const Workspace &workspace, const QList<Workspace> &all)
{
    if (const std::optional<Project> project = workspace.projectWithId(projectId)) {
        return project->name;
    }
    for (const Workspace &other : all) {
        if (const std::optional<Project> project = other.projectWithId(projectId)) {
            return project->name;
        }
    }
    return QStringLiteral("Unknown");
}

// Tries the reference as a project first and as a service only when no project fits; a service
// then stands for the project that owns it. The result is one project or the response to send, and
// both listing and changing tasks go through here.
TaskProjectResolution resolveTaskProject(const std::optional<QString> &reference, const Workspace &workspace,
                                         const APIStateReader &state)
{
    QStringList names;
    for (const Project &folder : workspace.folders) {
        names.append(folder.name);
    }
    const QString namesText = names.join(QStringLiteral(", "));
    // A reference of spaces and tabs counts as none. A workspace with exactly one project then
    // supplies it; with three projects A, B and C the error ends in "has 3 projects: A, B, C."
    if (!reference || trimmedSpacesAndTabs(*reference).isEmpty()) {
        if (workspace.folders.size() == 1) {
            return workspace.folders.first();
        }
        if (workspace.folders.isEmpty()) {
            return HTTPResponse::error(QStringLiteral("Workspace ") + workspace.name +
                                           QStringLiteral(" has no project. A task belongs to a project: add a "
                                                          "project first."),
                                       400);
        }
        return HTTPResponse::error(QStringLiteral("Pass project: workspace ") + workspace.name +
                                       QStringLiteral(" has ") + QString::number(workspace.folders.size()) +
                                       QStringLiteral(" projects: ") + namesText + QLatin1Char('.'),
                                   400);
    }
    // Passing the workspace's id to the resolvers is meant to keep the search to this workspace,
    // as the same name may occur in others.
    const QString filter = json::uuidText(workspace.id);
    const QList<ProjectMatch> projects = APIResolvers::resolveProject(*reference, state, filter);
    if (projects.size() == 1) {
        return projects.first().project;
    }
    if (projects.size() > 1) {
        return APIResolvers::resolveProjectOrError(*reference, projects);
    }
    const QList<ServiceMatch> services = APIResolvers::resolveService(*reference, state, filter);
    QList<Project> folders;
    for (const ServiceMatch &match : services) {
        const std::optional<Project> folder = APIResolvers::owningProject(match.service, workspace);
        // A project is kept once however many of its services match. Two matching services in
        // project A leave one entry, so the reference is still clear; one in A and one in B leaves
        // two.
        if (folder && std::none_of(folders.cbegin(), folders.cend(), [&folder](const Project &known) {
                return known.id == folder->id;
            })) {
            folders.append(*folder);
        }
    }
    if (folders.size() == 1) {
        return folders.first();
    }
    // Services matched, but none has an owning project. This has its own message because "not
    // found" would mislead a caller whose service does exist.
    if (folders.isEmpty() && !services.isEmpty()) {
        return HTTPResponse::error(QStringLiteral("Service ") + services.first().service.name +
                                       QStringLiteral(" belongs to no project, and a task belongs to a project. "
                                                      "Pass one of the projects: ") +
                                       namesText + QLatin1Char('.'),
                                   400);
    }
    if (folders.isEmpty()) {
        // Only the message shows the decoded text; the resolvers above were given the reference as
        // it came.
        QString message = QStringLiteral("Project not found: ") + APIRouter::percentDecoded(*reference);
        if (workspace.folders.isEmpty()) {
            message += QStringLiteral(". Workspace ") + workspace.name + QStringLiteral(" has no project.");
        } else {
            message += QStringLiteral(". Projects in workspace ") + workspace.name + QStringLiteral(": ") + namesText +
                QLatin1Char('.');
        }
        return HTTPResponse::error(message, 404);
    }
    // Here the matching services lie in at least two projects. A conflict reported by the service
    // resolver becomes the answer; if it reports none, the project of the first match is taken.
    if (std::optional<HTTPResponse> conflict = APIResolvers::resolveServiceOrError(*reference, state, filter)) {
        return *conflict;
    }
    return folders.first();
}

void installTaskRoutes(APIRouter &router, AppState &state)
{
    StateGuard app(&state);
    // The returned function is no coroutine itself: it only starts the handler. Request and guard
    // are passed by value, so the handler's own frame keeps them across its suspensions and does
    // not depend on this function object staying alive.
    const auto bind = [app](QCoro::Task<HTTPResponse> (*handler)(Request, StateGuard)) {
        return [app, handler](Request request) { return handler(std::move(request), app); };
    };
    const QString tasks = QStringLiteral("/workspaces/{workspaceId}/tasks");
    // Moving and archiving have their own paths below the task's, so they do not collide with the
    // plain update and delete.
    const QString task = tasks + QStringLiteral("/{taskId}");
    router.setHandler(QStringLiteral("GET"), tasks, bind(&listTasks));
    router.setHandler(QStringLiteral("POST"), tasks, bind(&addTasks));
    router.setHandler(QStringLiteral("PUT"), task, bind(&updateTask));
    router.setHandler(QStringLiteral("DELETE"), task, bind(&deleteTask));
    router.setHandler(QStringLiteral("POST"), task + QStringLiteral("/move"), bind(&moveTask));
    router.setHandler(QStringLiteral("POST"), task + QStringLiteral("/archive"), bind(&archiveTask));
}

} // namespace bramblet::api

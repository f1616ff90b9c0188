// The task routes' records as a client sees them: bodies that are read or refused whole, the task
// record built from a card of a damaged or partial board, due-date forms and label lookups.

#include "api/APIRecords.h"

#include <QJsonArray>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

using namespace bramblet::api;

// Checks the decoders and encoders behind the task routes directly, without a server. Request
// bodies go through the static decode functions, which yield either a whole record or nothing.
// Answers go the other way, from a hand-built card and board through make and toJson. The due-date
// parser and the label lookup are called on their own. The tests share no state: fixed ids and a
// small board are built afresh for each use, so expected values can be written out in full.
QUuid taskUuid(int n)
{
    // The number is padded to twelve decimal digits, so 10 ends the id in 000000000010. Without
    // the padding the text would not be a well-formed UUID, and fromString would return the null
    // id for each number.
    return QUuid::fromString(QStringLiteral("1a2b3c4d-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

KanbanBoard taskBoard()
{
    KanbanBoard board;
    // The column lists card 10, but the board's own card list stays empty. TaskFromACard builds
    // that card separately, so the record has to come from the card passed in.
    board.columns = {KanbanColumn{taskUuid(1), QStringLiteral("Backlog"), 0, {taskUuid(10)}, {}, {}}};
    board.labels = {KanbanLabel{taskUuid(2), QStringLiteral("Bug"), QStringLiteral("EF4444")},
                    KanbanLabel{taskUuid(3), QStringLiteral("Feature"), QStringLiteral("10B981")}};
    return board;
}

TEST(TaskRecords, RequestBodiesAreReadOrRefusedWhole)
{
    struct Case {
        // The same body is given to all three decoders; the flags say which of them accept it.
        const char *body;
        bool add;
        bool update;
        bool move;
    };
    // A null counts as an absent key, while a wrong type refuses the body even where the key is
    // optional: a numeric title fails for an update that could have left the title out. Unknown
    // keys are passed over, so the body with both title and column suits all three.
    const Case cases[] = {
        {R"({"title":"Fix it"})", true, true, false},
        {R"({"title":5})", false, false, false},
        {R"({"description":"no title"})", false, true, false},
        {R"({"title":"t","labels":null,"due_date":null,"project":null})", true, true, false},
        {R"({"title":"t","labels":["a",1]})", false, false, false},
        {R"({"title":"t","labels":"Bug"})", false, false, false},
        {R"({"title":"t","column":"Done"})", true, true, true},
        {R"({"column":7})", false, true, false}, // a change knows no column
        {R"({"clear_due_date":"yes"})", false, false, false},
        {R"({})", false, true, false},
        {R"([])", false, false, false},
        {"not json", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(AddTaskRequest::decode(c.body).has_value(), c.add);
        EXPECT_EQ(UpdateTaskRequest::decode(c.body).has_value(), c.update);
        EXPECT_EQ(MoveTaskRequest::decode(c.body).has_value(), c.move);
    }

    // Both spellings of the date key are sent with different values, so the result shows which one
    // was read.
    const auto add = AddTaskRequest::decode(
        R"({"title":"t","labels":[],"due_date":"2026-04-20","dueDate":"ignored","column":"Done","extra":1})");
    ASSERT_TRUE(add);
    EXPECT_EQ(add->labels, QStringList());
    EXPECT_EQ(add->dueDate, QStringLiteral("2026-04-20"));
    EXPECT_EQ(add->column, QStringLiteral("Done"));
    EXPECT_FALSE(add->description);

    // Sent alone, the camel-case key is treated like any unknown key: the body is accepted and the
    // date stays unset.
    const auto camel = AddTaskRequest::decode(R"({"title":"t","dueDate":"2026-04-20"})");
    ASSERT_TRUE(camel);
    EXPECT_FALSE(camel->dueDate);

    const auto clear = UpdateTaskRequest::decode(R"({"clear_due_date":true})");
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->clearDueDate, true);
    // Fields the client did not send stay unset, which lets an update tell "leave as it is" from
    // "set to empty".
    EXPECT_FALSE(clear->title || clear->description || clear->project || clear->labels || clear->dueDate);

    const auto batch = AddTasksRequest::decode(R"({"tasks":[{"title":"a"},{"title":"b","labels":["Bug"]}]})");
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->tasks.size(), 2);
    EXPECT_EQ(batch->tasks.at(1).labels, QStringList{QStringLiteral("Bug")});
    EXPECT_TRUE(AddTasksRequest::decode(R"({"tasks":[]})")); // the route refuses an empty list itself
    // One item without a title refuses the whole list, so the good item before it is not returned
    // either.
    EXPECT_FALSE(AddTasksRequest::decode(R"({"tasks":[{"title":"a"},{"description":"b"}]})"));
    EXPECT_FALSE(AddTasksRequest::decode(R"({"tasks":["a"]})"));
    EXPECT_FALSE(AddTasksRequest::decode(R"({"title":"a"})"));
}

TEST(TaskRecords, TaskFromACard)
{
    const KanbanBoard board = taskBoard();
    KanbanCard card;
    card.id = taskUuid(10);
    card.title = QStringLiteral("Ship");
    card.projectId = taskUuid(20);
    card.columnId = taskUuid(1);
    // The names must follow the card's order, not the board's: ids 3, 99 and 2 give Feature and
    // Bug, with 99 dropped because no label has it.
    card.labelIds = {taskUuid(3), taskUuid(99), taskUuid(2)}; // one label deleted meanwhile
    // The 750 milliseconds must not show in the answer: the text expected below ends at whole
    // seconds.
    card.createdAt = QDateTime(QDate(2026, 4, 20), QTime(15, 0, 0, 750), QTimeZone::utc());
    card.updatedAt = card.createdAt.addSecs(60);

    QJsonObject json = TaskDTO::make(card, board, QStringLiteral("Web")).toJson();
    EXPECT_EQ(json.value(u"id").toString(), taskUuid(10).toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(json.value(u"column").toString(), QStringLiteral("Backlog"));
    EXPECT_EQ(json.value(u"projectName").toString(), QStringLiteral("Web"));
    EXPECT_EQ(json.value(u"labels").toArray(), (QJsonArray{QStringLiteral("Feature"), QStringLiteral("Bug")}));
    EXPECT_EQ(json.value(u"description").toString(), QString());
    // Reading a missing key also gives an empty string, so the check above needs this one to prove
    // the key is written.
    EXPECT_TRUE(json.contains(u"description"));
    EXPECT_FALSE(json.contains(u"dueDate"));
    EXPECT_EQ(json.value(u"createdAt").toString(), QStringLiteral("2026-04-20T15:00:00Z"));
    EXPECT_EQ(json.value(u"updatedAt").toString(), QStringLiteral("2026-04-20T15:01:00Z"));

    // No column has this id. The record still carries the id itself, with a placeholder for the
    // column name.
    card.columnId = taskUuid(77);
    // The zone is given as an offset of 7200 seconds, so 09:30 here must be written as 07:30 in
    // UTC.
    card.dueDate = QDateTime(QDate(2026, 5, 1), QTime(9, 30), QTimeZone(7200));
    json = TaskDTO::make(card, board, QStringLiteral("Unknown")).toJson();
    EXPECT_EQ(json.value(u"column").toString(), QStringLiteral("Unknown"));
    EXPECT_EQ(json.value(u"columnId").toString(), taskUuid(77).toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(json.value(u"dueDate").toString(), QStringLiteral("2026-05-01T07:30:00Z"));

    TaskActionResponse action{QStringLiteral("Task created"),
                              QStringLiteral("abc"),
                              QStringLiteral("Ship"),
                              QStringLiteral("Home"),
                              {},
                              {},
                              {}};
    const QJsonObject batch =
        AddTasksResponse{QStringLiteral("Created 1 task"), {action}, QStringLiteral("Home")}.toJson();
    const QJsonObject entry = batch.value(u"tasks").toArray().at(0).toObject();
    // QJsonObject returns its keys sorted, hence the alphabetical list. An exact match also shows
    // that unset fields are left out, not written as null.
    EXPECT_EQ(entry.keys(),
              (QStringList{QStringLiteral("message"), QStringLiteral("taskId"), QStringLiteral("taskTitle"),
                           QStringLiteral("workspaceName")}));
    action.column = QStringLiteral("Done");
    action.projectId = taskUuid(20);
    EXPECT_EQ(action.toJson().value(u"projectId").toString(), taskUuid(20).toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(action.toJson().value(u"column").toString(), QStringLiteral("Done"));
}

TEST(TaskRecords, DueDateForms)
{
    struct Case {
        const char *text;
        QDateTime expected; // invalid: refused
    };
    const QDateTime utcAt = QDateTime(QDate(2026, 4, 20), QTime(15, 0), QTimeZone::utc());
    const Case cases[] = {
        {"2026-04-20T15:00:00Z", utcAt},
        {"2026-04-20T15:00:00.500Z", utcAt.addMSecs(500)},
        {"2026-04-20T17:00:00+02:00", utcAt},
        {"2026-04-20", QDate(2026, 4, 20).startOfDay()}, // local midnight
        {"2026-02-30", {}},
        {"2026-4-20", {}},
        {"20 April 2026", {}},
        {"2026-04-20T15:00", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QDateTime> parsed = parseTaskDueDate(QString::fromUtf8(c.text));
        if (c.expected.isValid()) {
            // The assertion ends the test here, before an empty optional could be dereferenced
            // below.
            ASSERT_TRUE(parsed);
            // Milliseconds since the epoch compare the instant whatever zone the parser returns,
            // and keep the half second of the second row.
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), c.expected.toMSecsSinceEpoch());
        } else {
            EXPECT_FALSE(parsed);
        }
    }
}

TEST(TaskRecords, LabelsByIdOrNameStopAtTheFirstUnknown)
{
    const KanbanBoard board = taskBoard();
    EXPECT_TRUE(resolveTaskLabels(std::nullopt, board, 404).isEmpty());
    EXPECT_TRUE(resolveTaskLabels(QStringList(), board, 404).isEmpty());
    // Names match in any case and ids match without braces. Repeats are kept: "bug" and "BUG" both
    // give label 2, so the result has three entries.
    EXPECT_EQ(resolveTaskLabels(
                  QStringList{QStringLiteral("bug"), taskUuid(3).toString(QUuid::WithoutBraces), QStringLiteral("BUG")},
                  board, 404),
              (QList<QUuid>{taskUuid(2), taskUuid(3), taskUuid(2)}));
    try {
        resolveTaskLabels(QStringList{QStringLiteral("Bug"), QStringLiteral("Nope"), QStringLiteral("Also nope")},
                          board, 404);
        ADD_FAILURE() << "an unknown label was accepted";
    } catch (const TaskRequestError &error) {
        // Two of the names are unknown; the message holds the first only, and the status is the
        // one the caller passed in.
        EXPECT_EQ(error.message, QStringLiteral("Label not found: Nope"));
        EXPECT_EQ(error.status, 404);
    }
}

} // namespace
} // namespace bramblet::test

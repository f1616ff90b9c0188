// The task records as the API writes and reads them against bramblet-mcp's own copies: every
// answer of the task routes read by bramblet-mcp, and every body bramblet-mcp sends read by the
// routes, with each optional member present and absent. A key renamed or retyped on one side only
// fails here rather than at an agent's first call.

#include "ApiRecords.h"

#include "api/APIRecords.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

using namespace bramblet::api;
using McpClient = mcp::HTTPClient;

// Checks that two separate sets of record types, those of bramblet::api and those of
// mcp::HTTPClient, agree on the JSON that passes between them. Answers go one way: an API record
// becomes bytes through toJson and contractBody, and mcp::RecordReader reads them. Requests go the
// other way: mcp::RecordWriter writes the body and the decode of the matching API type reads it.
// As the writing and the reading side each use their own definitions, a key that differs shows up
// as a missing or wrong value.
QByteArray contractBody(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The caller chooses the two members that vary, the due date and the labels. The quotes, the check
// mark and the line break have to survive JSON escaping and UTF-8, and updatedAt lies a minute
// after createdAt so that a mix-up of the two would show.
TaskDTO contractTask(bool withDue, QStringList labels)
{
    TaskDTO dto;
    dto.id = QUuid::createUuid();
    dto.title = QStringLiteral("Ship \"it\" ✓");
    dto.description = QStringLiteral("two\nlines");
    dto.projectId = QUuid::createUuid();
    dto.projectName = QStringLiteral("shop");
    dto.column = QStringLiteral("To-Do");
    dto.columnId = QUuid::createUuid();
    dto.labels = std::move(labels);
    if (withDue) {
        // Like the other times here it is in whole seconds and UTC, so a text without milliseconds
        // still compares equal.
        dto.dueDate = QDateTime(QDate(2026, 3, 1), QTime(9, 30), QTimeZone::utc());
    }
    dto.createdAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    dto.updatedAt = dto.createdAt.addSecs(60);
    return dto;
}

TEST(TaskRecordContract, TheTaskListReachesBrambletMcpWhole)
{
    TaskListResponse list;
    list.workspaceName = QStringLiteral("Store");
    list.columns = {QStringLiteral("Backlog"), QStringLiteral("To-Do")};
    list.labels = {QStringLiteral("Bug")};
    // One task has a due date and a label, the other has neither, so both forms go through a
    // single list.
    list.tasks = {contractTask(true, {QStringLiteral("Bug")}), contractTask(false, {})};
    const auto read = mcp::RecordReader::readBody<McpClient::TaskListResponse>(contractBody(list.toJson()));
    EXPECT_EQ(read.workspaceName, list.workspaceName);
    EXPECT_EQ(read.columns, list.columns);
    EXPECT_EQ(read.labels, list.labels);
    ASSERT_EQ(read.tasks.size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const TaskDTO &sent = list.tasks[i];
        const McpClient::TaskDTO &got = read.tasks[i];
        // One side holds ids as text and the other as QUuid. Parsing before comparing accepts any
        // spelling of the same id, whatever its letter case.
        EXPECT_EQ(QUuid::fromString(got.id), sent.id);
        EXPECT_EQ(got.title, sent.title);
        EXPECT_EQ(got.description, sent.description);
        EXPECT_EQ(QUuid::fromString(got.projectId), sent.projectId);
        EXPECT_EQ(got.projectName, sent.projectName);
        EXPECT_EQ(got.column, sent.column);
        EXPECT_EQ(QUuid::fromString(got.columnId), sent.columnId);
        EXPECT_EQ(got.labels, sent.labels);
        // Whether a date is there is compared first; the value is then parsed only where there is
        // one.
        EXPECT_EQ(got.dueDate.has_value(), sent.dueDate.has_value());
        if (got.dueDate) {
            EXPECT_EQ(QDateTime::fromString(*got.dueDate, Qt::ISODateWithMs), *sent.dueDate);
        }
        EXPECT_EQ(QDateTime::fromString(got.createdAt, Qt::ISODateWithMs), sent.createdAt);
        EXPECT_EQ(QDateTime::fromString(got.updatedAt, Qt::ISODateWithMs), sent.updatedAt);
    }
}

TEST(TaskRecordContract, ActionAnswersReachBrambletMcpWithAndWithoutTheirOptionalParts)
{
    // The values are set by position, so they depend on the order in which TaskActionResponse
    // declares its members. The last three are the optional ones, which bare leaves out.
    TaskActionResponse full{QStringLiteral("Task created"), QStringLiteral("A1B2"),    QStringLiteral("Ship"),
                            QStringLiteral("Store"),        QStringLiteral("Backlog"), QUuid::createUuid(),
                            QStringLiteral("shop")};
    const TaskActionResponse bare{QStringLiteral("Task deleted"),
                                  QStringLiteral("x"),
                                  QStringLiteral("Old"),
                                  QStringLiteral("Store"),
                                  std::nullopt,
                                  std::nullopt,
                                  std::nullopt};
    for (const TaskActionResponse &sent : {full, bare}) {
        SCOPED_TRACE(sent.message.toStdString());
        const auto got = mcp::RecordReader::readBody<McpClient::TaskActionResponse>(contractBody(sent.toJson()));
        EXPECT_EQ(got.message, sent.message);
        EXPECT_EQ(got.taskId, sent.taskId);
        EXPECT_EQ(got.taskTitle, sent.taskTitle);
        EXPECT_EQ(got.workspaceName, sent.workspaceName);
        EXPECT_EQ(got.column, sent.column);
        EXPECT_EQ(got.projectId.has_value(), sent.projectId.has_value());
        if (got.projectId) {
            EXPECT_EQ(QUuid::fromString(*got.projectId), *sent.projectId);
        }
        EXPECT_EQ(got.projectName, sent.projectName);
    }
    // Holds the same two records inside a list, so the optional members are also absent in a
    // nested record.
    AddTasksResponse batch{QStringLiteral("Created 2 tasks"), {full, bare}, QStringLiteral("Store")};
    const auto got = mcp::RecordReader::readBody<McpClient::AddTasksResponse>(contractBody(batch.toJson()));
    EXPECT_EQ(got.message, batch.message);
    EXPECT_EQ(got.workspaceName, batch.workspaceName);
    ASSERT_EQ(got.tasks.size(), 2);
    EXPECT_EQ(got.tasks[1].taskTitle, QStringLiteral("Old"));
}

TEST(TaskRecordContract, TheBodiesBrambletMcpSendsAreReadByTheRoutes)
{
    // The full request sets six members and the bare one only the title. The other five must then
    // arrive as absent and not as empty texts or lists.
    McpClient::AddTaskRequest full;
    full.title = QStringLiteral("New");
    full.description = QStringLiteral("words");
    full.project = QStringLiteral("shop");
    full.column = QStringLiteral("To-Do");
    full.labels = QStringList{QStringLiteral("Bug"), QStringLiteral("Urgent")};
    // The due date travels as plain text. This one is a date alone and the batch below sends one
    // with a time, and decode must pass both on unchanged.
    full.dueDate = QStringLiteral("2026-03-01");
    McpClient::AddTaskRequest bare;
    bare.title = QStringLiteral("Only a title");
    for (const McpClient::AddTaskRequest &sent : {full, bare}) {
        SCOPED_TRACE(sent.title.toStdString());
        const auto got = AddTaskRequest::decode(mcp::RecordWriter::writeBody(sent));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->title, sent.title);
        EXPECT_EQ(got->description, sent.description);
        EXPECT_EQ(got->project, sent.project);
        EXPECT_EQ(got->column, sent.column);
        EXPECT_EQ(got->labels, sent.labels);
        EXPECT_EQ(got->dueDate, sent.dueDate);
    }

    McpClient::AddTasksRequest batch;
    // The values stand in the order title, description, project, column, labels and due date. The
    // two tasks leave out opposite members: the first has a project and a due date, the second a
    // description, a column and labels.
    batch.tasks = {{QStringLiteral("a"), std::nullopt, QStringLiteral("shop"), std::nullopt, std::nullopt,
                    QStringLiteral("2026-03-01T09:00:00Z")},
                   {QStringLiteral("b"), QStringLiteral("d"), std::nullopt, QStringLiteral("Done"),
                    QStringList{QStringLiteral("Bug")}, std::nullopt}};
    const auto many = AddTasksRequest::decode(mcp::RecordWriter::writeBody(batch));
    ASSERT_TRUE(many.has_value());
    ASSERT_EQ(many->tasks.size(), 2);
    EXPECT_EQ(many->tasks[0].dueDate, QStringLiteral("2026-03-01T09:00:00Z"));
    EXPECT_EQ(many->tasks[1].column, QStringLiteral("Done"));
    EXPECT_EQ(many->tasks[1].labels, QStringList{QStringLiteral("Bug")});

    McpClient::UpdateTaskRequest change;
    change.title = QStringLiteral("Renamed");
    // An empty list is not the same as no list. It must arrive as present and empty, while the
    // description, which is never set, must arrive as absent.
    change.labels = QStringList{};
    // Sent without a dueDate beside it, so the flag must arrive as true and the date as absent.
    change.clearDueDate = true;
    const auto update = UpdateTaskRequest::decode(mcp::RecordWriter::writeBody(change));
    ASSERT_TRUE(update.has_value());
    EXPECT_EQ(update->title, change.title);
    EXPECT_FALSE(update->description.has_value());
    EXPECT_EQ(update->labels, QStringList{});
    EXPECT_EQ(update->clearDueDate, true);
    EXPECT_FALSE(update->dueDate.has_value());

    McpClient::MoveTaskRequest move;
    move.column = QStringLiteral("In Progress");
    const auto moved = MoveTaskRequest::decode(mcp::RecordWriter::writeBody(move));
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->column, move.column);
}

} // namespace
} // namespace bramblet::test

// The tool catalogues as an agent reads them: counts and order, schemas without empty members,
// the shared property texts, and the enums the descriptions promise.

#include "MCPHandlers.h"
#include "ToolCatalogues.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace bramblet::mcp;

namespace {

// Checks the tool lists and help text that agents are given, mostly by reading the JSON from
// toolsListJson(). Two small lookups carry most tests: one finds a tool by name, the other takes
// its input schema. Both give an empty object for an unknown name, so a renamed tool shows up as a
// failed comparison and not as a crash. Counts, positions and phrases are written out here, so a
// change to a catalogue has to be made in both places. The tests share no state and can run in any
// order.
QJsonObject toolNamed(const QString &name)
{
    for (const QJsonValue &tool : toolsListJson()) {
        if (tool.toObject()["name"].toString() == name) {
            return tool.toObject();
        }
    }
    return {};
}

QJsonObject schemaOf(const char *name)
{
    return toolNamed(QString::fromLatin1(name))["inputSchema"].toObject();
}

// The five families follow one another without gaps: 42 main tools fill 0 to 41, 22 browser tools
// 42 to 63, 12 device tools 64 to 75, 15 job tools 76 to 90 and 5 theme tools 91 to 95, 96 in all.
// Adding a tool moves each boundary after it.
TEST(Catalogues, HoldEveryToolOnceInFamilyOrder)
{
    EXPECT_EQ(mainToolDefinitions().size(), 42);
    EXPECT_EQ(browserToolDefinitions().size(), 22);
    EXPECT_EQ(deviceToolDefinitions().size(), 12);
    EXPECT_EQ(jobToolDefinitions().size(), 15);
    EXPECT_EQ(themeToolDefinitions().size(), 5);
    QSet<QString> names;
    QStringList order;
    for (const QJsonValue &tool : toolsListJson()) {
        names.insert(tool.toObject()["name"].toString());
        order.append(tool.toObject()["name"].toString());
    }
    // The set drops repeated names, so 96 here, with a list that ends at index 95, means that no
    // name occurs twice.
    EXPECT_EQ(names.size(), 96);
    EXPECT_EQ(order.indexOf(QStringLiteral("report_claude_session")), 41);
    EXPECT_EQ(order.indexOf(QStringLiteral("browser_tabs")), 42);
    EXPECT_EQ(order.indexOf(QStringLiteral("device_screenshot")), 64);
    EXPECT_EQ(order.indexOf(QStringLiteral("get_report_format")), 76);
    // mid(91) runs to the end of the list, so this fixes the last family's order and also that
    // nothing comes after it.
    EXPECT_EQ(order.mid(91), (QStringList{"list_themes", "get_theme", "save_theme", "delete_theme", "set_theme"}));
}

TEST(Catalogues, SchemasAreObjectsWithoutEmptyRequiredLists)
{
    for (const QJsonValue &value : toolsListJson()) {
        const QJsonObject tool = value.toObject();
        const QJsonObject schema = tool["inputSchema"].toObject();
        const QString name = tool["name"].toString();
        EXPECT_EQ(schema["type"].toString(), QStringLiteral("object")) << name.toStdString();
        EXPECT_FALSE(tool["description"].toString().isEmpty()) << name.toStdString();
        // A tool with no mandatory arguments must leave the key out; once the key is there, its
        // list has to name something.
        if (schema.contains(QStringLiteral("required"))) {
            const QJsonArray required = schema["required"].toArray();
            EXPECT_FALSE(required.isEmpty()) << name.toStdString();
            for (const QJsonValue &property : required) {
                EXPECT_TRUE(schema["properties"].toObject().contains(property.toString())) << name.toStdString();
            }
        }
        // Iterating over a JSON object gives its values without their keys, so a failure below
        // names the tool but not the property.
        for (const QJsonValue &property : schema["properties"].toObject()) {
            const QString type = property.toObject()["type"].toString();
            // The anchors demand one whole type name. A property without a type reads as an empty
            // string and fails too.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^(string|integer|number|boolean|array|object)$"))
                            .match(type)
                            .hasMatch())
                << name.toStdString();
        }
    }
}

// JSON equality tells a missing key from one that holds an empty object, so these comparisons keep
// the two forms apart and refuse extra members as well.
TEST(Catalogues, AbsentAndEmptyPropertiesDiffer)
{
    EXPECT_EQ(schemaOf("list_workspaces"), QJsonObject({{"type", "object"}}));
    EXPECT_EQ(schemaOf("get_youtube_player"), QJsonObject({{"type", "object"}}));
    EXPECT_EQ(schemaOf("get_report_format"), QJsonObject({{"type", "object"}, {"properties", QJsonObject{}}}));
    EXPECT_EQ(schemaOf("list_themes"), QJsonObject({{"type", "object"}, {"properties", QJsonObject{}}}));
}

TEST(Catalogues, SharedPropertiesAndEnums)
{
    const QJsonObject tabs = schemaOf("browser_tabs")["properties"].toObject();
    EXPECT_TRUE(tabs.contains(QStringLiteral("tab")) && tabs.contains(QStringLiteral("project")));
    EXPECT_EQ(schemaOf("browser_navigate")["required"].toArray(), QJsonArray({"url", "working_directory"}));
    // keys() returns the names in alphabetical order, whatever their order in the catalogue, and
    // comparing the whole list rules out a third property.
    EXPECT_EQ(schemaOf("device_home")["properties"].toObject().keys(), (QStringList{"device", "platform"}));
    EXPECT_EQ(schemaOf("device_home")["properties"].toObject()["platform"].toObject()["enum"].toArray(),
              QJsonArray({"ios", "android"}));
    // A missing step anywhere in this chain turns into an empty array, which gives 0 and not 6.
    EXPECT_EQ(schemaOf("device_press_key")["properties"]
                  .toObject()["modifiers"]
                  .toObject()["items"]
                  .toObject()["enum"]
                  .toArray()
                  .size(),
              6);
    EXPECT_EQ(schemaOf("open_in_sidebar")["properties"].toObject()["paths"].toObject()["items"].toObject(),
              QJsonObject({{"type", "string"}}));
    EXPECT_EQ(
        schemaOf("restart_project")["properties"].toObject()["project"].toObject()["description"].toString(),
        QStringLiteral("Service name, ID, \"project/service\", project name (when it has one service), or working "
                       "directory path to restart"));
    EXPECT_EQ(schemaOf("create_job")["properties"].toObject().size(), 23);
    EXPECT_EQ(schemaOf("update_job")["properties"].toObject().size(), 24);
    EXPECT_EQ(schemaOf("update_job")["required"].toArray(), QJsonArray({"job"}));
    EXPECT_EQ(schemaOf("create_layout")["required"].toArray(), QJsonArray({"name", "workspace", "projects"}));
}

TEST(Catalogues, JobToolsSayRunsWaitForTheUsersConfirmation)
{
    // An agent that creates or changes a job is told that no run starts, a test included, until the
    // user has confirmed the job, instead of being sent to a test run that the API refuses.
    const QString create = toolNamed(QStringLiteral("create_job"))["description"].toString();
    EXPECT_TRUE(
        create.contains(QStringLiteral("until then no run starts, test runs included, and run_job is refused")));
    // Order matters: the review has to be mentioned before the test run. If the later phrase is
    // gone, indexOf gives -1 and the comparison fails.
    EXPECT_LT(create.indexOf(QStringLiteral("Review")),
              create.indexOf(QStringLiteral("Once confirmed, start a test run")));
    const QString update = toolNamed(QStringLiteral("update_job"))["description"].toString();
    EXPECT_TRUE(update.contains(QStringLiteral("until then no run of the job starts, test runs included")));
    EXPECT_TRUE(update.contains(QStringLiteral("once the user has confirmed the change")));
    const QString run = toolNamed(QStringLiteral("run_job"))["description"].toString();
    EXPECT_TRUE(run.startsWith(QStringLiteral("Start a run of a job now. Runs, test runs included, start only once the "
                                              "user has confirmed the job's current settings in Bramblet")));
    // Every action waits for the confirmation too, not only those that use a worktree.
    const QString action = toolNamed(QStringLiteral("run_job_action"))["description"].toString();
    EXPECT_TRUE(action.contains(
        QStringLiteral("for any action until the user has confirmed the job's current settings in Bramblet")));
    // Rules out the narrower wording, which the check above would not notice if both stood in the
    // text.
    EXPECT_FALSE(action.contains(QStringLiteral("for a worktree action until")));
}

TEST(Catalogues, OnDiskPassageIsSharedWordForWord)
{
    const QString passage = QStringLiteral("Bramblet shows the files on disk and copies nothing");
    EXPECT_TRUE(toolNamed(QStringLiteral("open_in_sidebar"))["description"].toString().contains(passage));
    EXPECT_TRUE(
        schemaOf("open_in_sidebar")["properties"].toObject()["section"].toObject()["description"].toString().contains(
            passage));
}

TEST(HelpText, TopicsIgnoreCaseButNotBlanks)
{
    const QString tools = mcpHelpText(QStringLiteral("TOOLS"));
    EXPECT_TRUE(tools.startsWith(QStringLiteral("## Available Tools\n\n**Workspaces & Projects**")));
    EXPECT_TRUE(tools.endsWith(
        QStringLiteral("Pass `device` (name or id) or `platform` when more than one device is running.")));
    EXPECT_TRUE(mcpHelpText(QStringLiteral("Setup")).startsWith(QStringLiteral("## Setup Guide")));
    EXPECT_TRUE(mcpHelpText(QStringLiteral("PERMISSIONS")).endsWith(QStringLiteral("allowed MCP tools.")));
    const QString overview = mcpHelpText(std::nullopt);
    // The general help contains the whole tools topic unchanged, and once.
    EXPECT_EQ(overview.count(tools), 1);
    // A leading blank, an empty topic and an unknown word each fall back to the general help,
    // exactly as no topic does, while a difference in case is forgiven.
    for (const auto &other : {QStringLiteral(" tools"), QString(), QStringLiteral("install")}) {
        EXPECT_EQ(mcpHelpText(other), overview);
    }
}

} // namespace

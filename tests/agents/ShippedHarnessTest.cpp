/*
 * Checks the harness definition files that ship with the program, loading them through the real
 * registry from the bundled folder. One group shows that they load without a complaint, in the
 * expected order and with the expected traits. The other breaks a copy of a shipped file in one
 * place, puts it in a user folder and loads both folders together, so that the registry has to
 * turn the copy down and keep the shipped definition.
 */
#include "agents/AgentTypeInfo.h"
#include "agents/HarnessRegistry.h"
#include "agents/HarnessValidation.h"
#include "model/Log.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

using namespace bramblet;
using bramblet::test::TempDir;

namespace {

QString shippedFolder()
{
    return HarnessRegistry::defaultFolders().bundled;
}

QJsonObject shippedJson(const QString &fileName)
{
    QFile file(shippedFolder() + u'/' + fileName);
    // EXPECT rather than ASSERT, since an ASSERT can only be used in a function that returns void.
    // If the file does not open, the caller goes on with an empty object and fails there.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fileName.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

TEST(ShippedHarnessTest, EveryShippedFileLoadsWithoutAReason)
{
    TempDir dir;
    // The user folder named here is never created, so whatever loads comes from the shipped folder
    // alone.
    HarnessRegistry registry({shippedFolder(), dir.filePath(QStringLiteral("none"))});
    // The capture has to exist before load() runs, or the lines logged while loading would be
    // missed.
    LogCapture capture;
    registry.load();
    EXPECT_TRUE(capture.lines().isEmpty()) << capture.lines().join(u'\n').toStdString();
    EXPECT_TRUE(registry.errors().isEmpty());
    const QStringList files = QDir(shippedFolder()).entryList({QStringLiteral("*.json")}, QDir::Files);
    // entryList sorts by name by default, so the comparison does not depend on the file system. A
    // newly shipped file has to be added here, to the id set and to the listing order below.
    EXPECT_EQ(files, (QStringList{"claude.json", "codex.json", "shell.json"}));
    EXPECT_EQ(registry.bundledIds(), (QSet<QString>{"claude", "codex", "shell"}));
    for (const QString &file : files) {
        const HarnessDefinition definition = HarnessDefinition::fromJson(shippedJson(file));
        // The validator returns the reason for a refusal, so an empty optional means the
        // definition is valid.
        EXPECT_EQ(validateHarnessDefinition(definition), std::nullopt) << file.toStdString();
    }
    // The listing order: the two agents first, the plain terminal last.
    QStringList order;
    for (const HarnessDefinition &definition : registry.sortedDefinitions()) {
        order.append(definition.id);
    }
    EXPECT_EQ(order, (QStringList{"claude", "codex", "shell"}));
}

TEST(ShippedHarnessTest, TheSharedRegistryKnowsTheShippedKinds)
{
    // Uses the process-wide registry instead of a local one, so these checks also cover how the
    // shared instance finds its files.
    const HarnessRegistry &shared = HarnessRegistry::shared();
    EXPECT_EQ(AgentTypeInfo::displayName(AgentType::claude(), shared), QStringLiteral("Claude Code"));
    EXPECT_TRUE(AgentTypeInfo::supportsFork(AgentType::claude(), shared));
    EXPECT_FALSE(AgentTypeInfo::supportsFork(AgentType::codex(), shared));
    EXPECT_EQ(AgentTypeInfo::analyticsKind(AgentType::codex(), shared), QStringLiteral("codex"));
    EXPECT_EQ(AgentTypeInfo::analyticsKind(AgentType(QStringLiteral("shell")), shared), QStringLiteral("shell"));
    // The shell kind counts as installed although it runs no agent program of its own.
    EXPECT_FALSE(AgentTypeInfo::runsProgram(AgentType(QStringLiteral("shell")), shared));
    EXPECT_TRUE(AgentTypeInfo::isInstalled(AgentType(QStringLiteral("shell")), shared));
}

// A shipped file broken in one place, copied into the user's folder: the copy is skipped with the
// reason, and the shipped definition stays in use.
struct BrokenShippedCase {
    const char *name;
    const char *file;
    // Edits the parsed file in place before it is written out as the user's copy.
    std::function<void(QJsonObject &)> breakIt;
    const char *reason;
};

// toObject() returns a copy, so a change to a nested object would be lost. The cases take the
// section out, change it here and assign the result back to its key.
QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    object.insert(key, value);
    return object;
}

// Each row makes one change to a file that is otherwise valid, so the one reason reported must
// belong to that change. The texts are compared in full; rewording a validator message means
// updating its row.
const BrokenShippedCase kBrokenShipped[] = {
    {"PromptArgumentWithTextAround", "claude.json",
     [](QJsonObject &o) { o["session"] = with(o["session"].toObject(), "prompt", QJsonArray{"--prompt={prompt}"}); },
     R"("session.prompt" must have one entry that is exactly {prompt})"},
    {"McpAddWithoutTheCommand", "codex.json",
     [](QJsonObject &o) {
         o["mcp"] = with(o["mcp"].toObject(), "add", QJsonArray{"mcp", "add", "bramblet"});
     },
     R"("mcp.add" must pass {mcpCommand})"},
    {"UnknownNativeCapture", "claude.json",
     [](QJsonObject &o) {
         o["session"] = with(o["session"].toObject(), "capture", QJsonObject{{"native", "other"}});
     },
     R"("capture.native" must be claude or codex)"},
    {"NoPermissionLevels", "codex.json",
     [](QJsonObject &o) { o["headless"] = with(o["headless"].toObject(), "permissions", QJsonArray{}); },
     R"("headless.permissions" is empty)"},
    {"ActionWithoutText", "claude.json",
     [](QJsonObject &o) {
         o["actions"] = QJsonArray{QJsonObject{{"name", "Compact"}, {"send", ""}}};
     },
     R"(action "Compact" has an empty "send")"},
    {"BinaryAsCommandLine", "codex.json", [](QJsonObject &o) { o["binary"] = "codex --yolo"; },
     R"("binary" must be a command name, not a path or a command line)"},
    {"BinaryAsPath", "shell.json", [](QJsonObject &o) { o["binary"] = "/bin/sh"; },
     R"("binary" must be a command name, not a path or a command line)"},
    {"UpperCaseId", "shell.json", [](QJsonObject &o) { o["id"] = "Shell"; },
     R"("id" may only contain lowercase letters, digits, - and _)"},
    {"BlankName", "claude.json", [](QJsonObject &o) { o["name"] = ""; }, R"("name" is empty)"},
    {"EventsWithoutFormat", "claude.json",
     [](QJsonObject &o) { o["headless"] = with(o["headless"].toObject(), "events", QJsonObject{}); },
     R"("headless.events" needs "native" or "format": "text")"},
};

class BrokenShippedHarnessTest : public testing::TestWithParam<BrokenShippedCase> {};

TEST_P(BrokenShippedHarnessTest, CopyIsSkippedWithItsReasonAndTheShippedOneStays)
{
    const BrokenShippedCase &c = GetParam();
    QJsonObject broken = shippedJson(QString::fromLatin1(c.file));
    // Read before the break, because the UpperCaseId row changes the id itself to "Shell" while
    // the definition that must survive is still "shell".
    const QString shippedId = broken["id"].toString();
    c.breakIt(broken);
    TempDir dir;
    dir.write(QStringLiteral("user/") + QString::fromLatin1(c.file), QJsonDocument(broken).toJson());
    HarnessRegistry registry({shippedFolder(), dir.filePath(QStringLiteral("user"))});
    LogCapture capture;
    registry.load();
    // Exactly one error also shows that the shipped files loaded beside the copy raised none.
    ASSERT_EQ(registry.errors().size(), 1);
    EXPECT_EQ(registry.errors()[0].reason, QString::fromUtf8(c.reason));
    // Together these two lines tell the fallback apart from a partial load: the id is still known,
    // but not as one the user defined.
    EXPECT_FALSE(registry.isUserDefined(shippedId));
    EXPECT_TRUE(registry.definition(shippedId).has_value());
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenShippedHarnessTest, testing::ValuesIn(kBrokenShipped), bramblet::test::caseName);

} // namespace

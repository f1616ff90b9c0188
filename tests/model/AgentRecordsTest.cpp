// Agent sessions, agent types, launch settings and quick actions.

#include "RoundTrip.h"

#include "model/AgentLaunchSettings.h"
#include "model/AgentSession.h"
#include "model/HarnessDefinition.h"

#include <QDateTime>

using namespace bramblet;
using bramblet::test::obj;

namespace {

// Puts three record types into one fixture file. The session's own keys sit at the top level, next
// to "launch" and "quickActions".
struct AgentPieces {
    AgentSession session;
    AgentLaunchSettings launch;
    QList<HarnessDefinition::QuickAction> quickActions;

    static AgentPieces fromJson(const QJsonValue &value)
    {
        const json::Reader r = json::Reader::of(value);
        // The session is read from the whole object, so it has to tolerate the two extra keys
        // beside its own.
        return {AgentSession::fromJson(value), r.requiredRecord("launch", &AgentLaunchSettings::fromJson),
                r.requiredList("quickActions", &HarnessDefinition::QuickAction::fromJson)};
    }
    QJsonObject toJson() const
    {
        // Starting the writer from the session's object keeps its keys at the top level, which is
        // where fromJson looks for them.
        return json::Writer(session.toJson())
            .set("launch", launch.toJson())
            .list("quickActions", quickActions, &HarnessDefinition::QuickAction::toJson);
    }
};

// Holds only the keys a session can't be read without; the tests below add, null or remove single
// keys from it.
const char *kMinimalSession = R"({"id": "E0E0E0E0-0000-4000-8000-000000000001", "agentType": "shell",
                                  "workingDirectory": "/tmp"})";

} // namespace

TEST(AgentRecords, RoundTripThroughFile)
{
    const auto [first, second] =
        test::roundTripThroughFile<AgentPieces>(QStringLiteral("agent-session.json"),
                                                {QStringLiteral("7d9c0a52-61b2-4f2e-9e57-1e1f0c6a2b11"),
                                                 QStringLiteral("0a0b0c0d-1111-2222-3333-444455556666")});
    EXPECT_EQ(first.session, second.session);
    EXPECT_EQ(first.launch, second.launch);
    EXPECT_EQ(first.quickActions, second.quickActions);
    EXPECT_EQ(second.session.resolvedTitle(), QStringLiteral("Cart work"));
    // A setting key nobody knows yet is kept as it was.
    ASSERT_TRUE(second.launch.claude.values.contains(QStringLiteral("someFutureKey")));
    // The unknown setting must come back as a boolean false, not merely as an entry with that
    // name.
    EXPECT_EQ(*second.launch.claude.values.find(QStringLiteral("someFutureKey"))->asBool(), false);
    EXPECT_EQ(second.quickActions.at(1).resolvedSymbol(), QStringLiteral("text.cursor"));
    EXPECT_TRUE(second.quickActions.at(1).submits());
}

TEST(AgentSession, OlderAndMinimalRecords)
{
    // Taken before reading, because a record without createdAt gets a time from the moment it is
    // read. The millisecond of slack below allows for rounding.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const AgentSession s = AgentSession::fromJson(obj(kMinimalSession));
    EXPECT_FALSE(s.wasRunning);
    EXPECT_FALSE(s.hasStarted);
    EXPECT_GE(s.createdAt, before.addMSecs(-1));
    const QJsonObject written = s.toJson();
    QStringList keys = written.keys();
    keys.sort();
    // Optional fields that are unset are left out instead of being written as null, while the two
    // flags and createdAt are written even though the input lacked them.
    EXPECT_EQ(keys, QStringList({"agentType", "createdAt", "hasStarted", "id", "wasRunning", "workingDirectory"}));

    // An explicit null in an optional field must read like a missing key.
    QJsonObject nulls = obj(kMinimalSession);
    for (const char *key : {"projectId", "shellDirectory", "movedDirectory", "name", "sessionId", "forkSessionId",
                            "initialPrompt", "cliTitle", "wasRunning", "hasStarted", "createdAt"}) {
        nulls.insert(QLatin1String(key), QJsonValue::Null);
    }
    EXPECT_NO_THROW(AgentSession::fromJson(nulls));
}

TEST(AgentSession, FailingRecords)
{
    // Each row spoils one field of the minimal session. Undefined stands for a missing key, which
    // is a different case from null. An optional field may be absent, but once present it must be
    // well formed: a cliTitle needs both its parts, and createdAt needs more than a bare date.
    const struct {
        const char *key;
        QJsonValue value;
    } cases[] = {
        {"id", QJsonValue::Undefined},
        {"agentType", QJsonValue::Null},
        {"workingDirectory", 3},
        {"cliTitle", obj(R"({"sessionId": "x"})")},
        {"cliTitle", obj(R"({"sessionId": "x", "title": 2})")},
        {"wasRunning", QStringLiteral("yes")},
        {"createdAt", QStringLiteral("2025-01-01")},
        {"projectId", QStringLiteral("nope")},
    };
    for (const auto &c : cases) {
        QJsonObject o = obj(kMinimalSession);
        if (c.value.isUndefined()) {
            o.remove(QLatin1String(c.key));
        } else {
            o.insert(QLatin1String(c.key), c.value);
        }
        EXPECT_THROW(AgentSession::fromJson(o), JsonError) << c.key;
    }
}

TEST(AgentSession, ResolvedTitleAndEquality)
{
    AgentSession s = AgentSession::fromJson(obj(kMinimalSession));
    s.sessionId = QStringLiteral("conv-1");
    // The CLI title remembers which conversation it came from and counts only while that matches
    // the session's sessionId. A name made of spaces doesn't hide it; a real name wins and is
    // trimmed.
    s.cliTitle = AgentSession::CLITitle{QStringLiteral("conv-1"), QStringLiteral("From the CLI")};
    s.name = QStringLiteral("   ");
    EXPECT_EQ(s.resolvedTitle(), QStringLiteral("From the CLI"));
    s.name = QStringLiteral("  My words \n");
    EXPECT_EQ(s.resolvedTitle(), QStringLiteral("My words"));
    s.name.reset();
    // The stored title still belongs to conv-1, so after the switch to conv-2 there is no title
    // left to show.
    s.sessionId = QStringLiteral("conv-2");
    EXPECT_FALSE(s.resolvedTitle());
    s.sessionId.reset();
    EXPECT_FALSE(s.resolvedTitle());

    AgentSession other = s;
    // Equality covers createdAt down to the millisecond, so the transfer check below also proves
    // that the time survives without being rounded to seconds.
    other.createdAt = other.createdAt.addMSecs(1);
    EXPECT_NE(s, other);

    const auto back = AgentSession::fromTransferData(s.transferData());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
}

TEST(AgentLaunchSettings, ValueJsonAndOverride)
{
    // The payload must sit under the key that matches "type": a stringList carrying only boolValue
    // fails, and so does 1.5 as an int. A surplus key, like stringValue beside a valid intValue,
    // is ignored.
    EXPECT_THROW(AgentSettingValue::fromJson(obj(R"({"type": "stringList", "boolValue": true})")), JsonError);
    EXPECT_THROW(AgentSettingValue::fromJson(obj(R"({"type": "float", "floatValue": 1})")), JsonError);
    EXPECT_THROW(AgentSettingValue::fromJson(obj(R"({"type": "int", "intValue": 1.5})")), JsonError);
    const AgentSettingValue v =
        AgentSettingValue::fromJson(obj(R"({"type": "int", "intValue": 3, "stringValue": "x"})"));
    EXPECT_EQ(*v.asInt(), 3);
    // The claude part has both of its keys but there is no codex part, and the read still throws.
    // One level down, a provider record without "values" is refused as well.
    EXPECT_THROW(AgentLaunchSettings::fromJson(obj(R"({"claude": {"values": {}, "advancedOverride": ""}})")),
                 JsonError);
    EXPECT_THROW(AgentProviderLaunchSettings::fromJson(obj(R"({"advancedOverride": ""})")), JsonError);

    AgentLaunchSettings global;
    global.codex.advancedOverride = QStringLiteral("a=1");
    AgentLaunchSettings project;
    // A project override of only whitespace counts as not set, so the global "a=1" applies. A
    // project text with content wins and is returned untouched, including its outer space and
    // newline. Without project settings the global text is used.
    project.codex.advancedOverride = QStringLiteral(" \n\t");
    EXPECT_EQ(AgentLaunchSettings::effectiveAdvancedOverride(AgentSettingsProvider::codex, global, project),
              QStringLiteral("a=1"));
    project.codex.advancedOverride = QStringLiteral(" b=2\n");
    EXPECT_EQ(AgentLaunchSettings::effectiveAdvancedOverride(AgentSettingsProvider::codex, global, project),
              QStringLiteral(" b=2\n"));
    EXPECT_EQ(AgentLaunchSettings::effectiveAdvancedOverride(AgentSettingsProvider::codex, global, std::nullopt),
              QStringLiteral("a=1"));
}

TEST(AgentLaunchSettings, NormalizedStringList)
{
    // Entries are trimmed first, then empty ones and repeats are dropped, keeping first-seen
    // order: " a", "a" and "a " collapse into one "a", followed by "b".
    EXPECT_EQ(normalizedStringList(
                  {QStringLiteral(" a"), QStringLiteral("a"), QString(), QStringLiteral("b "), QStringLiteral("a ")}),
              QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(normalizedStringList({}).isEmpty());
    // Canonically equivalent texts are the same entry.
    EXPECT_EQ(normalizedStringList({QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301")}).size(), 1);
}

TEST(QuickAction, IdentityAndJson)
{
    auto a = HarnessDefinition::QuickAction::fromJson(obj(R"({"name": "Go", "send": "/go", "submit": null})"));
    // A null "submit" reads as unset, and an unset value means the action submits.
    EXPECT_TRUE(a.submits());
    auto b = a;
    // The symbol is left out of the identity but counts for equality, so an action with a new
    // symbol is still the same action yet compares as changed.
    b.symbol = QStringLiteral("bolt");
    EXPECT_EQ(a.identity(), b.identity());
    EXPECT_NE(a, b);
    const QJsonObject written = a.toJson();
    // The unset submit isn't written back as true; the record stays as short as it was.
    EXPECT_EQ(written.keys(), QStringList({"name", "send"}));
    EXPECT_THROW(HarnessDefinition::QuickAction::fromJson(obj(R"({"name": "Go"})")), JsonError);
    EXPECT_THROW(HarnessDefinition::QuickAction::fromJson(obj(R"({"name": "Go", "send": "x", "submit": "yes"})")),
                 JsonError);
}

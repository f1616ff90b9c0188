// The agents' hook routes over a real application state and the real server on a loopback port:
// tables of reports and answers, the context answer, and the installed hook command lines run
// verbatim under sh and bash.

#include "ApiTestSupport.h"
#include "StateHarness.h"
#include "model/Json.h"

#include "agents/ClaudeHooks.h"
#include "api/AppStateAPI.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "state/SelectionStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace bramblet::test {
namespace {

// The process the fake terminals take for every session's agent.
constexpr qint64 kAgentPid = 4242;

// A session store that records the reports and applies them the simple way.
struct HookRecordingSessions : SessionStorePort {
    // One entry for each call, in the order of arrival. The tests join them with "; " and compare
    // the whole text, so an extra, missing or reordered call fails a case, and an empty text means
    // that the store was told nothing.
    QStringList calls;
    bool dropOnUpdate = false; // the session disappears while a report is applied
    bool updateAgentSessionId(const QUuid &id, const QString &conversation, SessionIdSource source) override
    {
        // The source is written out with enumText, which lets a case tell hook_report,
        // env_verified_report and http_api apart although the answer to the client is the same for
        // all three.
        calls.append(QStringLiteral("id %1 %2 %3").arg(json::uuidText(id), conversation, enumText(source)));
        if (dropOnUpdate) {
            // The call is recorded before the session is removed, so a case with dropOnUpdate
            // still sees the report in calls.
            agentSessions.remove(id);
        } else if (agentSessions.contains(id)) {
            // Reached only for a known id, because operator[] would otherwise insert an empty
            // session for an unknown one.
            agentSessions[id].sessionId = conversation;
        }
        // True even when the session was just dropped. The 404 of SessionGoneDuringUpdate can
        // therefore only come from looking the session up again after the update, not from this
        // result.
        return true;
    }
    // Only records the call and leaves the session as it is, so idle cases are judged by calls and
    // by the answer.
    void markAgentIdle(const QUuid &id) override { calls.append(QStringLiteral("idle ") + json::uuidText(id)); }
    void refreshAgentLastWorkedAt(const QList<QUuid> &ids) override
    {
        for (const QUuid &id : ids) {
            // One entry for each id: a single call with two ids would show up as two "refresh"
            // entries.
            calls.append(QStringLiteral("refresh ") + json::uuidText(id));
        }
    }
    void updateAgentFolder(const QUuid &id, const QString &cwd) override
    {
        calls.append(QStringLiteral("folder %1 %2").arg(json::uuidText(id), cwd));
        if (dropOnUpdate) {
            agentSessions.remove(id);
            // Returning here matters: the operator[] below would put an empty session back under
            // the id that was just removed.
            return;
        }
        // Inserts a default session when the id is unknown, so callers have to check the id first;
        // the 404 cases for folders expect no call at all.
        AgentSession &session = agentSessions[id];
        // Both sides are normalized, so a report of "{home}/" counts as being back in the
        // session's own folder, and the moved folder is cleared instead of being set to the same
        // place with another spelling.
        if (paths::normalize(cwd) == paths::normalize(session.workingDirectory)) {
            session.movedDirectory.reset();
        } else {
            // Stored in the abbreviated form, so a folder below the user's home begins with "~"
            // here while the route answers with the full path.
            session.movedDirectory = paths::abbreviateTilde(cwd);
        }
    }
};

// Terminals whose agent is one process id for every session.
struct HookAgentTerminals : AgentTerminalPort {
    // Can be changed after construction: the installed hooks report a real process id, so their
    // test puts its own here in place of 4242.
    qint64 agentPid = kAgentPid;
    // Mutable because isSessionProcess is const and still has to record its question.
    mutable QStringList checks;
    bool isSessionProcess(const QUuid &id, qint64 pid) const override
    {
        checks.append(QStringLiteral("%1 %2").arg(json::uuidText(id)).arg(pid));
        // The comparison is on 64 bits: 4294971538 is 2^32 + 4242 and would equal the agent's id
        // if it were cut to 32 bits. The test for a positive number refuses 0 even if agentPid
        // were 0.
        return pid > 0 && pid == agentPid;
    }
};

// Every call makes a new random id, so expected texts cannot be written as constants and go
// through HookApi::expand. Without a third argument the session has no conversation id, which is
// how codex and loose are made.
AgentSession agentSession(const QString &type, const QString &folder, std::optional<QString> conversation = {})
{
    AgentSession session;
    session.id = QUuid::createUuid();
    session.agentType = AgentType(type);
    session.workingDirectory = folder;
    session.sessionId = std::move(conversation);
    session.createdAt = QDateTime::currentDateTimeUtc();
    return session;
}

// The state with two services in a view, four agent sessions, the bridge and the server.
struct HookApi {
    // Declared first and so destroyed last: the bridge, router and server below reach into the
    // state made from this harness through references and plain pointers.
    StateHarness h;
    std::shared_ptr<HookRecordingSessions> sessions = std::make_shared<HookRecordingSessions>();
    std::shared_ptr<HookAgentTerminals> terminals = std::make_shared<HookAgentTerminals>();
    AppState *state = nullptr;
    std::unique_ptr<AppStateAPI> bridge;
    std::unique_ptr<APIRouter> router;
    std::unique_ptr<APIServer> server;
    Workspace shop;
    Service api;
    Service web;
    // Placeholders until the constructor assigns the real views, which need the id of the
    // workspace made there.
    Layout main = Layout::makeNew(QUuid());
    Layout empty = Layout::makeNew(QUuid());
    // Has to stand before claude, whose initializer reads it. It lies below the user's home so
    // that "~/bramblet-hook-test/" and the full path can be shown to name the same folder.
    const QString homeFolder = paths::homeFolder() + QStringLiteral("/bramblet-hook-test");
    // Has a conversation id, as exited does, while codex and loose have none. In the idle cases a
    // "refresh" follows the "idle" for the two that have one and is missing for the others.
    AgentSession claude = agentSession(QStringLiteral("claude"), homeFolder, QStringLiteral("conv-1"));
    // Stays in the store's sessions but is also listed as exited. Its id still reaches it in an
    // idle report, while a search by "conv-2" or by "/srv/exited" gives "matched":0.
    AgentSession exited =
        agentSession(QStringLiteral("claude"), QStringLiteral("/srv/exited"), QStringLiteral("conv-2"));
    // The one session of another agent type. Its folder is found only when the report names codex,
    // in the query or in the body; the query wins when both name a type.
    AgentSession codex = agentSession(QStringLiteral("codex"), QStringLiteral("/srv/codex"));
    // Has neither a conversation id nor a service, so a folder report can match it as long as no
    // conversation speaks against it: with "conv-x" and "/srv/loose" together the answer is 0
    // matches.
    AgentSession loose = agentSession(QStringLiteral("claude"), QStringLiteral("/srv/loose"));
    const QUuid unknown = QUuid::createUuid(); // names no session

    HookApi()
    {
        {
            // The inner block ends the seed's life before h.make() builds the state, and the
            // changed setting is in place by then.
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true;
            seed->manager->updateSettings(settings);
        }
        // The fakes have to be handed to the harness before make(), which builds the state under
        // test.
        h.sessions = sessions;
        h.terminals = terminals;
        state = &h.make();
        h.load();
        StateHarness::settle();

        api = makeService(QStringLiteral("api"));
        api.workingDirectory = h.dir.filePath(QStringLiteral("api"));
        // Only api gets a link and a quick command. Since web has none, one context answer shows
        // both forms: the keys filled in and the keys left out.
        api.links = {ProjectLink{QUuid::createUuid(), QStringLiteral("Docs"), QStringLiteral("http://localhost:3000")}};
        api.quickCommands = {QuickCommand{QUuid::createUuid(), QStringLiteral("lint"), QStringLiteral("make lint"),
                                          QStringLiteral("~"), QStringLiteral("terminal")}};
        web = makeService(QStringLiteral("web"));
        shop = makeWorkspace(QStringLiteral("Shop"), {api, web});
        state->addWorkspace(shop);
        // The panes are in the order web, api, the reverse of the workspace's api, web, so the
        // context test can tell which of the two orders the answer follows.
        main = makeLayout(QStringLiteral("Main"), shop.id, {web.id, api.id});
        empty = makeLayout(QStringLiteral("Empty"), shop.id, {});
        state->addLayout(main);
        state->addLayout(empty);

        // Set before the loop below, which stores copies: a later change to claude would not reach
        // the session in the store.
        claude.projectId = api.id;
        for (const AgentSession &session : {claude, exited, codex, loose}) {
            sessions->agentSessions.insert(session.id, session);
        }
        // Marks the session as exited without taking it out of agentSessions, so lookups by id
        // keep finding it.
        sessions->exitedAgentSessions.insert(exited.id);

        // Built from the inside out: the router takes a plain pointer to the bridge and the server
        // one to the router. The bridge's routes are installed before the server starts, so no
        // request can meet a router without them.
        bridge = std::make_unique<AppStateAPI>(*state);
        router = std::make_unique<APIRouter>(state, bridge.get(), QStringLiteral("1.2.3"));
        bridge->install(*router);
        // Port 0 lets the system pick a free port, so tests can run side by side; callers have to
        // ask listeningPort() for the real number.
        server = std::make_unique<APIServer>(0, router.get(), kTestToken);
        server->start();
    }
    // The server goes first, while the router, bridge and state that its requests use are all
    // still alive.
    ~HookApi() { server.reset(); }

    // Fills the marks of the tables with this run's ids. Only whole marks are replaced, so the
    // braces of JSON around them stay: {"agentPid":{pid}.7} becomes {"agentPid":4242.7}. The same
    // function fills in requests and expected texts, which keeps the two in step.
    QString expand(QString text) const
    {
        text.replace(QStringLiteral("{claude}"), json::uuidText(claude.id));
        // The closing brace is part of each mark, so the replacement of {claude} above leaves
        // {claude-lower} alone. The case using it shows that the answer repeats the id as it was
        // sent, while the store gets the parsed id.
        text.replace(QStringLiteral("{claude-lower}"), json::uuidText(claude.id).toLower());
        text.replace(QStringLiteral("{exited}"), json::uuidText(exited.id));
        text.replace(QStringLiteral("{codex}"), json::uuidText(codex.id));
        text.replace(QStringLiteral("{loose}"), json::uuidText(loose.id));
        text.replace(QStringLiteral("{unknown}"), json::uuidText(unknown));
        text.replace(QStringLiteral("{home}"), homeFolder);
        text.replace(QStringLiteral("{pid}"), QString::number(kAgentPid));
        return text;
    }
    RawResponse post(const QString &target, const std::optional<QByteArray> &body)
    {
        return authorizedCall(server->listeningPort(), "POST", target, body, 10000);
    }
};

QJsonObject objectOf(const RawResponse &response)
{
    // A body that is not a JSON object gives an empty object, which then fails the comparison as
    // "{}" instead of stopping the test.
    return QJsonDocument::fromJson(response.body).object();
}

// ---- Tables of reports. Targets and bodies take {claude}, {exited}, {codex}, {loose}, {unknown},
// {home} and {pid}; "calls" are what the store was told, in order, joined by "; ".

struct ReportCase {
    const char *name;
    // May hold a query. For source, agent type, session id and folder the query wins over the
    // body: with source=startup in the query and "hook" in the body the report counts as http_api.
    const char *target;
    const char *body; // nullptr: no body at all
    // The order of the checks shows in the status: "{}" sent to an unknown session gives 400 and
    // not 404, so the body is judged first. For folders, a subagent's report is answered with 200
    // and ignored even when it has no pid.
    int status;
    // Compact JSON from Qt has its keys in alphabetical order, so they have to be written that way
    // here, for example "matched" before "status".
    const char *answer; // the answer exactly, after filling in (compact JSON)
    // Empty for every refused report: a 400, a 409 or an early 404 must not reach the store. Only
    // the 404 after an update comes with a call.
    const char *calls;
    // Last and with a default, so that only the two cases in which the session disappears need to
    // name it. They end differently: a conversation report gives 404, a folder report still 200.
    bool dropOnUpdate = false;
};

// GoogleTest finds this by argument lookup and prints the case's name; without it a failure would
// show the struct as raw bytes.
void PrintTo(const ReportCase &c, std::ostream *os)
{
    *os << c.name;
}

class HookReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(HookReports, AnswerAndWhatTheStoreIsTold)
{
    const ReportCase &c = GetParam();
    HookApi live;
    // Has to be set before the request, since the store reads it while the report is applied.
    live.sessions->dropOnUpdate = c.dropOnUpdate;
    // A null body means a request without any body, which is a different input from an empty one.
    const auto body =
        c.body ? std::optional<QByteArray>(live.expand(QString::fromUtf8(c.body)).toUtf8()) : std::nullopt;
    const RawResponse response = live.post(live.expand(QString::fromUtf8(c.target)), body);
    EXPECT_EQ(response.status, c.status) << response.body.toStdString();
    QJsonObject answer = objectOf(response);
    // The context answer is checked on its own below; here only its identifying part.
    for (const char *key : {"agentProject", "currentView", "projects", "workspace", "message"}) {
        // Removing a key that is absent does nothing, so errors and idle answers pass through
        // unchanged and are still compared in full.
        answer.remove(QLatin1String(key));
    }
    EXPECT_EQ(QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)),
              live.expand(QString::fromUtf8(c.answer)));
    // Compared even when the status is an error, which is what proves that a refused report left
    // the store alone.
    EXPECT_EQ(live.sessions->calls.join(QStringLiteral("; ")).toStdString(),
              live.expand(QString::fromUtf8(c.calls)).toStdString());
}

// In conversation reports the pid decides both acceptance and source. No usable pid (missing,
// text, or a null agent_pid hiding agentPid) is accepted as http_api, even with source "hook". A
// number has to be the agent's: 4242.7 is cut to 4242 and passes, while 0, 4243 and 4294971538
// give 409. In the query, text such as "12x" is refused rather than ignored. A folder report
// always needs a matching pid, though "+4242" is read as 4242.
const ReportCase kReportCases[] = {
    // The conversation id.
    {"HookQueryWithAgentEvent", "/agent-sessions/{claude}/session?source=hook&agent_pid={pid}",
     R"({"session_id":"c-9","source":"startup","cwd":"/x","hook_event_name":"SessionStart"})", 200,
     R"({"agentSessionId":"{claude}","sessionId":"c-9"})", "id {claude} c-9 hook_report"},
    {"HookBodyOfTheSpec", "/agent-sessions/{claude}/session",
     R"({"session_id":"c-9","source":"hook","agent_pid":{pid}})", 200,
     R"({"agentSessionId":"{claude}","sessionId":"c-9"})", "id {claude} c-9 hook_report"},
    {"ClaudeSessionAlias", "/agent-sessions/{claude}/claude-session", R"({"sessionId":"c-9"})", 200,
     R"({"agentSessionId":"{claude}","sessionId":"c-9"})", "id {claude} c-9 http_api"},
    {"CamelCaseKeyWins", "/agent-sessions/{claude}/session", R"({"sessionId":"a","session_id":"b"})", 200,
     R"({"agentSessionId":"{claude}","sessionId":"a"})", "id {claude} a http_api"},
    {"NonTextCamelCaseFallsBack", "/agent-sessions/{claude}/session", R"({"sessionId":5,"session_id":"b"})", 200,
     R"({"agentSessionId":"{claude}","sessionId":"b"})", "id {claude} b http_api"},
    {"EmptyIdIsAccepted", "/agent-sessions/{claude}/session", R"({"sessionId":""})", 200,
     R"({"agentSessionId":"{claude}","sessionId":""})", "id {claude}  http_api"},
    {"McpEnvVerified", "/agent-sessions/{claude}/session", R"({"sessionId":"m","envVerified":true,"agentPid":{pid}})",
     200, R"({"agentSessionId":"{claude}","sessionId":"m"})", "id {claude} m env_verified_report"},
    {"McpFromArgument", "/agent-sessions/{claude}/session", R"({"sessionId":"m","envVerified":false,"agentPid":{pid}})",
     200, R"({"agentSessionId":"{claude}","sessionId":"m"})", "id {claude} m http_api"},
    {"FractionalPidIsCut", "/agent-sessions/{claude}/session",
     R"({"sessionId":"m","agentPid":{pid}.7,"source":"hook"})", 200, R"({"agentSessionId":"{claude}","sessionId":"m"})",
     "id {claude} m hook_report"},
    {"TextPidIsNoPid", "/agent-sessions/{claude}/session", R"({"sessionId":"m","agent_pid":"1","source":"hook"})", 200,
     R"({"agentSessionId":"{claude}","sessionId":"m"})", "id {claude} m http_api"},
    {"SnakePidHidesCamelPid", "/agent-sessions/{claude}/session", R"({"sessionId":"m","agent_pid":null,"agentPid":1})",
     200, R"({"agentSessionId":"{claude}","sessionId":"m"})", "id {claude} m http_api"},
    {"HookSourceWithoutPid", "/agent-sessions/{claude}/session", R"({"sessionId":"m","source":"hook"})", 200,
     R"({"agentSessionId":"{claude}","sessionId":"m"})", "id {claude} m http_api"},
    {"QuerySourceOverBody", "/agent-sessions/{claude}/session?agent_pid={pid}&source=startup",
     R"({"session_id":"m","source":"hook"})", 200, R"({"agentSessionId":"{claude}","sessionId":"m"})",
     "id {claude} m http_api"},
    {"OtherProcess", "/agent-sessions/{claude}/session", R"({"sessionId":"m","agent_pid":4243})", 409,
     R"({"error":"Report came from a process other than this panel's agent"})", ""},
    {"ZeroPid", "/agent-sessions/{claude}/session", R"({"sessionId":"m","agentPid":0})", 409,
     R"({"error":"Report came from a process other than this panel's agent"})", ""},
    {"PidBeyond32Bits", "/agent-sessions/{claude}/session", R"({"sessionId":"m","agentPid":4294971538})", 409,
     R"({"error":"Report came from a process other than this panel's agent"})", ""},
    {"QueryPidNotANumber", "/agent-sessions/{claude}/session?source=hook&agent_pid=12x", R"({"session_id":"m"})", 409,
     R"({"error":"Report came from a process other than this panel's agent"})", ""},
    {"QueryPidOfAnotherProcess", "/agent-sessions/{claude}/session?source=hook&agent_pid=1", R"({"session_id":"m"})",
     409, R"({"error":"Report came from a process other than this panel's agent"})", ""},
    {"NoBody", "/agent-sessions/{claude}/session", nullptr, 400,
     R"({"error":"Missing or invalid sessionId in request body"})", ""},
    {"BodyNotJson", "/agent-sessions/{claude}/session", "session", 400,
     R"({"error":"Missing or invalid sessionId in request body"})", ""},
    {"BodyAnArray", "/agent-sessions/{claude}/session", R"(["m"])", 400,
     R"({"error":"Missing or invalid sessionId in request body"})", ""},
    {"NoIdInBody", "/agent-sessions/{claude}/session", R"({"session":"m","sessionId":null})", 400,
     R"({"error":"Missing or invalid sessionId in request body"})", ""},
    {"BadBodyBeforeUnknownSession", "/agent-sessions/{unknown}/session", "{}", 400,
     R"({"error":"Missing or invalid sessionId in request body"})", ""},
    {"UnknownSession", "/agent-sessions/{unknown}/session", R"({"sessionId":"m"})", 404,
     R"({"error":"Agent session not found: {unknown}"})", ""},
    {"PathNotAUuid", "/agent-sessions/pane%201/session", R"({"sessionId":"m"})", 404,
     R"({"error":"Agent session not found: pane%201"})", ""},
    {"SessionGoneDuringUpdate", "/agent-sessions/{claude}/session", R"({"sessionId":"m"})", 404,
     R"({"error":"Agent session not found after update: {claude}"})", "id {claude} m http_api", true},

    // Idle.
    {"IdleByAgentSessionId", "/agent-idle", R"({"agentSessionId":"{claude-lower}"})", 200,
     R"({"sessionId":"{claude-lower}","status":"ok"})", "idle {claude}; refresh {claude}"},
    {"IdleByFallbackKey", "/agent-idle", R"({"sessionId":"{claude}"})", 200,
     R"({"sessionId":"{claude}","status":"ok"})", "idle {claude}; refresh {claude}"},
    {"IdleByIdOfExitedSession", "/agent-idle", R"({"agentSessionId":"{exited}"})", 200,
     R"({"sessionId":"{exited}","status":"ok"})", "idle {exited}; refresh {exited}"},
    {"IdleByIdOfAnotherAgentType", "/agent-idle", R"({"agentSessionId":"{codex}"})", 200,
     R"({"sessionId":"{codex}","status":"ok"})", "idle {codex}"},
    {"IdleEmptyIdThenConversation", "/agent-idle", R"({"agentSessionId":"","claudeSessionId":"conv-1"})", 200,
     R"({"matched":1,"status":"ok"})", "idle {claude}; refresh {claude}"},
    {"IdleUnknownIdThenFolder", "/agent-idle", R"({"agentSessionId":"{unknown}","workingDirectory":"/srv/loose"})", 200,
     R"({"matched":1,"status":"ok"})", "idle {loose}"},
    {"IdleConversationOfExitedSession", "/agent-idle", R"({"claudeSessionId":"conv-2"})", 200,
     R"({"matched":0,"status":"ok"})", ""},
    {"IdleFolderOfExitedSession", "/agent-idle", R"({"workingDirectory":"/srv/exited"})", 200,
     R"({"matched":0,"status":"ok"})", ""},
    {"IdleTildeFolderWithSeparator", "/agent-idle", R"({"workingDirectory":"~/bramblet-hook-test/"})", 200,
     R"({"matched":1,"status":"ok"})", "idle {claude}; refresh {claude}"},
    {"IdleFolderWithDotDot", "/agent-idle", R"({"workingDirectory":"/srv/x/../loose/."})", 200,
     R"({"matched":1,"status":"ok"})", "idle {loose}"},
    {"IdleFolderOfAnotherType", "/agent-idle", R"({"agent":"codex","workingDirectory":"/srv/loose"})", 200,
     R"({"matched":0,"status":"ok"})", ""},
    {"IdleCodexByFolder", "/agent-idle", R"({"agent":"codex","workingDirectory":"/srv/codex"})", 200,
     R"({"matched":1,"status":"ok"})", "idle {codex}"},
    {"IdleUnreadableBody", "/agent-idle", "idle!", 200, R"({"matched":0,"status":"ok"})", ""},
    {"IdleNoBody", "/agent-idle", nullptr, 200, R"({"matched":0,"status":"ok"})", ""},
    {"IdleAgentEventConversation", "/agent-idle?agent=claude&agentSessionId=&workingDirectory=/nowhere",
     R"({"session_id":"conv-1","cwd":"/nowhere","hook_event_name":"Notification"})", 200,
     R"({"matched":1,"status":"ok"})", "idle {claude}; refresh {claude}"},
    {"IdleAgentEventFolder", "/agent-idle", R"({"cwd":"/srv/loose","hook_event_name":"Notification"})", 200,
     R"({"matched":1,"status":"ok"})", "idle {loose}"},
    // An agent started outside Bramblet in a folder one of ours works in: its conversation is none of ours.
    {"IdleConversationOfAnOutsideAgentInOurFolder", "/agent-idle?agent=claude&agentSessionId=",
     R"({"session_id":"conv-x","cwd":"/srv/loose","hook_event_name":"Notification"})", 200,
     R"({"matched":0,"status":"ok"})", ""},
    {"IdleQueryFolderOverEvent", "/agent-idle?agent=claude&agentSessionId=&workingDirectory=%2Fsrv%2Floose",
     R"({"cwd":"/srv/codex"})", 200, R"({"matched":1,"status":"ok"})", "idle {loose}"},
    {"IdleQueryIdOverBody", "/agent-idle?agentSessionId={loose}", R"({"agentSessionId":"{claude}"})", 200,
     R"({"sessionId":"{loose}","status":"ok"})", "idle {loose}"},
    {"IdleQueryAgentTypeOverBody", "/agent-idle?agent=codex", R"({"agent":"claude","workingDirectory":"/srv/codex"})",
     200, R"({"matched":1,"status":"ok"})", "idle {codex}"},

    // Folder.
    {"FolderRecorded", "/agent-folder?agent={claude}&pid={pid}", R"({"cwd":"/srv/wt","hook_event_name":"PostToolUse"})",
     200, R"({"currentDirectory":"/srv/wt"})", "folder {claude} /srv/wt"},
    {"FolderBackHome", "/agent-folder?agent={claude}&pid=%2B{pid}", R"({"cwd":"{home}/"})", 200,
     R"({"currentDirectory":"{home}"})", "folder {claude} {home}/"},
    {"FolderEmptySubagentIdCounts", "/agent-folder?agent={claude}&pid={pid}", R"({"cwd":"/srv/wt","agent_id":""})", 200,
     R"({"currentDirectory":"/srv/wt"})", "folder {claude} /srv/wt"},
    {"FolderOfSubagentWithoutPid", "/agent-folder?agent={claude}", R"({"cwd":"/srv/wt","agent_id":"sub-1"})", 200,
     R"({"ignored":"subagent"})", ""},
    {"FolderRelativeCwd", "/agent-folder?agent={claude}&pid={pid}", R"({"cwd":"srv/wt"})", 400,
     R"({"error":"Missing cwd in request body"})", ""},
    {"FolderCwdNotText", "/agent-folder?agent={claude}&pid={pid}", R"({"cwd":["/srv"]})", 400,
     R"({"error":"Missing cwd in request body"})", ""},
    {"FolderNoBody", "/agent-folder?agent={claude}&pid={pid}", nullptr, 400,
     R"({"error":"Missing cwd in request body"})", ""},
    {"FolderNoAgent", "/agent-folder?pid={pid}", R"({"cwd":"/srv/wt"})", 404,
     R"({"error":"Agent session not found: "})", ""},
    {"FolderAgentNotAUuid", "/agent-folder?agent=pane-1&pid={pid}", R"({"cwd":"/srv/wt"})", 404,
     R"({"error":"Agent session not found: pane-1"})", ""},
    {"FolderUnknownAgent", "/agent-folder?agent={unknown}&pid={pid}", R"({"cwd":"/srv/wt"})", 404,
     R"({"error":"Agent session not found: {unknown}"})", ""},
    {"FolderNoPid", "/agent-folder?agent={claude}", R"({"cwd":"/srv/wt"})", 409,
     R"({"error":"Report came from a process other than this panel's agent"})", ""},
    {"FolderPidNotANumber", "/agent-folder?agent={claude}&pid={pid}.0", R"({"cwd":"/srv/wt"})", 409,
     R"({"error":"Report came from a process other than this panel's agent"})", ""},
    {"FolderPidBeyond32Bits", "/agent-folder?agent={claude}&pid=4294971538", R"({"cwd":"/srv/wt"})", 409,
     R"({"error":"Report came from a process other than this panel's agent"})", ""},
    {"FolderOtherProcess", "/agent-folder?agent={claude}&pid=1", R"({"cwd":"/srv/wt"})", 409,
     R"({"error":"Report came from a process other than this panel's agent"})", ""},
    {"FolderSessionGoneDuringUpdate", "/agent-folder?agent={claude}&pid={pid}", R"({"cwd":"/srv/wt"})", 200,
     R"({"currentDirectory":"/srv/wt"})", "folder {claude} /srv/wt", true},
};

// The case's name becomes part of the test's name, so it has to be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(AgentHooks, HookReports, ::testing::ValuesIn(kReportCases),
                         [](const ::testing::TestParamInfo<ReportCase> &info) { return std::string(info.param.name); });

// ---- The context answer of a conversation report.

class HookContext : public ::testing::Test {
protected:
    // Sends the smallest accepted report, without pid or source, and returns the whole answer. A
    // status other than 200 is noted as a failure but does not stop the test, which goes on to
    // compare the answer.
    QJsonObject report(const AgentSession &session)
    {
        const RawResponse response =
            live.post(QStringLiteral("/agent-sessions/") + json::uuidText(session.id) + QStringLiteral("/session"),
                      QByteArray(R"({"sessionId":"c-1"})"));
        EXPECT_EQ(response.status, 200) << response.body.toStdString();
        return objectOf(response);
    }
    QStringList keys(const QJsonObject &object) const { return object.keys(); }
    HookApi live;
};

TEST_F(HookContext, ViewServicesInPaneOrderAndTheAgentsService)
{
    // The selection lives in the state's store and the answer describes it at the time of the
    // report, so it has to be set before report() is called.
    live.state->selectionStore().setSelectedWorkspaceId(live.shop.id);
    live.state->selectionStore().setSelectedLayoutId(live.main.id);
    const QJsonObject answer = report(live.claude);
    // Asked from the state instead of being copied from workingDirectory, so the test holds
    // whether or not the two folders are the same.
    const QString runFolder = live.state->effectiveWorkingDirectory(live.api);
    // The whole answer is compared, so an extra key fails too. In a view the services come without
    // runFolder, web has no links or quickCommands key, and the quick command shows only its name
    // and command, not its folder "~" or "terminal".
    const QJsonObject expected{
        {QStringLiteral("message"), QStringLiteral("Session saved. Here's your current Bramblet context:")},
        {QStringLiteral("agentSessionId"), json::uuidText(live.claude.id)},
        {QStringLiteral("sessionId"), QStringLiteral("c-1")},
        {QStringLiteral("agentProject"),
         QJsonObject{{QStringLiteral("projectName"), QStringLiteral("api")},
                     {QStringLiteral("projectId"), json::uuidText(live.api.id)},
                     {QStringLiteral("workspaceName"), QStringLiteral("Shop")},
                     {QStringLiteral("workspaceId"), json::uuidText(live.shop.id)},
                     {QStringLiteral("workingDirectory"), live.api.workingDirectory},
                     {QStringLiteral("runFolder"), runFolder}}},
        {QStringLiteral("currentView"), QStringLiteral("Main")},
        {QStringLiteral("projects"),
         QJsonArray{
             QJsonObject{{QStringLiteral("name"), QStringLiteral("web")},
                         {QStringLiteral("id"), json::uuidText(live.web.id)},
                         {QStringLiteral("status"), QStringLiteral("stopped")},
                         {QStringLiteral("workingDirectory"), live.web.workingDirectory}},
             QJsonObject{{QStringLiteral("name"), QStringLiteral("api")},
                         {QStringLiteral("id"), json::uuidText(live.api.id)},
                         {QStringLiteral("status"), QStringLiteral("stopped")},
                         {QStringLiteral("workingDirectory"), live.api.workingDirectory},
                         {QStringLiteral("links"),
                          QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("Docs")},
                                                 {QStringLiteral("url"), QStringLiteral("http://localhost:3000")}}}},
                         {QStringLiteral("quickCommands"),
                          QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("lint")},
                                                 {QStringLiteral("command"), QStringLiteral("make lint")}}}}}}},
        {QStringLiteral("workspace"), QStringLiteral("Shop")},
    };
    EXPECT_EQ(answer, expected) << QJsonDocument(answer).toJson().toStdString();
}

TEST_F(HookContext, SingleServiceCarriesItsRunFolder)
{
    // The view has to be cleared for the single service to count; currentView then reads "Single:
    // " and the service's name instead of a view's name.
    live.state->selectionStore().setSelectedLayoutId(std::nullopt);
    live.state->selectionStore().setSelectedProjectId(live.web.id);
    const QJsonObject answer = report(live.loose);
    // loose belongs to no service, so the key is left out altogether rather than sent empty.
    EXPECT_FALSE(answer.contains(QLatin1String("agentProject")));
    EXPECT_EQ(answer.value(QLatin1String("currentView")).toString(), QStringLiteral("Single: web"));
    const QJsonArray projects = answer.value(QLatin1String("projects")).toArray();
    // Stops the test here on a wrong size, because projects[0] below needs an element.
    ASSERT_EQ(projects.size(), 1);
    EXPECT_EQ(projects[0].toObject().value(QLatin1String("runFolder")).toString(),
              live.state->effectiveWorkingDirectory(live.web));
}

TEST_F(HookContext, ViewWithoutServicesListsNone)
{
    live.state->selectionStore().setSelectedLayoutId(live.empty.id);
    const QJsonObject answer = report(live.loose);
    EXPECT_EQ(answer.value(QLatin1String("currentView")).toString(), QStringLiteral("Empty"));
    // Tells an empty list from a missing key: value() gives an undefined value for a missing key,
    // and that does not equal an empty array. An empty view has to send the key, while no
    // selection at all leaves it out.
    EXPECT_EQ(answer.value(QLatin1String("projects")), QJsonValue(QJsonArray()));
}

TEST_F(HookContext, NothingSelectedGivesNoViewNoServicesNoWorkspace)
{
    // All three selections have to be cleared, because the view, the single service and the
    // workspace each add something of their own to the answer.
    live.state->selectionStore().setSelectedLayoutId(std::nullopt);
    live.state->selectionStore().setSelectedProjectId(std::nullopt);
    live.state->selectionStore().setSelectedWorkspaceId(std::nullopt);
    const QJsonObject answer = report(live.loose);
    // keys() returns the names sorted, so the expected list is alphabetical. The message stays
    // even when there is no context to follow it.
    EXPECT_EQ(answer.keys(),
              (QStringList{QStringLiteral("agentSessionId"), QStringLiteral("message"), QStringLiteral("sessionId")}));
}

TEST_F(HookContext, RefusedReportIsLoggedAndChangesNothing)
{
    // Has to exist before the request, or the line logged while it is handled would be missed.
    LogCapture capture;
    const QString id = json::uuidText(live.claude.id);
    // 77 is a valid number but not the 4242 the fake terminals accept, so the report fails on the
    // process check alone: the session and the body are in order.
    const RawResponse response = live.post(QStringLiteral("/agent-sessions/") + id + QStringLiteral("/session"),
                                           QByteArray(R"({"session_id":"c-7","agent_pid":77})"));
    EXPECT_EQ(response.status, 409);
    EXPECT_TRUE(live.sessions->calls.isEmpty());
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("[SessionID] APIRouter.handleSetSessionId IGNORED: agent=") +
                                         id + QStringLiteral(" sessionId=c-7 came from pid 77, not the panel's agent")))
        << capture.lines().join('\n').toStdString();
}

// ---- The installed hooks, verbatim, under sh and bash, with the event on every kind of standard
// input an agent program may hand them: a pipe, a file, or a socket (as Claude Code does).

enum class EventInput { pipe, file, socket };

struct HookRun {
    const char *name;
    const char *shell;
    // A pointer to the function and not its text, so the command is built when the case runs and
    // not while the table is initialized before main.
    QString (*command)();
    const char *event; // the agent's event on standard input; {home} is filled in
    // When false, the hook gets an empty session id, as an agent outside Bramblet's panes would
    // have.
    bool withSessionId;
    // An empty text means that the hook must end with exit code 0 and without a report reaching
    // the store.
    const char *calls;
    EventInput input = EventInput::pipe;
};

// Runs `shell -c command` with `event` on standard input of the given kind, spinning the event loop
// so the router answers; the exit code, -1 when it did not end.
int runHook(const HookRun &c, const QString &command, const QMap<QString, QString> &environment,
            const QByteArray &event, const QString &folder)
{
    // A pipe is what the shared helper already offers; only the other two kinds need the process
    // set up by hand below.
    if (c.input == EventInput::pipe)
        return runWithEventLoop(QString::fromLatin1(c.shell), {QStringLiteral("-c"), command}, environment, event);

    QProcess process;
    // Starts from the test's own environment so that the shell still finds its programs. insert()
    // replaces an inherited variable of the same name, so an empty value in environment also hides
    // one that the test itself was started with.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    // -1 marks an end that was never opened, which lets the closing loop below serve the file kind
    // too.
    int pair[2] = {-1, -1};
    if (c.input == EventInput::file) {
        const QString path = folder + QStringLiteral("/hook-event.json");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(event) != event.size())
            return -1;
        // Closed before the process starts, so that the buffered event is on disk when the shell
        // opens the file.
        file.close();
        process.setStandardInputFile(path);
    } else {
        // With SOCK_CLOEXEC neither end survives the exec in the child under its own number. Only
        // the copy that dup2 puts on standard input does, since a copy made that way does not
        // carry the flag.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return -1;
        // The whole event is queued, then our end stops writing: the hook reads it and an end.
        if (::write(pair[0], event.constData(), size_t(event.size())) != event.size() ||
            ::shutdown(pair[0], SHUT_WR) != 0)
            return -1;
        // Copied into a plain int so the lambda holds the number itself and not a reference to the
        // array.
        const int childEnd = pair[1];
        // Runs in the child between fork and exec, after QProcess has arranged the standard
        // channels, so the socket replaces the standard input that QProcess set up. Only calls
        // allowed after a fork belong here, and dup2 is one of them.
        process.setChildProcessModifier([childEnd] { ::dup2(childEnd, STDIN_FILENO); });
    }
    process.start(QString::fromLatin1(c.shell), {QStringLiteral("-c"), command});
    const bool started = process.waitForStarted(kProgramDeadlineMs);
    // Closed only after the start, because the child inherits these descriptors at the fork. The
    // event is not lost with our end: bytes already queued in a socket pair stay readable for the
    // other side.
    for (const int fd : pair) {
        if (fd >= 0)
            ::close(fd);
    }
    if (!started)
        return -1;
    // A plain waitForFinished() would block this thread while the hook waits for an answer from a
    // server that needs the event loop, and neither would get any further.
    waitUntil([&] { return process.state() == QProcess::NotRunning; });
    if (process.state() != QProcess::NotRunning) {
        // A hook that is still running after the wait is killed and collected, so it cannot send
        // its report into a later test or outlive its QProcess.
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitCode();
}

// Prints the case's name in failures, as for ReportCase.
void PrintTo(const HookRun &c, std::ostream *os)
{
    *os << c.name;
}

class InstalledHooks : public ::testing::TestWithParam<HookRun> {};

TEST_P(InstalledHooks, ReachTheRouteAndTheStore)
{
    const HookRun &c = GetParam();
    HookApi live;
    // The hooks name their agent by their shell's parent: this test process.
    live.terminals->agentPid = QCoreApplication::applicationPid();
    const QString tokenPath = live.h.dir.filePath(QStringLiteral("hook-token"));
    QFile token(tokenPath);
    // ASSERT, because without the file the hook could not authenticate and the later failures
    // would say little about the cause.
    ASSERT_TRUE(token.open(QIODevice::WriteOnly));
    token.write(kTestToken.toUtf8());
    // Closing writes out the buffer; the hook opens the same path from another process and would
    // otherwise find an empty file.
    token.close();

    // The hook learns the server, the token and its session only from these variables. The port is
    // the one the system picked for this HookApi, so it has to be read after the server has
    // started.
    const QMap<QString, QString> environment{
        {QStringLiteral("BRAMBLET_API_TOKEN_FILE"), tokenPath},
        {QStringLiteral("BRAMBLET_API_PORT"), QString::number(live.server->listeningPort())},
        {QStringLiteral("BRAMBLET_AGENT_SESSION_ID"), c.withSessionId ? json::uuidText(live.claude.id) : QString()},
        {QStringLiteral("BRAMBLET_JOB_RUN_ID"), QString()},
    };
    // The token, the command and the event are all ready before this call, which returns only when
    // the shell has ended or the wait is over; calls is then complete.
    const int exit =
        runHook(c, c.command(), environment, live.expand(QString::fromUtf8(c.event)).toUtf8(), live.h.dir.path());
    // Expected in every case, also where nothing is reported, so the exit code alone does not show
    // that the route was reached. The comparison of calls below does.
    EXPECT_EQ(exit, 0);
    EXPECT_EQ(live.sessions->calls.join(QStringLiteral("; ")), live.expand(QString::fromUtf8(c.calls)));
}

// The event's own source is "startup", yet the runs expect hook_report: the source the hook adds
// has to win over the one in the event. Its cwd is claude's own folder.
const char *const kSessionStart =
    R"({"session_id":"conv-hook","transcript_path":"/tmp/t.jsonl","cwd":"{home}","hook_event_name":"SessionStart","source":"startup"})";
// "/nowhere" is no session's folder, so without a session id the report can find claude only by
// its conversation "conv-1".
const char *const kIdle =
    R"({"session_id":"conv-1","cwd":"/nowhere","hook_event_name":"Notification","message":"Claude is waiting for your input"})";
// "/srv/wt-hook" differs from the folder of every session, so the report counts as a move. The
// command has to pass it on unchanged.
const char *const kWorktree =
    R"({"session_id":"conv-1","cwd":"/srv/wt-hook","hook_event_name":"PostToolUse","tool_name":"EnterWorktree"})";

// Without a session id the two kinds of hook part ways: a session start has nowhere to go and
// tells the store nothing, while an idle report still reaches claude through its conversation. The
// folder hook is run with kSessionStart as well as kWorktree, because it reports the cwd of either
// event.
const HookRun kHookRuns[] = {
    {"ShSessionStart", "/bin/sh", &ClaudeHooks::sessionHookCommand, kSessionStart, true,
     "id {claude} conv-hook hook_report"},
    {"BashSessionStart", "/bin/bash", &ClaudeHooks::sessionHookCommand, kSessionStart, true,
     "id {claude} conv-hook hook_report"},
    {"ShSessionStartOutsideAPane", "/bin/sh", &ClaudeHooks::sessionHookCommand, kSessionStart, false, ""},
    {"ShIdle", "/bin/sh", &ClaudeHooks::idleHookCommand, kIdle, true, "idle {claude}; refresh {claude}"},
    {"BashIdle", "/bin/bash", &ClaudeHooks::idleHookCommand, kIdle, true, "idle {claude}; refresh {claude}"},
    {"BashIdleByConversation", "/bin/bash", &ClaudeHooks::idleHookCommand, kIdle, false,
     "idle {claude}; refresh {claude}"},
    {"ShFolderOnSessionStart", "/bin/sh", &ClaudeHooks::folderHookCommand, kSessionStart, true,
     "folder {claude} {home}"},
    {"ShFolderChange", "/bin/sh", &ClaudeHooks::folderHookCommand, kWorktree, true, "folder {claude} /srv/wt-hook"},
    {"BashFolderChange", "/bin/bash", &ClaudeHooks::folderHookCommand, kWorktree, true, "folder {claude} /srv/wt-hook"},
    {"ShSessionStartFromSocket", "/bin/sh", &ClaudeHooks::sessionHookCommand, kSessionStart, true,
     "id {claude} conv-hook hook_report", EventInput::socket},
    {"ShSessionStartFromFile", "/bin/sh", &ClaudeHooks::sessionHookCommand, kSessionStart, true,
     "id {claude} conv-hook hook_report", EventInput::file},
    {"ShIdleByConversationFromSocket", "/bin/sh", &ClaudeHooks::idleHookCommand, kIdle, false,
     "idle {claude}; refresh {claude}", EventInput::socket},
    {"BashIdleByConversationFromFile", "/bin/bash", &ClaudeHooks::idleHookCommand, kIdle, false,
     "idle {claude}; refresh {claude}", EventInput::file},
    {"ShFolderChangeFromSocket", "/bin/sh", &ClaudeHooks::folderHookCommand, kWorktree, true,
     "folder {claude} /srv/wt-hook", EventInput::socket},
    {"BashFolderChangeFromSocket", "/bin/bash", &ClaudeHooks::folderHookCommand, kWorktree, true,
     "folder {claude} /srv/wt-hook", EventInput::socket},
    {"ShFolderOnSessionStartFromFile", "/bin/sh", &ClaudeHooks::folderHookCommand, kSessionStart, true,
     "folder {claude} {home}", EventInput::file},
};

// The names say which shell, event and kind of input failed; GoogleTest needs them unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P(AgentHooks, InstalledHooks, ::testing::ValuesIn(kHookRuns),
                         [](const ::testing::TestParamInfo<HookRun> &info) { return std::string(info.param.name); });

} // namespace
} // namespace bramblet::test

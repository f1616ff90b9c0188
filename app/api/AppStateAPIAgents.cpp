// The agents' hook routes of the bridge: the conversation id an agent reports, that it waits for
// input, and the folder it moved to.
//
// Two kinds of caller send them. bramblet-mcp sends the reports as JSON objects of our own keys.
// The hooks installed into the agent program forward the agent's own event as the body (its
// "session_id" is the conversation, its "cwd" the folder, its "source" says why the session started)
// and put our values in the query; a value in the query therefore wins over the body's.

#include "api/AppStateAPI.h"
#include "model/Json.h"

#include "model/Log.h"
#include "model/Paths.h"
#include "processes/ServiceViewModel.h"
#include "state/AgentOperations.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceOperations.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace bramblet {

namespace {

// Sent with a 409 by both routes that check the reporting process, setAgentConversation and
// agentFolder, so a hook sees the same text from either.
const QString kNotTheAgent = QStringLiteral("Report came from a process other than this panel's agent");

// The standard 36-character form only (no braces), either case.
std::optional<QUuid> uuidText(const QString &text)
{
    // The length is tested before the parse because QUuid::fromString also takes the form in
    // braces, which is 38 characters long.
    if (text.size() != 36) {
        return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    // fromString gives the null id for text it cannot read, so the id made of zeros only is
    // refused along with malformed text.
    if (id.isNull()) {
        return std::nullopt;
    }
    return id;
}

// The body as an object; none when it is absent or not an object.
std::optional<QJsonObject> bodyObject(const std::optional<QByteArray> &body)
{
    if (!body) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*body, &error);
    // An empty body is a parse error and ends here like broken JSON; a valid array passes the
    // parse but fails on isObject.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// A decimal 32-bit number with an optional sign and nothing else.
std::optional<qint32> decimalPid(const QString &text)
{
    // toInt alone would skip spaces around the digits, so " 42" has to fail at this pattern. The
    // expression is static and so is built once, not on every call.
    static const QRegularExpression shape(QStringLiteral("^[+-]?[0-9]+$"));
    if (!shape.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    // Digits that pass the pattern can still be too large: "2147483647" gives a number,
    // "2147483648" makes toInt fail and gives none.
    return ok ? std::optional<qint32>(value) : std::nullopt;
}

// A JSON number as a 32-bit process id, the fraction dropped. One beyond 32 bits names no process
// we could check, so it stands for -1, which never passes.
std::optional<qint32> jsonPid(const QJsonValue &value)
{
    // A key that is absent from the object arrives here as an undefined value, so it gives none as
    // well, and the caller sees a report without a process id.
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // The fraction goes before the range test, so 4321.9 becomes 4321 and 2147483647.5 still fits.
    // The test itself must come before the cast below, because converting a double outside the
    // target's range to an integer is undefined in C++.
    const double whole = std::trunc(value.toDouble());
    if (whole < double(std::numeric_limits<qint32>::min()) || whole > double(std::numeric_limits<qint32>::max())) {
        return -1;
    }
    return qint32(whole);
}

// An absent key and a value of another type both give none, while an empty text comes back as a
// present, empty string. Callers to whom empty means "not given" have to test for that themselves,
// as agentIdle and agentFolder do.
std::optional<QString> textValue(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

// What the context answer shows of one service.
QJsonObject AppStateAPI::agentContextService(const Service &service, bool withRunFolder) const
{
    QJsonObject object{
        {QStringLiteral("name"), service.name},
        {QStringLiteral("id"), json::uuidText(service.id)},
        {QStringLiteral("status"), enumText(service.state)},
        {QStringLiteral("workingDirectory"), service.workingDirectory},
    };
    // setAgentConversation asks for the run folder only when a single service is on view; the
    // services of a layout are listed without it.
    if (withRunFolder) {
        object.insert(QStringLiteral("runFolder"), workspaceops::effectiveWorkingDirectory(*m_state, service));
    }
    // The links and, below, the quick commands are left out when there are none, so a reader has
    // to take a missing key for an empty list.
    if (!service.links.isEmpty()) {
        QJsonArray links;
        for (const ProjectLink &link : service.links) {
            links.append(QJsonObject{{QStringLiteral("label"), link.label}, {QStringLiteral("url"), link.url}});
        }
        object.insert(QStringLiteral("links"), links);
    }
    if (!service.quickCommands.isEmpty()) {
        QJsonArray commands;
        for (const QuickCommand &command : service.quickCommands) {
            commands.append(
                QJsonObject{{QStringLiteral("name"), command.name}, {QStringLiteral("command"), command.command}});
        }
        object.insert(QStringLiteral("quickCommands"), commands);
    }
    return object;
}

// Checks the body (400), then the panel's session (404), then the reporting process if one is
// given (409), and stores the conversation only after that. The answer then tells the agent about
// its own project and what is selected now. Two ids share the name sessionId here: the one in the
// path is the panel's session, the one in the body is the conversation the agent reports.
HTTPResponse AppStateAPI::setAgentConversation(const Request &request)
{
    const QString pathText = request.params.value(QStringLiteral("sessionId"));
    const auto body = bodyObject(request.body);
    const QString badBody = QStringLiteral("Missing or invalid sessionId in request body");
    if (!body) {
        return HTTPResponse::error(badBody, 400);
    }
    // Our own key is tried first. A "sessionId" that is not text counts as absent, so the agent's
    // "session_id" is still used then.
    std::optional<QString> conversation = textValue(*body, "sessionId");
    if (!conversation) {
        conversation = textValue(*body, "session_id");
    }
    if (!conversation) {
        return HTTPResponse::error(badBody, 400);
    }
    SessionStorePort &sessions = *neighboursOf(*m_state).sessions;
    const auto id = uuidText(pathText);
    // The order of the two tests matters: id may be read only once it is known to hold a value.
    if (!id || !sessions.agentSessions.contains(*id)) {
        return HTTPResponse::error(QStringLiteral("Agent session not found: ") + pathText, 404);
    }

    // The reporting process and what kind of report this is. A hook's own values come in the
    // query; a process id there that is not a number cannot be checked and is refused.
    std::optional<qint32> pid;
    // An empty pid alone has two meanings: no process id was sent, which is accepted, or the query
    // held one that cannot be read, which is refused. This flag keeps them apart.
    bool pidRefused = false;
    // The first place that has the key decides, and the others are not consulted: with
    // agent_pid=abc in the query and 42 in the body, the report is refused rather than checked
    // against 42.
    if (request.query.contains(QStringLiteral("agent_pid"))) {
        pid = decimalPid(request.query.value(QStringLiteral("agent_pid")));
        pidRefused = !pid;
    } else if (body->contains(QLatin1String("agent_pid"))) {
        pid = jsonPid(body->value(QLatin1String("agent_pid")));
    } else {
        pid = jsonPid(body->value(QLatin1String("agentPid")));
    }
    // A process id from the body that was out of range arrives as -1 and goes through the same
    // check. Nothing has been stored at this point, so a refused report leaves the session as it
    // was.
    if (pidRefused || (pid && !neighboursOf(*m_state).terminals->isSessionProcess(*id, *pid))) {
        // pid is empty here only when the query's text could not be read, so that raw text is
        // logged in its place.
        const QString from = pid ? QString::number(*pid) : request.query.value(QStringLiteral("agent_pid"));
        log(u"SessionID",
            QStringLiteral("APIRouter.handleSetSessionId IGNORED: agent=") + pathText + QStringLiteral(" sessionId=") +
                *conversation + QStringLiteral(" came from pid ") + from + QStringLiteral(", not the panel's agent"));
        return HTTPResponse::error(kNotTheAgent, 409);
    }
    // A report without a process id keeps this source whatever its "source" or "envVerified" say;
    // those two count only once the process has been checked above.
    SessionIdSource source = SessionIdSource::httpApi;
    if (pid) {
        // The query wins as soon as it has the key, because in a forwarded event the body's
        // "source" tells why the session started, not what kind of report this is. If neither
        // place has a text, the empty optional simply compares unequal to "hook".
        const std::optional<QString> sourceText = request.query.contains(QStringLiteral("source"))
            ? std::optional<QString>(request.query.value(QStringLiteral("source")))
            : textValue(*body, "source");
        if (sourceText == QStringLiteral("hook")) {
            source = SessionIdSource::hookReport;
        } else if (body->value(QLatin1String("envVerified")) == QJsonValue(true)) {
            // Only the JSON value true counts; a text "true" or the number 1 leaves the source at
            // httpApi.
            source = SessionIdSource::envVerifiedReport;
        }
    }
    sessions.updateAgentSessionId(*id, *conversation, source);
    log(u"SessionID",
        QStringLiteral("APIRouter.handleSetSessionId: agent=") + pathText + QStringLiteral(" sessionId=") +
            *conversation + QStringLiteral(" source=") + enumText(source));

    // Looked up again after the update, so that the answer rests on what the store holds now. If
    // the entry is gone by then, the caller gets a 404 although the update was made.
    const auto found = sessions.agentSessions.constFind(*id);
    if (found == sessions.agentSessions.cend()) {
        return HTTPResponse::error(QStringLiteral("Agent session not found after update: ") + pathText, 404);
    }
    // A copy, so what follows does not depend on the entry staying where it is in the container.
    const AgentSession session = *found;

    QJsonObject context{
        {QStringLiteral("message"), QStringLiteral("Session saved. Here's your current Bramblet context:")},
        {QStringLiteral("agentSessionId"), pathText},
        {QStringLiteral("sessionId"), *conversation},
    };
    // Fetched once and searched twice: for the workspace that holds the agent's project, and at
    // the end for the name of the selected one.
    const QList<Workspace> all = workspaces();
    if (session.projectId) {
        for (const Workspace &workspace : all) {
            // The first workspace that holds the project ends the search. If none does, the answer
            // simply has no "agentProject".
            const auto service = std::find_if(workspace.projects.cbegin(), workspace.projects.cend(),
                                              [&](const Service &s) { return s.id == *session.projectId; });
            if (service == workspace.projects.cend()) {
                continue;
            }
            context.insert(
                QStringLiteral("agentProject"),
                QJsonObject{
                    {QStringLiteral("projectName"), service->name},
                    {QStringLiteral("projectId"), json::uuidText(service->id)},
                    {QStringLiteral("workspaceName"), workspace.name},
                    {QStringLiteral("workspaceId"), json::uuidText(workspace.id)},
                    {QStringLiteral("workingDirectory"), service->workingDirectory},
                    {QStringLiteral("runFolder"), workspaceops::effectiveWorkingDirectory(*m_state, *service)},
                });
            break;
        }
    }
    // A selected layout goes before a selected project. If the layout's id leads to no layout,
    // view stays empty and the branch for a single project gets its turn; if that finds nothing
    // either, "currentView" and "projects" are both missing.
    const std::optional<Layout> view = selectionStoreOf(*m_state).selectedLayoutId()
        ? layoutStoreOf(*m_state).layoutWithId(*selectionStoreOf(*m_state).selectedLayoutId())
        : std::nullopt;
    if (view) {
        QJsonArray shown;
        for (const QUuid &serviceId : view->root.projectIds()) {
            // A service of the layout without a view model is passed over, so "projects" can hold
            // fewer entries than the layout has.
            if (ServiceViewModel *model = serviceRunStoreOf(*m_state).viewModel(serviceId)) {
                shown.append(agentContextService(model->project(), false));
            }
        }
        context.insert(QStringLiteral("currentView"), view->name);
        context.insert(QStringLiteral("projects"), shown);
    } else if (ServiceViewModel *model = selectionStoreOf(*m_state).selectedProjectId()
                   ? serviceRunStoreOf(*m_state).viewModel(*selectionStoreOf(*m_state).selectedProjectId())
                   : nullptr) {
        const Service service = model->project();
        // For a service named api this reads "Single: api", which tells it from a layout, whose
        // bare name is given.
        context.insert(QStringLiteral("currentView"), QStringLiteral("Single: ") + service.name);
        context.insert(QStringLiteral("projects"), QJsonArray{agentContextService(service, true)});
    }
    if (const auto selected = selectionStoreOf(*m_state).selectedWorkspaceId()) {
        for (const Workspace &workspace : all) {
            if (workspace.id == *selected) {
                context.insert(QStringLiteral("workspace"), workspace.name);
                break;
            }
        }
    }
    return HTTPResponse::json(context);
}

// Looks for the session in three steps, from the surest sign to the weakest: the panel's session
// id, the conversation, the folder. The first hit is marked idle and ends the search. A report
// that fits no session is still answered with "ok", so a caller has to read "matched" (1 or 0) to
// learn the outcome; a hit by session id answers with that id instead.
HTTPResponse AppStateAPI::agentIdle(const Request &request)
{
    // Our own keys, else the agent's own event; the hook's query over both.
    QJsonObject report = bodyObject(request.body).value_or(QJsonObject());
    // The agent's key only fills a gap: if our own key holds a text, it stays. The same goes for
    // the folder below.
    if (!report.value(QLatin1String("claudeSessionId")).isString() &&
        report.value(QLatin1String("session_id")).isString()) {
        report.insert(QStringLiteral("claudeSessionId"), report.value(QLatin1String("session_id")));
    }
    if (!report.value(QLatin1String("workingDirectory")).isString() && report.value(QLatin1String("cwd")).isString()) {
        report.insert(QStringLiteral("workingDirectory"), report.value(QLatin1String("cwd")));
    }
    // This runs last so that the query overrides what the body gave: "session_id" a in the body
    // and claudeSessionId=b in the query leave b. An empty query value overrides too, and then
    // counts as no conversation further down.
    for (const char *key : {"agent", "agentSessionId", "sessionId", "claudeSessionId", "workingDirectory"}) {
        const QString name = QString::fromLatin1(key);
        if (request.query.contains(name)) {
            report.insert(name, request.query.value(name));
        }
    }

    SessionStorePort &sessions = *neighboursOf(*m_state).sessions;
    // A report that names no agent is taken to come from "claude", and sessions of other agents
    // are then not considered for the conversation or the folder.
    const QString agent = textValue(report, "agent").value_or(QStringLiteral("claude"));
    QList<AgentSession> candidates;
    // The candidates are held in a list of their own, so marking a session idle in the store does
    // not touch the list being walked. Sessions that have exited are left out.
    for (const AgentSession &session : std::as_const(sessions.agentSessions)) {
        if (session.agentType.id() == agent && !sessions.exitedAgentSessions.contains(session.id)) {
            candidates.append(session);
        }
    }
    const auto markIdle = [&](const QUuid &id) {
        sessions.markAgentIdle(id);
        // Only a Claude session with a conversation has a transcript to read the time from.
        agentops::refreshClaudeLastWorkedAt(*m_state, {id});
    };

    std::optional<QString> named = textValue(report, "agentSessionId");
    if (!named) {
        named = textValue(report, "sessionId");
    }
    if (named) {
        const auto id = uuidText(*named);
        // A session named by its id is looked up in the store itself, not among the candidates, so
        // its agent type and whether it has exited do not matter. An id we do not hold is no
        // error; the search goes on with the conversation.
        if (id && sessions.agentSessions.contains(*id)) {
            markIdle(*id);
            return HTTPResponse::json(
                {{QStringLiteral("status"), QStringLiteral("ok")}, {QStringLiteral("sessionId"), *named}});
        }
    }
    const QJsonObject matchedOne{{QStringLiteral("status"), QStringLiteral("ok")}, {QStringLiteral("matched"), 1}};
    const std::optional<QString> conversation = textValue(report, "claudeSessionId");
    // An empty text must not be compared, since it could equal the id of a session that has no
    // conversation yet.
    if (conversation && !conversation->isEmpty()) {
        for (const AgentSession &session : std::as_const(candidates)) {
            if (session.sessionId == *conversation) {
                markIdle(session.id);
                return HTTPResponse::json(matchedOne);
            }
        }
    }
    // By folder only when the report names no conversation: a report of a conversation none of our sessions
    // holds comes from an agent started outside Bramblet (in a terminal of its own, in the same folder), and
    // must not make one of ours look idle.
    const std::optional<QString> folder = textValue(report, "workingDirectory");
    if (folder && (!conversation || conversation->isEmpty())) {
        // Both sides are normalized before they are compared, so that different spellings of one
        // folder can meet. If several candidates work in it, only the first in the list is marked.
        const QString wanted = paths::normalize(*folder);
        for (const AgentSession &session : std::as_const(candidates)) {
            if (paths::normalize(session.workingDirectory) == wanted) {
                markIdle(session.id);
                return HTTPResponse::json(matchedOne);
            }
        }
    }
    // The number logged counts only the candidates: sessions of the reported agent's type that
    // have not exited.
    log(u"APIRouter",
        QStringLiteral("agent-idle: no session matched workDir=") + (folder ? *folder : QStringLiteral("nil")) +
            QStringLiteral(", ") + QString::number(candidates.size()) + QStringLiteral(" active sessions"));
    return HTTPResponse::json({{QStringLiteral("status"), QStringLiteral("ok")}, {QStringLiteral("matched"), 0}});
}

// The session and the process id come from the query, the folder from the body. Unlike
// setAgentConversation, this route does not accept a report without a process id. The store is
// changed only after the last check.
HTTPResponse AppStateAPI::agentFolder(const Request &request)
{
    SessionStorePort &sessions = *neighboursOf(*m_state).sessions;
    const QString agentText = request.query.value(QStringLiteral("agent"));
    const auto id = uuidText(agentText);
    if (!id || !sessions.agentSessions.contains(*id)) {
        return HTTPResponse::error(QStringLiteral("Agent session not found: ") + agentText, 404);
    }
    const auto body = bodyObject(request.body);
    const std::optional<QString> cwd = body ? textValue(*body, "cwd") : std::nullopt;
    // Besides a missing folder this refuses an empty or relative one, with the same message. Past
    // this line body surely holds an object, since cwd was read from it, and that is why it can be
    // read below without another test.
    if (!cwd || !cwd->startsWith(QLatin1Char('/'))) {
        return HTTPResponse::error(QStringLiteral("Missing cwd in request body"), 400);
    }
    // A subagent's folder is not the session's.
    const std::optional<QString> subagent = textValue(*body, "agent_id");
    // This is answered before the process is checked, so a subagent's report gets "ignored" and
    // not a 409, whatever process id it carries.
    if (subagent && !subagent->isEmpty()) {
        return HTTPResponse::json({{QStringLiteral("ignored"), QStringLiteral("subagent")}});
    }
    const auto pid = request.query.contains(QStringLiteral("pid"))
        ? decimalPid(request.query.value(QStringLiteral("pid")))
        : std::nullopt;
    // A missing process id and one that is not a number both end here as an empty pid.
    if (!pid || !neighboursOf(*m_state).terminals->isSessionProcess(*id, *pid)) {
        return HTTPResponse::error(kNotTheAgent, 409);
    }
    sessions.updateAgentFolder(*id, *cwd);
    const auto found = sessions.agentSessions.constFind(*id);
    // The answer gives the folder the store holds after the update, which need not be the text
    // that was sent. The reported folder is used only if the session is no longer there.
    const QString now = found == sessions.agentSessions.cend() ? *cwd
        : found->movedDirectory                                ? *found->movedDirectory
                                                               : found->workingDirectory;
    return HTTPResponse::json({{QStringLiteral("currentDirectory"), now}});
}

} // namespace bramblet

#pragma once

// The bridge between the HTTP API and the running application: the application state as the
// resolvers read it, the route handlers that read and change it (workspaces, services, their
// actions and logs, links, views, quick commands, themes, the agents' hook reports), and the
// server the state's ApiServerControl starts.
//
// Every handler reads the state at the moment it runs and again after each wait: other requests
// and the user go on while a start or a stop is under way. When the state is gone (the router
// hands no reader) every route answers 500 "App state not available". The large read answers are
// made of copied records and written off the GUI thread (HTTPResponse::deferredJsonAnswer).

#include "api/APIRecords.h"
#include "api/APIRouter.h"
#include "api/APIStateReader.h"
#include "state/ApiServerControl.h"
#include "state/StateAccess.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

namespace bramblet {

class AppState;
class JobOperations;

// The job operations the job routes act through, looked up on every request; the shell sets it once
// it has made them. Until then the job routes answer 500 "App state not available".
void setJobOperationsForAPI(std::function<JobOperations *()> provider);

class AppStateAPI : public QObject, public APIStateReader {
    Q_OBJECT

public:
    explicit AppStateAPI(AppState &state, QObject *parent = nullptr);
    ~AppStateAPI() override;

    // APIStateReader. Services carry their live run state.
    QList<Workspace> workspaces() const override;
    QList<Layout> layouts() const override;
    QString effectiveWorkingDirectory(const Service &service) const override;
    std::optional<Project> projectForPath(const QString &path, const Workspace &workspace) const override;
    QList<QPair<QUuid, BrowserSession>> browserSessions() const override;
    std::optional<QString> agentSessionWorkingDirectory(const QUuid &sessionId) const override;

    // Fills the router's rows that this bridge serves.
    void install(APIRouter &router);

    // Links leave the application only as web addresses.
    // The link as a web address: http and https only, with a scheme-less "host:port" taken as
    // http ("localhost:3000" gives "http://localhost:3000"); none for anything else.
    static std::optional<QString> webAddress(const QString &url);
    static bool isWebAddress(const QString &url);

private:
    using Request = APIRouter::Request;
    AppState *app(const Request &request) const;

    // Workspaces.
    HTTPResponse listWorkspaces(const Request &request);
    // The drawer.
    QCoro::Task<HTTPResponse> openDrawerFiles(Request request);
    HTTPResponse sidebarContents(const Request &request);
    HTTPResponse openDrawerChanges(const Request &request);
    HTTPResponse videoQueue(const Request &request);
    HTTPResponse playVideo(const Request &request);
    HTTPResponse workspaceDetail(const Request &request);
    QCoro::Task<HTTPResponse> startOrStopWorkspace(Request request, bool start);
    HTTPResponse createWorkspace(const Request &request);

    // Services.
    HTTPResponse listProjects(const Request &request);
    HTTPResponse projectDetail(const Request &request);
    HTTPResponse updateProject(const Request &request);
    QCoro::Task<HTTPResponse> createProject(Request request);
    QCoro::Task<HTTPResponse> serviceAction(Request request, QString action);
    HTTPResponse projectLogs(const Request &request);
    // The one service the path names, or the 404 answer.
    std::variant<Service, HTTPResponse> browserRouteService(const Request &request) const;
    HTTPResponse browserConsole(const Request &request);
    QCoro::Task<HTTPResponse> browserScreenshot(Request request);
    QCoro::Task<HTTPResponse> browserScrollToText(Request request);
    QCoro::Task<HTTPResponse> runFrom(Request request);
    api::ProjectDTO projectRecord(const Service &service, const Workspace &workspace) const;

    // Links.
    HTTPResponse linkRoute(const Request &request, const QString &action);

    // Views.
    HTTPResponse listLayouts(const Request &request);
    HTTPResponse layoutDetail(const Request &request);
    HTTPResponse createLayout(const Request &request);
    HTTPResponse addServiceToLayout(const Request &request);

    // Quick commands.
    QCoro::Task<HTTPResponse> quickCommands(Request request, QuickCommandOwner owner);
    HTTPResponse listQuickCommands(const QuickCommandOwner &owner);
    HTTPResponse addQuickCommand(const Request &request, const QuickCommandOwner &owner);
    HTTPResponse changeQuickCommand(const Request &request, const QuickCommandOwner &owner, bool remove);
    QCoro::Task<HTTPResponse> runQuickCommand(Request request, QuickCommandOwner owner);

    // Themes.
    HTTPResponse listThemes(const Request &request);
    HTTPResponse getTheme(const Request &request);
    HTTPResponse applyTheme(const Request &request);
    HTTPResponse deleteTheme(const Request &request);
    HTTPResponse saveTheme(const Request &request);
    QJsonObject themeAssignmentsPayload() const;
    QString onScreenThemeId() const;

    // The agents' hook reports.
    HTTPResponse setAgentConversation(const Request &request);
    HTTPResponse agentIdle(const Request &request);
    HTTPResponse agentFolder(const Request &request);
    QJsonObject agentContextService(const Service &service, bool withRunFolder) const;

    StateGuard m_state;
};

// The server ApiServerControl starts: the real HTTP server over this bridge, publishing its port
// beside the token file.
std::unique_ptr<ApiServerInstance> makeAppStateApiServer(AppState &state, QString version, std::uint16_t port,
                                                         const QString &token);

} // namespace bramblet

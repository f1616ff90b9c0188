#pragma once

// The sample project the getting-started guide offers: a small to-do list web app with no
// dependencies, written into ~/bramblet-sample, added to a workspace with one service that serves
// the page, and later given a quick command that runs its tests. The server and the tests come for
// node and for python3; which one the service runs is decided by asking the user's interactive
// shell once whether npm and node are there. The files ship inside the program and are written
// only where missing, so the user's edits survive.

#include "model/Error.h"
#include "model/GuideTask.h"
#include "model/Project.h"
#include "model/QuickCommand.h"
#include "model/Service.h"
#include "model/Workspace.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace bramblet {

// A file of the sample could not be written; the description names the path and the reason.
class SampleProjectError : public Error {
public:
    using Error::Error;
    QString domain() const override;
};

struct SampleProjectFile {
    QString name;
    QByteArray text;
};

namespace SampleProject {

inline constexpr const char *kFolderName = "bramblet-sample";
inline constexpr const char *kNodeCommand = "npm run dev";
inline constexpr const char *kPythonCommand = "python3 server.py";

// ~/bramblet-sample, expanded.
QString defaultFolder();
// The seven files, in the order they are written.
const QList<SampleProjectFile> &files();
// The shipped screenshots ("screenshots" of the program's SampleProject resource).
QString bundledScreenshots();

// Creates the folder, writes each file that is missing (atomically, UTF-8) and copies the missing
// PNG screenshots from `screenshots` into its "screenshots" folder. A missing `screenshots` folder
// is no error. Throws SampleProjectError on the first failure; files written before it stay.
void createFiles(const QString &folder, const QString &screenshots = bundledScreenshots());

// Whether the interactive shell ($SHELL, else /bin/sh; or `shell`) finds npm and node. Every
// failure, a shell that does not start, and one that takes longer than `limit` answer false.
QCoro::Task<bool> hasNpm(std::chrono::milliseconds limit = std::chrono::seconds(5), QString shell = {});

// The service that serves the sample, working in `folder` as written (with "~").
Service makeService(bool npm, const QString &folder);
// "node test.js" for a service running "npm run dev" exactly, else "python3 test_server.py".
QString testCommand(const Service &service);
QuickCommand makeTestQuickCommand(const Service &service);

// A service of the workspace working in `folder` or below it.
bool hasServiceIn(const Workspace &workspace, const QString &folder);
// The first service working in exactly `folder`, the selected workspace's first.
std::optional<Service> findService(const QList<Workspace> &workspaces, const std::optional<QUuid> &selectedWorkspaceId,
                                   const QString &folder);

} // namespace SampleProject

// What the sample steps use of the application state.
class SampleProjectHost {
public:
    virtual ~SampleProjectHost();
    virtual QList<Workspace> workspaces() const = 0;
    virtual std::optional<QUuid> selectedWorkspaceId() const = 0;
    // The folder's project in the workspace (the existing one when there is one), or none.
    virtual std::optional<Project> addProject(const QString &path, const QUuid &workspaceId) = 0;
    // Adds the service and places it in a pane of the view.
    virtual void addService(const Service &service, const QUuid &workspaceId) = 0;
    // Stores the quick command on its service, counts it and completes its guide task.
    virtual void addQuickCommand(const QuickCommand &command, const Service &owner) = 0;
    virtual void completeGuideTask(GuideTask task) = 0;
};

class SampleProjectSteps {
public:
    explicit SampleProjectSteps(SampleProjectHost &host, QString folder = SampleProject::defaultFolder(),
                                QString screenshots = SampleProject::bundledScreenshots());

    // Writes the files, asks the shell, adds the folder as a project of the workspace and, unless a
    // service there already works in the folder, the service. Throws SampleProjectError.
    QCoro::Task<std::optional<Project>> addSampleProject(QUuid workspaceId);
    std::optional<Service> sampleService() const;
    // Writes missing files again, then adds the test quick command to the sample service.
    void addSampleQuickCommand();

    // Only tests change how npm is looked for.
    void setNpmProbe(std::function<QCoro::Task<bool>()> probe) { m_probe = std::move(probe); }

private:
    SampleProjectHost &m_host;
    QString m_folder;
    QString m_screenshots;
    std::function<QCoro::Task<bool>()> m_probe;
};

} // namespace bramblet

/*
 * Writes the sample's files, picks node or python3 for its server and registers the result with
 * the application through the host interface. Adding the sample runs in a fixed order: files,
 * shell probe, project, service. The quick command step comes later and keeps no id from the
 * first; it finds the service again by its folder. The service's command string carries the choice
 * of runtime from one step to the other, since the test command is derived from it.
 */
#include "state/SampleProject.h"

#include "model/Paths.h"
#include "state/StateResources.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <qcoro/qcoroprocess.h>

namespace bramblet {

QString SampleProjectError::domain() const
{
    return QStringLiteral("SampleProject");
}

namespace SampleProject {

namespace {

const QString kResource = QStringLiteral(":/bramblet/SampleProject");

} // namespace

QString defaultFolder()
{
    return paths::join(paths::homeFolder(), QLatin1String(kFolderName));
}

const QList<SampleProjectFile> &files()
{
    // The initializer runs once, on the first call, and registers the resources before it opens
    // files from them. Later calls return the same list, so the reference stays valid for the life
    // of the program.
    static const QList<SampleProjectFile> table = [] {
        initStateResources();
        QList<SampleProjectFile> list;
        for (const char *name :
             {"index.html", "server.js", "package.json", "server.py", "test.js", "test_server.py", "README.md"}) {
            QFile file(kResource + QLatin1Char('/') + QLatin1String(name));
            file.open(QIODevice::ReadOnly);
            list.append({QString::fromLatin1(name), file.readAll()});
        }
        return list;
    }();
    return table;
}

QString bundledScreenshots()
{
    initStateResources();
    return kResource + QStringLiteral("/screenshots");
}

void createFiles(const QString &folder, const QString &screenshots)
{
    if (!QDir().mkpath(folder)) {
        throw SampleProjectError(QStringLiteral("Couldn't create the folder %1").arg(folder));
    }
    // Each file is checked on its own, so a call after a partial failure carries on with the files
    // that are still missing.
    for (const SampleProjectFile &file : files()) {
        const QString path = paths::join(folder, file.name);
        if (QFileInfo::exists(path)) {
            continue; // the user's copy stays
        }
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(file.text) != file.text.size() || !out.commit()) {
            throw SampleProjectError(QStringLiteral("Couldn't write %1: %2").arg(path, out.errorString()));
        }
    }
    // A path that is no folder ends the work quietly, while a folder that exists but can't be read
    // throws further down.
    if (!QFileInfo(screenshots).isDir()) {
        return;
    }
    const QString target = paths::join(folder, QStringLiteral("screenshots"));
    if (!QDir().mkpath(target)) {
        throw SampleProjectError(QStringLiteral("Couldn't create the folder %1").arg(target));
    }
    QDir source(screenshots);
    if (!source.isReadable()) {
        throw SampleProjectError(QStringLiteral("Couldn't list %1").arg(screenshots));
    }
    for (const QString &name : source.entryList(QDir::Files, QDir::Name)) {
        // The match is case-sensitive, so "a.png" is copied and "a.PNG" is passed over.
        if (!name.endsWith(QLatin1String(".png"))) {
            continue;
        }
        const QString to = paths::join(target, name);
        // QFile::copy refuses to overwrite, so without this check a second run would throw on the
        // first screenshot already there.
        if (QFileInfo::exists(to)) {
            continue;
        }
        QFile from(source.filePath(name));
        if (!from.copy(to)) {
            throw SampleProjectError(QStringLiteral("Couldn't copy %1 to %2: %3").arg(name, to, from.errorString()));
        }
        // Resource files are read-only; the user's copy should not be.
        QFile::setPermissions(
            to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
}

QCoro::Task<bool> hasNpm(std::chrono::milliseconds limit, QString shell)
{
    if (shell.isEmpty()) {
        shell = qEnvironmentVariable("SHELL");
    }
    if (shell.isEmpty()) {
        shell = QStringLiteral("/bin/sh"); // every system has it
    }
    QProcess process;
    // The startup files of an interactive shell may read input or print. With the null device a
    // read meets the end of the file at once and no output piles up; the answer comes from the
    // exit code alone.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setProgram(shell);
    // Interactive, not login: the PATH the user's terminal sees.
    process.setArguments({QStringLiteral("-i"), QStringLiteral("-c"),
                          QStringLiteral("command -v npm >/dev/null 2>&1 && command -v node >/dev/null 2>&1")});
    QElapsedTimer clock;
    clock.start();
    process.start();
    // Only the fork and exec: a shell that cannot start is known at once.
    if (!process.waitForStarted(int(limit.count()))) {
        co_return false;
    }
    // The limit counts from the launch.
    const auto left = std::max(std::chrono::milliseconds(0), limit - std::chrono::milliseconds(clock.elapsed()));
    const bool finished = co_await qCoro(process).waitForFinished(left);
    if (!finished) {
        // An interactive shell may ignore the polite request, so it is killed after a second. The
        // last wait blocks for up to 1000 ms so that the process can end before the local QProcess
        // is destroyed.
        process.terminate();
        if (!(co_await qCoro(process).waitForFinished(std::chrono::seconds(1)))) {
            process.kill();
            process.waitForFinished(1000);
        }
        co_return false;
    }
    // The exit code means something only after a normal exit, so a crashed shell counts as not
    // found.
    co_return process.exitStatus() == QProcess::NormalExit &&process.exitCode() == 0;
}

Service makeService(bool npm, const QString &folder)
{
    Service service;
    service.id = QUuid::createUuid();
    // The name comes from the normalized path, while the working directory below keeps the folder
    // as the caller wrote it.
    service.name = paths::lastComponent(paths::normalize(folder));
    service.command = QString::fromLatin1(npm ? kNodeCommand : kPythonCommand);
    service.workingDirectory = folder;
    service.createdAt = QDateTime::currentDateTimeUtc();
    service.updatedAt = QDateTime::currentDateTimeUtc();
    return service;
}

QString testCommand(const Service &service)
{
    return service.command == QLatin1String(kNodeCommand) ? QStringLiteral("node test.js")
                                                          : QStringLiteral("python3 test_server.py");
}

QuickCommand makeTestQuickCommand(const Service &service)
{
    QuickCommand command;
    command.id = QUuid::createUuid();
    command.name = QStringLiteral("Run Test");
    command.command = testCommand(service);
    command.workingDirectory = QStringLiteral("~"); // the owner's folder
    command.icon = QStringLiteral("checkmark.seal");
    return command;
}

bool hasServiceIn(const Workspace &workspace, const QString &folder)
{
    const QString root = paths::normalize(folder);
    // The closing slash keeps a sibling out: for "/home/a/s", "/home/a/s/web" matches and
    // "/home/a/s2" does not. A root that already ends in a slash gets no second one, as "//" would
    // match no normalized path below it.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    for (const Service &service : workspace.projects) {
        const QString dir = paths::normalize(service.workingDirectory);
        if (dir == root || dir.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

std::optional<Service> findService(const QList<Workspace> &workspaces, const std::optional<QUuid> &selectedWorkspaceId,
                                   const QString &folder)
{
    const QString root = paths::normalize(folder);
    // Two passes put the selected workspace in front and keep the given order for the rest; with
    // no selection the first pass adds nothing. The pointers refer into the caller's list and are
    // used only during this call.
    QList<const Workspace *> ordered;
    for (const Workspace &w : workspaces) {
        if (selectedWorkspaceId && w.id == *selectedWorkspaceId) {
            ordered.append(&w);
        }
    }
    for (const Workspace &w : workspaces) {
        if (!selectedWorkspaceId || w.id != *selectedWorkspaceId) {
            ordered.append(&w);
        }
    }
    for (const Workspace *w : std::as_const(ordered)) {
        for (const Service &service : w->projects) {
            if (paths::normalize(service.workingDirectory) == root) {
                return service;
            }
        }
    }
    return std::nullopt;
}

} // namespace SampleProject

SampleProjectHost::~SampleProjectHost() = default;

// The host is held by reference and must outlive this object.
SampleProjectSteps::SampleProjectSteps(SampleProjectHost &host, QString folder, QString screenshots)
    : m_host(host)
    , m_folder(std::move(folder))
    , m_screenshots(std::move(screenshots))
    , m_probe([] { return SampleProject::hasNpm(); })
{}

// A coroutine that suspends while the shell is asked, so this object and its host must live until
// the task ends. The id is taken by value and survives the suspension.
QCoro::Task<std::optional<Project>> SampleProjectSteps::addSampleProject(QUuid workspaceId)
{
    // Runs before the host is touched, so a failed write adds neither a project nor a service.
    SampleProject::createFiles(m_folder, m_screenshots);
    const bool npm = co_await m_probe();
    const QString path = paths::normalize(m_folder);
    const std::optional<Project> project = m_host.addProject(path, workspaceId);
    if (!project) {
        co_return std::nullopt;
    }
    // Read after the probe and after the project was added, so the check sees services that
    // appeared while the shell was running.
    const QList<Workspace> workspaces = m_host.workspaces();
    const auto workspace =
        std::find_if(workspaces.cbegin(), workspaces.cend(), [&](const Workspace &w) { return w.id == workspaceId; });
    // A workspace that is not in the list is treated like one without a sample service, and the
    // host is still asked to add it.
    if (workspace == workspaces.cend() || !SampleProject::hasServiceIn(*workspace, path)) {
        m_host.addService(SampleProject::makeService(npm, paths::abbreviateTilde(path)), workspaceId);
    }
    co_return project;
}

std::optional<Service> SampleProjectSteps::sampleService() const
{
    return SampleProject::findService(m_host.workspaces(), m_host.selectedWorkspaceId(), m_folder);
}

void SampleProjectSteps::addSampleQuickCommand()
{
    const std::optional<Service> service = sampleService();
    if (!service) {
        return;
    }
    SampleProject::createFiles(m_folder, m_screenshots); // a deleted test file comes back
    const QString test = SampleProject::testCommand(*service);
    // Compared by command text, so a renamed quick command still counts as present. Nothing is
    // added in that case, so the guide task has to be completed here instead of by the host's
    // addQuickCommand.
    for (const QuickCommand &command : service->quickCommands) {
        if (command.command == test) {
            m_host.completeGuideTask(GuideTask::addQuickCommand);
            return;
        }
    }
    m_host.addQuickCommand(SampleProject::makeTestQuickCommand(*service), *service);
}

} // namespace bramblet

/*
 * Tests the sample project from the files on disk up to the steps that put it into a workspace.
 * One group writes the files and runs the sample's own test programs, one asks a shell whether npm
 * and node can be found, and one drives the steps against a fake host that keeps workspaces in
 * memory and logs the calls that change something. Asynchronous results go through await, which
 * blocks the test until they arrive. Tests that call addSampleProject use the default folder and
 * remove it at the end, and those that change PATH or SHELL put the old values back.
 */
#include "state/SampleProject.h"

#include "model/Paths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace bramblet;
using bramblet::test::TempDir;
using bramblet::test::waitUntil;

namespace {

// Gives 0 when the file can't be read by stat. Comparing the number before and after a call shows
// whether the file was replaced by a new one.
ino_t inodeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Turns a task into a plain value: a small coroutine stores the result in an optional while
// waitUntil polls for it. If the deadline passes first, value() throws std::bad_optional_access,
// which fails the test instead of hanging it.
template<typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    // The task and the target are parameters and not captures, because the lambda object is gone
    // at the end of this statement while the coroutine may still be suspended. Parameters live in
    // the coroutine's own frame.
    [](QCoro::Task<T> t, std::optional<T> &out) -> QCoro::Task<> { out = co_await std::move(t); }(std::move(task),
                                                                                                  result);
    waitUntil([&] { return result.has_value(); }, test::kProgramDeadlineMs);
    return result.value();
}

// The state's workspaces, with addProject/addService/addQuickCommand as the state does them.
class FakeHost final : public SampleProjectHost {
public:
    QList<Workspace> list;
    std::optional<QUuid> selected;
    bool refuseProjects = false;
    QStringList log;

    QList<Workspace> workspaces() const override { return list; }
    std::optional<QUuid> selectedWorkspaceId() const override { return selected; }
    // The call is logged before anything can fail, so a refused attempt still appears in the log.
    // An unknown workspace gives no project, just like a refusal.
    std::optional<Project> addProject(const QString &path, const QUuid &workspaceId) override
    {
        log << QStringLiteral("addProject ") + path;
        Workspace *w = find(workspaceId);
        if (refuseProjects || w == nullptr) {
            return std::nullopt;
        }
        // A path that is already inside a project returns that project, which is what lets a
        // second addSampleProject end with one folder.
        if (const auto existing = w->projectContainingPath(path)) {
            return existing;
        }
        Project project;
        project.id = QUuid::createUuid();
        project.name = paths::lastComponent(path);
        // The root is kept with a tilde for the home folder, while the log above has the path as
        // it was passed.
        project.rootPath = paths::abbreviateTilde(path);
        w->folders.append(project);
        return project;
    }
    // The workspace must exist, since the result of find is used without a test. The service is
    // stored as received, so tests can see exactly what the steps passed.
    void addService(const Service &service, const QUuid &workspaceId) override
    {
        log << QStringLiteral("addService ") + service.command;
        find(workspaceId)->projects.append(service);
    }
    // The owner may be a copy, so the stored service is found by its id and changed in place. An
    // owner that isn't in the list leaves a log entry and no command.
    void addQuickCommand(const QuickCommand &command, const Service &owner) override
    {
        log << QStringLiteral("addQuickCommand %1 %2").arg(command.name, command.command);
        for (Workspace &w : list) {
            for (Service &s : w.projects) {
                if (s.id == owner.id) {
                    s.quickCommands.append(command);
                }
            }
        }
    }
    void completeGuideTask(GuideTask task) override { log << QStringLiteral("complete ") + task.id(); }

    // The reference points into the list, and a later add may move the elements. Callers use it at
    // once or take the id from it.
    Workspace &add(const QString &name)
    {
        Workspace w;
        w.id = QUuid::createUuid();
        w.name = name;
        list.append(w);
        return list.last();
    }
    Workspace *find(const QUuid &id)
    {
        for (Workspace &w : list) {
            if (w.id == id) {
                return &w;
            }
        }
        return nullptr;
    }
};

// The folder is stored as given, so a test can choose between a tilde path, a full path or an
// untidy spelling of one.
Service sampleService(const QString &folder, const QString &command = QStringLiteral("make run"))
{
    Service s;
    s.id = QUuid::createUuid();
    s.name = paths::lastComponent(folder);
    s.command = command;
    s.workingDirectory = folder;
    return s;
}

// A finished answer in the form of a task, for use as the npm probe without starting a shell.
QCoro::Task<bool> answer(bool value)
{
    co_return value;
}

} // namespace

TEST(SampleProject, FilesAreWrittenOnceAndTheUsersEditsSurvive)
{
    TempDir dir;
    // The parent "deep" doesn't exist yet, so createFiles has to make the whole path.
    const QString folder = dir.filePath(QStringLiteral("deep/bramblet-sample"));
    SampleProject::createFiles(folder);

    QStringList names;
    for (const SampleProjectFile &file : SampleProject::files()) {
        names << file.name;
        EXPECT_FALSE(file.text.isEmpty()) << file.name.toStdString();
        EXPECT_EQ(dir.read(QStringLiteral("deep/bramblet-sample/") + file.name), file.text) << file.name.toStdString();
    }
    // The order counts too: the checks below take index.html at position 0 and README.md at
    // position 6.
    EXPECT_EQ(names,
              (QStringList{"index.html", "server.js", "package.json", "server.py", "test.js", "test_server.py",
                           "README.md"}));
    EXPECT_TRUE(SampleProject::files().value(0).text.contains("<title>To-do list</title>"));
    EXPECT_TRUE(SampleProject::files().value(6).text.endsWith(
        "This folder is yours. Change the files, or delete the folder when you are done.\n"));
    const QStringList shots = QDir(folder + QStringLiteral("/screenshots")).entryList(QDir::Files);
    EXPECT_EQ(shots.size(), 4);
    // The user must be able to change these files, and a copy that QFile makes from a Qt resource
    // starts out read-only.
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/screenshots/") + shots.value(0)).isWritable());

    // The second call meets one edited and one untouched file. The edited one must keep its text,
    // and the untouched one its inode, which would change if a new file were put in its place.
    dir.write(QStringLiteral("deep/bramblet-sample/server.py"), "# mine\n");
    const ino_t readme = inodeOf(folder + QStringLiteral("/README.md"));
    SampleProject::createFiles(folder);
    EXPECT_EQ(dir.read(QStringLiteral("deep/bramblet-sample/server.py")), "# mine\n");
    EXPECT_EQ(inodeOf(folder + QStringLiteral("/README.md")), readme);
}

TEST(SampleProject, WithoutShippedScreenshotsTheFolderGetsNone)
{
    TempDir dir;
    // The second argument says where the screenshots come from. When that place is missing the
    // call still succeeds, and it doesn't leave an empty screenshots folder behind.
    SampleProject::createFiles(dir.filePath(QStringLiteral("s")), dir.filePath(QStringLiteral("no-such-resource")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("s/index.html"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("s/screenshots"))));
}

TEST(SampleProject, FailureIsThrownAndWhatWasWrittenStays)
{
    TempDir dir;
    // A plain file takes the name of the folder, so creating the folder fails. README.md is there
    // afterwards, which shows that the text files are written before the screenshots and aren't
    // rolled back.
    dir.write(QStringLiteral("s/screenshots"), "a file where the screenshots folder goes");
    try {
        SampleProject::createFiles(dir.filePath(QStringLiteral("s")));
        ADD_FAILURE() << "no error";
    } catch (const SampleProjectError &error) {
        EXPECT_TRUE(error.description().contains(dir.filePath(QStringLiteral("s/screenshots")))) << error.what();
    }
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("s/README.md"))));

    // Here the parent is a plain file, so the project folder itself can't be made. The error has
    // to name the path that failed.
    dir.write(QStringLiteral("file"), "x");
    try {
        SampleProject::createFiles(dir.filePath(QStringLiteral("file/s")));
        ADD_FAILURE() << "no error";
    } catch (const SampleProjectError &error) {
        EXPECT_TRUE(error.description().contains(dir.filePath(QStringLiteral("file/s")))) << error.what();
    }
}

// The sample's own tests, run the way its quick command runs them.
struct SuiteCase {
    const char *name;
    const char *program;
    QStringList arguments;
};

class SampleTests : public testing::TestWithParam<SuiteCase> {};

TEST_P(SampleTests, PassAgainstTheirServer)
{
    // The suites need a real interpreter, so a machine without it skips the case and doesn't fail
    // it.
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(GetParam().program));
    if (program.isEmpty()) {
        GTEST_SKIP() << GetParam().program << " is not installed";
    }
    TempDir dir;
    SampleProject::createFiles(dir.path());
    // The arguments are bare file names, so the program has to run inside the folder that
    // createFiles filled.
    const test::ProgramResult result = test::runProgram(program, GetParam().arguments, {}, 30000, dir.path());
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();
    EXPECT_TRUE(result.out.contains("ok    GET / serves the page\n")) << result.out.toStdString();
    // The summary must be the last line, so anything printed after it fails the case as well.
    EXPECT_TRUE(result.out.endsWith("5 passed, 0 failed\n")) << result.out.toStdString();
    // The suite must not leave a to-do file behind in the user's project.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("todos.json"))));
}

INSTANTIATE_TEST_SUITE_P(Suites, SampleTests,
                         testing::Values(SuiteCase{"Python", "python3", {"test_server.py"}},
                                         SuiteCase{"Node", "node", {"test.js"}}),
                         bramblet::test::caseName);

struct ProbeCase {
    const char *name;
    QStringList tools;      // fake programs on the PATH
    QByteArray shellScript; // empty: the real /bin/sh
    bool expected;
    int limitMs = 5000;
};

class NpmProbe : public testing::TestWithParam<ProbeCase> {};

TEST_P(NpmProbe, AsksTheInteractiveShell)
{
    const ProbeCase &c = GetParam();
    TempDir dir;
    for (const QString &tool : c.tools) {
        const QString path = dir.write(QStringLiteral("bin/") + tool, "#!/bin/sh\n");
        // The fake tools do nothing; they need the execute bit so that the shell's lookup accepts
        // them.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    QString shell = QStringLiteral("/bin/sh");
    if (!c.shellScript.isEmpty()) {
        shell = dir.write(QStringLiteral("shell"), c.shellScript);
        QFile::setPermissions(shell, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    // PATH holds just the fake folder, so an npm or node installed on the machine can't influence
    // the answer. The shell itself is started by its full path.
    qputenv("PATH", QFile::encodeName(dir.filePath(QStringLiteral("bin"))));
    const bool found = await(SampleProject::hasNpm(std::chrono::milliseconds(c.limitMs), shell));
    qputenv("PATH", path);
    EXPECT_EQ(found, c.expected);
}

// Both tools are needed, so npm alone gives false, and so does a shell that fails, hangs or can't
// start. The hanging shell calls sleep by its full path because PATH has only the fake tools, and
// its limit of 300 ms runs out long before the 30 seconds. The last script is split after \x7f
// because the E that follows is a hex digit and would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, NpmProbe,
    testing::Values(ProbeCase{"NpmAndNode", {"npm", "node"}, {}, true}, ProbeCase{"NpmWithoutNode", {"npm"}, {}, false},
                    ProbeCase{"ShellFails", {"npm", "node"}, "#!/bin/sh\nexit 3\n", false},
                    ProbeCase{"ShellHangs", {"npm", "node"}, "#!/bin/sh\nexec /bin/sleep 30\n", false, 300},
                    ProbeCase{"ShellCannotStart",
                              {"npm", "node"},
                              "\x7f"
                              "ELF not really\n",
                              false}),
    bramblet::test::caseName);

TEST(SampleProject, ProbeUsesTheUsersShellOrElseSh)
{
    TempDir dir;
    for (const char *tool : {"npm", "node"}) {
        QFile::setPermissions(dir.write(QStringLiteral("bin/") + QLatin1String(tool), "#!/bin/sh\n"),
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // A "shell" that says no to everything.
    const QString refusing = dir.write(QStringLiteral("refusing-shell"), "#!/bin/sh\nexit 1\n");
    QFile::setPermissions(refusing, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // A null value means that SHELL wasn't set, which the end of the test needs to know.
    const QByteArray shell = qgetenv("SHELL");
    qputenv("PATH", QFile::encodeName(dir.filePath(QStringLiteral("bin"))));

    // Both tools are on the PATH, so a false answer shows that the shell named in SHELL was asked.
    // With SHELL unset the same tools are found, through sh.
    qputenv("SHELL", QFile::encodeName(refusing));
    EXPECT_FALSE(await(SampleProject::hasNpm()));
    qunsetenv("SHELL");
    EXPECT_TRUE(await(SampleProject::hasNpm()));

    qputenv("PATH", path);
    // If SHELL was unset before, it stays unset, as the test has already left it.
    if (!shell.isNull()) {
        qputenv("SHELL", shell);
    }
}

TEST(SampleProjectSteps, AddingTwiceGivesOneProjectAndOneService)
{
    FakeHost host;
    const QUuid w = host.add(QStringLiteral("Work")).id;
    const QString folder = SampleProject::defaultFolder();
    SampleProjectSteps steps(host);
    steps.setNpmProbe([] { return answer(true); });

    const std::optional<Project> first = await(steps.addSampleProject(w));
    const std::optional<Project> second = await(steps.addSampleProject(w));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(second, first);
    const Workspace &ws = host.list.value(0);
    EXPECT_EQ(ws.folders.size(), 1);
    ASSERT_EQ(ws.projects.size(), 1);
    const Service service = ws.projects.value(0);
    EXPECT_EQ(service.name, QStringLiteral("bramblet-sample"));
    EXPECT_EQ(service.command, QStringLiteral("npm run dev"));
    // The service keeps its folder with a tilde, although addProject is called with the full path.
    EXPECT_EQ(service.workingDirectory, QStringLiteral("~/bramblet-sample"));
    // The steps leave the link to the project to the host, and this fake stores the service
    // unchanged. The real application state fills it in, as SampleProjectHostTest checks.
    EXPECT_FALSE(service.projectId.has_value());
    // The second round asks for the project again and gets the existing one back, then finds the
    // service and doesn't add another.
    EXPECT_EQ(host.log, (QStringList{"addProject " + folder, "addService npm run dev", "addProject " + folder}));
    QDir(folder).removeRecursively();
}

TEST(SampleProjectSteps, WithoutNpmAndNodeTheServiceRunsPython)
{
    FakeHost host;
    const QUuid w = host.add(QStringLiteral("Work")).id;
    SampleProjectSteps steps(host);
    // The probe's answer decides the command: true gives "npm run dev", as in the test above, and
    // false the Python server.
    steps.setNpmProbe([] { return answer(false); });
    await(steps.addSampleProject(w));
    EXPECT_EQ(host.list.value(0).projects.value(0).command, QStringLiteral("python3 server.py"));
    QDir(SampleProject::defaultFolder()).removeRecursively();
}

TEST(SampleProjectSteps, NoProjectMeansNoService)
{
    FakeHost host;
    host.refuseProjects = true;
    const QUuid w = host.add(QStringLiteral("Work")).id;
    SampleProjectSteps steps(host);
    steps.setNpmProbe([] { return answer(true); });
    // The refusal comes back to the caller as an empty result, and no service may be added without
    // its project.
    EXPECT_FALSE(await(steps.addSampleProject(w)).has_value());
    EXPECT_TRUE(host.list.value(0).projects.isEmpty());
    QDir(SampleProject::defaultFolder()).removeRecursively();
}

TEST(SampleProjectSteps, ServiceInASubfolderBlocksTheSampleServiceButIsNotIt)
{
    FakeHost host;
    // A service in ~/bramblet-sample/api lies inside the project, so no second one is added, but
    // sampleService wants the project folder itself and finds nothing. The folder
    // ~/bramblet-sample-2 begins with the same text without being inside, so it must not match
    // either.
    host.add(QStringLiteral("Work")).projects.append(sampleService(QStringLiteral("~/bramblet-sample/api")));
    host.add(QStringLiteral("Other")).projects.append(sampleService(QStringLiteral("~/bramblet-sample-2")));
    const QUuid id = host.list.value(0).id;
    SampleProjectSteps steps(host);
    steps.setNpmProbe([] { return answer(true); });
    await(steps.addSampleProject(id));
    EXPECT_EQ(host.list.value(0).projects.size(), 1);
    EXPECT_FALSE(steps.sampleService().has_value());
    QDir(SampleProject::defaultFolder()).removeRecursively();
}

TEST(SampleProjectSteps, SampleServiceOfTheSelectedWorkspaceComesFirst)
{
    FakeHost host;
    const Service a = sampleService(QStringLiteral("~/bramblet-sample"));
    // The same folder as a's, written with the full home path, a doubled slash and a slash at the
    // end. It is found only if paths are brought to one form before they are compared.
    const Service b = sampleService(paths::homeFolder() + QStringLiteral("//bramblet-sample/"));
    host.add(QStringLiteral("A")).projects.append(a);
    host.add(QStringLiteral("B")).projects.append(b);
    SampleProjectSteps steps(host);
    EXPECT_EQ(steps.sampleService()->id, a.id);
    // With no selection the first workspace in the list wins. The same steps object then gives b,
    // so the selection is read on each call and not kept.
    host.selected = host.list.value(1).id;
    EXPECT_EQ(steps.sampleService()->id, b.id);
}

struct QuickCommandCase {
    const char *name;
    QString serviceCommand;
    QList<QuickCommand> existing;
    QStringList log;
};

class SampleQuickCommand : public testing::TestWithParam<QuickCommandCase> {};

TEST_P(SampleQuickCommand, RunsTheTestsThatMatchTheServer)
{
    const QuickCommandCase &c = GetParam();
    FakeHost host;
    Service service = sampleService(QStringLiteral("~/bramblet-sample"), c.serviceCommand);
    service.quickCommands = c.existing;
    host.add(QStringLiteral("Work")).projects.append(service);
    TempDir dir;
    // The steps get a folder of their own, so the files they write stay out of the home folder.
    SampleProjectSteps steps(host, dir.filePath(QStringLiteral("bramblet-sample")));
    // The step looks for the service in its own folder.
    host.list[0].projects[0].workingDirectory = dir.filePath(QStringLiteral("bramblet-sample"));

    steps.addSampleQuickCommand();
    EXPECT_EQ(host.log, c.log);
    // The case whose command is already there logs a completed guide task instead, so there is no
    // new command to look at.
    if (c.log.value(0).startsWith(QLatin1String("addQuickCommand"))) {
        const QuickCommand added = host.list.value(0).projects.value(0).quickCommands.last();
        EXPECT_EQ(added.workingDirectory, QStringLiteral("~"));
        EXPECT_EQ(added.icon, QStringLiteral("checkmark.seal"));
    }
}

QuickCommand named(const QString &name, const QString &command)
{
    QuickCommand q;
    q.id = QUuid::createUuid();
    q.name = name;
    q.command = command;
    return q;
}

// The exact command "npm run dev" gives the Node tests; with "-- --port 5000" added it no longer
// matches, so the Python tests are chosen. An existing quick command is recognised by its command
// and not its name: "tests" already runs python3 test_server.py, so nothing is added and the guide
// task is marked as complete.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleQuickCommand,
    testing::Values(QuickCommandCase{"Node", "npm run dev", {}, {"addQuickCommand Run Test node test.js"}},
                    QuickCommandCase{"ChangedCommandMeansPython",
                                     "npm run dev -- --port 5000",
                                     {},
                                     {"addQuickCommand Run Test python3 test_server.py"}},
                    QuickCommandCase{"AlreadyThereUnderAnotherName",
                                     "python3 server.py",
                                     {named("tests", "python3 test_server.py")},
                                     {"complete addQuickCommand"}}),
    bramblet::test::caseName);

TEST(SampleProjectSteps, QuickCommandStepWritesADeletedTestFileAgain)
{
    FakeHost host;
    TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("bramblet-sample"));
    host.add(QStringLiteral("Work")).projects.append(sampleService(folder, QStringLiteral("python3 server.py")));
    SampleProjectSteps steps(host, folder);
    SampleProject::createFiles(folder);
    // The new quick command would have nothing to run without this file, so the step writes
    // missing files again before it adds the command.
    QFile::remove(folder + QStringLiteral("/test_server.py"));
    steps.addSampleQuickCommand();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/test_server.py")));

    // This host has no workspaces, so there is no sample service. The step must find that out
    // before it creates files, or the folder would appear.
    FakeHost empty;
    SampleProjectSteps none(empty, dir.filePath(QStringLiteral("elsewhere")));
    none.addSampleQuickCommand(); // no sample service: nothing is written
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("elsewhere"))));
}

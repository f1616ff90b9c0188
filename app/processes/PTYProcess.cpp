#include "processes/PTYProcess.h"

#include "model/Json.h"
#include "model/Log.h"
#include "processes/ProcessGroups.h"
#include "processes/PromptDetector.h"
#include "processes/QtTerminalScheduler.h"
#include "terminal/process/LocalProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QMutex>
#include <QProcessEnvironment>
#include <QPromise>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

namespace bramblet {

namespace {

std::optional<QString> &launcherFolderOverride()
{
    static std::optional<QString> folder;
    return folder;
}

// pid, parent, group and session of every process, straight from /proc/<pid>/stat.
struct ProcEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
};

QList<ProcEntry> scanProcesses()
{
    QList<ProcEntry> out;
    DIR *dir = opendir("/proc");
    if (!dir) {
        return out;
    }
    while (dirent *e = readdir(dir)) {
        char *end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE *f = std::fopen(path, "re");
        if (!f) {
            continue;
        }
        char buf[1024];
        const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        buf[n] = '\0';
        // The command name may hold blanks and parentheses; the fields go on after the last ')'.
        const char *close = std::strrchr(buf, ')');
        if (!close) {
            continue;
        }
        char state = 0;
        int parent = 0, group = 0, session = 0;
        if (std::sscanf(close + 1, " %c %d %d %d", &state, &parent, &group, &session) == 4) {
            out.append({pid_t(pid), pid_t(parent), pid_t(group), pid_t(session)});
        }
    }
    closedir(dir);
    return out;
}

// The process groups that belong to the session the child leads (its own group first).
QList<pid_t> serviceGroups(pid_t leader, const QList<ProcEntry> &table)
{
    QList<pid_t> groups;
    for (const ProcEntry &p : table) {
        if ((p.session == leader || p.group == leader) && !groups.contains(p.group) &&
            !PTYProcess::isRefusedTarget(p.group)) {
            groups.append(p.group);
        }
    }
    return groups;
}

} // namespace

PTYError::PTYError(Kind kind, QString detail)
    : Error(kind == Kind::helperNotFound      ? QStringLiteral("PTY launcher not found in the app bundle")
                : kind == Kind::shellNotFound ? QStringLiteral("Shell not found at ") + detail
                                              : QStringLiteral("Failed to start process: ") + detail)
    , m_kind(kind)
{}

QString PTYError::domain() const
{
    return QStringLiteral("PTYProcess");
}

// The thread of one process and the terminal layer's objects that live on it.
struct PTYProcess::Host : Gossamvex::LocalProcessDelegate {
    PTYProcess *owner = nullptr; // cleared on the thread when the process goes
    QThread *thread = nullptr;
    QObject *context = nullptr;
    std::unique_ptr<QtTerminalScheduler> scheduler;
    std::unique_ptr<Gossamvex::LocalProcess> local;
    bool alive = true; // read and written on the thread only

    void processTerminated(Gossamvex::LocalProcess &, std::optional<int32_t> status) override
    {
        if (owner) {
            owner->handleTermination(status);
        }
    }
    void dataReceived(std::span<const uint8_t> slice) override
    {
        if (owner) {
            owner->handleData(slice);
        }
    }
    winsize getWindowSize() override { return winsize{24, 120, 0, 0}; }

    // Runs fn on the process's thread, unless the process is gone by then.
    void post(std::shared_ptr<Host> self, std::function<void()> fn)
    {
        QMetaObject::invokeMethod(
            context,
            [self = std::move(self), fn = std::move(fn)] {
                if (self->alive) {
                    fn();
                }
            },
            Qt::QueuedConnection);
    }
};

PTYProcess::PTYProcess()
    : m_host(std::make_shared<Host>())
{
    m_host->owner = this;
    m_host->thread = new QThread;
    m_host->thread->setObjectName(QStringLiteral("dev.bramblet.pty.") + json::uuidText(QUuid::createUuid()));
    m_host->context = new QObject;
    m_host->context->moveToThread(m_host->thread);
    m_host->scheduler = std::make_unique<QtTerminalScheduler>(m_host->context);
    m_host->thread->start();
}

PTYProcess::~PTYProcess()
{
    // The handlers are called on the process's thread, which may be delivering the child's end
    // right now (a kill just sent): they are let go there, once nothing can call them any more,
    // never from here while a call may be running.
    auto host = m_host;
    const auto cleanup = [this, host] {
        if (host->local) {
            host->local->terminate();
        }
        host->local.reset();
        // The terminal layer's timers belong to this thread: they go here, not with the context
        // later on a thread that may not stop them.
        host->scheduler.reset();
        qDeleteAll(host->context->children());
        host->alive = false;
        host->owner = nullptr;
        onOutput = nullptr;
        onOutputLines = nullptr;
        onPrompt = nullptr;
        onTermination = nullptr;
    };
    QThread *thread = host->thread;
    QObject *context = host->context;
    if (QThread::currentThread() == thread) {
        // The last owner let go from one of our own callbacks: the thread cannot wait for itself.
        cleanup();
        QObject::connect(thread, &QThread::finished, context, &QObject::deleteLater);
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->quit();
        return;
    }
    QMetaObject::invokeMethod(context, cleanup, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete context;
    delete thread;
}

QString PTYProcess::expandTilde(const QString &path)
{
    if (path == u"~") {
        return QDir::homePath();
    }
    if (path.startsWith(u"~/")) {
        return QDir::homePath() + path.mid(1);
    }
    return path;
}

QStringList PTYProcess::environmentList(const QMap<QString, QString> &environment)
{
    QStringList out;
    out.reserve(environment.size());
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        out.append(it.key() + u'=' + it.value());
    }
    return out;
}

QMap<QString, QString> PTYProcess::processEnvironment()
{
    QMap<QString, QString> out;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : env.keys()) {
        out.insert(key, env.value(key));
    }
    return out;
}

QMap<QString, QString> PTYProcess::childEnvironment(const QMap<QString, QString> &inherited,
                                                    const QMap<QString, QString> &service)
{
    QMap<QString, QString> env = inherited;
    // Where developer tools install themselves on Linux, ahead of what the program inherited.
    QStringList path;
    for (const char *folder : {"/home/linuxbrew/.linuxbrew/bin", "/home/linuxbrew/.linuxbrew/sbin", "/usr/local/bin",
                               "/usr/local/sbin", "~/.cargo/bin", "~/.local/bin"}) {
        path.append(expandTilde(QString::fromUtf8(folder)));
    }
    const QString current = env.value(QStringLiteral("PATH"));
    for (const QString &folder :
         (current.isEmpty() ? QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin") : current).split(u':')) {
        if (!path.contains(folder)) {
            path.append(folder);
        }
    }
    env.insert(QStringLiteral("PATH"), path.join(u':'));
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    env.insert(QStringLiteral("FORCE_COLOR"), QStringLiteral("1"));
    env.insert(QStringLiteral("CLICOLOR_FORCE"), QStringLiteral("1"));
    env.insert(QStringLiteral("NPM_CONFIG_COLOR"), QStringLiteral("always"));
    env.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    env.insert(QStringLiteral("DISABLE_AUTO_UPDATE"), QStringLiteral("true"));
    // The service's own values win: one entry per name, so no child can pick an inherited one.
    for (auto it = service.cbegin(); it != service.cend(); ++it) {
        env.insert(it.key(), it.value());
    }
    return env;
}

void PTYProcess::setLauncherFolderForTesting(std::optional<QString> folder)
{
    launcherFolderOverride() = std::move(folder);
}

QString PTYProcess::launcherPath()
{
    std::optional<std::string> folder;
    if (launcherFolderOverride()) {
        folder = launcherFolderOverride()->toStdString();
    }
    const auto path = Gossamvex::LocalProcess::launcherNextToProgram(folder);
    if (!path) {
        throw PTYError(PTYError::Kind::helperNotFound);
    }
    return QString::fromStdString(*path);
}

QString PTYProcess::loginShell()
{
    const QString fromEnv = qEnvironmentVariable("SHELL");
    if (!fromEnv.isEmpty() && QFileInfo(fromEnv).isExecutable()) {
        return fromEnv;
    }
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_shell && *pw->pw_shell) {
        const QString shell = QString::fromLocal8Bit(pw->pw_shell);
        if (QFileInfo(shell).isExecutable()) {
            return shell;
        }
    }
    return QStringLiteral("/bin/sh");
}

bool PTYProcess::isRefusedTarget(std::int32_t pid)
{
    return pid <= 1 || pid == getpid() || pid == getpgrp() || pid == getsid(0);
}

QCoro::Task<std::int32_t> PTYProcess::start(QString command, QString workingDirectory,
                                            QMap<QString, QString> environment, QString shell)
{
    const QStringList env = environmentList(childEnvironment(processEnvironment(), environment));
    const QString directory = expandTilde(workingDirectory);
    const QFileInfo shellInfo(shell);
    if (!shellInfo.isFile() || !shellInfo.isExecutable()) {
        throw PTYError(PTYError::Kind::shellNotFound, shell);
    }
    QString launcher;
    if (launchStrategy == LaunchStrategy::spawnTrampoline) {
        launcher = launcherPath();
    }

    Gossamvex::LocalProcess::Launch launch;
    launch.executable = shell.toStdString();
    launch.args = {"-i", "-c", command.toStdString()};
    launch.environment = std::vector<std::string>();
    for (const QString &entry : env) {
        launch.environment->push_back(entry.toStdString());
    }
    if (!directory.isEmpty()) {
        launch.currentDirectory = directory.toStdString();
    }
    launch.initialWindowSize = winsize{24, 120, 0, 0};

    m_ended = false;
    m_hasLocal = true; // a terminate() from now on reaches the start in progress
    auto promise = std::make_shared<QPromise<Gossamvex::LocalProcess::StartOutcome>>();
    QFuture<Gossamvex::LocalProcess::StartOutcome> future = promise->future();
    promise->start();
    m_host->post(m_host, [this, host = m_host.get(), launch, launcher, promise] {
        host->local = std::make_unique<Gossamvex::LocalProcess>(host, host->scheduler.get());
        auto done = [this, host, promise](Gossamvex::LocalProcess::StartOutcome outcome) {
            if (outcome.error) {
                host->local.reset();
                m_hasLocal = false;
                m_pid = 0;
            } else {
                m_pid = outcome.pid;
                m_localRunning = true;
            }
            promise->addResult(outcome);
            promise->finish();
        };
        if (launchStrategy == LaunchStrategy::spawnTrampoline) {
            host->local->startProcessWithSpawnTrampolineAsync(launch, launcher.toStdString(), done);
        } else {
            host->local->startProcessAsync(launch, done);
        }
    });

    co_await future;
    if (future.resultCount() == 0) {
        m_hasLocal = false;
        m_pid = 0;
        throw CancellationError();
    }
    const auto outcome = future.result();
    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const Error &) {
            throw;
        } catch (const std::exception &e) {
            throw PTYError(PTYError::Kind::startFailed, QString::fromLocal8Bit(e.what()));
        }
    }
    co_return outcome.pid;
}

void PTYProcess::send(const QByteArray &bytes)
{
    m_host->post(m_host, [host = m_host.get(), bytes] {
        if (host->local) {
            host->local->send(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())));
        }
    });
}

void PTYProcess::terminate()
{
    m_pid = 0;
    m_hasLocal = false;
    m_localRunning = false;
    m_host->post(m_host, [host = m_host.get()] {
        if (host->local) {
            host->local->terminate();
            host->local.reset();
        }
    });
}

bool PTYProcess::signalService(int signal)
{
    const pid_t leader = m_pid.load();
    if (isRefusedTarget(leader)) {
        if (leader != 0) {
            log(u"PTY", QStringLiteral("Refusing to signal PID %1").arg(leader));
        }
        return false;
    }
    bool any = false;
    for (pid_t group : serviceGroups(leader, scanProcesses())) {
        any = (ProcessGroups::machine()->signalGroup(group, signal) == 0) || any;
    }
    // Only while the child has not been collected is its PID surely still ours.
    if (!any && !m_ended.load()) {
        any = ::kill(leader, signal) == 0;
    }
    return any;
}

bool PTYProcess::serviceHasMembers() const
{
    const pid_t leader = m_pid.load();
    if (isRefusedTarget(leader)) {
        return false;
    }
    for (const ProcEntry &p : scanProcesses()) {
        if (p.session == leader || p.group == leader) {
            return true;
        }
    }
    return false;
}

void PTYProcess::terminateProcessTree()
{
    const pid_t leader = m_pid.load();
    if (leader <= 0 || isRefusedTarget(leader)) {
        return;
    }
    const QList<ProcEntry> table = scanProcesses();
    bool any = false;
    for (pid_t group : serviceGroups(leader, table)) {
        any = (ProcessGroups::machine()->signalGroup(group, SIGKILL) == 0) || any;
    }
    if (!m_ended.load()) {
        if (!any) {
            ::kill(leader, SIGKILL);
        }
        // Children that moved to a session of their own still have the child as their parent.
        for (const ProcEntry &p : table) {
            if (p.parent == leader && !isRefusedTarget(p.pid)) {
                ::kill(p.pid, SIGKILL);
            }
        }
    }
}

void PTYProcess::handleData(std::span<const uint8_t> bytes)
{
    m_splitter.append(QByteArrayView(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
    if (!m_isPromptActive) {
        detectPrompt(m_splitter.pendingText());
    }
    const qsizetype before = m_splitter.pendingText().size();
    QList<PTYLineSplitter::Line> lines = m_splitter.takeLines();
    if (m_splitter.pendingText().size() != before) {
        m_isPromptActive = false; // a line break came, empty lines included
    }
    deliver(lines);
}

void PTYProcess::deliver(QList<PTYLineSplitter::Line> &lines)
{
    if (lines.isEmpty()) {
        return;
    }
    if (onOutputLines) {
        onOutputLines(lines);
    } else if (onOutput) {
        for (const PTYLineSplitter::Line &line : std::as_const(lines)) {
            onOutput(line.text, line.isError);
        }
    }
}

namespace {

bool isAsciiSpace(char16_t c)
{
    return c == u' ' || (c >= 0x09 && c <= 0x0d);
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isCsiParameter(char16_t c)
{
    return (c >= u'0' && c <= u'9') || c == u';' || c == u'?';
}

// Whether the cleaned pending text cannot be a question, seen from its two ends without cleaning it.
// Every prompt pattern needs a "?" as the first visible character, or a "?" or ":" as the last one
// before trailing white space, so a busy log (many lines per read) skips the expensive cleaning
// and the patterns. Control sequences at either end are stepped over exactly as the cleaning would
// remove them, so coloured output (which starts and ends with them) takes the quick way too.
// Anything unsure here (non-ASCII at an end) says no.
bool plainlyNoPrompt(QStringView text)
{
    const char16_t *data = reinterpret_cast<const char16_t *>(text.data());
    const qsizetype size = text.size();
    qsizetype first = 0;
    for (;;) {
        while (first < size && isAsciiSpace(data[first])) {
            ++first;
        }
        if (first + 1 >= size || data[first] != 0x1b || data[first + 1] != u'[') {
            break;
        }
        qsizetype at = first + 2;
        while (at < size && isCsiParameter(data[at])) {
            ++at;
        }
        if (at == size || !isAsciiLetter(data[at])) {
            break; // not a whole sequence: it stays in the text
        }
        first = at + 1;
    }
    if (first == size) {
        return true; // white space and control sequences alone ask nothing
    }
    const char16_t head = data[first];
    if (head == u'?' || head >= 0x80) {
        return false;
    }
    qsizetype last = size - 1;
    for (;;) {
        while (last >= first && isAsciiSpace(data[last])) {
            --last;
        }
        if (last < first || !isAsciiLetter(data[last])) {
            break;
        }
        // A letter ends a control sequence when "ESC [" and parameters come right before it.
        qsizetype at = last - 1;
        while (at >= first && isCsiParameter(data[at])) {
            --at;
        }
        if (at - 1 < first || data[at] != u'[' || data[at - 1] != 0x1b) {
            break;
        }
        last = at - 2;
    }
    if (last < first) {
        return true;
    }
    const char16_t tail = data[last];
    return !(tail == u'?' || tail == u':' || tail >= 0x80);
}

} // namespace

void PTYProcess::detectPrompt(QStringView pending)
{
    if (plainlyNoPrompt(pending)) {
        return;
    }
    static const QRegularExpression controlSequence(QStringLiteral("\\x1B\\[[0-9;?]*[a-zA-Z]"));
    QString text = pending.toString();
    text.remove(controlSequence);
    text.remove(u'\r');
    const auto isBreak = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x0a && u <= 0x0d) || u == 0x85 || u == 0x2028 || u == 0x2029;
    };
    qsizetype from = 0, to = text.size();
    while (from < to && isBreak(text[from])) {
        ++from;
    }
    while (to > from && isBreak(text[to - 1])) {
        --to;
    }
    const QString prompt = text.mid(from, to - from);
    if (prompt.isEmpty() || PromptDetector::looksLikeLogLine(prompt) || !PromptDetector::isPrompt(prompt)) {
        return;
    }
    if (m_lastNotifiedPrompt == prompt) {
        return;
    }
    const QByteArray utf8 = prompt.toUtf8();
    QStringList bytes;
    for (char b : utf8) {
        bytes.append(QString::number(uint8_t(b)));
    }
    log(u"PTY",
        QStringLiteral("PROMPT DETECTED: '%1' (len=%2, bytes=[%3])")
            .arg(prompt)
            .arg(prompt.size())
            .arg(bytes.join(QStringLiteral(", "))));
    m_lastNotifiedPrompt = prompt;
    m_isPromptActive = true;
    if (onPrompt) {
        onPrompt(prompt);
    }
}

void PTYProcess::handleTermination(std::optional<std::int32_t> status)
{
    m_ended = true;
    m_localRunning = false;
    const ProcessTermination termination = ProcessTermination::fromWaitStatus(status);
    log(u"PTY", QStringLiteral("processTerminated, ") + termination.description());
    if (auto rest = m_splitter.finish()) {
        m_isPromptActive = false;
        QList<PTYLineSplitter::Line> last{std::move(*rest)};
        deliver(last);
    }
    if (onTermination) {
        onTermination(termination);
    }
}

} // namespace bramblet

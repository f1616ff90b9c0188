/*
 * Reads the environment of the user's login shell, derives from it the environments that started
 * programs get, and runs one program with its input and output in files. A read starts the shell
 * with a command that prints a marker and then the variables, and the parser takes what follows
 * the marker. Callers that arrive during a read wait for its signal and share the result; a
 * successful result then answers later calls at once. The combined environment for a call is built
 * from a small base set, the login PATH and the variables asked for by name.
 */
#include "job_runner/JobLoginEnvironment.h"

#include "job_runner/JobProcessEnvironment.h"
#include "jobs/JobFiles.h"
#include "model/Json.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <qcoro/qcorosignal.h>

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace bramblet {

namespace {

constexpr qint64 kOutputLimit = 65536;
// Separates whatever the start-up files print from the variables. The shell command in
// readLoginEnvironment spells the same text out, so the two must change together.
const QByteArray kLoginMarker = QByteArrayLiteral("__BRAMBLET_LOGIN_ENV__");

QString accountName()
{
    struct passwd entry;
    struct passwd *found = nullptr;
    // The lookup stores the entry's strings in this buffer, so the name is copied into a QString
    // before the buffer goes. A failed lookup gives an empty name.
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString();
}

QString nonEmpty(const JobEnvironment &environment, const QString &key, const QString &fallback)
{
    const QString value = environment.value(key);
    return value.isEmpty() ? fallback : value;
}

} // namespace

JobLoginEnvironment::JobLoginEnvironment(Reader read, QObject *parent)
    : QObject(parent)
    , m_read(read ? std::move(read) : Reader([] { return readLoginEnvironment(std::chrono::seconds(15)); }))
{}

JobLoginEnvironment &JobLoginEnvironment::shared()
{
    // Made at the first use and not deleted, so its destructor doesn't run while the program
    // exits.
    static JobLoginEnvironment *instance = new JobLoginEnvironment();
    return *instance;
}

QCoro::Task<std::optional<JobEnvironment>> JobLoginEnvironment::load()
{
    if (m_resolved)
        co_return m_resolved;
    // A caller that joins a running read gets that read's result, even a failed one; it doesn't
    // start another.
    if (m_reading) {
        co_await qCoro(this, &JobLoginEnvironment::readFinished);
        co_return m_lastRead;
    }
    m_reading = true;
    std::optional<JobEnvironment> value = co_await m_read();
    // The flag and the result are set before the signal, because waiting callers may resume inside
    // the emit and read m_lastRead there.
    m_reading = false;
    m_lastRead = value;
    if (value)
        m_resolved = value;
    emit readFinished();
    co_return value;
}

QCoro::Task<std::optional<JobEnvironment>> JobLoginEnvironment::readLoginEnvironment(std::chrono::milliseconds timeout)
{
    const JobEnvironment own = processEnvironment();
    const QString shell = loginShellPath(own);
    // The unique name keeps two reads apart, and the folder is private because the variables
    // written into it can hold secrets.
    const QString folder =
        QDir::tempPath() + QStringLiteral("/bramblet-login-env-") + json::uuidText(QUuid::createUuid());
    try {
        createPrivateFolder(folder);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    JobEnvironment environment = baseEnvironment(shell, own);
    // The shell starts from the plain default PATH, so what comes back is what its start-up files
    // make of it, not this program's own PATH.
    environment.insert(QStringLiteral("PATH"), kDefaultJobPath);
    JobChildSpec spec;
    spec.program = shell;
    // The options make the shell both interactive and a login shell, so it reads the start-up
    // files of both kinds. env ends its entries with a zero byte, which lets values with line
    // breaks survive, and printf turns \0 into the zero byte that closes the marker.
    spec.arguments = {QStringLiteral("-ilc"), QStringLiteral("printf '__BRAMBLET_LOGIN_ENV__\\0'; /usr/bin/env -0")};
    spec.environment = environment;
    spec.outputPath = folder + QStringLiteral("/env");
    spec.errorPath = QStringLiteral("/dev/null");
    spec.workingDirectory = environment.value(QStringLiteral("HOME"));
    pid_t pid = -1;
    try {
        pid = JobChildStarter::current().start(spec);
    } catch (const JobSpawnError &) {
        removeQuietly(folder);
        co_return std::nullopt;
    }
    const JobChildExit exit = co_await waitForJobChild(pid, timeout);
    std::optional<JobEnvironment> parsed;
    QFile file(spec.outputPath);
    // This asks whether there is an exit code, not whether it is zero. A shell that ends with
    // status 1 still has its output parsed, and the marker then decides.
    if (exit.exitCode && !exit.timedOut && file.open(QIODevice::ReadOnly))
        parsed = parseLoginEnvironment(file.readAll());
    removeQuietly(folder);
    co_return parsed;
}

// For example, "hi", the marker, a zero byte, "A=1", a zero byte, "B=x=y" and a zero byte give A
// as "1" and B as "x=y".
std::optional<JobEnvironment> JobLoginEnvironment::parseLoginEnvironment(const QByteArray &bytes)
{
    const QList<QByteArray> pieces = bytes.split('\0');
    qsizetype start = -1;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // Compares the end of the piece, since text printed by start-up files has no zero byte
        // after it and stands in the same piece as the marker.
        if (pieces[i].endsWith(kLoginMarker)) {
            start = i + 1;
            break;
        }
    }
    if (start < 0)
        return std::nullopt;
    JobEnvironment environment;
    for (qsizetype i = start; i < pieces.size(); ++i) {
        const QString entry = QString::fromUtf8(pieces[i]);
        const qsizetype equals = entry.indexOf(u'=');
        // Skips the empty piece after the last zero byte and entries with no name. The first
        // equals sign splits, so later ones stay in the value.
        if (equals <= 0)
            continue;
        environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    if (environment.isEmpty())
        return std::nullopt;
    return environment;
}

// A variable that is set but empty counts as missing and gets its fallback; LOGNAME falls back to
// the user name just worked out.
JobEnvironment JobLoginEnvironment::baseEnvironment(const QString &shell, const JobEnvironment &environment)
{
    const QString user = nonEmpty(environment, QStringLiteral("USER"), accountName());
    // The account's home, as the agents' own shells get it: both read the same start-up files.
    return {{QStringLiteral("HOME"), jobHomeFolder()},
            {QStringLiteral("USER"), user},
            {QStringLiteral("LOGNAME"), nonEmpty(environment, QStringLiteral("LOGNAME"), user)},
            {QStringLiteral("SHELL"), shell},
            {QStringLiteral("LANG"), nonEmpty(environment, QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"))},
            {QStringLiteral("TMPDIR"), nonEmpty(environment, QStringLiteral("TMPDIR"), QDir::tempPath())}};
}

std::variant<JobEnvironment, QString> JobLoginEnvironment::callEnvironment(const QStringList &names,
                                                                           const JobEnvironment &loginEnvironment,
                                                                           const QString &shell,
                                                                           const JobEnvironment &environment)
{
    JobEnvironment result = baseEnvironment(shell, environment);
    result.insert(QStringLiteral("PATH"), nonEmpty(loginEnvironment, QStringLiteral("PATH"), kDefaultJobPath));
    // Named variables go in last, so asking for LANG replaces the base value with the login one. A
    // variable that is set but empty is passed on as it is; the first one not set ends the call
    // with the sentence.
    for (const QString &name : names) {
        const auto found = loginEnvironment.constFind(name);
        if (found == loginEnvironment.constEnd())
            return name + QStringLiteral(" is not set in your login environment.");
        result.insert(name, *found);
    }
    return result;
}

QCoro::Task<ProgramRunResult> runJobProgram(const ProgramRun &given)
{
    const ProgramRun run = given; // copied before the first wait

    createPrivateFolder(run.folder);
    const QString inputPath = run.folder + QStringLiteral("/stdin");
    // An earlier run may have used the same folder; its input must not stay there when this run
    // has none.
    removeQuietly(inputPath);
    if (run.input)
        jobfiles::writePrivateFile(run.input->toUtf8(), inputPath);
    JobChildSpec spec;
    spec.program = run.program;
    spec.arguments = run.arguments;
    spec.environment = run.environment;
    // Without input the program reads end of file at once instead of waiting.
    spec.inputPath = run.input ? inputPath : QStringLiteral("/dev/null");
    spec.outputPath = run.folder + QStringLiteral("/stdout");
    spec.errorPath = run.folder + QStringLiteral("/stderr");
    spec.workingDirectory = run.workingDirectory;
    const pid_t pid = JobChildStarter::current().start(spec);
    if (run.onStart)
        run.onStart(pid);
    const JobChildExit exit = co_await waitForJobChild(pid, run.timeout);
    // The input is removed once the wait is over, also after a timeout, while the two output files
    // stay for the caller.
    removeQuietly(inputPath);
    co_return ProgramRunResult{exit.exitCode, exit.timedOut, readCappedFile(spec.outputPath, kOutputLimit),
                               readCappedFile(spec.errorPath, kOutputLimit)};
}

} // namespace bramblet

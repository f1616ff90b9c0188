/*
 * Reads the user's MCP server definitions, turns one into the form a job saves, and later pairs
 * saved servers with the current definitions to write a run's configuration. load parses the file,
 * fromUserServer settles the program's path and keeps just the names of variables, and
 * writeMCPConfig goes through resolve and mcpConfigData before it puts a file in place. Programs,
 * arguments and URLs are written from the saved copy, secret values from the current definition.
 * The checks return a JobMCPServerError as a value, while writing throws it inside a Failure.
 */
#include "job_runner/UserMCPServers.h"

#include "jobs/JobCallChecks.h"
#include "model/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramblet::UserMCPServers {

namespace {

// Only an absolute XDG_RUNTIME_DIR counts, as its specification asks; a relative or unset one
// falls back to Qt's runtime location.
QString runtimeFolder()
{
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.startsWith(u'/'))
        return QDir::cleanPath(folder);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

// A missing key and a value of another type both give none, so callers can't tell the two apart.
std::optional<QString> textValue(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// An object whose values are all texts; anything else empties the whole table.
Secrets secretsValue(const QJsonObject &object, const QString &key)
{
    Secrets secrets;
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        return secrets;
    const QJsonObject table = value.toObject();
    for (auto it = table.begin(); it != table.end(); ++it) {
        // One wrong value also discards those already collected: {"A": "x", "B": 1} gives an empty
        // table, not one with A alone.
        if (!it.value().isString())
            return {};
        secrets.values.insert(it.key(), it.value().toString());
    }
    return secrets;
}

QStringList sortedNames(const Secrets &secrets)
{
    QStringList names = secrets.values.keys();
    std::sort(names.begin(), names.end());
    return names;
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QJsonObject jsonTable(const QMap<QString, QString> &values)
{
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

[[noreturn]] void throwCantWrite(const QString &description)
{
    throw Failure(JobMCPServerError(JobMCPServerError::Kind::cantWrite, {description}));
}

// Makes one folder 0700 without following a link and checks it is ours and private.
void ensurePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // mkdir makes a single level, so the parent must exist. A name that is already taken is no
    // failure yet; the checks below decide whether it can be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throwCantWrite(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info;
    // lstat looks at the name itself, so a symbolic link fails the folder test even when it points
    // to a folder.
    if (::lstat(native.constData(), &info) != 0)
        throwCantWrite(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        throwCantWrite(path + QStringLiteral(" isn't a folder of this user"));
    // A folder that was there before may be open to others: 0755 differs from 0700 and is
    // narrowed, and if that fails nothing is written into it.
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        throwCantWrite(QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QString Secrets::description() const
{
    return QString::number(values.size()) + QStringLiteral(" hidden values");
}

// The trimming is left to JobUserMCPServer, so that its rule stays in one place.
std::optional<QString> Server::trimmedCommand() const
{
    JobUserMCPServer plain;
    plain.command = command;
    return plain.trimmedCommand();
}

// Only the names of the variables are handed over for the comparison, and the headers not at all.
// A new token under the same name therefore doesn't count as a change, whereas an edited command
// or argument is there to be compared.
bool Server::matchesJobServer(const JobMCPServer &saved) const
{
    JobUserMCPServer plain{name, type, command, arguments, url, environment.values.keys()};
    return plain.matches(saved);
}

QString Server::description() const
{
    return QStringLiteral("Server(name: %1, type: %2, command: %3, arguments: %4, url: %5, environment: %6, "
                          "headers: %7)")
        .arg(name, type.value_or(QStringLiteral("nil")), command.value_or(QStringLiteral("nil")),
             arguments.join(QStringLiteral(", ")), url.value_or(QStringLiteral("nil")), environment.description(),
             headers.description());
}

// The base is built before the member, so the message is read before the error is moved away.
Failure::Failure(JobMCPServerError error)
    : Error(error.message())
    , m_error(std::move(error))
{}

QString claudeConfigPath()
{
    return QDir::homePath() + QStringLiteral("/.claude.json");
}

// Keeps two outcomes apart that resolve treats differently: a missing file is an empty table, so a
// saved server ends as notConfigured, while a file that can't be read or parsed gives none and
// ends as unreadable.
std::optional<Definitions> load(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return Definitions();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    Definitions definitions;
    const QJsonValue servers = document.object().value(QStringLiteral("mcpServers"));
    // Valid JSON without an mcpServers object defines no servers and isn't an error.
    if (!document.isObject() || !servers.isObject())
        return definitions;
    const QJsonObject table = servers.toObject();
    for (auto it = table.begin(); it != table.end(); ++it) {
        // A malformed entry is left out alone, and the other servers stay usable.
        if (!it.value().isObject())
            continue;
        const QJsonObject entry = it.value().toObject();
        Server server;
        server.name = it.key();
        server.type = textValue(entry, QStringLiteral("type"));
        server.command = textValue(entry, QStringLiteral("command"));
        server.url = textValue(entry, QStringLiteral("url"));
        const QJsonArray args = entry.value(QStringLiteral("args")).toArray();
        // Arguments are taken whole or not at all: ["-y", 5] leaves the list empty instead of
        // passing -y alone. An empty or missing array passes the test and adds nothing.
        if (std::all_of(args.begin(), args.end(), [](const QJsonValue &v) { return v.isString(); }))
            for (const QJsonValue &arg : args)
                server.arguments << arg.toString();
        server.environment = secretsValue(entry, QStringLiteral("env"));
        server.headers = secretsValue(entry, QStringLiteral("headers"));
        definitions.insert(server.name, server);
    }
    return definitions;
}

// Makes the saved form of a server, which holds the names of its variables but neither their
// values nor its headers. loginPath matters only for a command that isn't an absolute path.
std::variant<JobMCPServer, JobMCPServerError> fromUserServer(const QString &name, const Definitions &definitions,
                                                             const std::optional<QString> &loginPath)
{
    using Kind = JobMCPServerError::Kind;
    const auto found = definitions.constFind(name);
    if (found == definitions.constEnd())
        return JobMCPServerError(Kind::notConfigured, {name});
    const Server &server = *found;
    // A definition without a type is treated as a stdio server.
    if (!server.type || *server.type == QLatin1String("stdio")) {
        const std::optional<QString> command = server.trimmedCommand();
        if (!command)
            return JobMCPServerError(Kind::noCommand, {name});
        QString path;
        // An absolute command is kept as it stands. Another one is looked up on the login PATH and
        // the result is saved: if npx is found as /usr/bin/npx, the job keeps /usr/bin/npx.
        // Whether the file can be executed is tested by resolve at each use.
        if (command->startsWith(u'/')) {
            path = *command;
        } else if (!loginPath) {
            return JobMCPServerError(Kind::noLoginPath, {name, *command});
        } else if (const auto resolved = resolveProgramOnPath(*command, *loginPath)) {
            path = *resolved;
        } else {
            return JobMCPServerError(Kind::commandNotFound, {name, *command});
        }
        return JobMCPServer{name, path, server.arguments, sortedNames(server.environment), std::nullopt};
    }
    if (*server.type == QLatin1String("http") || *server.type == QLatin1String("sse")) {
        // noCommand also covers a remote server that has no URL.
        if (!server.url || server.url->isEmpty())
            return JobMCPServerError(Kind::noCommand, {name});
        return JobMCPServer{name, std::nullopt, {}, sortedNames(server.environment), server.url};
    }
    return JobMCPServerError(Kind::unsupported, {name, *server.type});
}

// Works all or nothing: the first saved server that fails a check ends the call with its error,
// and no pairs are returned. On success the pairs keep the order of the saved list. Unreadable
// definitions are an error even when that list is empty.
std::variant<QList<Pair>, JobMCPServerError> resolve(const QList<JobMCPServer> &saved,
                                                     const std::optional<Definitions> &definitions,
                                                     const QString &subject)
{
    using Kind = JobMCPServerError::Kind;
    if (!definitions)
        return JobMCPServerError(Kind::unreadable);
    QList<Pair> pairs;
    for (const JobMCPServer &server : saved) {
        const auto found = definitions->constFind(server.name);
        if (found == definitions->constEnd())
            return JobMCPServerError(Kind::notConfigured, {server.name});
        if (!found->matchesJobServer(server))
            return JobMCPServerError(Kind::settingsChanged, {server.name, subject});
        // A definition can still match after its program was removed, so the saved path is tested
        // on disk. Remote servers have no command and skip this.
        if (server.command && !isExecutableFile(*server.command))
            return JobMCPServerError(Kind::commandGone, {server.name, *server.command});
        pairs.append({server, *found});
    }
    return pairs;
}

QByteArray mcpConfigData(const QList<Pair> &pairs)
{
    QJsonObject servers;
    for (const auto &[saved, current] : pairs) {
        QJsonObject entry;
        if (saved.command) {
            entry.insert(QStringLiteral("type"), QStringLiteral("stdio"));
            // The saved full path is written, not the command from the user's file, so a later
            // change of PATH can't select another program.
            entry.insert(QStringLiteral("command"), *saved.command);
            entry.insert(QStringLiteral("args"), QJsonArray::fromStringList(saved.arguments));
            entry.insert(QStringLiteral("env"), jsonTable(current.environment.values));
        } else {
            // The type comes from the current definition because the saved server carries none;
            // http and sse look alike there.
            entry.insert(QStringLiteral("type"), current.type.value_or(QString()));
            entry.insert(QStringLiteral("url"), saved.url.value_or(QString()));
            if (!current.headers.values.isEmpty())
                entry.insert(QStringLiteral("headers"), jsonTable(current.headers.values));
            if (!current.environment.values.isEmpty())
                entry.insert(QStringLiteral("env"), jsonTable(current.environment.values));
        }
        // Entries are keyed by name, so a second saved server of the same name would replace the
        // first.
        servers.insert(saved.name, entry);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("mcpServers"), servers}}).toJson(QJsonDocument::Compact);
}

void writeMCPConfig(const QList<JobMCPServer> &saved, const QString &subject, const QString &path,
                    const std::optional<Definitions> &definitions)
{
    // Resolving comes before the file work, so a server that can't be used leaves the folders and
    // an existing file untouched.
    const auto resolved = resolve(saved, definitions, subject);
    if (const auto *error = std::get_if<JobMCPServerError>(&resolved))
        throw Failure(*error);
    const QString folder = paths::parent(path);
    // Only our own runtime folder's two levels are made here; the runtime folder itself must exist.
    if (folder == runConfigFolder()) {
        ensurePrivateFolder(paths::parent(folder));
        ensurePrivateFolder(folder);
    } else {
        // mkpath makes the missing parents, which ensurePrivateFolder can't do. Its result needs
        // no check, because ensurePrivateFolder throws when the folder still can't be made.
        QDir().mkpath(folder);
        ensurePrivateFolder(folder);
    }
    const QByteArray bytes = mcpConfigData(std::get<QList<Pair>>(resolved));
    // A new name every time, created exclusively and never through a link, then moved into place.
    const QString temporary = path + QStringLiteral(".tmp-") + QString::number(::getpid());
    const QByteArray nativeTemporary = QFile::encodeName(temporary);
    ::unlink(nativeTemporary.constData());
    // O_EXCL refuses a name that already exists. The mode 0600 is given at creation, not set
    // afterwards, so there is no moment at which group or others may open the file.
    const int fd = ::open(nativeTemporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throwCantWrite(QString::fromLocal8Bit(std::strerror(errno)));
    qsizetype written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than offered: if it takes 4096 of 10000, the next round
        // offers the remaining 5904 from offset 4096. A call interrupted by a signal is repeated
        // from the same place.
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // errno is kept first, since close and unlink may overwrite it before the message is
            // made.
            const int error = errno;
            ::close(fd);
            ::unlink(nativeTemporary.constData());
            throwCantWrite(QString::fromLocal8Bit(std::strerror(error)));
        }
        written += n;
    }
    ::close(fd);
    // The temporary file lies in the same folder as the target, so rename replaces it in one step,
    // and a reader finds either the old file or the complete new one.
    if (::rename(nativeTemporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(nativeTemporary.constData());
        throwCantWrite(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString runConfigFolder()
{
    return runtimeFolder() + QStringLiteral("/bramblet/job-mcp");
}

QString runConfigFolderPath()
{
    const QString parent = runtimeFolder();
    const QString resolved = QFileInfo(parent).canonicalFilePath();
    // canonicalFilePath is empty for a path that doesn't exist, and then the unresolved parent is
    // used. If /run/a is a link to /data/a, the result starts with /data/a; links below the parent
    // aren't followed.
    return (resolved.isEmpty() ? parent : resolved) + QStringLiteral("/bramblet/job-mcp");
}

} // namespace bramblet::UserMCPServers

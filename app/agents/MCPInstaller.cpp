/*
 * Puts the server binary in place, registers it by running the agent programs' own command lines,
 * and describes the same work as text to paste into a shell. A set-up run goes in a fixed order:
 * the binary first, because registration demands an executable at that path, then the
 * registrations in parallel, then the hooks. Steps report failure by throwing, and the set-up
 * methods turn each caught Error into an outcome, so one agent's failure does not hide the results
 * of the others. The installer's methods are const and share just the options given at
 * construction, which the parallel registrations read and do not change.
 */
#include "agents/MCPInstaller.h"

#include "agents/AgentSkills.h"
#include "model/Json.h"

#include "model/Log.h"
#include "model/Paths.h"
#include "processes/DeviceCommand.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <future>
#include <sys/stat.h>

namespace bramblet {

// The message is used for registrationFailed alone; the other two kinds have fixed texts and
// ignore it.
MCPInstallerError::MCPInstallerError(Kind kind, QString message)
    : Error(kind == Kind::registrationFailed ? QStringLiteral("Failed to register MCP server: ") + message
                : kind == Kind::notBundled   ? QStringLiteral("MCP server binary not found in app bundle")
                                             : QStringLiteral("Skills folder not found in app bundle"))
    , m_kind(kind)
{}

QString MCPInstallerError::domain() const
{
    return QStringLiteral("MCPInstallerError");
}

// Answers false whenever the files can't be compared (missing, not a regular file, not readable),
// so installFileAtomically then goes on to copy. Differing sizes settle the matter without reading
// any contents, and two empty files count as equal.
bool filesHaveSameContents(const QString &first, const QString &second)
{
    const QFileInfo a(first);
    const QFileInfo b(second);
    if (!a.isFile() || !b.isFile() || a.size() != b.size())
        return false;
    QFile fa(first);
    QFile fb(second);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        if (fa.read(65536) != fb.read(65536))
            return false;
    }
    // Both files must end together: if the second one grew after the size check, it still has
    // bytes left here and counts as different.
    return fb.atEnd();
}

// Writes a complete copy beside the destination and then renames it into place, so a failure on
// the way leaves the old file as it was. Identical contents end the call before anything is
// written.
bool installFileAtomically(const QString &source, const QString &destination)
{
    if (filesHaveSameContents(destination, source))
        return false;
    const QString folder = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Couldn't create %1").arg(folder));
    mode_t mode = 0755;
    struct stat st {};
    // An existing destination keeps its permission bits, and a new one gets 0755. The mask removes
    // the file type: 0100755 & 07777 is 0755.
    if (::stat(QFile::encodeName(destination).constData(), &st) == 0)
        mode = st.st_mode & 07777;
    // The temporary file sits in the destination's own folder because rename() can't move a file
    // between file systems. The random UUID keeps two installs running at once from writing to the
    // same temporary file.
    const QString temporary = folder + QStringLiteral("/.") + QFileInfo(destination).fileName() + u'.' +
        json::uuidText(QUuid::createUuid()) + QStringLiteral(".tmp");
    // Always throws, so the code after a call to it runs only when that step succeeded. The
    // temporary file is removed first so that failed installs leave no copies behind.
    auto fail = [&](const QString &message) {
        QFile::remove(temporary);
        throw Error(message);
    };
    if (!QFile::copy(source, temporary))
        fail(QStringLiteral("Couldn't copy %1 to %2").arg(source, destination));
    // The mode is set before the rename, so the file never appears under its final name with the
    // wrong permissions. The message takes its text from errno before fail() removes the temporary
    // file, which could change errno.
    if (::chmod(QFile::encodeName(temporary).constData(), mode) != 0)
        fail(QStringLiteral("%1: %2").arg(destination, QString::fromLocal8Bit(std::strerror(errno))));
    // rename() replaces an existing file in one step: whoever opens the path gets either the old
    // file or the whole new one.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(destination).constData()) != 0)
        fail(QStringLiteral("%1: %2").arg(destination, QString::fromLocal8Bit(std::strerror(errno))));
    return true;
}

QString setupShellQuote(const QString &word)
{
    static const QString safe =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+=:@,");
    // An empty word has to be quoted or the shell would drop it, and zsh treats a leading "=" as a
    // command lookup.
    bool bare = !word.isEmpty() && !word.startsWith(u'=');
    for (const QChar c : word) {
        if (!safe.contains(c)) {
            bare = false;
            break;
        }
    }
    if (bare)
        return word;
    QString escaped = word;
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens the string again: it's becomes 'it'\''s'.
    escaped.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + escaped + u'\'';
}

namespace {

// The path as a whole word of a program's listing: "/x/bramblet-mcp-old" is not "/x/bramblet-mcp".
bool namesPath(const QString &listing, const QString &path)
{
    auto separates = [](QChar c) { return c.isSpace() || c == u'\'' || c == u'"' || c == u',' || c == u'='; };
    // The search goes on one character after a rejected match, so in "/x/bramblet-mcp-old
    // /x/bramblet-mcp" the second path is still found.
    for (qsizetype at = listing.indexOf(path); at >= 0; at = listing.indexOf(path, at + 1)) {
        const qsizetype end = at + path.size();
        // A colon counts as a boundary before the path but not after it, so
        // "bramblet:/x/bramblet-mcp" matches.
        const bool before = at == 0 || separates(listing.at(at - 1)) || listing.at(at - 1) == u':';
        const bool after = end == listing.size() || separates(listing.at(end));
        if (before && after)
            return true;
    }
    return false;
}

// The server's name as a word of the listing, in any case: a folder such as "/tmp/bramblet-x" in a
// program's warning is not a registration.
bool namesServer(const QString &listing)
{
    // The lookarounds reject a neighbouring letter, digit, underscore, dot, slash or hyphen.
    // "Bramblet: connected" matches, while "bramblet-mcp" and "/.bramblet/bin" do not, so a
    // listing that shows nothing but our path is not taken for a registration.
    static const QRegularExpression word(QStringLiteral("(?<![\\w./-])bramblet(?![\\w./-])"),
                                         QRegularExpression::CaseInsensitiveOption);
    return listing.contains(word);
}

} // namespace

MCPInstaller::MCPInstaller(Options options)
    : m_options(std::move(options))
{}

QString MCPInstaller::installDir() const
{
    return m_options.home + QStringLiteral("/.bramblet/bin");
}

QString MCPInstaller::binaryPath() const
{
    return installDir() + QStringLiteral("/bramblet-mcp");
}

bool MCPInstaller::isBinaryUpToDate() const
{
    // Without a bundled binary there is nothing to compare with, so this reports up to date,
    // whereas installBinary throws in the same case.
    if (!m_options.bundledBinary)
        return true;
    return filesHaveSameContents(binaryPath(), *m_options.bundledBinary);
}

void MCPInstaller::installBinary() const
{
    if (!m_options.bundledBinary)
        throw MCPInstallerError(MCPInstallerError::Kind::notBundled);
    // The result is ignored, because a replaced file and an unchanged one both leave the right
    // binary in place.
    installFileAtomically(*m_options.bundledBinary, binaryPath());
}

// Starts from this process's environment and overrides HOME and PATH. The same PATH serves both to
// look up an agent program and to run it, so what executablePath finds and what the program itself
// can start stay in step.
QMap<QString, QString> MCPInstaller::commandEnvironment() const
{
    QMap<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &key : system.keys())
        environment.insert(key, system.value(key));
    // Agent programs get the home folder from the options, the same one that installDir builds on,
    // even when the inherited HOME differs.
    environment.insert(QStringLiteral("HOME"), m_options.home);
    QStringList folders{QStringLiteral("/opt/homebrew/bin"),
                        QStringLiteral("/opt/homebrew/sbin"),
                        QStringLiteral("/usr/local/bin"),
                        QStringLiteral("/usr/local/sbin"),
                        QStringLiteral("/usr/bin"),
                        QStringLiteral("/bin"),
                        QStringLiteral("/usr/sbin"),
                        QStringLiteral("/sbin"),
                        m_options.home + QStringLiteral("/.local/bin"),
                        m_options.home + QStringLiteral("/.npm-global/bin")};
    folders += system.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    // The first occurrence is kept, so the fixed folders go ahead of the inherited ones: an
    // inherited "/usr/bin:/opt/x" adds only "/opt/x", at the end.
    folders.removeDuplicates();
    environment.insert(QStringLiteral("PATH"), folders.join(u':'));
    return environment;
}

std::optional<QString> MCPInstaller::executablePath(const HarnessDefinition &harness) const
{
    if (harness.binary.isEmpty())
        return std::nullopt;
    const QStringList folders = commandEnvironment().value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    const QString found = QStandardPaths::findExecutable(harness.binary, folders);
    return found.isEmpty() ? std::nullopt : std::optional<QString>(found);
}

// A harness with an empty binary name counts as installed although executablePath finds nothing
// for it.
bool MCPInstaller::isInstalled(const HarnessDefinition &harness) const
{
    return harness.binary.isEmpty() || executablePath(harness).has_value();
}

QString MCPInstaller::runAgentCommand(const QString &executable, const QStringList &arguments,
                                      const HarnessDefinition &harness) const
{
    log(u"MCPInstaller", harness.name + QStringLiteral(" command: ") + executable + u' ' + arguments.join(u' '));
    const DeviceCommand::Result result =
        DeviceCommand::runBlocking(executable, arguments, std::nullopt, m_options.commandTimeoutSeconds,
                                   commandEnvironment(), DeviceCommand::Timing{2.0, 4.0, 1.0});
    // Both texts of the result are joined, since callers search this string for the server's name,
    // its path or the word "already", wherever the program printed them.
    QString output = result.outputText() + result.error;
    // Looked at before the status, so a command that was cut off is reported with its time limit
    // and not with its status.
    if (result.timedOut) {
        const QString message = QStringLiteral("%1 did not finish within %2 seconds")
                                    .arg(QFileInfo(executable).fileName())
                                    .arg(m_options.commandTimeoutSeconds);
        log(u"MCPInstaller", harness.name + QStringLiteral(" command timed out: ") + message);
        throw MCPInstallerError(MCPInstallerError::Kind::registrationFailed, message);
    }
    if (result.status == 0)
        return output;
    // The program's own output becomes the exception's message; registerWithAgent reads it to
    // recognise an entry that already exists.
    const QString message = output.isEmpty() ? QStringLiteral("Unknown error") : output;
    log(u"MCPInstaller",
        harness.name + QStringLiteral(" command failed status=") + QString::number(result.status) +
            QStringLiteral(" output=") + output.trimmed());
    throw MCPInstallerError(MCPInstallerError::Kind::registrationFailed, message);
}

// Makes the agent program point at binaryPath(): it lists what is registered, stops if our path is
// there, removes an entry with another path, and then adds ours. A harness without an mcp section
// returns quietly; other obstacles throw. The binary must have been installed beforehand.
void MCPInstaller::registerWithAgent(const HarnessDefinition &harness) const
{
    if (!harness.mcp)
        return;
    const QString name = harness.name;
    if (!isInstalled(harness))
        throw MCPInstallerError(MCPInstallerError::Kind::registrationFailed,
                                name + QStringLiteral(" CLI is not installed"));
    // Not covered by the check above, because isInstalled accepts an empty binary name. It also
    // guarantees that the optional holds a value where it is dereferenced below.
    const std::optional<QString> executable = executablePath(harness);
    if (!executable)
        throw MCPInstallerError(MCPInstallerError::Kind::registrationFailed,
                                name + QStringLiteral(" executable not found"));
    // Checked before any command runs, so an agent is never told to start a server that isn't
    // there.
    const QFileInfo binary(binaryPath());
    if (!binary.isFile() || !binary.isExecutable())
        throw MCPInstallerError(MCPInstallerError::Kind::registrationFailed,
                                QStringLiteral("MCP binary not found at ") + binaryPath());
    bool staleEntry = false;
    if (harness.mcp->list && !harness.mcp->list->isEmpty()) {
        try {
            const QString listed = runAgentCommand(*executable, *harness.mcp->list, harness);
            if (namesServer(listed)) {
                // Registered, but perhaps with a server at another path: only ours counts.
                if (namesPath(listed, binaryPath())) {
                    log(u"MCPInstaller", name + QStringLiteral(": bramblet already registered"));
                    return;
                }
                // For example, a listing with "bramblet: /old/bramblet-mcp" names the server but
                // not our path. The flag leads to the removal below and changes how a refusal from
                // the add is read.
                staleEntry = true;
            }
        } catch (const MCPInstallerError &) {
            // The runner logged it; try adding.
        }
    }
    if (staleEntry) {
        // Without a remove command the add is not tried, and the old entry stays as it was.
        if (!harness.mcp->remove || harness.mcp->remove->isEmpty())
            throw MCPInstallerError(MCPInstallerError::Kind::registrationFailed,
                                    name +
                                        QStringLiteral(" has bramblet registered with another server path, "
                                                       "and its harness file has no remove command"));
        log(u"MCPInstaller", name + QStringLiteral(": bramblet registered with another path, re-registering"));
        try {
            runAgentCommand(*executable, *harness.mcp->remove, harness);
        } catch (const MCPInstallerError &) {
            // The runner logged it; the add below tells whether the old entry is still in the way.
        }
    }
    QStringList arguments;
    // Each argument is a copy, because replace() edits in place and the harness is const. The
    // words stay unquoted here, while setupSteps quotes the same words for a shell.
    for (QString argument : harness.mcp->add)
        arguments.append(argument.replace(QStringLiteral("{mcpCommand}"), binaryPath()));
    try {
        runAgentCommand(*executable, arguments, harness);
        log(u"MCPInstaller", name + QStringLiteral(": bramblet registered → ") + binaryPath());
    } catch (const MCPInstallerError &e) {
        // When the listing was missing or failed, a refusal that says "already" and names bramblet
        // counts as success. After a stale entry the same words mean that the old path is still
        // registered, so the error goes on to the caller.
        const QString lower = e.description().toLower();
        if (!staleEntry && lower.contains(QLatin1String("already")) && lower.contains(QLatin1String("bramblet"))) {
            log(u"MCPInstaller", name + QStringLiteral(": bramblet already registered (from add)"));
            return;
        }
        throw;
    }
}

QList<MCPInstaller::StepOutcome> MCPInstaller::registerWithAgents() const
{
    QList<HarnessDefinition> eligible;
    // An unset harnesses function is treated as an empty list, which gives no outcomes.
    for (const HarnessDefinition &h : m_options.harnesses ? m_options.harnesses() : QList<HarnessDefinition>()) {
        if (h.mcp && isInstalled(h))
            eligible.append(h);
    }
    std::vector<std::future<StepOutcome>> running;
    for (const HarnessDefinition &h : eligible) {
        // Each registration runs on its own thread with its own copy of the harness. Capturing
        // this is sound because every future is waited for before the method returns.
        running.push_back(std::async(std::launch::async, [this, h] {
            const QString step = QStringLiteral("agent-") + h.id;
            try {
                registerWithAgent(h);
                log(u"MCPInstaller", QStringLiteral("Registered with ") + h.name);
                return StepOutcome{step, true, QStringLiteral("Registered with ") + h.name};
            } catch (const Error &e) {
                log(u"MCPInstaller",
                    QStringLiteral("Failed to register with ") + h.name + QStringLiteral(": ") + e.description());
                return StepOutcome{step, false, e.description()};
            }
        }));
    }
    QList<StepOutcome> outcomes;
    // Collected in the order they were started, whichever finishes first, so outcomes follow the
    // harness order. One agent may run list, remove and add, so at the default 30 seconds each the
    // wait can reach about 90 seconds.
    for (auto &f : running)
        outcomes.append(f.get());
    return outcomes;
}

QList<MCPInstaller::StepOutcome> MCPInstaller::runSetup(const QString &claudeSettingsPath) const
{
    QList<StepOutcome> outcomes;
    try {
        installBinary();
        outcomes.append({QStringLiteral("binary"), true, QStringLiteral("Binary up to date at ") + binaryPath()});
    } catch (const Error &e) {
        outcomes.append({QStringLiteral("binary"), false, e.description()});
        // Registration needs the installed file and would otherwise fail or point agents at an
        // outdated server, so nothing further is tried.
        return outcomes;
    }
    // Failed registrations are only recorded here; the hooks are still written after them.
    outcomes += registerWithAgents();
    const ClaudeHooks::InstallOutcome hooks = ClaudeHooks::installClaudeHooks(claudeSettingsPath);
    switch (hooks.kind) {
    case ClaudeHooks::InstallOutcome::Kind::unchanged:
        outcomes.append({QStringLiteral("hooks"), true, QStringLiteral("Claude Code hooks are current")});
        break;
    case ClaudeHooks::InstallOutcome::Kind::written:
        outcomes.append({QStringLiteral("hooks"), true, QStringLiteral("Added Claude Code hooks")});
        break;
    case ClaudeHooks::InstallOutcome::Kind::failed:
        outcomes.append({QStringLiteral("hooks"), false, hooks.message});
        break;
    }
    return outcomes;
}

// Only builds text; nothing is installed or registered. The step ids are the ones runSetup uses in
// its outcomes, so a result can be matched with its manual step.
QList<MCPInstaller::SetupStep> MCPInstaller::setupSteps() const
{
    QList<SetupStep> steps;
    const QString shipped = m_options.bundledBinary.value_or(QStringLiteral("/bramblet-mcp"));
    steps.append(
        {QStringLiteral("binary"), QStringLiteral("Install the bramblet command"),
         QStringLiteral("Copies the MCP server from the app to ") + paths::abbreviateTilde(binaryPath()) + u'.',
         QStringLiteral("mkdir -p ") + setupShellQuote(installDir()) + QStringLiteral(" && cp ") +
             setupShellQuote(shipped) + u' ' + setupShellQuote(binaryPath())});
    // Unlike registerWithAgents, this also lists harnesses whose program isn't installed, with a
    // detail saying that they are skipped.
    for (const HarnessDefinition &h : m_options.harnesses ? m_options.harnesses() : QList<HarnessDefinition>()) {
        if (!h.mcp)
            continue;
        QStringList words{setupShellQuote(h.binary)};
        // The placeholder is filled in before quoting, so a home folder with a space still gives
        // one shell word, as in '/home/a b/.bramblet/bin/bramblet-mcp'.
        for (QString argument : h.mcp->add)
            words.append(setupShellQuote(argument.replace(QStringLiteral("{mcpCommand}"), binaryPath())));
        steps.append({QStringLiteral("agent-") + h.id, QStringLiteral("Add the server to ") + h.name,
                      isInstalled(h)
                          ? QStringLiteral("Runs this command.")
                          : h.name + QStringLiteral(" isn't installed on this computer, so Set Up skips it."),
                      words.join(u' ')});
    }
    // The text of this step is the hooks' JSON to merge into the settings, not a shell command.
    steps.append(
        {QStringLiteral("hooks"), QStringLiteral("Add hooks to Claude Code"),
         QStringLiteral(
             "Adds them to \"hooks\" in ~/.claude/settings.json. The Notification hook tells Bramblet when Claude is "
             "waiting for input. The SessionStart hooks send Bramblet the session ID, so Bramblet can resume the "
             "session, and the folder the session works in. The PostToolUse hook sends the folder again after Claude "
             "enters or leaves a worktree. All of them only send to 127.0.0.1 on the port Bramblet publishes while its "
             "API runs (BRAMBLET_API_PORT or the api-port file), and nothing without one, with the API token from "
             "~/.bramblet/profiles/default/api-token."),
         ClaudeHooks::claudeHooksJSON()});
    return steps;
}

std::optional<MCPInstaller::SetupStep> skillsSetupStep(const AgentSkills &skills)
{
    if (!skills.bundledDir)
        return std::nullopt;
    QStringList sources;
    for (const QString &name : skills.names) {
        // A listed name whose folder has no SKILL.md is passed over, so no command refers to it.
        if (QFileInfo::exists(*skills.bundledDir + u'/' + name + QStringLiteral("/SKILL.md")))
            sources.append(name);
    }
    if (sources.isEmpty())
        return std::nullopt;
    // Paths into Qt's resource system start with a colon.
    const bool inResources = skills.bundledDir->startsWith(u':');
    QStringList destinations;
    QStringList lines;
    for (const QString &folder : skills.skillsDirs) {
        // Every skill goes to every folder: two folders and three skills on disk give six command
        // lines.
        for (const QString &name : sources) {
            const QString source = *skills.bundledDir + u'/' + name;
            const QString target = folder + u'/' + name;
            destinations.append(paths::abbreviateTilde(target));
            if (!inResources) {
                // The target is the parent folder with a trailing slash, so running the command
                // again copies over the skill's folder. Naming the skill folder itself would nest
                // a second copy inside it once it exists.
                lines.append(QStringLiteral("mkdir -p ") + setupShellQuote(folder) + QStringLiteral(" && cp -R ") +
                             setupShellQuote(source) + u' ' + setupShellQuote(folder + u'/'));
                continue;
            }
            // Resources have no path a shell can copy from: each file is written out as it ships.
            QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString file = files.next();
                // Skips the source path and its slash: with ":/skills/a" (10 characters),
                // ":/skills/a/SKILL.md" becomes "SKILL.md". Files in subfolders keep their
                // relative path.
                const QString relative = file.mid(source.size() + 1);
                QFile in(file);
                if (!in.open(QIODevice::ReadOnly))
                    continue;
                QString text = QString::fromUtf8(in.readAll());
                // The end marker must stand alone on its line, so text without a final newline
                // would run into it and the here-document would not end there.
                if (!text.endsWith(u'\n'))
                    text.append(u'\n');
                const QString written = target + u'/' + relative;
                // The parent folder is taken from the file's own target path, so subfolders of a
                // skill get created too. The quotes round the end marker stop the shell from
                // expanding "$" and backticks in the text.
                lines.append(QStringLiteral("mkdir -p ") + setupShellQuote(QFileInfo(written).path()) +
                             QStringLiteral(" && cat > ") + setupShellQuote(written) +
                             QStringLiteral(" <<'BRAMBLET_SKILL_END'\n") + text + QStringLiteral("BRAMBLET_SKILL_END"));
            }
        }
    }
    return MCPInstaller::SetupStep{QStringLiteral("skills"), QStringLiteral("Install the bramblet skill"),
                                   QStringLiteral("Copies it to ") + destinations.join(QStringLiteral(" and ")) +
                                       QStringLiteral(". It tells agents how to use Bramblet's tools."),
                                   lines.join(u'\n')};
}

} // namespace bramblet

/*
 * Puts together and runs the git commands of the worktree code. Both runners follow one path: list
 * the filter drivers the repository configures, turn them into overrides, place these after the
 * protective options and before the subcommand, and start git with an environment built here.
 * runGitInFolder finds its repository through "-C", runGit through GIT_DIR and GIT_WORK_TREE.
 * Whether git takes an attribute source is remembered for the whole process, and decides if runGit
 * also has to search the attributes files for driver names. The remaining helpers turn git's
 * output into messages and compare folders by their resolved paths.
 */
#include "job_runner/JobWorktreeGit.h"

#include "job_runner/JobProcessEnvironment.h"
#include "worktrees/WorktreeGit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>

namespace bramblet::JobWorktree {
namespace {

void appendOnce(QStringList &list, const QString &name)
{
    if (!list.contains(name))
        list.append(name);
}

// A file that can't be opened adds no names, so callers may pass paths such as info/attributes
// that need not exist.
void collectFilterNames(const QString &file, QStringList &names)
{
    QFile attributes(file);
    if (!attributes.open(QIODevice::ReadOnly))
        return;
    // "filter=" must follow white space or the start of the text: "*.bin filter=lfs diff=lfs"
    // gives "lfs", while "myfilter=x" gives nothing. A line break counts as white space, so the
    // start of each line matches without a multiline option.
    static const QRegularExpression filter(QStringLiteral(R"((?:^|\s)filter=(\S+))"));
    const QString text = QString::fromUtf8(attributes.readAll());
    for (auto it = filter.globalMatch(text); it.hasNext();)
        appendOnce(names, it.next().captured(1));
}

} // namespace

GitEnvironment gitEnvironment(const std::optional<QString> &gitDirectory, const std::optional<QString> &worktree)
{
    return gitEnvironment(gitDirectory, worktree, currentEnvironment());
}

GitEnvironment gitEnvironment(const std::optional<QString> &gitDirectory, const std::optional<QString> &worktree,
                              const QMap<QString, QString> &application)
{
    // A missing variable reads as an empty string, so missing and empty values take the same
    // fallback below.
    const QString user = application.value(QStringLiteral("USER"));
    const QString lang = application.value(QStringLiteral("LANG"));
    // GIT_TERMINAL_PROMPT=0 makes git fail where it would wait for an answer on a terminal.
    // GIT_OPTIONAL_LOCKS=0 keeps commands such as status from locking the index just to refresh
    // it.
    GitEnvironment environment{
        {QStringLiteral("HOME"), jobHomeFolder()},
        {QStringLiteral("USER"), user.isEmpty() ? systemUserName() : user},
        {QStringLiteral("LANG"), lang.isEmpty() ? QStringLiteral("en_US.UTF-8") : lang},
        {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin")},
        {QStringLiteral("GIT_PAGER"), QStringLiteral("cat")},
        {QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0")},
        {QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0")},
    };
    // With GIT_DIR set, git skips its search for a repository and doesn't read the ".git" link in
    // the work tree. Without it git searches from its folder, which runGitInFolder relies on.
    if (gitDirectory)
        environment.insert(QStringLiteral("GIT_DIR"), *gitDirectory);
    if (worktree)
        environment.insert(QStringLiteral("GIT_WORK_TREE"), *worktree);
    return environment;
}

QStringList safeGitOptions(const std::optional<QString> &attrSource)
{
    // Git reads these options only before the subcommand, and a "-c" value wins over the same key
    // in the configuration files.
    QStringList options{QStringLiteral("-c"),        QStringLiteral("core.hooksPath=/dev/null"),
                        QStringLiteral("-c"),        QStringLiteral("core.fsmonitor=false"),
                        QStringLiteral("-c"),        QStringLiteral("core.untrackedCache=false"),
                        QStringLiteral("-c"),        QStringLiteral("commit.gpgsign=false"),
                        QStringLiteral("-c"),        QStringLiteral("gc.auto=0"),
                        QStringLiteral("-c"),        QStringLiteral("maintenance.auto=false"),
                        QStringLiteral("-c"),        QStringLiteral("diff.ignoreSubmodules=all"),
                        QStringLiteral("-c"),        QStringLiteral("submodule.recurse=false"),
                        QStringLiteral("--no-pager")};
    // A git that doesn't know this option refuses the whole command, so pass a commit only after
    // gitSupportsAttrSource has said yes.
    if (attrSource)
        options.append(QStringLiteral("--attr-source=") + *attrSource);
    return options;
}

QStringList filterOverrideArguments(const QStringList &drivers)
{
    QStringList arguments;
    for (const QString &name : drivers) {
        const QString prefix = QStringLiteral("filter.") + name + u'.';
        // An empty command means no filter. "required=false" has to go with it, because git fails
        // on a required filter that has no command. For "lfs" the first pair is "-c
        // filter.lfs.clean=".
        arguments << QStringLiteral("-c") << prefix + QStringLiteral("clean=") << QStringLiteral("-c")
                  << prefix + QStringLiteral("smudge=") << QStringLiteral("-c") << prefix + QStringLiteral("process=")
                  << QStringLiteral("-c") << prefix + QStringLiteral("required=false");
    }
    return arguments;
}

QStringList filterDriverNames(const QString &configListing)
{
    QStringList names;
    for (const QString &line : configListing.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0)
            continue;
        // Each line is a scope, a tab and a key, such as "local", tab, "filter.lfs.clean".
        // Repository scopes go on; drivers of the global and system configuration stay switched on
        // unless runGit adds them by name.
        const QString scope = line.left(tab);
        if (scope == QLatin1String("global") || scope == QLatin1String("system"))
            continue;
        const QString key = line.mid(tab + 1);
        if (!key.startsWith(QLatin1String("filter.")))
            continue;
        const QString rest = key.mid(7);
        // A driver name may hold dots itself, so the last dot ends it: "a.b.clean" gives "a.b". No
        // dot (-1) or an empty name (0) is dropped.
        const qsizetype dot = rest.lastIndexOf(u'.');
        if (dot <= 0)
            continue;
        appendOnce(names, rest.left(dot));
    }
    return names;
}

namespace {

QCoro::Task<QStringList> configuredFilterDrivers(QStringList prefix, GitEnvironment environment)
{
    // "--name-only" keeps values out of the listing, so a value with a line break can't be
    // mistaken for another key.
    const QStringList arguments = prefix +
        QStringList{QStringLiteral("config"), QStringLiteral("--show-scope"), QStringLiteral("--name-only"),
                    QStringLiteral("--get-regexp"), QStringLiteral("^filter\\.")};
    // The status isn't checked: git config exits with 1 when no key matches, which is the usual
    // case and simply gives an empty list.
    const DeviceCommand::Result result =
        co_await DeviceCommand::run(WorktreeGit::executable(), arguments, std::nullopt, 30, environment);
    co_return filterDriverNames(result.outputText());
}

} // namespace

// The parameters are values, not references, because the coroutine may still need them after its
// caller's temporaries are gone.
QCoro::Task<QStringList> filterDriverOverrides(QStringList prefix, GitEnvironment environment)
{
    co_return filterOverrideArguments(co_await configuredFilterDrivers(std::move(prefix), std::move(environment)));
}

QStringList attributeFilterNames(const QString &worktree, const QStringList &gitFolders)
{
    QStringList names;
    for (const QString &folder : gitFolders)
        if (!folder.isEmpty())
            collectFilterNames(folder + QStringLiteral("/info/attributes"), names);
    // A hand-made walk, so git folders (the worktree's own ".git" link and nested repositories) are
    // never entered and links never followed.
    QStringList pending{worktree};
    // Folders are taken from the front and added at the back, so the walk goes level by level and
    // needs no recursion however deep the tree is.
    while (!pending.isEmpty()) {
        const QString folder = pending.takeFirst();
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            // This must come before isDir(), which follows links: a link to a parent folder would
            // otherwise keep the walk going round.
            if (entry.isSymLink())
                continue;
            if (entry.fileName() == QLatin1String(".git"))
                continue;
            if (entry.isDir())
                pending.append(entry.filePath());
            else if (entry.fileName() == QLatin1String(".gitattributes"))
                collectFilterNames(entry.filePath(), names);
        }
    }
    return names;
}

std::optional<std::pair<int, int>> parseGitVersion(const QString &text)
{
    static const QRegularExpression version(QStringLiteral(R"(^git version (\d+)\.(\d+))"));
    // The pattern is tied to the start only, so whatever follows the minor number is ignored.
    const QRegularExpressionMatch match = version.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return std::pair(match.captured(1).toInt(), match.captured(2).toInt());
}

QCoro::Task<bool> gitSupportsAttrSource()
{
    // -1 not asked yet, else 0 or 1. Two first callers may both ask; they get the same answer.
    static std::atomic<int> known{-1};
    if (known.load() >= 0)
        co_return known.load() == 1;
    const QStringList versionArguments{QStringLiteral("version")};
    const DeviceCommand::Result result = co_await DeviceCommand::run(WorktreeGit::executable(), versionArguments,
                                                                     std::nullopt, 30, gitEnvironment({}, {}));
    const auto version = parseGitVersion(result.outputText());
    const bool supported = version && (version->first > 2 || (version->first == 2 && version->second >= 42));
    // Only a run that succeeded is remembered. After a failure or a timeout this caller gets its
    // answer from whatever was printed, normally false, and the next caller asks again.
    if (!failed(result))
        known.store(supported ? 1 : 0);
    co_return supported;
}

QCoro::Task<DeviceCommand::Result> runGitInFolder(QString folder, QStringList arguments, double timeoutSeconds)
{
    const GitEnvironment environment = gitEnvironment(std::nullopt, std::nullopt);
    const QStringList prefix{QStringLiteral("-C"), folder};
    const QStringList overrides = co_await filterDriverOverrides(prefix, environment);
    // The same "-C" prefix serves the listing and the command, so the overrides belong to the
    // repository the command works on. The subcommand must come first in `arguments`.
    const QStringList all = prefix + safeGitOptions(std::nullopt) + overrides + arguments;
    co_return co_await DeviceCommand::run(WorktreeGit::executable(), all, std::nullopt, timeoutSeconds, environment);
}

QCoro::Task<DeviceCommand::Result> runGit(JobItemWorktree worktree, QStringList arguments, double timeoutSeconds)
{
    // The worktree must already have its git folder and path set; the listing and the command both
    // find the repository through them.
    const GitEnvironment environment = gitEnvironment(worktree.gitDirectory, worktree.path);
    QStringList drivers = co_await configuredFilterDrivers({}, environment);
    std::optional<QString> attrSource;
    if (co_await gitSupportsAttrSource()) {
        // Attributes now come from the base commit, so a .gitattributes changed in the worktree
        // since then can't choose a driver.
        attrSource = worktree.baseCommit;
    } else {
        // The files are searched again on every call, so an attributes file added since the last
        // command counts too.
        for (const QString &name :
             attributeFilterNames(worktree.path, {worktree.gitDirectory, worktree.commonDirectory}))
            appendOnce(drivers, name);
    }
    const QStringList all = safeGitOptions(attrSource) + filterOverrideArguments(drivers) + arguments;
    co_return co_await DeviceCommand::run(WorktreeGit::executable(), all, std::nullopt, timeoutSeconds, environment);
}

bool failed(const DeviceCommand::Result &result)
{
    return result.status != 0 || result.timedOut;
}

QString gitFailureMessage(const DeviceCommand::Result &result, const QString &fallback)
{
    if (result.timedOut)
        return fallback + QStringLiteral(" (timed out)");
    // Git's error output is preferred; its normal output is used only when that is blank.
    QString text = result.error.trimmed();
    if (text.isEmpty())
        text = result.outputText().trimmed();
    if (text.isEmpty())
        return fallback;
    QStringList lines;
    // Git redraws progress with carriage returns, so splitting there too makes each redraw a line
    // of its own, and the early ones fall away below.
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty())
            lines.append(line);
    // Five lines start at index 2 and keep the last three; with fewer than three, qMax holds the
    // start at 0.
    return fallback + QStringLiteral(": ") + lines.mid(qMax<qsizetype>(0, lines.size() - 3)).join(u' ');
}

std::optional<QString> findWorktreeGitDirectory(const QString &worktree, const QString &commonDirectory)
{
    const QString target = canonicalPath(worktree);
    const QDir worktrees(commonDirectory + QStringLiteral("/worktrees"));
    if (!worktrees.exists())
        return std::nullopt;
    // Git may name an entry differently from the worktree's folder, so each entry's gitdir file is
    // read instead of trusting the name. Unreadable or odd entries are passed over.
    for (const QString &name : worktrees.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString entry = worktrees.filePath(name);
        QFile gitdir(entry + QStringLiteral("/gitdir"));
        if (!gitdir.open(QIODevice::ReadOnly))
            continue;
        const QString named = QString::fromUtf8(gitdir.readAll()).trimmed();
        const qsizetype slash = named.lastIndexOf(u'/');
        if (slash < 0 || named.mid(slash + 1) != QLatin1String(".git"))
            continue;
        // Both sides are resolved, so a worktree reached through a link still matches:
        // "/a/wt/.git" in the file stands for the folder "/a/wt".
        if (canonicalPath(named.left(slash)) != target)
            continue;
        const QString real = QFileInfo(entry).canonicalFilePath();
        return real.isEmpty() ? entry : real;
    }
    return std::nullopt;
}

QString canonicalPath(const QString &path)
{
    // canonicalFilePath() is empty for a path that doesn't exist, which leads to the textual form
    // below. There "~/x" is expanded but "~name" is not.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty())
        return real;
    QString expanded = path;
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    return QDir::cleanPath(expanded);
}

const QMap<QString, QString> &isolatedGitConfigEnvironment()
{
    // GIT_CONFIG_COUNT must equal the number of KEY and VALUE pairs, counted from 0; a third pair
    // needs a count of 3. The two keys are needed besides GIT_CONFIG_GLOBAL because git has
    // default places for both files even without a global configuration.
    static const QMap<QString, QString> environment{
        {QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null")},
        {QStringLiteral("GIT_CONFIG_COUNT"), QStringLiteral("2")},
        {QStringLiteral("GIT_CONFIG_KEY_0"), QStringLiteral("core.excludesFile")},
        {QStringLiteral("GIT_CONFIG_VALUE_0"), QStringLiteral("/dev/null")},
        {QStringLiteral("GIT_CONFIG_KEY_1"), QStringLiteral("core.attributesFile")},
        {QStringLiteral("GIT_CONFIG_VALUE_1"), QStringLiteral("/dev/null")},
    };
    return environment;
}

} // namespace bramblet::JobWorktree

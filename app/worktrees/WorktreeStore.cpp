/*
 * Keeps a list of the other worktrees of each tracked repository and answers questions about paths
 * in them. startTracking finds the checkouts on a worker thread, applyLocations stores them, sets
 * the folder watches and asks for refreshes, and runRefresh has git list the worktrees, which
 * storeList files under the checkout path. The lookups read only these two maps and the disk, so
 * they answer from the last stored state and do not wait for git. Generation numbers let a newer
 * request overtake an older one that is still suspended. The set of paths being removed is kept
 * here as well, as a lock for the removal flow.
 */
#include "worktrees/WorktreeStore.h"

#include "model/Paths.h"
#include "worktrees/WorktreeGit.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace bramblet {

namespace {

// Worktrees that agent programs make for themselves below ".claude/worktrees/" of a repository;
// each pattern must match the whole rest of the path.
bool isAgentWorktree(const QString &path)
{
    static const QLatin1String marker("/.claude/worktrees/");
    const qsizetype at = path.indexOf(marker);
    if (at < 0) {
        return false;
    }
    static const QList<QRegularExpression> patterns = {
        QRegularExpression(QStringLiteral("^agent-a[0-9a-f]{16}$")),
        QRegularExpression(QStringLiteral("^agent-a[0-9a-f]{7}$")),
        QRegularExpression(QStringLiteral("^wf_[0-9a-f]{8}-[0-9a-f]{3}-[0-9]+$")),
        QRegularExpression(QStringLiteral("^wf-[0-9]+$")),
        QRegularExpression(QStringLiteral("^bridge-[A-Za-z0-9_]+(-[A-Za-z0-9_]+)*$")),
        QRegularExpression(QStringLiteral("^job-[a-zA-Z0-9._-]{1,55}-[0-9a-f]{8}$")),
        QRegularExpression(QStringLiteral("^bg-[a-zA-Z0-9._-]{1,55}-[0-9a-f]{8}$")),
    };
    // For "/r/.claude/worktrees/wf-12" the rest is "wf-12" and matches; for
    // "/r/.claude/worktrees/wf-12/sub" it is "wf-12/sub" and does not.
    const QString rest = path.mid(at + marker.size());
    return std::any_of(patterns.cbegin(), patterns.cend(),
                       [&rest](const QRegularExpression &pattern) { return pattern.match(rest).hasMatch(); });
}

// QFileInfo::exists follows links and is false for a link whose target is gone; the second test
// counts such a link as present.
bool exists(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

} // namespace

// A null lookup is replaced by a default one, so the other methods use m_jobs without a test.
WorktreeStore::WorktreeStore(std::shared_ptr<JobWorktreeLookup> jobs, QObject *parent)
    : QObject(parent)
    , m_jobs(jobs ? std::move(jobs) : std::make_shared<JobWorktreeLookup>())
    , m_watcher(new QFileSystemWatcher(this))
{
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &WorktreeStore::watchedFolderChanged);
}

WorktreeStore::~WorktreeStore() = default;

void WorktreeStore::setEnabled(bool enabled)
{
    const bool old = m_enabled;
    if (old == enabled) {
        return;
    }
    // Set before refreshAll, which does nothing while the flag is off. Switching off keeps the
    // stored lists; worktreesOfProject merely stops showing them.
    m_enabled = enabled;
    emit enabledChanged(enabled);
    if (!old && enabled) {
        refreshAll();
    }
}

// Takes the lock on a folder. A caller that got true has to release it with removeRemovingPath,
// using the same spelling, since paths are compared as plain strings.
bool WorktreeStore::insertRemovingPath(const QString &path)
{
    if (m_removingPaths.contains(path)) {
        return false;
    }
    m_removingPaths.insert(path);
    emit removingPathsChanged();
    return true;
}

void WorktreeStore::removeRemovingPath(const QString &path)
{
    if (m_removingPaths.remove(path)) {
        emit removingPathsChanged();
    }
}

// ---- Tracking and refreshing

void WorktreeStore::startTracking(const QStringList &folders)
{
    // Two quick calls get the numbers 1 and 2. Whichever search ends first, number 1 is dropped in
    // track, and only number 2 clears m_tracking and applies its result.
    const quint64 generation = ++m_trackingGeneration;
    m_tracking = true;
    track(folders, generation);
}

QCoro::Task<> WorktreeStore::track(QStringList folders, quint64 generation)
{
    // The worker below gets its own copy of the folder list and touches no member, so the store
    // may be destroyed while it runs.
    QPointer<WorktreeStore> self(this);
    // Locating reads ".git" entries on disk, which may be slow on a network folder.
    QFuture<QMap<QString, GitCheckoutLocation>> locating = QtConcurrent::run([folders] {
        QMap<QString, GitCheckoutLocation> located;
        for (const QString &folder : folders) {
            // A folder without a location gets no entry, which is how isRepositoryProject later
            // tells that it is not in a repository.
            if (const std::optional<GitCheckoutLocation> location = GitCheckoutLocation::locate(folder)) {
                located.insert(folder, *location);
            }
        }
        return located;
    });
    const QMap<QString, GitCheckoutLocation> map = co_await locating;
    if (!self || generation != self->m_trackingGeneration) {
        co_return;
    }
    self->m_tracking = false;
    self->applyLocations(map);
}

void WorktreeStore::applyLocations(const QMap<QString, GitCheckoutLocation> &locations)
{
    m_locations = locations;
    // Several tracked folders can lie in one checkout, so lists are kept and dropped by checkout,
    // not by folder.
    QSet<QString> checkouts;
    for (const GitCheckoutLocation &location : locations) {
        checkouts.insert(location.checkout);
    }
    bool removed = false;
    // erase already gives the next position, so the iterator is advanced only when the entry
    // stays.
    for (auto it = m_otherWorktrees.begin(); it != m_otherWorktrees.end();) {
        if (!checkouts.contains(it.key())) {
            it = m_otherWorktrees.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed) {
        emit otherWorktreesChanged();
    }
    updateWatches();
    emit locationsChanged();
    refreshAll();
}

// Git keeps the data of linked worktrees in this folder below the common directory, so checkouts
// that share a common directory share it too.
QString WorktreeStore::administrationFolder(const GitCheckoutLocation &location)
{
    return paths::join(location.commonDirectory, QStringLiteral("worktrees"));
}

// One watch per administration folder and on each of its entries (a lock or a move changes files
// there); while a repository has none yet, its git directory is watched so that the first
// worktree is seen.
void WorktreeStore::updateWatches()
{
    QSet<QString> wanted;
    m_watchedAdministrationFolders.clear();
    for (const GitCheckoutLocation &location : std::as_const(m_locations)) {
        const QString folder = administrationFolder(location);
        m_watchedAdministrationFolders.insert(folder);
        // With entries a and b this gives three watches: the folder itself, a and b.
        if (QFileInfo(folder).isDir()) {
            wanted.insert(folder);
            const QStringList entries = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString &entry : entries) {
                wanted.insert(paths::join(folder, entry));
            }
        } else if (QFileInfo(location.commonDirectory).isDir()) {
            wanted.insert(location.commonDirectory);
        }
    }
    // Compared with the watcher's own list, because Qt drops a directory by itself once it is
    // deleted; one that has come back is then added again.
    const QStringList watched = m_watcher->directories();
    QStringList drop;
    for (const QString &folder : watched) {
        if (!wanted.contains(folder)) {
            drop.append(folder);
        }
    }
    // Qt prints a warning when it is given an empty list, here and for addPaths.
    if (!drop.isEmpty()) {
        m_watcher->removePaths(drop);
    }
    QStringList add;
    for (const QString &folder : std::as_const(wanted)) {
        if (!watched.contains(folder)) {
            add.append(folder);
        }
    }
    if (!add.isEmpty()) {
        m_watcher->addPaths(add);
    }
}

void WorktreeStore::watchedFolderChanged(const QString &folder)
{
    QSet<QString> done;
    for (const GitCheckoutLocation &location : std::as_const(m_locations)) {
        const QString administration = administrationFolder(location);
        // The last case is a change inside one entry: the parent of "/r/.git/worktrees/a" is
        // "/r/.git/worktrees".
        const bool concerns =
            folder == administration || folder == location.commonDirectory || paths::parent(folder) == administration;
        if (concerns && !done.contains(location.checkout)) {
            done.insert(location.checkout);
            // Git writes several files for one operation. Each change raises the generation and
            // starts a new wait of a second, so a burst ends in one listing after it has calmed
            // down.
            scheduleRefresh(location, 1000);
        }
    }
    // Entries may have come or gone, and a first worktree moves the watch from the git directory
    // to the new administration folder.
    updateWatches();
}

void WorktreeStore::refreshAll()
{
    if (!m_enabled) {
        return;
    }
    QSet<QString> done;
    // Two projects in one checkout need a single listing, hence the set.
    for (const GitCheckoutLocation &location : std::as_const(m_locations)) {
        if (!done.contains(location.checkout)) {
            done.insert(location.checkout);
            scheduleRefresh(location, 0);
        }
    }
}

void WorktreeStore::scheduleRefresh(const GitCheckoutLocation &location, int delayMs)
{
    if (!m_enabled) {
        return;
    }
    // A newer request replaces the pending one of the same repository.
    const quint64 generation = ++m_refreshGenerations[location.checkout];
    // Entered before the wait begins, so isSettled is false during the delay as well.
    m_pendingRefreshes.insert(location.checkout);
    runRefresh(location, delayMs, generation);
}

QCoro::Task<> WorktreeStore::runRefresh(GitCheckoutLocation location, int delayMs, quint64 generation)
{
    QPointer<WorktreeStore> self(this);
    const QString checkout = location.checkout;
    if (delayMs > 0) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        // An overtaken request leaves the pending mark alone, because it now stands for the newer
        // request.
        if (!self || self->m_refreshGenerations.value(checkout) != generation) {
            co_return;
        }
    }
    const std::optional<QList<GitWorktree>> list = co_await listOtherWorktrees(checkout, location.commonDirectory);
    if (!self || self->m_refreshGenerations.value(checkout) != generation) {
        co_return;
    }
    // Cleared before the result is looked at, so that a failed listing also counts as finished and
    // isSettled can become true.
    self->m_pendingRefreshes.remove(location.checkout);
    const bool stillLocated = self->isLocated(location);
    // A failed listing keeps the old list. The location is tested again because the repository may
    // have been dropped during the wait, and storing would bring back an entry that applyLocations
    // has removed.
    if (!list || !stillLocated) {
        co_return;
    }
    self->storeList(location.checkout, *list, true);
}

void WorktreeStore::storeList(const QString &checkout, const QList<GitWorktree> &list, bool onlyWhenChanged)
{
    if (onlyWhenChanged) {
        // A checkout without an entry counts as changed, so even an empty first list is stored and
        // announced.
        const auto it = m_otherWorktrees.constFind(checkout);
        if (it != m_otherWorktrees.cend() && *it == list) {
            return;
        }
    }
    m_otherWorktrees.insert(checkout, list);
    emit otherWorktreesChanged();
}

bool WorktreeStore::isLocated(const GitCheckoutLocation &location) const
{
    for (const GitCheckoutLocation &known : m_locations) {
        if (known == location) {
            return true;
        }
    }
    return false;
}

bool WorktreeStore::isSettled() const
{
    return !m_tracking && m_pendingRefreshes.isEmpty();
}

// Lists at once for a caller that waits for the answer. It leaves the generations alone, so a
// scheduled refresh still runs. If git fails, the caller gets the list stored before, and a
// successful listing is announced even when nothing changed.
QCoro::Task<QList<GitWorktree>> WorktreeStore::refresh(Project project)
{
    if (!m_enabled) {
        co_return QList<GitWorktree>{};
    }
    const std::optional<GitCheckoutLocation> found = location(project);
    if (!found) {
        co_return QList<GitWorktree>{};
    }
    QPointer<WorktreeStore> self(this);
    const std::optional<QList<GitWorktree>> list = co_await listOtherWorktrees(found->checkout, found->commonDirectory);
    if (!self) {
        co_return QList<GitWorktree>{};
    }
    const bool stillLocated = self->isLocated(*found);
    if (list && stillLocated) {
        self->storeList(found->checkout, *list, false);
    }
    co_return self->m_otherWorktrees.value(found->checkout);
}

// ---- Lookups

std::optional<QString> WorktreeStore::jobFolderOpenProblem(const QString &path) const
{
    // No value means there is no objection to opening the folder. That includes a lookup that is
    // not loaded yet, while a job worktree without a git directory is reported as gone.
    const JobWorktreeLookup::Known known = m_jobs->lookupKnown(paths::normalize(path));
    switch (known.kind) {
    case JobWorktreeLookup::Kind::inside:
        return QStringLiteral(
            "This folder is inside a job worktree. Open the worktree with Review Changes on its item.");
    case JobWorktreeLookup::Kind::worktree:
        if (known.gitDirectory.isEmpty()) {
            return QStringLiteral("The worktree is gone");
        }
        return m_jobs->openingProblem(paths::normalize(path));
    case JobWorktreeLookup::Kind::notLoaded:
    case JobWorktreeLookup::Kind::none:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<GitCheckoutLocation> WorktreeStore::location(const Project &project) const
{
    // The map has the folders as keys just as startTracking got them, so they must be passed in
    // normalized form to be found here.
    const auto it = m_locations.constFind(paths::normalize(project.rootPath));
    if (it == m_locations.cend()) {
        return std::nullopt;
    }
    return *it;
}

// An empty list has several meanings: the store is off, the project is in no repository, nothing
// is listed yet, or there are no other worktrees.
QList<GitWorktree> WorktreeStore::worktreesOfProject(const Project &project) const
{
    if (!m_enabled) {
        return {};
    }
    const std::optional<GitCheckoutLocation> found = location(project);
    return found ? m_otherWorktrees.value(found->checkout) : QList<GitWorktree>{};
}

// Does not depend on m_enabled, unlike worktreesOfProject, so it also answers while the store is
// off.
bool WorktreeStore::isRepositoryProject(const Project &project) const
{
    return location(project).has_value();
}

std::optional<GitWorktree> WorktreeStore::worktreeContaining(const QString &path, const Project &project) const
{
    const QString standard = paths::normalize(path);
    std::optional<GitWorktree> best;
    const QList<GitWorktree> worktrees = worktreesOfProject(project);
    for (const GitWorktree &worktree : worktrees) {
        // The added slash keeps "/w/fix-2/a" from counting as inside "/w/fix".
        const bool inside = standard == worktree.path || standard.startsWith(worktree.path + u'/');
        // Worktrees can be nested. With "/w/a" and "/w/a/b", the path "/w/a/b/x" belongs to the
        // longer one, whatever the order of the list.
        if (inside && (!best || worktree.path.size() > best->path.size())) {
            best = worktree;
        }
    }
    return best;
}

std::optional<QString> WorktreeStore::translatePath(const QString &path, const GitWorktree &worktree,
                                                    const Project &project) const
{
    const std::optional<GitCheckoutLocation> found = location(project);
    if (!found) {
        return std::nullopt;
    }
    const QString standard = paths::normalize(path);
    const QString &checkout = found->checkout;
    if (standard != checkout && !standard.startsWith(checkout + u'/')) {
        return std::nullopt;
    }
    // With checkout "/r" and worktree "/w/fix", "/r/src/a.c" becomes "/w/fix/src/a.c" and "/r"
    // becomes "/w/fix". Whether the result exists is not tested.
    return worktree.path + standard.mid(checkout.size());
}

QString WorktreeStore::folderInWorktree(const GitWorktree &worktree, const Project &project) const
{
    const std::optional<GitCheckoutLocation> found = location(project);
    const QString folder = paths::normalize(project.rootPath);
    if (found && (folder == found->checkout || folder.startsWith(found->checkout + u'/'))) {
        const QString candidate = worktree.path + folder.mid(found->checkout.size());
        // The branch in the worktree may lack the project's subfolder; the root of the worktree is
        // used then.
        if (exists(candidate)) {
            return candidate;
        }
    }
    return worktree.path;
}

const QStringList &WorktreeStore::dependencyFolders()
{
    static const QStringList names = {QStringLiteral("node_modules"), QStringLiteral(".venv"), QStringLiteral("venv"),
                                      QStringLiteral("vendor")};
    return names;
}

QStringList WorktreeStore::missingDependencies(const QString &path, const GitWorktree &worktree,
                                               const Project &project) const
{
    const std::optional<GitCheckoutLocation> found = location(project);
    if (!found || !translatePath(path, worktree, project)) {
        return {};
    }
    // Walks from the path up to the checkout: "/r/app/src" in checkout "/r" is tested at
    // "/app/src", "/app" and the empty rest, which is the checkout itself.
    QString rest = paths::normalize(path).mid(found->checkout.size());
    QStringList missing;
    while (true) {
        for (const QString &name : dependencyFolders()) {
            // A name missing on two levels is reported once.
            if (missing.contains(name)) {
                continue;
            }
            // Missing means that the checkout has the folder and the worktree does not; one that
            // both lack is no concern.
            if (exists(found->checkout + rest + u'/' + name) && !exists(worktree.path + rest + u'/' + name)) {
                missing.append(name);
            }
        }
        // The empty rest has no slash, so the loop ends only after the checkout's own level has
        // been tested.
        const qsizetype slash = rest.lastIndexOf(u'/');
        if (slash < 0) {
            break;
        }
        rest = rest.left(slash);
    }
    return missing;
}

// ---- Git

QCoro::Task<std::optional<QList<GitWorktree>>> WorktreeStore::listOtherWorktrees(QString checkout,
                                                                                 QString commonDirectory)
{
    // Without entries there are no linked worktrees, so no git process is started. The empty list
    // given here differs from no value, which means that git failed.
    const QDir administration(paths::join(commonDirectory, QStringLiteral("worktrees")));
    if (!administration.exists() || administration.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        co_return QList<GitWorktree>{};
    }
    // The first option keeps git from taking locks it can do without, so a listing in the
    // background does not get in the way of the user's own commands. With -z, records end in NUL
    // and unusual characters in paths stay as they are.
    const QStringList listing{QStringLiteral("--no-optional-locks"),
                              QStringLiteral("-C"),
                              checkout,
                              QStringLiteral("worktree"),
                              QStringLiteral("list"),
                              QStringLiteral("--porcelain"),
                              QStringLiteral("-z")};
    const DeviceCommand::Result result = co_await WorktreeGit::run(listing, WorktreeGit::readTimeout);
    if (!WorktreeGit::succeeded(result)) {
        co_return std::nullopt;
    }
    // Git lists the checkout itself as well. Both paths go through resolved before they are
    // compared, so that a difference in spelling does not let it through.
    const QString own = WorktreeGit::resolved(checkout);
    QList<GitWorktree> kept;
    for (const GitWorktree &worktree : GitWorktree::parsePorcelain(result.outputText())) {
        if (worktree.isBare || worktree.isPrunable || isAgentWorktree(worktree.path) || !exists(worktree.path) ||
            WorktreeGit::resolved(worktree.path) == own) {
            continue;
        }
        kept.append(worktree);
    }
    co_return kept;
}

// Decides how git may be run in a worktree. What the job lookup knows comes first; if it settles
// nothing, a branch below "job/" is checked against the files on disk, and other worktrees get the
// default access.
GitAccess WorktreeStore::gitAccess(const QString &path, const std::optional<QString> &branch,
                                   const QString &commonDirectory) const
{
    const JobWorktreeLookup::Known known = m_jobs->lookupKnown(path);
    if (known.kind == JobWorktreeLookup::Kind::inside) {
        return {GitAccess::Kind::unreadable, {}, {}, {}};
    }
    // A job worktree without a git directory is not settled here and goes on to the branch test.
    if (known.kind == JobWorktreeLookup::Kind::worktree && !known.gitDirectory.isEmpty()) {
        return {GitAccess::Kind::job, path, known.gitDirectory, known.baseCommit};
    }
    if (branch && branch->startsWith(QLatin1String("job/"))) {
        // The git directory under the repository's administration folder whose gitdir file points
        // at this worktree's ".git".
        const QString administration = paths::join(commonDirectory, QStringLiteral("worktrees"));
        const QString dotGit = paths::normalize(paths::join(path, QStringLiteral(".git")));
        const QStringList entries = QDir(administration).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            const QString gitDirectory = paths::join(administration, entry);
            QFile file(paths::join(gitDirectory, QStringLiteral("gitdir")));
            // One unreadable entry does not end the search, since another may be the one that
            // points here.
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            // For the worktree "/w/fix" the file holds "/w/fix/.git" and a line break, which
            // trimmed takes off.
            if (paths::normalize(QString::fromUtf8(file.read(64 * 1024)).trimmed()) == dotGit) {
                // The marker decides, not the branch name: a user's own branch may also start with
                // "job/" and is then treated like any other.
                if (m_jobs->hasJobMarker(gitDirectory)) {
                    return {GitAccess::Kind::job, path, gitDirectory,
                            QStringLiteral("4b825dc642cb6eb9a060e54bf8d69288fbee4904")};
                }
                return {};
            }
        }
        // No entry points at this worktree, so it stays open whether it belongs to a job, and the
        // default access is not given.
        return {GitAccess::Kind::unreadable, {}, {}, {}};
    }
    return {};
}

QCoro::Task<DeviceCommand::Result> WorktreeStore::runGit(QStringList arguments, QString path, GitAccess access)
{
    // The path is not passed on here, because a job access from gitAccess carries it.
    if (access.kind == GitAccess::Kind::job) {
        co_return co_await m_jobs->runJobGit(std::move(arguments), std::move(access));
    }
    // Prepended in reverse: "status" for "/w/fix" is run as "--no-optional-locks -C /w/fix
    // status". Both options must stand before the subcommand.
    arguments.prepend(path);
    arguments.prepend(QStringLiteral("-C"));
    arguments.prepend(QStringLiteral("--no-optional-locks"));
    co_return co_await WorktreeGit::run(std::move(arguments), WorktreeGit::readTimeout);
}

} // namespace bramblet

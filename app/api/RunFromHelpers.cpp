/*
 * Works out which run folders really change, which services a service pulls in through its
 * requirements, and what the route answers about the move. The functions keep no state: they work
 * on the values passed in, and other services are reached through the caller's lookup.
 */
#include "api/RunFromHelpers.h"

#include "api/APIRecords.h"
#include "model/Json.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace bramblet {

namespace {

// Unicode code-unit order, not the locale's: upper case before lower case.
QJsonArray sortedNames(const QList<Service> &services, const std::function<bool(const Service &)> &keep = {})
{
    QStringList names;
    for (const Service &service : services) {
        // An empty `keep` takes every service. Equal names are not merged, so the list can hold a
        // name twice.
        if (!keep || keep(service)) {
            names.append(service.name);
        }
    }
    std::sort(names.begin(), names.end());
    return QJsonArray::fromStringList(names);
}

} // namespace

// Goes by the wanted entries alone: with wanted A=/x, B=/y and current A=/x, C=/z the result is
// B=/y, and C is not reported.
RunFromHelpers::FolderMap RunFromHelpers::changedRunFolders(const FolderMap &wanted, const FolderMap &current)
{
    FolderMap changed;
    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        const auto now = current.constFind(it.key());
        if (now == current.cend() || *now != it.value()) {
            changed.insert(it.key(), it.value());
        }
    }
    return changed;
}

QList<Service> RunFromHelpers::requiredServices(const Service &service,
                                                const std::function<std::optional<Service>(const QUuid &)> &lookup)
{
    // Starting with the service's own id keeps it out of the result even when requirements form a
    // circle.
    QSet<QUuid> seen{service.id};
    QList<QUuid> stack = service.requires_;
    QList<Service> result;
    while (!stack.isEmpty()) {
        const QUuid id = stack.takeLast();
        if (seen.contains(id)) {
            continue;
        }
        // Marked before the lookup, so an unknown id is looked up once only. If the service
        // requires A and B, and B requires C, the result is B, C, A.
        seen.insert(id);
        const std::optional<Service> required = lookup(id);
        if (!required) {
            continue;
        }
        result.append(*required);
        stack.append(required->requires_);
    }
    return result;
}

HTTPResponse RunFromHelpers::runFromResponse(const Service &service, const QString &runFolder,
                                             const std::optional<GitWorktree> &worktree, const QList<Service> &moved,
                                             const QList<Service> &leftInPlace,
                                             const QStringList &missingDependencyFolders)
{
    QJsonObject object{
        {QStringLiteral("projectId"), json::uuidText(service.id)},
        {QStringLiteral("projectName"), service.name},
        {QStringLiteral("runFolder"), runFolder},
        {QStringLiteral("moved"), sortedNames(moved)},
        {QStringLiteral("restarting"),
         sortedNames(moved, [](const Service &s) { return s.state.isRunningOrStarting(); })},
        {QStringLiteral("requiredLeftInPlace"), sortedNames(leftInPlace)},
        {QStringLiteral("missingDependencyFolders"), QJsonArray::fromStringList(missingDependencyFolders)}};
    // A worktree without a branch is shown by the first 7 characters of its head. Without a
    // worktree the key is left out.
    if (worktree) {
        object.insert(QStringLiteral("worktree"), worktree->branch.value_or(worktree->head.left(7)));
    }
    return HTTPResponse::json(object, 200);
}

} // namespace bramblet

#include "processes/ProcessClassification.h"

#include <QQueue>

namespace bramblet::processclass {

bool isHarnessBinary(QStringView lowerExecutable, const QSet<QString> &harnessBinaries)
{
    const QString name = lowerExecutable.sliced(lowerExecutable.lastIndexOf(u'/') + 1).toString();
    return !name.isEmpty() && harnessBinaries.contains(name);
}

ProcessKind classify(QStringView command, bool inTree, const QSet<QString> &harnessBinaries)
{
    const QString lower = command.toString().toLower();
    const QList<QStringView> words = QStringView(lower).split(u' ', Qt::SkipEmptyParts);
    const QStringView executable = words.isEmpty() ? QStringView(lower) : words.first();
    // The program's own helpers, the MCP server agents start, and the web engine's helper processes,
    // in the order they are tried: a helper's command line may name another marker as an argument.
    struct Marker {
        QStringView text;
        ProcessKind kind;
    };
    static constexpr Marker markers[] = {
        {u"bramblet-device-watchdog", ProcessKind::bramblet},
        {u"bramblet-duo-helper", ProcessKind::bramblet},
        {u"bramblet-pty-launcher", ProcessKind::bramblet},
        {u"bramblet-job-keeper", ProcessKind::bramblet},
        {u"bramblet-mcp", ProcessKind::mcp},
        {u"cefclient helper", ProcessKind::cefHelper},
        {u"qtwebengineprocess", ProcessKind::cefHelper},
    };
    for (const Marker &marker : markers) {
        if (lower.contains(marker.text))
            return marker.kind;
    }
    if (!executable.contains(u".app/contents/macos/") && isHarnessBinary(executable, harnessBinaries))
        return ProcessKind::agentCli;
    if (executable.contains(u"bramblet.app/contents/macos/bramblet") || executable.endsWith(u"/bramblet") ||
        executable == u"bramblet")
        return ProcessKind::bramblet;
    return inTree ? ProcessKind::projectProcess : ProcessKind::other;
}

bool isInAppTree(std::int32_t pid, std::int32_t appPid, const ParentMap &parentOf)
{
    if (pid == appPid)
        return true;
    QSet<std::int32_t> visited{pid};
    std::int32_t current = pid;
    for (int link = 0; link < 128; ++link) {
        const auto parent = parentOf.constFind(current);
        if (parent == parentOf.cend() || *parent <= 0)
            return false;
        if (*parent == appPid)
            return true;
        if (*parent == current || visited.contains(*parent))
            return false;
        visited.insert(*parent);
        current = *parent;
    }
    return false;
}

std::optional<QUuid> projectIdForProcess(std::int32_t pid, const ParentMap &parentOf,
                                         const QHash<std::int32_t, QUuid> &servicePids)
{
    if (const auto own = servicePids.constFind(pid); own != servicePids.cend())
        return *own;
    QSet<std::int32_t> visited;
    std::int32_t current = pid;
    for (int step = 0; step < 96; ++step) {
        const auto parent = parentOf.constFind(current);
        if (parent == parentOf.cend() || *parent <= 0)
            return std::nullopt;
        if (const auto service = servicePids.constFind(*parent); service != servicePids.cend())
            return *service;
        if (visited.contains(*parent))
            return std::nullopt;
        visited.insert(*parent);
        current = *parent;
    }
    return std::nullopt;
}

bool isAppLaunchedAgent(std::int32_t pid, QStringView command, const ChildrenMap &childrenByParent)
{
    if (command.contains(u"--resume", Qt::CaseInsensitive))
        return true;
    QQueue<std::pair<std::int32_t, int>> queue;
    queue.enqueue({pid, 0});
    QSet<std::int32_t> visited{pid};
    while (!queue.isEmpty()) {
        const auto [current, depth] = queue.dequeue();
        if (depth > 5)
            continue;
        for (const ProcessTableRow *child : childrenByParent.value(current)) {
            if (child->command.contains(u"bramblet-mcp", Qt::CaseInsensitive))
                return true;
            if (!visited.contains(child->pid)) {
                visited.insert(child->pid);
                queue.enqueue({child->pid, depth + 1});
            }
        }
    }
    return false;
}

ParentMap parentMap(const QList<ProcessTableRow> &rows)
{
    ParentMap map;
    map.reserve(rows.size());
    for (const ProcessTableRow &row : rows)
        map.insert(row.pid, row.ppid);
    return map;
}

ChildrenMap childrenByParent(const QList<ProcessTableRow> &rows)
{
    ChildrenMap map;
    for (const ProcessTableRow &row : rows)
        map[row.ppid].append(&row);
    return map;
}

} // namespace bramblet::processclass

#pragma once

// What a process is and whose it is, from the rows of one reading: its kind from its command
// line, whether it descends from the program, which service's tree it runs in, and whether an
// agent program outside the tree was started by us (it resumes a session, or runs our MCP server
// below it). Pure functions over values; every walk is bounded, so a corrupt or cyclic parent map
// cannot stall a sample.

#include "processes/ProcessInspectorEntry.h"
#include "processes/ProcessTableRow.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace bramblet {

using ParentMap = QHash<std::int32_t, std::int32_t>;
using ChildrenMap = QHash<std::int32_t, QList<const ProcessTableRow *>>;

namespace processclass {

// `harnessBinaries`: the program file names of the agent harnesses, compared as stored.
ProcessKind classify(QStringView command, bool inTree, const QSet<QString> &harnessBinaries);
bool isHarnessBinary(QStringView lowerExecutable, const QSet<QString> &harnessBinaries);

// The pid is the program's, or the program is found within 128 parent links.
bool isInAppTree(std::int32_t pid, std::int32_t appPid, const ParentMap &parentOf);
// The service whose process is the pid or one of its ancestors within 96 links.
std::optional<QUuid> projectIdForProcess(std::int32_t pid, const ParentMap &parentOf,
                                         const QHash<std::int32_t, QUuid> &servicePids);
bool isAppLaunchedAgent(std::int32_t pid, QStringView command, const ChildrenMap &childrenByParent);

ParentMap parentMap(const QList<ProcessTableRow> &rows);
ChildrenMap childrenByParent(const QList<ProcessTableRow> &rows);

} // namespace processclass

} // namespace bramblet

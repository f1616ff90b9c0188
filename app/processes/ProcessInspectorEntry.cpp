/*
 * Supplies the fixed texts that go with a process entry: the stored names of its kind and
 * ownership, the colour of its badge and the shut-down notice of a device. The functions depend on
 * nothing but their arguments and the entry's own fields, and the notice takes the current time
 * from the caller instead of reading a clock.
 */
#include "processes/ProcessInspectorEntry.h"

#include <cmath>

namespace bramblet {

EnumNames<ProcessKind> enumNames(ProcessKind)
{
    // The argument only picks the overload by its type. Static storage keeps the table alive after
    // the return.
    static constexpr EnumName<ProcessKind> names[] = {
        {ProcessKind::bramblet, "bramblet"},    {ProcessKind::projectProcess, "project_process"},
        {ProcessKind::agentCli, "agent_cli"},   {ProcessKind::mcp, "mcp"},
        {ProcessKind::cefHelper, "cef_helper"}, {ProcessKind::device, "device"},
        {ProcessKind::other, "other"}};
    return names;
}

EnumNames<ProcessOwnership> enumNames(ProcessOwnership)
{
    static constexpr EnumName<ProcessOwnership> names[] = {{ProcessOwnership::inTree, "in_tree"},
                                                           {ProcessOwnership::suspectedOrphan, "suspected_orphan"},
                                                           {ProcessOwnership::started, "started"},
                                                           {ProcessOwnership::external, "external"}};
    return names;
}

std::optional<HexColor> processKindBadgeColor(ProcessKind kind)
{
    switch (kind) {
    case ProcessKind::bramblet:
        return HexColor::fromHex(u"9CA3AF");
    case ProcessKind::projectProcess:
        return HexColor::fromHex(u"60A5FA");
    case ProcessKind::agentCli:
        return HexColor::fromHex(u"A78BFA");
    case ProcessKind::mcp:
        return HexColor::fromHex(u"F59E0B");
    case ProcessKind::cefHelper:
        return HexColor::fromHex(u"34D399");
    case ProcessKind::device:
        return HexColor::fromHex(u"F472B6");
    case ProcessKind::other:
        break;
    }
    return std::nullopt;
}

// Rounds up to whole minutes before testing the limit: 600 seconds give 10 and a text, 601 give 11
// and no text. A time already past yields zero or less and still reads as 1 min.
std::optional<QString> DeviceProcess::shutdownText(const QDateTime &now) const
{
    if (!shutsDownAt) {
        return std::nullopt;
    }
    const double seconds = double(now.msecsTo(*shutsDownAt)) / 1000.0;
    const auto minutes = std::int64_t(std::ceil(seconds / 60.0));
    if (minutes > 10) {
        return std::nullopt;
    }
    return QStringLiteral("Shuts down in %1 min").arg(minutes < 2 ? 1 : minutes);
}

} // namespace bramblet

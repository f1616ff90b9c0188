#include "palette/CommandPaletteItem.h"

namespace bramblet {

QString commandPaletteGroupTitle(CommandPaletteGroup group)
{
    switch (group) {
    case CommandPaletteGroup::viewCommands:
        return QStringLiteral("Commands in this view");
    case CommandPaletteGroup::quickCommands:
        return QStringLiteral("Quick commands");
    case CommandPaletteGroup::agents:
        return QStringLiteral("New agent");
    case CommandPaletteGroup::worktrees:
        return QStringLiteral("Worktrees");
    case CommandPaletteGroup::files:
        return QStringLiteral("Files");
    case CommandPaletteGroup::layout:
        return QStringLiteral("View");
    case CommandPaletteGroup::links:
        return QStringLiteral("Links");
    case CommandPaletteGroup::jobs:
        return QStringLiteral("Jobs");
    case CommandPaletteGroup::goTo:
        return QStringLiteral("Go to");
    }
    return {};
}

QList<CommandPaletteGroup> allCommandPaletteGroups()
{
    using G = CommandPaletteGroup;
    return {G::viewCommands, G::quickCommands, G::agents, G::worktrees, G::files,
            G::layout,       G::links,         G::jobs,   G::goTo};
}

EnumNames<LayoutRunAction> enumNames(LayoutRunAction)
{
    static constexpr EnumName<LayoutRunAction> names[] = {
        {LayoutRunAction::start, "start"}, {LayoutRunAction::stop, "stop"}, {LayoutRunAction::restart, "restart"}};
    return names;
}

EnumNames<JobPaletteAction> enumNames(JobPaletteAction)
{
    static constexpr EnumName<JobPaletteAction> names[] = {
        {JobPaletteAction::showJobs, "showJobs"},
        {JobPaletteAction::newJob, "newJob"},
        {JobPaletteAction::pauseJobs, "pauseJobs"},
        {JobPaletteAction::resumeJobs, "resumeJobs"},
        {JobPaletteAction::run, "run"},
        {JobPaletteAction::show, "show"},
        {JobPaletteAction::openLastConversation, "openLastConversation"},
    };
    return names;
}

IndexedFile IndexedFile::make(const QString &root, const QString &relativePath)
{
    IndexedFile file;
    file.root = root;
    file.relativePath = relativePath;
    file.path = root.endsWith(u'/') ? root + relativePath : root + u'/' + relativePath;
    file.name = relativePath.mid(relativePath.lastIndexOf(u'/') + 1);
    file.searchPath = relativePath.toLower();
    file.searchName = file.name.toLower();
    return file;
}

QString IndexedFile::folder() const
{
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    return slash < 0 ? QString() : relativePath.left(slash + 1);
}

CommandPaletteGroup CommandPaletteItem::group() const
{
    switch (kind) {
    case Kind::command:
        return isInView ? CommandPaletteGroup::viewCommands : CommandPaletteGroup::quickCommands;
    case Kind::layoutAction:
    case Kind::serviceAction:
    case Kind::newBrowserTab:
        return CommandPaletteGroup::layout;
    case Kind::newAgent:
        return CommandPaletteGroup::agents;
    case Kind::link:
        return CommandPaletteGroup::links;
    case Kind::file:
        return CommandPaletteGroup::files;
    case Kind::workspace:
    case Kind::layout:
        return CommandPaletteGroup::goTo;
    case Kind::newWorktree:
    case Kind::reviewChanges:
    case Kind::runFrom:
    case Kind::removeWorktree:
        return CommandPaletteGroup::worktrees;
    case Kind::job:
        return CommandPaletteGroup::jobs;
    }
    return CommandPaletteGroup::goTo;
}

} // namespace bramblet

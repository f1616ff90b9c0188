#pragma once

// What the command palette lists: an item with a stable text identifier, the kind that says what
// running it does, the two texts of its row, the flags that place and rank it, and the other views
// that show its service. The group an item falls into, the order of the groups and their titles are
// fixed here; the catalogue makes the items, and the matching decides which are shown in what order.

#include "model/EnumText.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace bramblet {

// The sections of the list, in the order they are shown and the group filter cycles through them.
enum class CommandPaletteGroup { viewCommands, quickCommands, agents, worktrees, files, layout, links, jobs, goTo };
QString commandPaletteGroupTitle(CommandPaletteGroup group);
QList<CommandPaletteGroup> allCommandPaletteGroups();

enum class LayoutRunAction { start, stop, restart };
EnumNames<LayoutRunAction> enumNames(LayoutRunAction);

enum class JobPaletteAction { showJobs, newJob, pauseJobs, resumeJobs, run, show, openLastConversation };
EnumNames<JobPaletteAction> enumNames(JobPaletteAction);

// A view that also shows the item's service, as a coloured tag of the row.
struct CommandPaletteViewName {
    QString name;
    QColor color;
    bool operator==(const CommandPaletteViewName &) const = default;
};

struct CommandPaletteItem {
    enum class Kind {
        command,
        layoutAction,
        serviceAction,
        newAgent,
        link,
        file,
        workspace,
        layout,
        newWorktree,
        reviewChanges,
        runFrom,
        removeWorktree,
        job,
        newBrowserTab,
    };

    QString id;
    Kind kind = Kind::command;
    QString title;
    QString subtitle;
    bool isInFocusedProject = false;
    bool isInView = false;
    QList<CommandPaletteViewName> views;

    // The section the item is listed in.
    CommandPaletteGroup group() const;
    // The key its uses are remembered under: the id, which for a quick command is "command:" and
    // the command's id, as the quick-command runner stamps it too.
    QString recencyKey() const { return id; }

    bool operator==(const CommandPaletteItem &) const = default;
};

} // namespace bramblet

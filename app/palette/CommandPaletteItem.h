#pragma once

// What the command palette lists: an item with a stable text identifier, the kind that says what
// running it does, the two texts of its row, the flags that place and rank it, and the other views
// that show its service. The group an item falls into, the order of the groups and their titles are
// fixed here; the catalogue makes the items, and the matching decides which are shown in what order.

#include "model/AgentType.h"
#include "model/EnumText.h"
#include "model/GitWorktree.h"
#include "model/Job.h"
#include "model/Layout.h"
#include "model/ProjectAction.h"
#include "model/Workspace.h"

#include <QColor>
#include <QList>
#include <QString>

#include <memory>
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

// A model record an item carries, shared between the copies of the item: the list is copied and
// sorted at every keystroke, and the records (a workspace, a job, a view) are large.
template<class T>
class SharedValue {
public:
    SharedValue() = default;
    SharedValue(std::nullopt_t) {}
    SharedValue(T value)
        : m_value(std::make_shared<const T>(std::move(value)))
    {}
    SharedValue(const std::optional<T> &value)
    {
        if (value) {
            m_value = std::make_shared<const T>(*value);
        }
    }

    explicit operator bool() const { return m_value != nullptr; }
    bool has_value() const { return m_value != nullptr; }
    const T &operator*() const { return *m_value; }
    const T *operator->() const { return m_value.get(); }
    void reset() { m_value.reset(); }

    bool operator==(const SharedValue &other) const
    {
        if (!m_value || !other.m_value) {
            return !m_value && !other.m_value;
        }
        return m_value == other.m_value || *m_value == *other.m_value;
    }

private:
    std::shared_ptr<const T> m_value;
};

// Where a new agent started from the palette runs.
struct CommandPaletteAgentTarget {
    std::optional<QUuid> serviceId;
    QString directory;
    QString name; // shown in the item's subtitle
    std::optional<GitWorktree> worktree;
    std::optional<Project> project; // the project folder of the worktree
    bool operator==(const CommandPaletteAgentTarget &) const = default;
};

// A file of a project folder as the file index lists it. The search keys are lower-cased once,
// when the entry is made, so matching never folds names per keystroke.
struct IndexedFile {
    QString root;         // the root folder as it was asked for
    QString relativePath; // below the root, "/" between components
    QString path;         // root and relative path joined
    QString name;         // last component
    QString searchPath;   // relativePath lower-cased
    QString searchName;   // name lower-cased

    static IndexedFile make(const QString &root, const QString &relativePath);
    // The folder part of the relative path with its trailing "/"; empty for a file in the root.
    QString folder() const;
    bool operator==(const IndexedFile &) const = default;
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

    // What the item acts on, copied from the model when the list was built; which fields are set
    // depends on the kind.
    SharedValue<ProjectAction> action;                       // command
    LayoutRunAction runAction = LayoutRunAction::start;      // layoutAction, serviceAction
    SharedValue<Layout> layoutValue;                         // layoutAction, layout
    SharedValue<Service> service;                            // serviceAction
    std::optional<AgentType> agentType;                      // newAgent
    SharedValue<CommandPaletteAgentTarget> target;           // newAgent
    SharedValue<ProjectLinkItem> link;                       // link
    std::optional<QUuid> linkServiceId;                      // link: the service in whose context it opens
    SharedValue<IndexedFile> file;                           // file
    SharedValue<Project> project;                            // file (may be none), newWorktree, runFrom, removeWorktree
    SharedValue<Workspace> workspace;                        // workspace (none: Focus), layout
    SharedValue<GitWorktree> worktree;                       // runFrom, removeWorktree
    QString reviewFolder;                                    // reviewChanges
    QString reviewTitle;                                     // reviewChanges
    JobPaletteAction jobAction = JobPaletteAction::showJobs; // job
    SharedValue<Job> job;                                    // job: the job of per-job actions

    // The section the item is listed in.
    CommandPaletteGroup group() const;
    // The key its uses are remembered under: the id, which for a quick command is "command:" and
    // the command's id, as the quick-command runner stamps it too.
    const QString &recencyKey() const { return id; }

    bool operator==(const CommandPaletteItem &) const = default;
};

} // namespace bramblet

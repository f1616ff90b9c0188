#pragma once

// The worktree rows of an agent-run action: "Run in a Worktree" with the reason it can't be turned
// on, and while on, the branch a worktree starts from (the checkout's branches, read off the GUI
// thread), Test first, the test command, the network hosts and the ignored paths copied in. Edits
// write the action and the two typed texts back through `onChanged`; nothing here saves.

#include "model/JobAction.h"
#include "worktrees/WorktreeRecords.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QCheckBox;

namespace bramblet {

class JobFormBox;
class SettingsMenuPicker;
class Theme;

class JobActionWorktreeFields : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        JobAction action;
        QString hostsText;
        QString ignoredPathsText;
        std::optional<QString> checkout; // the action's folder; none when it is gone
        QString harness;
        bool worktreesOn = false;
    };
    // Reads a checkout's branches and the branch it is on; empty: git through the worktree store.
    struct Git {
        std::function<QCoro::Task<WorktreeBranches>(QString)> branches;
        std::function<QCoro::Task<std::optional<QString>>(QString)> currentBranch;
    };

    JobActionWorktreeFields(Theme &theme, Inputs inputs, std::function<void(const Inputs &)> onChanged, Git git = Git(),
                            QWidget *parent = nullptr);

    const Inputs &inputs() const { return m_inputs; }
    // The action's folder changed: the branches are read again.
    void setCheckout(const std::optional<QString> &checkout);
    const std::optional<WorktreeBranches> &branches() const { return m_branches; }
    const std::optional<QString> &currentBranch() const { return m_current; }

    void setUsesWorktree(bool on);
    void setHostsText(const QString &text);
    void setIgnoredPathsText(const QString &text);

private:
    static QCoro::Task<> loadBranches(QPointer<JobActionWorktreeFields> self, QString checkout, quint64 load);
    void rebuild();
    void rebuildBase();
    void changed();

    Theme &m_theme;
    Inputs m_inputs;
    std::function<void(const Inputs &)> m_onChanged;
    Git m_git;
    std::optional<WorktreeBranches> m_branches;
    std::optional<QString> m_current;
    quint64 m_load = 0; // the newest load wins
    QCheckBox *m_toggle = nullptr;
    JobFormBox *m_refusal = nullptr;
    JobFormBox *m_options = nullptr;
    JobFormBox *m_base = nullptr;
};

} // namespace bramblet

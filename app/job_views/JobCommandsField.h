#pragma once

// The "Commands" row of the job sheet: shell commands that run before the agent, each with a
// label, a time limit, its text and a working folder, in the order they run; then when the agent
// runs and what a failing command does. Every control addresses its command by position, so a
// write to a position that no longer exists does nothing. The rows are built again only when the
// list changes shape (a command added, moved or removed), never while one is typed into.

#include "model/Job.h"

#include <QList>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace bramblet {

class JobFormBox;
class Theme;

namespace jobcommands {

inline constexpr qint64 newCommandMinutes = 10;

QString agentStartTitle(JobAgentStart start);
QString agentStartDetail(JobAgentStart start);
QString commandFailureTitle(JobCommandFailure failure);
QString commandFailureDetail(JobCommandFailure failure);

// The list edits: each gives the new list, unchanged for a position that doesn't exist.
QList<JobShellCommand> added(QList<JobShellCommand> commands);
QList<JobShellCommand> moved(QList<JobShellCommand> commands, int from, int to);
QList<JobShellCommand> removed(QList<JobShellCommand> commands, int position);
QList<JobShellCommand> withField(QList<JobShellCommand> commands, int position,
                                 const std::function<void(JobShellCommand &)> &write);
// Spaces and tabs only: no working folder (the job's own).
std::optional<QString> workingDirectoryFromText(const QString &text);

} // namespace jobcommands

class JobCommandsField : public QWidget {
    Q_OBJECT
public:
    struct Host {
        std::function<Job()> job;
        std::function<void(QList<JobShellCommand>)> setCommands;
        std::function<void(JobAgentStart)> setAgentStart;
        std::function<void(JobCommandFailure)> setCommandFailure;
    };

    JobCommandsField(Theme &theme, Host host, QWidget *parent = nullptr);
    // The working copy changed; rows are rebuilt only when the list changed shape.
    void refresh();

private:
    void buildRows();
    void write(QList<JobShellCommand> commands, bool reshaped);

    Theme &m_theme;
    Host m_host;
    JobFormBox *m_rows;
    JobFormBox *m_problem;
    JobFormBox *m_after;
    int m_builtCount = -1;
};

} // namespace bramblet

#pragma once

// The "Run automatically" switch of an action. Unlike the action sheet's other fields it works on
// the action as stored: it shows the stored value, and a change is saved at once through the job
// operations (which refuse turning on while a blocker stands); the sheet's working copy follows
// through `onChange`. Below the switch: what keeps it off, a note when the settings changed since
// the last run, and the action's record of reviews and failures. Redrawn when jobs or runs change.

#include "model/JobAction.h"
#include "ui/RedrawBurst.h"

#include <QUuid>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace bramblet {

class JobOperations;
class SettingsSwitch;
class Theme;

class JobRunAutomaticallyField : public QWidget {
    Q_OBJECT

public:
    JobRunAutomaticallyField(JobOperations &operations, Theme &theme, QUuid jobId, JobAction draft,
                             std::function<void(bool stored)> onChange, QWidget *parent = nullptr);

    // The sheet's working copy changed: the blocker and the note follow.
    void setDraft(const JobAction &draft);
    std::optional<QString> blocker() const;
    SettingsSwitch *toggle() const { return m_switch; }
    // Turns the stored value on or off and reports what was stored.
    void setRunAutomatically(bool on);
    void redraw();

private:
    JobOperations &m_operations;
    Theme &m_theme;
    QUuid m_jobId;
    JobAction m_draft;
    std::function<void(bool)> m_onChange;
    SettingsSwitch *m_switch;
    QVBoxLayout *m_lines;
    RedrawBurst m_burst{this, [this] { redraw(); }};
};

} // namespace bramblet

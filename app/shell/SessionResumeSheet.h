#pragma once

// The question after a load that found services running at the last quit: which ran, grouped by
// workspace, and whether to start them again. "Remember my choice" turns the answer into the
// standing resume preference. The sheet only reports the choice (with the switch's value); its
// presenter acts on it and closes it. Escape is "Start Fresh", Return "Resume Session".

#include "model/Service.h"
#include "model/Workspace.h"
#include "ui/ModalSheet.h"

#include <QList>

#include <functional>
#include <utility>

class QPushButton;
class QScrollArea;

namespace bramblet {

class SettingsSwitch;
class Theme;

// One workspace's services that ran, one row each, dividers between rows.
class WorkspaceProjectsGroup : public QWidget {
    Q_OBJECT

public:
    WorkspaceProjectsGroup(Theme &theme, const Workspace &workspace, const QList<Service> &projects,
                           QWidget *parent = nullptr);
    int rowCount() const { return m_rows; }
    int dividerCount() const { return m_dividers; }

private:
    int m_rows = 0;
    int m_dividers = 0;
};

class SessionResumeSheet : public ModalSheet {
    Q_OBJECT

public:
    using ResumeData = QList<std::pair<Workspace, QList<Service>>>;
    using Choice = std::function<void(bool rememberChoice)>;

    SessionResumeSheet(Theme &theme, ResumeData resumeData, Choice onResume, Choice onDismiss,
                       QWidget *parent = nullptr);

    bool rememberChoice() const;
    SettingsSwitch *rememberSwitch() const { return m_switch; }
    QPushButton *startFreshButton() const { return m_startFresh; }
    QPushButton *resumeButton() const { return m_resume; }
    QScrollArea *list() const { return m_list; }
    const QList<WorkspaceProjectsGroup *> &groups() const { return m_groups; }

    static constexpr int listMaximumHeight = 220;

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;

private:
    ResumeData m_data;
    Choice m_onResume;
    Choice m_onDismiss;
    QScrollArea *m_list;
    SettingsSwitch *m_switch;
    QPushButton *m_startFresh;
    QPushButton *m_resume;
    QList<WorkspaceProjectsGroup *> m_groups;
};

} // namespace bramblet

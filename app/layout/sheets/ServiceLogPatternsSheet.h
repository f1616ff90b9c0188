#pragma once

// The sheet that edits one service's own log patterns (never the inherited ones) on a working copy;
// "Save" hands the whole list to `onSave`, whose owner stores it and takes the sheet down. Beside it,
// the pane header's bell button that asks for the sheet.

#include "model/LogPattern.h"
#include "model/Service.h"
#include "ui/ModalSheet.h"
#include "ui/PaneButtonFrame.h"

#include <functional>

class QPushButton;

namespace bramblet {

class WorkspaceStore;
class LogPatternListView;
class Theme;

class ServiceLogPatternsSheet : public ModalSheet {
    Q_OBJECT

public:
    using Save = std::function<void(const QList<LogPattern> &)>;

    ServiceLogPatternsSheet(Theme &theme, const Service &project, QList<LogPattern> patterns, Save onSave,
                            std::function<void()> onDismiss, QWidget *parent = nullptr);
    // The service pane's sheet: "Save" stores the list with WorkspaceStore::updateService; both buttons
    // take the sheet down.
    ServiceLogPatternsSheet(WorkspaceStore &workspaces, Theme &theme, const QUuid &serviceId,
                            QWidget *parent = nullptr);

    const QList<LogPattern> &patterns() const { return m_patterns; }
    void save();

    LogPatternListView *list() const { return m_list; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

    static constexpr int width = 500;

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;

private:
    QList<LogPattern> m_patterns;
    Save m_onSave;
    std::function<void()> m_onDismiss;
    LogPatternListView *m_list;
    QPushButton *m_save;
    QPushButton *m_cancel;
};

// The pane header's log-patterns button: a bell, never tinted or on, calling `action` when clicked.
class LogPatternButton : public PaneIconButton {
    Q_OBJECT

public:
    LogPatternButton(Theme &theme, std::function<void()> action, qreal size, QWidget *parent = nullptr);
};

} // namespace bramblet

#pragma once

// The sheet that names a workspace and picks its colour; an existing workspace also gets its own
// log patterns here. It edits working copies and hands the finished record to `onSave`, whose owner
// stores it and takes the sheet down.

#include "model/Workspace.h"
#include "ui/ModalSheet.h"

#include <QAbstractButton>

#include <functional>

class QPushButton;

namespace bramblet {

class WorkspaceStore;
class LogPatternListView;
class SettingsTextField;
class Theme;

// One colour of the grid: an 18-pixel circle with a ring when it is the chosen colour.
class WorkspaceColorSwatch : public QAbstractButton {
    Q_OBJECT

public:
    WorkspaceColorSwatch(Theme &theme, const QString &hex, QWidget *parent = nullptr);
    QString hex() const { return m_hex; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {side, side}; }

    static constexpr int side = 24;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    QString m_hex;
    bool m_selected = false;
};

class WorkspaceEditSheet : public ModalSheet {
    Q_OBJECT

public:
    using Save = std::function<void(const Workspace &)>;

    WorkspaceEditSheet(Theme &theme, const Workspace &workspace, bool isNew, Save onSave,
                       std::function<void()> onDismiss, QWidget *parent = nullptr);
    // The window's sheet for an existing workspace: "Save" stores it through the application state
    // and both buttons take the sheet down.
    WorkspaceEditSheet(WorkspaceStore &workspaces, Theme &theme, const QUuid &workspaceId, QWidget *parent = nullptr);
    // The window's editor for a new workspace: `save` stores it and takes the sheet down; `done`
    // runs when the sheet goes, however it goes.
    static WorkspaceEditSheet *forNewWorkspace(Theme &theme, const Workspace &fresh, Save save,
                                               std::function<void()> done);

    QString name() const { return m_name; }
    QString selectedColor() const { return m_selectedColor; }
    const QList<LogPattern> &patterns() const { return m_patterns; }
    bool isNameValid() const;
    // The record "Save" hands over.
    Workspace editedWorkspace() const;
    void save();
    void selectColor(const QString &hex);

    SettingsTextField *nameField() const { return m_nameField; }
    QList<WorkspaceColorSwatch *> swatches() const { return m_swatches; }
    LogPatternListView *patternList() const { return m_list; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

    static constexpr int width = 540;
    static constexpr int scrollHeight = 620;

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;

private:
    void refresh();

    Workspace m_workspace;
    bool m_isNew;
    Save m_onSave;
    std::function<void()> m_onDismiss;
    QString m_name;
    QString m_selectedColor;
    QList<LogPattern> m_patterns;

    SettingsTextField *m_nameField = nullptr;
    QList<WorkspaceColorSwatch *> m_swatches;
    LogPatternListView *m_list = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace bramblet

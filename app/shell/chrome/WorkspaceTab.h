#pragma once

// One workspace in the title row's tab bar: a colour chip, the name and, while some of its
// services run, "running/all". A click selects it; its menu adds a project folder, edits, picks a
// theme, starts, stops or restarts every service, moves the tab and deletes the workspace. Only the
// theme and the two moves are the tab's own doing; everything else goes to the bar's closures.
// FocusWorkspaceTab is the same tab for the Focus pseudo-workspace: no chip, the number of views
// on the Focus list, and a menu of the theme and "Clear All".

#include "model/Workspace.h"
#include "shell/chrome/ChromeTab.h"

#include <functional>

class QLabel;

namespace bramblet {

class AppState;
class ThemedLabel;

class WorkspaceTab : public ChromeTab {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void()> onSelect;
        std::function<void()> onAddProject;
        std::function<void()> onEdit;
        std::function<void()> onStartAll;
        std::function<void()> onStopAll;
        std::function<void()> onRestartAll;
        std::function<void()> onDelete;
    };

    WorkspaceTab(AppState &state, Theme &theme, Workspace workspace, bool isSelected, Callbacks callbacks,
                 QWidget *parent = nullptr);

    const Workspace &workspace() const { return m_workspace; }
    ThemedLabel *nameLabel() const { return m_name; }
    // "2/5", or empty while nothing runs.
    QString countText() const;

    static constexpr int horizontalPadding = 15;
    static constexpr int spacing = 7;

private:
    void buildMenu(QMenu &menu);

    AppState &m_state;
    Workspace m_workspace;
    Callbacks m_callbacks;
    ThemedLabel *m_name;
    ThemedLabel *m_count = nullptr;
};

class FocusWorkspaceTab : public ChromeTab {
    Q_OBJECT

public:
    FocusWorkspaceTab(AppState &state, Theme &theme, bool isSelected, int layoutCount, bool hasMark,
                      std::function<void()> onSelect, std::function<void()> onClearAll, const QColor &focusColor,
                      QWidget *parent = nullptr);

    ThemedLabel *nameLabel() const { return m_name; }
    QString countText() const;

private:
    void buildMenu(QMenu &menu);

    AppState &m_state;
    int m_layoutCount;
    std::function<void()> m_onClearAll;
    ThemedLabel *m_name;
    ThemedLabel *m_count = nullptr;
};

} // namespace bramblet

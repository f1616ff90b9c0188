#pragma once

// One view in the view tab bar: the view's icon (or, while Ctrl is held long enough, its shortcut
// number) and its name, on the kit's block tab. A collapsed tab shows the icon alone and its name
// as a tooltip while hovered. The icon and name turn red while a service of the view has failed;
// an active view's name is brighter. The menu adds the view to Focus or takes it off, starts,
// stops and restarts the view, marks it read or unread, picks its theme, edits, renames and closes
// it. Everything that changes the list of views goes to the bar's closures; the read mark and the
// theme are the tab's own doing.

#include "model/Layout.h"
#include "shell/chrome/ChromeTab.h"

#include <functional>
#include <optional>

namespace bramblet {

class AppState;
class ChromeTooltipAnchor;
class KeyboardMonitor;
class SymbolView;
class ThemedLabel;

class LayoutTab : public ChromeTab {
    Q_OBJECT

public:
    struct Inputs {
        explicit Inputs(Layout view)
            : layout(std::move(view))
        {}
        Layout layout;
        int index = 1;
        bool isSelected = false;
        bool isCollapsed = false;
        bool isFocusOwned = false;
        bool isInFocus = false;
        std::optional<QColor> workspaceColor;
        bool isRecordingMode = false;
        std::optional<QString> sharedProjectsNote;
    };
    struct Callbacks {
        std::function<void()> onSelect, onStartAll, onStopAll, onRestartAll, onRename, onEdit, onDelete, onToggleFocus;
        // The read mark changed (the session store has no signal of its own for it).
        std::function<void()> onMarksChanged;
    };

    LayoutTab(AppState &state, Theme &theme, KeyboardMonitor &keyboard, Inputs inputs, Callbacks callbacks,
              QWidget *parent = nullptr);
    ~LayoutTab() override;

    const Layout &layout() const { return m_inputs.layout; }
    const Inputs &inputs() const { return m_inputs; }
    ThemedLabel *nameLabel() const { return m_name; }
    // The shortcut number shown in place of the icon now, or empty.
    QString shownNumber() const;
    bool hasFailedService() const;
    QColor titleColor() const;
    QColor iconColor() const;

    static constexpr int iconSlotWidth = 14;

private:
    void refreshLook();
    void buildMenu(QMenu &menu);

    AppState &m_state;
    Theme &m_theme;
    KeyboardMonitor &m_keyboard;
    Inputs m_inputs;
    Callbacks m_callbacks;
    SymbolView *m_icon;
    ThemedLabel *m_number = nullptr;
    ThemedLabel *m_name = nullptr;
    ChromeTooltipAnchor *m_tooltip = nullptr;
};

} // namespace bramblet

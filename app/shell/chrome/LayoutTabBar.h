#pragma once

// The 36-pixel strip above the view area: one tab per view of a workspace (or of the Focus list),
// the button that makes a new view (the "New View" drop target while a pane is dragged), and at
// the trailing end the quick-command runs button, the pane arrangement picker of the selected view
// and the file drawer button. The bar carries out what its tabs report: selecting, starting,
// stopping and restarting a view, renaming it (NameSheet), editing it (LayoutEditSheet), closing
// it, and adding it to or taking it off the Focus list. Tabs are reordered by dragging one onto
// another (within one collapse group), and a dragged pane dropped on a tab moves into that view.
//
// The arrangement picker and the runs button's drawer belong to other parts of the program; the
// window hands them in (setPresetPicker, setRunsSource).

#include "model/Layout.h"
#include "shell/chrome/QuickCommandRunsButton.h"
#include "ui/ThemeFill.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QDialog;
class QHBoxLayout;
class QMimeData;
class QScrollArea;

namespace bramblet {

class AppState;
class ChromeIconButton;
class ChromeRefresh;
class KeyboardMonitor;
class LayoutEditSheet;
class LayoutTab;
class NameSheet;
class NewViewDropTarget;
class Theme;

class LayoutTabBar : public ThemeFill {
    Q_OBJECT

public:
    // Makes the arrangement picker for the selected view, or null.
    using PresetPickerFactory = std::function<QWidget *(const Layout &layout, QWidget *parent)>;

    LayoutTabBar(AppState &state, Theme &theme, const QUuid &workspaceId, KeyboardMonitor *keyboard = nullptr,
                 QWidget *parent = nullptr);
    ~LayoutTabBar() override;

    QUuid workspaceId() const { return m_workspaceId; }
    void setWorkspaceId(const QUuid &workspaceId);
    void setPresetPicker(PresetPickerFactory factory);
    void setRunsSource(std::optional<QuickCommandRunsButton::Source> source);

    const QList<LayoutTab *> &tabs() const { return m_tabs; }
    LayoutTab *tabFor(const QUuid &layoutId) const;
    ChromeIconButton *newViewButton() const { return m_newViewButton; }
    NewViewDropTarget *newViewDropTarget() const { return m_newViewTarget; }
    ChromeIconButton *drawerButton() const { return m_drawerButton; }
    // The drawer button's help when there is no drawer: it is disabled rather than doing nothing.
    static constexpr const char *drawerUnavailableText =
        "This version of Bramblet has no sidebar for files and command "
        "output";
    QuickCommandRunsButton *runsButton() const { return m_runsButton; }
    QScrollArea *scrollArea() const { return m_scroll; }
    NameSheet *renameSheet() const;
    LayoutEditSheet *editSheet() const;

    // The colour handed to the edit sheet as the workspace swatch.
    QString editSheetColor(const Layout &layout) const;
    bool isFocusBar() const;

    void rebuild();

    static constexpr int barHeight = 36;

    QSize sizeHint() const override;

private:
    QList<Layout> plainList() const;
    bool sameCollapseGroup(const Layout &a, const Layout &b) const;
    bool isCollapsed(const Layout &layout) const;
    std::optional<QColor> focusTint(const Layout &layout) const;
    bool takesPanels(const Layout &layout) const;

    void rename(const Layout &layout);
    void edit(const Layout &layout);
    void toggleFocus(const Layout &layout);

    bool dragOverTab(const Layout &target, const QMimeData *mime);
    void dragLeftTab(const Layout &target, bool panelDrag);
    bool dropOnTab(const Layout &target, const QMimeData *mime);
    bool reorder(const Layout &dropped, const Layout &target);
    void applyDragMarks();
    void updateDrawerHelp();

    AppState &m_state;
    Theme &m_theme;
    QUuid m_workspaceId;
    KeyboardMonitor &m_keyboard;
    ChromeRefresh *m_refresh;
    QScrollArea *m_scroll;
    QHBoxLayout *m_trailing;
    QList<LayoutTab *> m_tabs;
    ChromeIconButton *m_newViewButton = nullptr;
    NewViewDropTarget *m_newViewTarget = nullptr;
    QuickCommandRunsButton *m_runsButton = nullptr;
    QWidget *m_presetPicker = nullptr;
    ChromeIconButton *m_drawerButton;
    PresetPickerFactory m_presetFactory;
    std::optional<QuickCommandRunsButton::Source> m_runsSource;

    QPointer<QDialog> m_renameDialog;
    QPointer<NameSheet> m_renameSheet;
    QPointer<QDialog> m_editDialog;
    QPointer<LayoutEditSheet> m_editSheet;
    std::optional<Layout> m_draggedLayout;
    std::optional<QUuid> m_dropTargetId;
    int m_lastFocusCount = -1;
};

// Stands in for the "plus" button while a pane is dragged: a drop makes a new view of the bar's
// workspace from the pane.
class NewViewDropTarget : public QWidget {
    Q_OBJECT

public:
    NewViewDropTarget(AppState &state, Theme &theme, const QUuid &workspaceId, QWidget *parent = nullptr);
    bool isTargeted() const { return m_targeted; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    QSize sizeHint() const override;

private:
    void setTargeted(bool targeted);

    AppState &m_state;
    Theme &m_theme;
    QUuid m_workspaceId;
    bool m_targeted = false;
};

} // namespace bramblet

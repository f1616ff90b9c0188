#pragma once

// The floating windows of panes taken out of the main window. FloatingPanelWindows watches the
// floating panel manager: when a pane detaches it opens a top-level tool window at the pane's
// size, centred on the screen, with the floating header on top and the pane's live view below;
// when the manager lets the pane go (reattached, or its pane or view went) the window closes.
// Closing the window by any means reattaches the pane one turn later. Position and size are never
// stored.
//
// The live terminal or web view comes from the parts that own them, through the content
// provider; until one is given the window says plainly what it holds.

#include "layout/FloatingPaneHeader.h"
#include "state/FloatingPaneManager.h"
#include "ui/ThemeFill.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace bramblet {

class LayoutEnvironment;
class Theme;
class ThemedLabel;
struct PaneContext;

class FloatingPaneWindow : public ThemeFill {
    Q_OBJECT

public:
    FloatingPaneWindow(PaneContext &context, const FloatingPaneManager::FloatingPanelInfo &info,
                       FloatingPaneHeader::Actions actions, QWidget *content);
    ~FloatingPaneWindow() override;

    QUuid panelId() const { return m_info.panelId; }
    FloatingPaneHeader *header() const { return m_header; }
    QWidget *container() const { return m_container; }
    ThemedLabel *resizeLabel() const { return m_resizeLabel; }
    // The manager is letting the pane go: close without reattaching again.
    void closeQuietly();
    void applyTheme();
    void updateResizeLabel();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PaneContext &m_context;
    FloatingPaneManager::FloatingPanelInfo m_info;
    FloatingPaneHeader *m_header;
    QWidget *m_container;
    ThemedLabel *m_resizeLabel;
    QTimer m_resizeEnd;
    bool m_quiet = false;
    bool m_placed = false;
};

class FloatingPanelWindows : public QObject {
    Q_OBJECT

public:
    // The pane's live view for its window (the window takes it); null: a stand-in.
    using ContentProvider = std::function<QWidget *(const FloatingPaneManager::FloatingPanelInfo &)>;

    FloatingPanelWindows(PaneContext &context, LayoutEnvironment *environment, QObject *parent = nullptr);
    ~FloatingPanelWindows() override;

    void setContentProvider(ContentProvider provider) { m_provider = std::move(provider); }
    // What the headers' buttons call (for windows opened from now on); a button without an action
    // is not offered.
    void setHeaderActions(FloatingPaneHeader::Actions actions) { m_actions = std::move(actions); }
    FloatingPaneWindow *window(const QUuid &panelId) const { return m_windows.value(panelId); }
    QList<FloatingPaneWindow *> windows() const;

private:
    void open(const QUuid &panelId);
    void close(const QUuid &panelId);

    PaneContext &m_context;
    ContentProvider m_provider;
    FloatingPaneHeader::Actions m_actions;
    QHash<QUuid, QPointer<FloatingPaneWindow>> m_windows;
};

} // namespace bramblet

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

#include "layout/FloatingPanelHeader.h"
#include "state/FloatingPanelManager.h"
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

class FloatingPanelWindow : public ThemeFill {
    Q_OBJECT

public:
    FloatingPanelWindow(PaneContext &context, const FloatingPanelManager::FloatingPanelInfo &info,
                        FloatingPanelHeader::Actions actions, QWidget *content);
    ~FloatingPanelWindow() override;

    QUuid panelId() const { return m_info.panelId; }
    FloatingPanelHeader *header() const { return m_header; }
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
    FloatingPanelManager::FloatingPanelInfo m_info;
    FloatingPanelHeader *m_header;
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
    using ContentProvider = std::function<QWidget *(const FloatingPanelManager::FloatingPanelInfo &)>;

    FloatingPanelWindows(PaneContext &context, LayoutEnvironment *environment, QObject *parent = nullptr);
    ~FloatingPanelWindows() override;

    void setContentProvider(ContentProvider provider) { m_provider = std::move(provider); }
    void setHeaderActions(FloatingPanelHeader::Actions actions) { m_actions = std::move(actions); }
    FloatingPanelWindow *window(const QUuid &panelId) const { return m_windows.value(panelId); }
    QList<FloatingPanelWindow *> windows() const;

private:
    void open(const QUuid &panelId);
    void close(const QUuid &panelId);

    PaneContext &m_context;
    ContentProvider m_provider;
    FloatingPanelHeader::Actions m_actions;
    QHash<QUuid, QPointer<FloatingPanelWindow>> m_windows;
};

} // namespace bramblet

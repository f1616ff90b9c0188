#pragma once

// The strip across the top of a floating pane window, in place of a title bar: what the window
// shows (the agent with its run state, or the browser tab with its address), the few pane actions
// that make sense there, and the button that puts the pane back into its view. The buttons show
// only while the pointer is over the header. It reads the pane's live content from its view, so it
// follows tab changes made while the pane floats.

#include "model/PanelContent.h"
#include "ui/ThemeFill.h"

#include <QUuid>
#include <QWidget>

#include <functional>

class QHBoxLayout;

namespace bramblet {

class Theme;
struct PaneContext;

class FloatingPaneHeader : public ThemeFill {
    Q_OBJECT

public:
    // What the buttons call; a button whose action is empty is not offered.
    struct Actions {
        std::function<void(const QUuid &)> newAgentSession;
        std::function<void(const QUuid &)> goBack, goForward, reload, toggleInspector;
        std::function<bool(const QUuid &)> canGoBack, canGoForward;
        std::function<void(const QUrl &)> openInBrowser;
    };

    FloatingPaneHeader(PaneContext &context, const PanelContent &content, const QUuid &layoutId, const QUuid &panelId,
                       std::function<void()> onReattach, Actions actions = {}, QWidget *parent = nullptr);

    // The pane's content now, or the one it had when it was detached.
    PanelContent liveContent() const;
    // The title the row shows (empty when it shows none).
    QString title() const;
    QWidget *buttons() const { return m_buttons; }
    bool isHovered() const { return m_hovered; }
    // Builds the row again from the live content and the sessions.
    void rebuild();

    static constexpr int rowHeight = 36;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void buildAgentRow(const QUuid &sessionId);
    void buildBrowserRow(const QUuid &sessionId);
    void addReattach(QHBoxLayout *buttons);
    void setHovered(bool hovered);

    PaneContext &m_context;
    Theme &m_theme;
    PanelContent m_content;
    QUuid m_layoutId;
    QUuid m_panelId;
    std::function<void()> m_onReattach;
    Actions m_actions;
    QHBoxLayout *m_row;
    QWidget *m_buttons = nullptr;
    QString m_title;
    bool m_hovered = false;
};

} // namespace bramblet

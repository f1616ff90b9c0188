#pragma once

// What a pane shows when it has nothing to show (its service is gone, or it was made empty): the
// new-pane chooser and, in a view of two or more panes, a "New pane" header with the same
// minimize, close, select and drag behaviour as every pane header. Minimized, or inside a
// collapsed group, it is that header alone.

#include "model/LayoutNode.h"

#include "ui/LayoutEnvironment.h"
#include "ui/ThemeFill.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

namespace bramblet {

class LayoutEnvironment;
class PaneHeaderBar;
class PanelHeaderControls;
class ThemedLabel;
struct PaneContext;

class EmptyPaneView : public ThemeFill {
    Q_OBJECT

public:
    EmptyPaneView(PaneContext &context, const LayoutNode::PanelNode &panel, const QUuid &layoutId,
                  LayoutEnvironment *environment, QWidget *parent = nullptr);

    void setPanelNode(const LayoutNode::PanelNode &panel);
    void setEnvironment(LayoutEnvironment *environment);

    bool hasHeader() const;
    bool isCompact() const;
    bool isHovered() const { return m_hovered; }
    PaneHeaderBar *header() const { return m_header; }
    ThemedLabel *title() const { return m_title; }
    PanelHeaderControls *controls() const { return m_controls; }
    // What the chooser shows in place of the new-pane chooser of a later issue.
    QWidget *chooser() const { return m_chooser; }
    // The next step the empty pane offers; empty while it shows no chooser.
    QString hint() const;

    void handleHeaderTap(Qt::KeyboardModifiers modifiers);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void rebuild();
    void setHovered(bool hovered);

    PaneContext &m_context;
    LayoutNode::PanelNode m_panel;
    QUuid m_layoutId;
    QPointer<LayoutEnvironment> m_environment;
    PaneHeaderBar *m_header = nullptr;
    ThemedLabel *m_title = nullptr;
    PanelHeaderControls *m_controls = nullptr;
    QWidget *m_hairline = nullptr;
    QWidget *m_chooser = nullptr;
    bool m_hovered = false;
};

// The one-line stand-in of an agent, browser or device pane until its own view is built: a
// header with the pane's kind and a line saying what it holds.
class PaneStandIn : public ThemeFill {
    Q_OBJECT

public:
    PaneStandIn(PaneContext &context, const LayoutNode::PanelNode &panel, const QUuid &layoutId,
                LayoutEnvironment *environment, QWidget *parent = nullptr);
    static QString titleFor(const PanelContent &content);
    static QString lineFor(const PanelContent &content);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaneContext &m_context;
};

// The centred icon and text a pane shows when its content is elsewhere or gone, with an optional
// button ("Reattach").
class PanePlaceholder : public ThemeFill {
    Q_OBJECT

public:
    PanePlaceholder(PaneContext &context, const QString &icon, const QString &text, const QString &button = {},
                    std::function<void()> action = {}, QWidget *parent = nullptr);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaneContext &m_context;
    QString m_text;
    QWidget *m_symbolWidget = nullptr;
};

} // namespace bramblet

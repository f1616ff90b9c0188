/*
 * Keeps the one-row header of a floating pane in step with the pane's content and its session's
 * state. Changes in the layout store and in the live session store both end in rebuild(), which
 * empties the row, asks for the current content and builds an agent or a browser row. Button
 * clicks go to the session store, to the pane operations or to the callbacks given in the
 * constructor. The hover state and the pane's ids outlive each rebuild; the title and the button
 * group don't.
 */
#include "layout/FloatingPaneHeader.h"

#include "agents/AgentTypeInfo.h"
#include "agents/HarnessRegistry.h"
#include "agents/SessionStore.h"
#include "layout/PaneContext.h"
#include "layout/PaneOperations.h"
#include "state/LayoutStore.h"
#include "state/LiveSessionStore.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceStore.h"
#include "ui/FixedColor.h"
#include "ui/PaneButtonFrame.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPointer>

namespace bramblet {

namespace {

constexpr qreal kButtonSize = 28;
const QColor kBrowserBrand = Theme::colorFromHex(u"F97316");

} // namespace

FloatingPaneHeader::FloatingPaneHeader(PaneContext &context, const PanelContent &content, const QUuid &layoutId,
                                       const QUuid &panelId, std::function<void()> onReattach, Actions actions,
                                       QWidget *parent)
    : ThemeFill(
          context.theme, [](const Theme &t) { return t.paneHeader(); }, false, parent)
    , m_context(context)
    , m_theme(context.theme)
    , m_content(content)
    , m_layoutId(layoutId)
    , m_panelId(panelId)
    , m_onReattach(std::move(onReattach))
    , m_actions(std::move(actions))
    , m_row(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("floatingPanelHeader"));
    // The extra pixel matches the bottom margin of 1 below: the edge line gets that pixel and the
    // row keeps its full height.
    setFixedHeight(rowHeight + 1);
    m_row->setContentsMargins(14, 0, 6, 1);
    m_row->setSpacing(8);
    connect(&context.layouts, &LayoutStore::layoutsChanged, this, &FloatingPaneHeader::rebuild);
    // The run state shows in the row (the dot, Start or Stop): follow the sessions as they start
    // and exit. A click on the row's own buttons changes them too, so the row is built again only
    // once that click has returned. The store may outlive the state the row reads: nothing is
    // built once the state (and its view store) has gone.
    if (auto *live = dynamic_cast<LiveSessionStore *>(context.neighbours.sessions.get()); live && live->store()) {
        // Tested twice, when the signal arrives and again when the queued call runs, because the
        // layout store can be destroyed between the two.
        QPointer<LayoutStore> alive(&context.layouts);
        connect(live->store(), &SessionStore::changed, this, [this, alive](SessionStore::Field field) {
            using F = SessionStore::Field;
            // Other fields of the session store cause no rebuild. A row that starts to read
            // another field needs it added to this list.
            if (!alive ||
                (field != F::agentSessions && field != F::exitedAgentSessions && field != F::browserSessions &&
                 field != F::stoppedBrowserSessions))
                return;
            QMetaObject::invokeMethod(
                this,
                [this, alive] {
                    if (alive)
                        rebuild();
                },
                Qt::QueuedConnection);
        });
    }
    setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    rebuild();
}

// Prefers the content in the stored layout, so a switch of the active browser tab is picked up.
// Once the layout or the panel can't be found there, the content given at construction still
// serves.
PanelContent FloatingPaneHeader::liveContent() const
{
    if (const std::optional<Layout> layout = m_context.layouts.layoutWithId(m_layoutId)) {
        if (const auto panel = layout->root.findPanel(m_panelId)) {
            return panel->content;
        }
    }
    return m_content;
}

// Both members are reset before building: buildAgentRow can return without setting m_buttons, and
// buildBrowserRow takes the page title only while m_title is empty, so a leftover title would
// stick. Content that is neither an agent nor a browser leaves the row empty.
void FloatingPaneHeader::rebuild()
{
    clearLayoutLater(m_row);
    m_buttons = nullptr;
    m_title.clear();
    const PanelContent content = liveContent();
    if (const auto *agent = content.asAgent()) {
        buildAgentRow(agent->id);
    } else if (const auto *tabs = content.asBrowser()) {
        buildBrowserRow(tabs->activeTabId);
    }
    // Done after the build, when the row has taken the group in as a child of this header. Showing
    // it earlier, still without a parent, would open it as a window of its own.
    if (m_buttons != nullptr) {
        m_buttons->setVisible(m_hovered);
    }
}

// Both rows end with this button. It is present even when no callback was given, and its click
// then does nothing.
void FloatingPaneHeader::addReattach(QHBoxLayout *buttons)
{
    buttons->addWidget(new PaneHeaderSeparator(m_theme));
    auto *reattach = new PaneIconButton(m_theme, QStringLiteral("pip.exit"), std::nullopt, false, true, kButtonSize,
                                        QStringLiteral("Reattach to layout"));
    reattach->setObjectName(QStringLiteral("reattachButton"));
    connect(reattach, &QAbstractButton::clicked, this, [this] {
        if (m_onReattach) {
            m_onReattach();
        }
    });
    buttons->addWidget(reattach);
}

void FloatingPaneHeader::buildAgentRow(const QUuid &sessionId)
{
    const SessionStorePort &sessions = *m_context.neighbours.sessions;
    const auto it = sessions.agentSessions.constFind(sessionId);
    if (it == sessions.agentSessions.cend()) {
        return; // the session went: an empty row until the window closes with its pane
    }
    const AgentSession session = *it;
    const bool exited = sessions.exitedAgentSessions.contains(sessionId);
    const std::optional<HarnessDefinition> harness = HarnessRegistry::shared().definition(session.agentType.id());
    // Gray and the "sparkles" symbol stand in when the harness is unknown or its definition lacks
    // a colour or a symbol.
    QColor harnessColor = Qt::gray;
    if (harness && harness->color && !harness->color->isEmpty()) {
        harnessColor = Theme::colorFromHex(*harness->color);
    }
    const QString symbol = harness && harness->symbol ? *harness->symbol : QStringLiteral("sparkles");
    // The colour callback ignores the theme, so the harness colour stays the same when the theme
    // changes.
    auto *icon = new SymbolView(m_theme, symbol, 13, [harnessColor](const Theme &) { return harnessColor; });
    icon->setFixedSize(16, 16);
    m_row->addWidget(icon);
    // The run state: green while the agent runs, the secondary colour once it exited.
    auto *dot = new SymbolView(m_theme, QStringLiteral("circle.fill"), 7, [exited](const Theme &t) {
        return exited ? t.textTertiary() : t.fixed(FixedColor::successGreen);
    });
    dot->setObjectName(QStringLiteral("runStateDot"));
    m_row->addWidget(dot);
    // Three steps down: the session's own title, then the harness name, then the plain id of the
    // agent type, so an unknown harness still gets a label.
    m_title = session.resolvedTitle().value_or(harness ? harness->name : session.agentType.id());
    auto *title = new ThemedLabel(m_theme, m_title, systemFont(13, QFont::DemiBold),
                                  [exited](const Theme &t) { return exited ? t.textSecondary() : t.textStrong(); });
    title->setObjectName(QStringLiteral("floatingTitle"));
    m_row->addWidget(title);
    m_row->addStretch(1);
    m_row->addSpacing(16);

    // Created without a parent; m_row->addWidget at the end makes it a child of this header. A
    // return added between the two would leak it.
    m_buttons = new QWidget;
    m_buttons->setObjectName(QStringLiteral("headerButtons"));
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    SessionStorePort *store = m_context.neighbours.sessions.get();
    // The helper captures by reference and must not outlive this function. The action handed to it
    // is moved into the connection, so such an action must hold its own copies, as the ones below
    // do with sessionId.
    auto add = [&](const QString &name, std::optional<QColor> tint, const QString &help, std::function<void()> act) {
        auto *button = new PaneIconButton(m_theme, name, tint, false, true, kButtonSize, help);
        connect(button, &QAbstractButton::clicked, this, std::move(act));
        buttons->addWidget(button);
    };
    const AgentTypeInfo::SessionActionTexts words = AgentTypeInfo::sessionActionTexts(session.agentType);
    if (m_actions.newAgentSession) {
        add(QStringLiteral("plus.message"), std::nullopt, words.newSession,
            [this, sessionId] { m_actions.newAgentSession(sessionId); });
    }
    // An exited session offers Start, a running one Restart and Stop. Start and Stop go straight
    // to the session store, so the pane operations are told afterwards that run states changed;
    // Restart goes through the operations themselves. The store is captured as a plain pointer and
    // has to outlive the header's buttons.
    if (exited) {
        add(QStringLiteral("play.fill"), m_theme.fixed(FixedColor::successGreen), words.start,
            [this, store, sessionId] {
                store->startAgentSessionTerminal(sessionId, AgentStartOrigin::user);
                m_context.operations.sessionRunStatesChanged();
            });
    } else {
        add(QStringLiteral("arrow.clockwise"), m_theme.fixed(FixedColor::warningAmber), words.restart,
            [this, sessionId] { m_context.operations.restartAgentSession(sessionId); });
        add(QStringLiteral("stop.fill"), m_theme.fixed(FixedColor::errorRed), words.stop, [this, store, sessionId] {
            store->stopAgentSession(sessionId);
            m_context.operations.sessionRunStatesChanged();
        });
    }
    addReattach(buttons);
    m_row->addWidget(m_buttons);
}

// The id is that of the active tab. A tab the store doesn't know still gets the globe and the
// buttons, but no title or address, and Back and Forward are disabled.
void FloatingPaneHeader::buildBrowserRow(const QUuid &sessionId)
{
    const SessionStorePort &sessions = *m_context.neighbours.sessions;
    const auto it = sessions.browserSessions.constFind(sessionId);
    const bool known = it != sessions.browserSessions.cend();
    auto *globe = new SymbolView(m_theme, QStringLiteral("globe"), 13, [](const Theme &) { return kBrowserBrand; });
    globe->setFixedSize(16, 16);
    m_row->addWidget(globe);
    if (known) {
        // A tab opened from a project link is named after the link while the link exists.
        if (it->projectId && it->linkId) {
            if (const std::optional<Service> service = m_context.workspaces.serviceWithId(*it->projectId)) {
                for (const ProjectLink &link : service->links) {
                    if (link.id == *it->linkId) {
                        m_title = link.label;
                    }
                }
            }
        }
        // Reached with an empty title when the tab has no link, the service or link is gone, or
        // the label is empty; the page's own title then steps in.
        if (m_title.isEmpty()) {
            m_title = it->title;
        }
    }
    if (!m_title.isEmpty()) {
        auto *title = new ThemedLabel(m_theme, m_title, systemFont(13, QFont::DemiBold),
                                      [](const Theme &t) { return t.textStrong(); });
        title->setObjectName(QStringLiteral("floatingTitle"));
        m_row->addWidget(title);
    }
    if (known && !it->url.isEmpty()) {
        auto *address = new ThemedLabel(m_theme, it->url, systemFont(12, QFont::Normal, true),
                                        [](const Theme &t) { return t.text(); });
        address->setObjectName(QStringLiteral("addressField"));
        address->setFixedHeight(26);
        address->setContentsMargins(10, 0, 26, 0);
        address->setMinimumWidth(80);
        address->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The address takes the spare width, which pushes the buttons to the right. Without an
        // address, the stretch in the other branch does that job.
        m_row->addWidget(address, 1);
        // Copied because the iterator into the store can't be relied on when the click comes
        // later.
        const QString url = it->url;
        auto *open = new PaneIconButton(m_theme, QStringLiteral("arrow.up.right.square"), std::nullopt, false, true, 26,
                                        QStringLiteral("Open in browser"));
        connect(open, &QAbstractButton::clicked, this, [this, url] {
            const QUrl parsed(url, QUrl::StrictMode);
            // An address without a scheme, such as "example.com", parses as valid but is not
            // passed on: the click then does nothing.
            if (parsed.isValid() && !parsed.scheme().isEmpty() && m_actions.openInBrowser) {
                m_actions.openInBrowser(parsed);
            }
        });
        m_row->addWidget(open);
    } else {
        m_row->addStretch(1);
        m_row->addSpacing(16);
    }
    m_buttons = new QWidget;
    m_buttons->setObjectName(QStringLiteral("headerButtons"));
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    // A missing callback means no button at all, while a false enabled gives a disabled one. The
    // callback is copied into the connection along with the tab id.
    auto add = [&](const QString &name, bool enabled, const QString &help,
                   const std::function<void(const QUuid &)> &act) {
        if (!act) {
            return;
        }
        auto *button = new PaneIconButton(m_theme, name, std::nullopt, false, enabled, kButtonSize, help);
        button->setEnabled(enabled);
        connect(button, &QAbstractButton::clicked, this, [act, sessionId] { act(sessionId); });
        buttons->addWidget(button);
    };
    // Asked once per build, so a change in the tab's history shows at the next rebuild. The order
    // of the tests matters: canGoBack may be empty and must be checked before it is called.
    add(QStringLiteral("chevron.left"), known && m_actions.canGoBack && m_actions.canGoBack(sessionId),
        QStringLiteral("Back"), m_actions.goBack);
    add(QStringLiteral("chevron.right"), known && m_actions.canGoForward && m_actions.canGoForward(sessionId),
        QStringLiteral("Forward"), m_actions.goForward);
    add(QStringLiteral("arrow.clockwise"), true, QStringLiteral("Reload"), m_actions.reload);
    add(QStringLiteral("sidebar.right"), true, QStringLiteral("Inspector"), m_actions.toggleInspector);
    addReattach(buttons);
    m_row->addWidget(m_buttons);
}

QString FloatingPaneHeader::title() const
{
    return m_title;
}

// The state is recorded even when there is no button group, as after an agent session has gone, so
// that the next rebuild can apply it.
void FloatingPaneHeader::setHovered(bool hovered)
{
    m_hovered = hovered;
    if (m_buttons != nullptr) {
        m_buttons->setVisible(hovered);
    }
}

void FloatingPaneHeader::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void FloatingPaneHeader::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

} // namespace bramblet

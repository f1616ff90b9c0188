/*
 * Builds the inspector panel: a header with a status text, a send button and a close button above
 * the view that hosts the tab's developer tools. Sending takes two steps: buildSendMenu() asks
 * context() which kinds of text exist and enables its entries to match, then sendContext() asks
 * again at the click, pastes through the services and reports the outcome with showStatus(). The
 * panel does not own the manager or the tools and checks for the manager before using it. look()
 * turns the theme into what bind() hands to the tools.
 */
#include "browser_panes/BrowserDevToolsPanel.h"

#include "browser/BrowserManager.h"
#include "browser/PasteText.h"
#include "browser_panes/BrowserDevToolsHost.h"
#include "model/EnumText.h"
#include "ui/KitPainting.h"
#include "ui/PaneButtonFrame.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemedLabel.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>

namespace bramblet {

namespace {

// The header's "Send to agent": a paper plane and the words in the quiet text colour, on the hover
// fill while the pointer is over it; it opens its menu below itself.
class SendToAgentButton : public QAbstractButton {
public:
    SendToAgentButton(Theme &theme, QWidget *parent)
        : QAbstractButton(parent)
        , m_theme(theme)
    {
        setText(QStringLiteral("Send to agent"));
        // Makes Qt repaint the button when the pointer enters or leaves; paintEvent() relies on
        // that, since it reads underMouse() only while painting.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        QFont label = font();
        label.setPointSizeF(11);
        label.setWeight(QFont::Medium);
        setFont(label);
        setFixedHeight(22);
        theme.repaintOnChange(this);
    }

    QSize sizeHint() const override
    {
        // Adds up the same pieces paintEvent() lays out: a text 80 pixels wide gives 7 + 12 + 4 +
        // 80 + 7 = 110. The height repeats the fixed one set in the constructor.
        return {padding + iconSide + spacing + fontMetrics().horizontalAdvance(text()) + padding, 22};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF body(rect());
        if (underMouse() || isDown()) {
            paintRoundedFrame(painter, body, 5, m_theme.hover(), std::nullopt);
        }
        const QColor colour = m_theme.textSecondary();
        const QPixmap plane = SymbolIcon::pixmap(QStringLiteral("paperplane"), iconSide, colour, devicePixelRatioF());
        painter.drawPixmap(QPointF(padding, (height() - iconSide) / 2.0), plane);
        painter.setPen(colour);
        painter.setFont(font());
        // The text starts 23 pixels in, after the padding, the icon and the gap.
        painter.drawText(rect().adjusted(padding + iconSide + spacing, 0, -padding, 0),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
        if (showsFocusRing(this)) {
            paintFocusRing(painter, body, 5, m_theme.accent());
        }
    }

private:
    static constexpr int padding = 7;
    static constexpr int iconSide = 12;
    static constexpr int spacing = 4;
    Theme &m_theme;
};

} // namespace

BrowserDevToolsPanel::BrowserDevToolsPanel(Theme &theme, BrowserManager &manager, const QUuid &sessionId,
                                           BrowserInspectorServices services, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_theme(theme)
    , m_manager(&manager)
    , m_sessionId(sessionId)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("browserInspectorPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Created without a parent; adding it to the column below makes the panel its owner.
    auto *header = new ThemeFill(theme, [](const Theme &t) { return t.paneHeader(); });
    header->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    header->setFixedHeight(headerHeight);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 4, 0);
    row->setSpacing(6);
    // Texts and the button follow theme changes like the rest of the header.
    QFont small = font();
    small.setPointSizeF(11);
    QFont strong = small;
    strong.setWeight(QFont::DemiBold);
    auto *title = new ThemedLabel(
        theme, QStringLiteral("Inspector"), strong, [](const Theme &t) { return t.textSecondary(); }, header);
    auto *status = new ThemedLabel(
        theme, QString(), small, [](const Theme &t) { return t.textTertiary(); }, header);
    status->setObjectName(QStringLiteral("browserInspectorStatus"));
    m_status = status;
    // The status is faded and never hidden, so the label keeps its place in the row and the
    // buttons do not move. It starts fully transparent, and the label takes ownership of the
    // effect.
    m_statusOpacity = new QGraphicsOpacityEffect(status);
    m_statusOpacity->setOpacity(0);
    status->setGraphicsEffect(m_statusOpacity);
    auto *send = new SendToAgentButton(theme, header);
    send->setObjectName(QStringLiteral("browserInspectorSend"));
    send->setToolTip(QStringLiteral("Paste console output, failed requests or the selected element into an "
                                    "agent's prompt"));
    connect(send, &QAbstractButton::clicked, this, [this, send] {
        // Built anew for each click, because the running agents and the available texts change
        // between clicks. popup() returns at once, so the menu has to delete itself when it
        // closes.
        QMenu *menu = buildSendMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(send->mapToGlobal(QPoint(0, send->height())));
    });
    auto *close = new PaneIconButton(theme, QStringLiteral("xmark"), std::nullopt, false, true, 22,
                                     QStringLiteral("Close Inspector (Ctrl+Alt+I)"), header);
    close->setObjectName(QStringLiteral("browserInspectorClose"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_manager) {
            // The panel does not close itself; it asks the manager to toggle the tab's inspector,
            // so the open state is kept in one place.
            m_manager->toggleInspector(m_sessionId);
        }
    });
    row->addWidget(title);
    // The stretch gives the status all the spare width and pushes the two buttons to the right
    // edge.
    row->addWidget(status, 1);
    row->addWidget(send);
    row->addWidget(close);
    column->addWidget(header);
    m_view = new BrowserDevToolsHost(this);
    column->addWidget(m_view, 1);
}

void BrowserDevToolsPanel::bind(BrowserDevToolsSession *tools)
{
    // The look goes to the session before the view joins it. Null is allowed and makes the view
    // let go of the tools it has.
    if (tools != nullptr) {
        tools->applyLook(look(m_theme));
    }
    m_view->bind(tools);
}

QString BrowserDevToolsPanel::address() const
{
    // An address supplied by the services wins over the page's own. Without it, a missing manager
    // or page gives an empty string.
    if (m_services.address) {
        return m_services.address();
    }
    const QWebEnginePage *page = m_manager ? m_manager->page(m_sessionId) : nullptr;
    return page != nullptr ? page->url().toString() : QString();
}

std::optional<QString> BrowserDevToolsPanel::context(const QString &kind) const
{
    // An empty result means there is nothing to send: the menu disables the entry for it, and
    // sendContext() turns it into a message.
    if (!m_manager) {
        return std::nullopt;
    }
    // The tab's tools answer while they are open (they name the tab's stored address).
    const std::optional<BrowserDevToolsSession::AgentContextKind> known =
        BrowserDevToolsSession::agentContextKindFromText(kind);
    // Open tools have the last word on a kind they know: if they return nothing, the lookup below
    // is not tried. It serves closed tools and kinds the tools do not recognise.
    if (BrowserDevToolsSession *tools = m_manager->devToolsSession(m_sessionId); tools && known) {
        return tools->agentContext(*known);
    }
    return browserInspectorContext(*m_manager, m_sessionId, address(), kind);
}

void BrowserDevToolsPanel::sendContext(const QString &kind, const QUuid &agentId, const QString &agentName)
{
    // Fetched again instead of being carried over from the menu, so the agent gets the text as it
    // is at the click, and a text that vanished since then is reported.
    const std::optional<QString> text = context(kind);
    if (!text) {
        // The last message is the fallback: it covers "element" and any kind not named before it.
        showStatus(kind == u"errors"        ? QStringLiteral("The console has no errors or warnings.")
                       : kind == u"console" ? QStringLiteral("The console is empty.")
                       : kind == u"network" ? QStringLiteral("No requests failed.")
                                            : QStringLiteral("Select an element in the Elements panel first."));
    } else if (m_services.pasteToAgent && m_services.pasteToAgent(agentId, *text)) {
        showStatus(QStringLiteral("Pasted into ") + agentName);
    } else {
        // Its terminal went away after the menu was built.
        showStatus(agentName + QStringLiteral(" is not running"));
    }
}

void BrowserDevToolsPanel::showStatus(const QString &text)
{
    // A newer text keeps its own three seconds.
    const int token = ++m_statusToken;
    // Suppose one text comes at 0 seconds and another at 2. The first timer fires at 3, finds the
    // token moved on and does nothing; the second fires at 5 and fades its own text out.
    m_status->setText(text);
    fadeStatus(1);
    QTimer::singleShot(3000, this, [this, token] {
        if (m_statusToken == token) {
            fadeStatus(0, [this, token] {
                if (m_statusToken == token) {
                    // Cleared only once the fade has ended, so the words do not vanish while still
                    // visible. From then on status() returns an empty string.
                    m_status->clear();
                }
            });
        }
    });
}

void BrowserDevToolsPanel::fadeStatus(qreal to, std::function<void()> done)
{
    // A fade under way gives way to the new one (stopping it deletes it, without its ending).
    if (m_statusFade) {
        m_statusFade->stop();
    }
    // No start value is set, so the fade begins at the current opacity: one interrupted at 0.4
    // rises from 0.4 to 1 without a jump.
    auto *fade = new QPropertyAnimation(m_statusOpacity, "opacity", this);
    fade->setDuration(200);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->setEndValue(to);
    if (done) {
        // Only the fade-out passes a callback; for the fade-in it is empty and nothing is
        // connected.
        connect(fade, &QPropertyAnimation::finished, this, std::move(done));
    }
    m_statusFade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

QString BrowserDevToolsPanel::status() const
{
    return m_status->text();
}

QMenu *BrowserDevToolsPanel::buildSendMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // A missing service counts as no agents, which ends in the single disabled entry below.
    const QList<std::pair<QUuid, QString>> agents =
        m_services.agents ? m_services.agents() : QList<std::pair<QUuid, QString>>();
    struct Kind {
        QString id;
        QString title;
        QString symbol;
    };
    // "Selected element" is the element last picked with the page's "Inspect Element".
    const QList<Kind> kinds{
        {QStringLiteral("errors"), QStringLiteral("Console errors and warnings"),
         QStringLiteral("exclamationmark.triangle")},
        {QStringLiteral("console"), QStringLiteral("Recent console output"), QStringLiteral("terminal")},
        {QStringLiteral("network"), QStringLiteral("Failed network requests"), QStringLiteral("network")},
        {QStringLiteral("element"), QStringLiteral("Selected element"), QStringLiteral("cursorarrow.rays")}};
    const auto icon = [&](const QString &name) {
        return QIcon(SymbolIcon::pixmap(name, 16, m_theme.text(), menu->devicePixelRatioF()));
    };
    // The menu still opens without agents, so the user learns why nothing can be sent.
    if (agents.isEmpty()) {
        menu->addAction(QStringLiteral("No agent is running in this project"))->setEnabled(false);
        return menu;
    }
    // With one agent the menu is flat: its name heads the list and each kind is a direct entry.
    // With three agents there are four submenus of three names each.
    if (agents.size() == 1) {
        menu->addSection(QStringLiteral("Paste into ") + agents.first().second);
    }
    // The menu belongs to the parent passed in, which need not be this panel, so its handlers must
    // cope with the panel going first.
    QPointer<BrowserDevToolsPanel> self(this);
    for (const Kind &kind : kinds) {
        // Only the presence of a text matters here; the text itself is dropped. This state is a
        // snapshot from when the menu was built.
        const bool available = context(kind.id).has_value();
        if (agents.size() == 1) {
            QAction *item = menu->addAction(icon(kind.symbol), kind.title);
            item->setEnabled(available);
            // The kind and the agent are captured by value, because both lists are local and gone
            // when the user chooses. With the menu as context, the connection ends with it.
            connect(item, &QAction::triggered, menu, [self, kind = kind.id, agent = agents.first()] {
                if (self) {
                    self->sendContext(kind, agent.first, agent.second);
                }
            });
            continue;
        }
        QMenu *choices = menu->addMenu(icon(kind.symbol), kind.title);
        // Disables the whole submenu, since whether a text exists does not depend on the agent
        // chosen.
        choices->setEnabled(available);
        for (const auto &agent : agents) {
            connect(choices->addAction(agent.second), &QAction::triggered, menu, [self, kind = kind.id, agent] {
                if (self) {
                    self->sendContext(kind, agent.first, agent.second);
                }
            });
        }
    }
    return menu;
}

BrowserDevToolsSession::Look BrowserDevToolsPanel::look(const Theme &theme)
{
    // Filled by position, so the order counts: whether the theme is dark, then the script, then
    // the pane colour.
    return {!theme.isLight(), themeScript(theme), theme.pane()};
}

QString BrowserDevToolsPanel::themeScript(const Theme &theme)
{
    // The engine's developer tools draw from colour variables on their root element; the same
    // slots under their newer and older names. Unknown names do nothing.
    const std::pair<const char *, QColor> variables[] = {
        {"--sys-color-cdt-base-container", theme.pane()},
        {"--sys-color-base-container", theme.pane()},
        {"--sys-color-cdt-base", theme.paneHeader()},
        {"--sys-color-base", theme.paneHeader()},
        {"--sys-color-surface", theme.pane()},
        {"--sys-color-base-container-elevated", theme.popover()},
        {"--sys-color-neutral-container", theme.control()},
        {"--sys-color-surface1", theme.control()},
        {"--sys-color-surface2", theme.hover()},
        {"--sys-color-surface3", theme.hover()},
        {"--sys-color-surface4", theme.selection()},
        {"--sys-color-surface5", theme.selection()},
        {"--sys-color-tonal-container", theme.selection()},
        {"--sys-color-divider", theme.hairline()},
        {"--sys-color-divider-prominent", theme.separator()},
        {"--sys-color-on-surface", theme.text()},
        {"--sys-color-on-surface-subtle", theme.textSecondary()},
        {"--sys-color-on-surface-secondary", theme.textSecondary()},
        {"--sys-color-token-subtle", theme.textTertiary()},
        {"--sys-color-primary", theme.accent()},
        {"--sys-color-state-focus-ring", theme.accent()},
        {"--color-background", theme.pane()},
        {"--color-background-elevation-0", theme.paneHeader()},
        {"--color-background-elevation-1", theme.paneHeader()},
        {"--color-background-elevation-2", theme.control()},
        {"--color-background-highlight", theme.hover()},
        {"--color-details-hairline", theme.hairline()},
        {"--color-details-hairline-light", theme.hairline()},
        {"--color-text-primary", theme.text()},
        {"--color-text-secondary", theme.textSecondary()},
        {"--color-text-disabled", theme.textTertiary()},
        {"--color-primary", theme.accent()},
        {"--color-primary-variant", theme.accent()},
        {"--color-selection-highlight", theme.selection()},
    };
    // The assembled script is safe to run repeatedly: setProperty() overwrites the earlier value,
    // and toggle() gets an explicit true or false, so a second run does not flip the class. The
    // enclosing function keeps root and s out of the global scope.
    QStringList statements;
    for (const auto &[name, color] : variables) {
        // An accent of #3366CC becomes s.setProperty('--color-primary', '#3366CC'); for that name.
        // HexRgb writes no alpha, so a translucent theme colour arrives opaque.
        statements.append(QStringLiteral("s.setProperty('%1', '%2');")
                              .arg(QLatin1String(name), color.name(QColor::HexRgb).toUpper()));
    }
    // Colours the variables do not reach (syntax, badges) come from the tools' own dark or light
    // set, which follows the root element's class.
    return QStringLiteral("(function () { var root = document.documentElement; var s = root.style; %1 "
                          "s.colorScheme = '%2'; root.classList.toggle('-theme-with-dark-background', %3); })();")
        .arg(statements.join(QLatin1Char(' ')), theme.isLight() ? QStringLiteral("light") : QStringLiteral("dark"),
             theme.isLight() ? QStringLiteral("false") : QStringLiteral("true"));
}

} // namespace bramblet

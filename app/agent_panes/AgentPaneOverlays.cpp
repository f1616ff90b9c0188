/*
 * Draws the status covers that lie over an agent's terminal area while it starts, syncs, has
 * exited or was stopped to free memory. AgentTerminalCovers creates the four as children of that
 * area and decides which of them show, where they sit and how they stack; the overlay classes only
 * build and paint themselves. Changes in the session store or the panel state lead to refresh,
 * which works out the four flags anew, then places and raises the covers. A resize or show of the
 * area only places them again.
 */
#include "agent_panes/AgentPaneOverlays.h"

#include "agent_panes/AgentBannerTextButton.h"
#include "agent_terminals/AgentTerminalManager.h"
#include "agents/SessionStore.h"
#include "ui/KitPainting.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

namespace {

constexpr int kSpinnerSteps = 12;

ThemedLabel *label(Theme &theme, const QString &text, const QFont &font, ThemedLabel::ColorRole role, QWidget *parent)
{
    // The label is skipped when the mouse is hit-tested, so a click on the text reaches the widget
    // beneath it.
    auto *l = new ThemedLabel(theme, text, font, std::move(role), parent);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

void paintCard(QPainter &p, const QRectF &rect, qreal radius, const Theme &theme)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.popoverBorder(), 1));
    p.setBrush(theme.popover());
    // The half-pixel inset centres the 1-pixel border on whole pixels, so it stays sharp and is
    // not clipped at the widget's edge.
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// Centred column of the two full covers.
QVBoxLayout *coverColumn(QWidget *cover)
{
    auto *column = new QVBoxLayout(cover);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    // Callers add a second stretch after their widgets. The two share the spare height equally,
    // which centres the content; without the closing one it would sink to the bottom.
    column->addStretch(1);
    return column;
}

SymbolView *coverSymbol(Theme &theme, const QString &name, QWidget *parent)
{
    auto *symbol = new SymbolView(
        theme, name, 24, [](const Theme &t) { return withOpacity(t.textSecondary(), 0.5); }, parent);
    symbol->setFixedSize(28, 28);
    return symbol;
}

} // namespace

// ---- AgentActivitySpinner ----------------------------------------------------------------------------

AgentActivitySpinner::AgentActivitySpinner(Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_timer(new QTimer(this))
{
    setFixedSize(16, 16);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Twelve steps of 80 ms make one turn in 960 ms.
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpinnerSteps;
        update();
    });
    theme.repaintOnChange(this);
}

void AgentActivitySpinner::showEvent(QShowEvent *event)
{
    // The timer runs only between show and hide, so a spinner inside a hidden cover causes no
    // wakeups or repaints. Showing or hiding the parent cover triggers these events here too.
    QWidget::showEvent(event);
    m_timer->start();
}

void AgentActivitySpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void AgentActivitySpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The spare pixel leaves room for the round pen cap, which reaches 0.8 beyond the line's end.
    // At 16 pixels the spokes run from 3.5 to 7 from the centre, at 12 pixels from 2.5 to 5.
    const qreal outer = std::min(width(), height()) / 2.0 - 1;
    const qreal inner = outer * 0.5;
    for (int i = 0; i < kSpinnerSteps; ++i) {
        // The newest spoke is the darkest; the others fade behind it.
        const int age = (m_step - i + kSpinnerSteps) % kSpinnerSteps;
        QColor ink = m_theme.textSecondary();
        // Adding kSpinnerSteps above keeps the remainder from going negative. With m_step 2, spoke
        // 2 has age 0 and alpha 1, while spoke 5 has age 9 and alpha 0.25. Only the oldest spoke,
        // age 11, would fall below 0.15 and is lifted to it.
        ink.setAlphaF(std::max(0.15, 1.0 - age / double(kSpinnerSteps)));
        p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Save and restore keep the rotations from adding up. Spoke i stands i * 30 degrees
        // clockwise from the top.
        p.save();
        p.translate(centre);
        p.rotate(i * 360.0 / kSpinnerSteps);
        p.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        p.restore();
    }
}

// ---- AgentTerminalStartingOverlay --------------------------------------------------------------------

AgentTerminalStartingOverlay::AgentTerminalStartingOverlay(Theme &theme, const QString &agentTypeName, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("agent.startingOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    theme.repaintOnChange(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(10);
    column->addWidget(new AgentActivitySpinner(theme, this), 0, Qt::AlignHCenter);
    m_title = label(
        theme, {}, systemFont(11, QFont::DemiBold), [](const Theme &t) { return t.text(); }, this);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    column->addWidget(label(
                          theme, QStringLiteral("Launching interactive terminal"), systemFont(10),
                          [](const Theme &t) { return t.textSecondary(); }, this),
                      0, Qt::AlignHCenter);
    // Must come after the title label exists, because the setter writes to it.
    setAgentTypeName(agentTypeName);
}

void AgentTerminalStartingOverlay::setAgentTypeName(const QString &name)
{
    // A new name changes the card's width. adjustSize keeps the top-left corner, so the card is
    // off centre until AgentTerminalCovers::place runs.
    m_title->setText(QStringLiteral("Starting ") + name);
    adjustSize();
}

QString AgentTerminalStartingOverlay::title() const
{
    return m_title->text();
}

void AgentTerminalStartingOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintCard(p, QRectF(rect()), 12, m_theme);
}

// ---- TerminalSettlingOverlay -------------------------------------------------------------------------

TerminalSettlingOverlay::TerminalSettlingOverlay(Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("agent.settlingOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    theme.repaintOnChange(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    auto *spinner = new AgentActivitySpinner(theme, this);
    // Replaces the spinner's own 16-pixel size; its spokes scale with the widget.
    spinner->setFixedSize(12, 12);
    row->addWidget(spinner, 0, Qt::AlignVCenter);
    row->addWidget(label(
                       theme, QStringLiteral("Syncing"), systemFont(11, QFont::Medium),
                       [](const Theme &t) { return t.text(); }, this),
                   0, Qt::AlignVCenter);
    adjustSize();
}

void TerminalSettlingOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A radius of half the height turns the card into a capsule.
    paintCard(p, QRectF(rect()), height() / 2.0, m_theme);
}

// ---- ProcessExitedOverlay ----------------------------------------------------------------------------

ProcessExitedOverlay::ProcessExitedOverlay(Theme &theme, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("agent.exitedOverlay"));
    QVBoxLayout *column = coverColumn(this);
    column->addWidget(coverSymbol(theme, QStringLiteral("terminal"), this), 0, Qt::AlignHCenter);
    column->addWidget(label(
                          theme, QStringLiteral("Not running"), systemFont(11, QFont::Medium),
                          [](const Theme &t) { return t.textSecondary(); }, this),
                      0, Qt::AlignHCenter);
    column->addStretch(1);
}

// ---- AgentSuspendedOverlay ---------------------------------------------------------------------------

AgentSuspendedOverlay::AgentSuspendedOverlay(Theme &theme, std::function<void()> onResume, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_theme(theme)
{
    // Making this cover transparent for the mouse, as the starting card is, would also cut off its
    // children, and Resume could not be clicked.
    setObjectName(QStringLiteral("agent.suspendedOverlay"));
    QVBoxLayout *column = coverColumn(this);
    column->addWidget(coverSymbol(theme, QStringLiteral("pause.circle"), this), 0, Qt::AlignHCenter);
    column->addWidget(label(
                          theme, QStringLiteral("Stopped to free memory"), systemFont(11, QFont::Medium),
                          [](const Theme &t) { return t.textSecondary(); }, this),
                      0, Qt::AlignHCenter);
    column->addWidget(label(
                          theme, QStringLiteral("Resume continues the same conversation."), systemFont(11),
                          [](const Theme &t) { return t.textTertiary(); }, this),
                      0, Qt::AlignHCenter);
    // This class does not hide itself on Resume. The cover goes away when the store no longer
    // lists the session as suspended and refresh runs.
    m_resume = new AgentBannerTextButton(theme, QStringLiteral("Resume"), std::move(onResume), this);
    column->addWidget(m_resume, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

// ---- AgentTerminalCovers -----------------------------------------------------------------------------

AgentTerminalCovers::AgentTerminalCovers(QWidget *area, Theme &theme, SessionStore &sessions,
                                         SessionPanelState *panelState, QUuid sessionId,
                                         std::function<QString()> displayName, std::function<void()> onResume)
    : QObject(area)
    , m_area(area)
    , m_sessions(sessions)
    , m_panelState(panelState)
    , m_sessionId(sessionId)
    , m_displayName(std::move(displayName))
{
    // The name starts empty; refresh fills it in before the card is shown.
    m_starting = new AgentTerminalStartingOverlay(theme, {}, area);
    m_settling = new TerminalSettlingOverlay(theme, area);
    m_exited = new ProcessExitedOverlay(theme, area);
    m_suspended = new AgentSuspendedOverlay(theme, std::move(onResume), area);
    for (QWidget *w : {static_cast<QWidget *>(m_starting), static_cast<QWidget *>(m_settling),
                       static_cast<QWidget *>(m_exited), static_cast<QWidget *>(m_suspended)})
        w->hide();
    // The covers are in no layout of the area, so its resizes have to be watched to keep them in
    // place.
    area->installEventFilter(this);
    connect(&sessions, &SessionStore::changed, this, [this](SessionStore::Field field) {
        // The agentSessions field decides none of the four flags, but refreshing on it lets a
        // starting card pick up a changed display name.
        if (field == SessionStore::Field::exitedAgentSessions ||
            field == SessionStore::Field::suspendedAgentSessionIds || field == SessionStore::Field::agentSessions)
            refresh();
    });
    // Without a panel state the starting and settling covers stay hidden; the other two depend on
    // the store alone.
    if (panelState != nullptr)
        connect(panelState, &SessionPanelState::changed, this, &AgentTerminalCovers::refresh);
    refresh();
}

void AgentTerminalCovers::refresh()
{
    const bool exited = m_sessions.exitedAgentSessions().contains(m_sessionId);
    // Exited wins over starting, so a process that ends during launch does not leave the starting
    // card up. Settling has no such check and may be on together with exited, which then covers
    // it.
    const bool starting = m_panelState && m_panelState->isStarting() && !exited;
    const bool settling = m_panelState && m_panelState->isSettling();
    const bool suspended = m_sessions.suspendedAgentSessionIds().contains(m_sessionId);
    if (starting && m_displayName)
        m_starting->setAgentTypeName(m_displayName());
    m_starting->setVisible(starting);
    m_settling->setVisible(settling);
    m_exited->setVisible(exited);
    m_suspended->setVisible(suspended);
    // Placing follows the name change because the card's size hint depends on the text.
    place();
    raise();
}

void AgentTerminalCovers::raise()
{
    // Bottom to top: starting, settling, exited, suspended.
    m_starting->raise();
    // Each raise puts its widget above all siblings, so the last call ends on top. If a session is
    // both exited and suspended, the cover with the Resume button is the one seen.
    m_settling->raise();
    m_exited->raise();
    m_suspended->raise();
}

void AgentTerminalCovers::place()
{
    if (!m_area)
        return;
    const QRect area = m_area->rect();
    const QSize card = m_starting->sizeHint();
    // Hidden covers are placed too, so they are ready when shown. A card larger than the area gets
    // a negative offset and is clipped on both sides.
    m_starting->setGeometry(
        QRect(QPoint(area.center().x() - card.width() / 2, area.center().y() - card.height() / 2), card));
    const QSize capsule = m_settling->sizeHint();
    // QRect::right() is the last column inside the rectangle, hence the + 1. In an area 400 wide,
    // an 80-wide capsule starts at 399 - 10 - 80 + 1 = 310 and ends at 389, leaving 10 free
    // columns.
    m_settling->setGeometry(QRect(QPoint(area.right() - 10 - capsule.width() + 1, 10), capsule));
    m_exited->setGeometry(area);
    m_suspended->setGeometry(area);
}

bool AgentTerminalCovers::eventFilter(QObject *watched, QEvent *event)
{
    // The area's geometry is already updated when these events arrive, so place reads the new
    // size. The event is passed on, and the area still handles it itself.
    if (watched == m_area && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        place();
    return QObject::eventFilter(watched, event);
}

} // namespace bramblet

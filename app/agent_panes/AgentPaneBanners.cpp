/*
 * Builds the notices for an agent pane's failed launch, memory growth and heavy load, and the
 * stack that decides which of them show. The stack reads the session store, the memory hook and
 * the panel's health snapshot, compares them with what it last showed, and rebuilds its column
 * when something differs. Clicks come back as callbacks that change the store, run pane actions or
 * hooks, or snooze the warning. Change signals only schedule a refresh for a later turn of the
 * event loop, since they can arise inside a click on a banner that is about to be replaced.
 */
#include "agent_panes/AgentPaneBanners.h"

#include "agent_panes/AgentBannerTextButton.h"
#include "agent_panes/AgentSessionHealthChip.h"
#include "agent_panes/StateBindings.h"
#include "agent_terminals/AgentTerminalManager.h"
#include "agents/SessionStore.h"
#include "ui/ElidedName.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/LayoutEnvironment.h"
#include "ui/PaneButtonFrame.h"
#include "ui/SymbolIcon.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace bramblet {

namespace {

// A compressible label ignores its text width and takes what the layout gives it; the other kind
// holds its full width, so its neighbours in the row have to give way.
ThemedLabel *oneLine(Theme &theme, const QString &text, const QFont &font, ThemedLabel::ColorRole role, QWidget *parent,
                     bool compressible)
{
    auto *l = new ThemedLabel(theme, text, font, std::move(role), parent);
    l->setTextFormat(Qt::PlainText);
    if (compressible) {
        // Truncated at the tail by the layout: the label may shrink below its text.
        l->setMinimumWidth(0);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    } else {
        l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    return l;
}

// A one-line label that draws "…" where its text does not fit; its text stays whole.
class ElidedLabel : public ThemedLabel {
public:
    using ThemedLabel::ThemedLabel;

    // A width of 0 lets a layout squeeze the label below its text; the height still comes from the
    // base class, so the line is not cut.
    QSize minimumSizeHint() const override { return QSize(0, ThemedLabel::minimumSizeHint().height()); }

protected:
    // Replaces the base painting. The text is shortened at paint time to the current width, so a
    // resize needs no change to text().
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(textColor());
        const QRect box = contentsRect();
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                   elidedName(fontMetrics(), text(), Qt::ElideRight, box.width()));
    }
};

// Unlike a compressible oneLine label, this one asks for its text width and shrinks only when the
// row is short of room.
ElidedLabel *elided(Theme &theme, const QString &text, const QFont &font, ThemedLabel::ColorRole role, QWidget *parent)
{
    auto *l = new ElidedLabel(theme, text, font, std::move(role), parent);
    l->setTextFormat(Qt::PlainText);
    l->setMinimumWidth(0);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return l;
}

// The performance banner's capsule buttons.
class PillButton : public HoverButton {
public:
    PillButton(Theme &theme, const QString &title, std::function<void()> action, QWidget *parent)
        : HoverButton(parent)
        , m_theme(theme)
    {
        setText(title);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setHoverCursor(this);
        theme.repaintOnChange(this);
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
            if (action)
                action();
        });
    }
    // Measured with the widget's own font, so the size is right only once the caller has set that
    // font. A text 60.3 wide and 12 high gives 77 by 20.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        return QSize(int(std::ceil(metrics.horizontalAdvance(text()))) + 16, int(std::ceil(metrics.height())) + 8);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_theme.ink(m_theme.isLight() ? 0.06 : 0.08);
        // Doubles the resting alpha, so a fill at 0.08 becomes 0.16 under the pointer or while
        // pressed.
        if (isHovered() || isDown())
            fill.setAlphaF(fill.alphaF() * 2);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setFont(font());
        p.setPen(m_theme.text());
        p.drawText(QRectF(rect()), Qt::AlignCenter, text());
    }

private:
    Theme &m_theme;
};

// The performance banner's chrome-less close button.
class SmallCloseButton : public HoverButton {
public:
    SmallCloseButton(Theme &theme, std::function<void()> action, QWidget *parent)
        : HoverButton(parent)
        , m_theme(theme)
    {
        setFixedSize(14, 14);
        setToolTip(QStringLiteral("Dismiss"));
        setHoverCursor(this);
        theme.repaintOnChange(this);
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
            if (action)
                action();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = isHovered() ? m_theme.text() : m_theme.textSecondary();
        // The 9-pixel mark is centred in the fixed 14-pixel box: 2.5 + 9 + 2.5.
        SymbolIcon::paint(p, QRectF(2.5, 2.5, 9, 9), QStringLiteral("xmark"), ink);
    }

private:
    Theme &m_theme;
};

PaneIconButton *dismissIcon(Theme &theme, std::function<void()> action, QWidget *parent)
{
    auto *button = new PaneIconButton(theme, QStringLiteral("xmark"), std::nullopt, false, true, 24,
                                      QStringLiteral("Dismiss"), parent);
    button->setObjectName(QStringLiteral("banner.dismiss"));
    setHoverCursor(button);
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

// The fixed 14-pixel box keeps the text beside it at the same offset whichever symbol is shown.
SymbolView *bannerSymbol(Theme &theme, const QString &name, SymbolView::ColorRole role, QWidget *parent)
{
    auto *symbol = new SymbolView(theme, name, 12, std::move(role), parent);
    symbol->setFixedSize(14, 14);
    return symbol;
}

} // namespace

// Gives the whole text even where an elided label currently draws a shortened one. The label must
// not be null.
QString bannerLabelText(const ThemedLabel *label)
{
    return label->text();
}

// ---- AgentLaunchErrorBanner --------------------------------------------------------------------------

AgentLaunchErrorBanner::AgentLaunchErrorBanner(Theme &theme, const AgentLaunchDiagnostic &diagnostic,
                                               const HarnessRegistry &registry, std::function<void()> onRetry,
                                               std::function<void()> onStartFresh, std::function<void()> onCopy,
                                               std::function<void()> onDismiss, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.paneHeader(); }, false, parent)
    , m_theme(theme)
{
    // Texts and buttons are built once from the diagnostic passed in; when it changes, the stack's
    // refresh makes a new banner instead of updating this one.
    setObjectName(QStringLiteral("agent.launchErrorBanner"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 8, 6, 8);
    column->setSpacing(8);

    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(bannerSymbol(
        theme, QStringLiteral("exclamationmark.triangle"),
        [](const Theme &t) { return t.fixed(FixedColor::warningAmber); }, this));
    m_summary = elided(
        theme, diagnostic.summary(registry), systemFont(12, QFont::Medium),
        [](const Theme &t) { return t.textStrong(); }, this);
    head->addWidget(m_summary);
    m_termination = elided(
        theme, terminationSummary(diagnostic.termination), systemFont(12),
        [](const Theme &t) { return t.textTertiary(); }, this);
    head->addWidget(m_termination);
    head->addStretch(1);
    m_dismiss = dismissIcon(theme, std::move(onDismiss), this);
    head->addWidget(m_dismiss);
    column->addLayout(head);

    // Without output to quote, the box is left out and the buttons follow the head row directly.
    if (diagnostic.recentOutputSnippet && !diagnostic.recentOutputSnippet->isEmpty()) {
        // The line that says why comes first: what the program printed before it is rarely the cause.
        m_output = new ThemedLabel(
            theme, diagnostic.failureLine().value_or(*diagnostic.recentOutputSnippet),
            systemFont(11, QFont::Normal, true), [](const Theme &t) { return t.textSecondary(); }, this);
        m_output->setObjectName(QStringLiteral("banner.output"));
        m_output->setTextFormat(Qt::PlainText);
        m_output->setWrapping(true);
        m_output->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_output->setContentsMargins(8, 6, 8, 6);
        // At most three lines; the rest is cut off at the bottom.
        const int lineHeight = QFontMetrics(m_output->font()).lineSpacing();
        // The extra 12 covers the 6-pixel margins above and below: a line spacing of 14 gives 42 +
        // 12 = 54.
        m_output->setMaximumHeight(3 * lineHeight + 12);
        m_output->setBackground([](const Theme &t) { return t.control(); }, 6);
        column->addWidget(m_output);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    m_retry = new AgentBannerTextButton(theme, retryTitle(diagnostic.phase), std::move(onRetry), this);
    m_startFresh = new AgentBannerTextButton(theme, QStringLiteral("Start Fresh"), std::move(onStartFresh), this);
    m_copy = new AgentBannerTextButton(theme, QStringLiteral("Copy Error"), std::move(onCopy), this);
    buttons->addWidget(m_retry);
    buttons->addWidget(m_startFresh);
    buttons->addWidget(m_copy);
    buttons->addStretch(1);
    column->addLayout(buttons);
}

// Only the wording differs: both titles run the same onRetry callback, and the stack's retryLaunch
// picks start or restart by whether the session has exited.
QString AgentLaunchErrorBanner::retryTitle(AgentLaunchPhase phase)
{
    return phase == AgentLaunchPhase::ended ? QStringLiteral("Resume") : QStringLiteral("Retry");
}

QAbstractButton *AgentLaunchErrorBanner::dismissButton() const
{
    return m_dismiss;
}

// ---- MemoryGrowthBanner ------------------------------------------------------------------------------

MemoryGrowthBanner::MemoryGrowthBanner(Theme &theme, const MemoryGrowth &growth, const QString &actionTitle,
                                       std::function<void()> onAction, std::function<void()> onDismiss, Clock now,
                                       QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.paneHeader(); }, false, parent)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("agent.memoryBanner"));
    setFixedHeight(36);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 6, 0);
    row->setSpacing(8);
    row->addWidget(bannerSymbol(
        theme, QStringLiteral("memorychip"), [](const Theme &t) { return t.fixed(FixedColor::warningAmber); }, this));
    // Not compressible: in a narrow pane the summary stays readable and the detail beside it is
    // shortened first.
    m_summary = oneLine(
        theme, summaryText(growth), systemFont(12, QFont::Medium), [](const Theme &t) { return t.textStrong(); }, this,
        false);
    row->addWidget(m_summary);
    // An empty clock falls back to the current UTC time. The age is worked out once, so the text
    // does not count on while this banner stays up.
    const QDateTime at = now ? now() : QDateTime::currentDateTimeUtc();
    m_detail = elided(
        theme, detailText(growth, at), systemFont(12), [](const Theme &t) { return t.textTertiary(); }, this);
    row->addWidget(m_detail);
    row->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    m_action = new AgentBannerTextButton(theme, actionTitle, std::move(onAction), this);
    m_action->setToolTip(actionTooltip(growth.subject.kind));
    buttons->addWidget(m_action);
    m_dismiss = dismissIcon(theme, std::move(onDismiss), this);
    buttons->addWidget(m_dismiss);
    row->addLayout(buttons);
}

// The switch to gigabytes is at 1024: 1023 gives 1023 MB, 1024 gives 1.0 GB and 1536 gives 1.5 GB.
QString MemoryGrowthBanner::formatMemoryMB(qint64 megabytes)
{
    if (megabytes < 1024)
        return QString::number(megabytes) + QStringLiteral(" MB");
    return QString::asprintf("%.1f GB", double(megabytes) / 1024.0);
}

QString MemoryGrowthBanner::summaryText(const MemoryGrowth &growth)
{
    const QString size = formatMemoryMB(growth.toMB);
    switch (growth.subject.kind) {
    case MemoryGrowth::Subject::Kind::agent:
        return QStringLiteral("This agent uses ") + size;
    case MemoryGrowth::Subject::Kind::service:
        return growth.name + QStringLiteral(" uses ") + size;
    case MemoryGrowth::Subject::Kind::bramblet:
        break;
    }
    return QStringLiteral("Bramblet uses ") + size;
}

// Rounds down to one whole unit and never says less than a minute: 0 or a negative span gives 1
// minute, 3599 gives 59 minutes, 7199 gives 1 hour and 172800 gives 2 days.
QString MemoryGrowthBanner::elapsedText(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 60);
    const auto unit = [](qint64 n, const char *one, const char *many) {
        return QString::number(n) + u' ' + QLatin1String(n == 1 ? one : many);
    };
    if (seconds >= 86400)
        return unit(seconds / 86400, "day", "days");
    if (seconds >= 3600)
        return unit(seconds / 3600, "hour", "hours");
    return unit(seconds / 60, "minute", "minutes");
}

QString MemoryGrowthBanner::detailText(const MemoryGrowth &growth, const QDateTime &now)
{
    // A start time that is not valid counts as 0 seconds, which elapsedText turns into 1 minute.
    // From 512 MB two hours back the result is "up from 512 MB 2 hours ago".
    const qint64 seconds = growth.since.isValid() ? growth.since.secsTo(now) : 0;
    return QStringLiteral("up from ") + formatMemoryMB(growth.fromMB) + u' ' + elapsedText(seconds) +
        QStringLiteral(" ago");
}

QString MemoryGrowthBanner::actionTooltip(MemoryGrowth::Subject::Kind kind)
{
    switch (kind) {
    case MemoryGrowth::Subject::Kind::agent:
        return QStringLiteral("Restarting the agent frees the memory and resumes the conversation.");
    case MemoryGrowth::Subject::Kind::service:
        return QStringLiteral("Restarting the service frees the memory.");
    case MemoryGrowth::Subject::Kind::bramblet:
        break;
    }
    return QStringLiteral("Quitting and reopening Bramblet frees the memory, and agents resume their conversations.");
}

QAbstractButton *MemoryGrowthBanner::dismissButton() const
{
    return m_dismiss;
}

// ---- AgentPerformanceWarningBanner -------------------------------------------------------------------

AgentPerformanceWarningBanner::AgentPerformanceWarningBanner(Theme &theme, const AgentSessionHealthSnapshot &snapshot,
                                                             std::function<void()> onOpenProcessManager,
                                                             std::function<void()> onStartFresh,
                                                             std::function<void()> onKeepRunning,
                                                             std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_status(snapshot.status)
{
    setObjectName(QStringLiteral("agent.performanceBanner"));
    // The other two banners are ThemeFills; this one paints its own background, so it registers
    // for theme repaints itself.
    theme.repaintOnChange(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(8);
    const AgentSessionHealthStatus status = snapshot.status;
    // Captures the status by value, since the symbol keeps this function after the constructor's
    // snapshot reference may be gone.
    const auto health = [status](const Theme &t) { return AgentSessionHealthChip::healthColor(status, t); };

    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(bannerSymbol(theme, symbol(status), health, this), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new ThemedLabel(
        theme, title(snapshot), systemFont(11, QFont::DemiBold), [](const Theme &t) { return t.text(); }, this);
    m_title->setWrapping(true);
    m_title->setMaximumHeight(2 * QFontMetrics(m_title->font()).lineSpacing());
    texts->addWidget(m_title);
    auto *pressure = new ThemedLabel(
        theme, snapshot.pressureBannerText(), systemFont(10), [](const Theme &t) { return t.textSecondary(); }, this);
    pressure->setWrapping(true);
    pressure->setMaximumHeight(3 * QFontMetrics(pressure->font()).lineSpacing());
    texts->addWidget(pressure);
    head->addLayout(texts, 1);
    head->addSpacing(8);
    m_dismiss = new SmallCloseButton(theme, std::move(onDismiss), this);
    head->addWidget(m_dismiss, 0, Qt::AlignTop);
    column->addLayout(head);

    auto *note = new ThemedLabel(
        theme, snapshot.mitigationNote(), systemFont(10), [](const Theme &t) { return t.textSecondary(); }, this);
    note->setWrapping(true);
    note->setMaximumHeight(2 * QFontMetrics(note->font()).lineSpacing());
    column->addWidget(note);
    m_metrics = oneLine(
        theme, metricsLine(snapshot), systemFont(10, QFont::Normal, true),
        [](const Theme &t) { return t.textSecondary(); }, this, true);
    column->addWidget(m_metrics);

    auto *pills = new QHBoxLayout;
    pills->setSpacing(8);
    // Captures by reference, so it is for use inside the constructor only. The font is set before
    // the button joins the layout, because the pill's size hint is measured with it.
    const auto addPill = [&](const QString &text, std::function<void()> action) {
        auto *pill = new PillButton(theme, text, std::move(action), this);
        pill->setFont(systemFont(10, QFont::DemiBold));
        m_pills.append(pill);
        pills->addWidget(pill);
    };
    addPill(QStringLiteral("Open Process Manager"), std::move(onOpenProcessManager));
    // Without the recommendation the Start Fresh callback is not used and m_pills holds two
    // buttons instead of three, so Keep Running is at index 1 rather than 2.
    if (snapshot.recommendsFreshSession)
        addPill(QStringLiteral("Start Fresh"), std::move(onStartFresh));
    addPill(QStringLiteral("Keep Running"), std::move(onKeepRunning));
    pills->addStretch(1);
    column->addLayout(pills);
}

// Empty unless the health indicator calls for a banner. The stack passes on only such snapshots,
// so its banners get one of the two sentences.
QString AgentPerformanceWarningBanner::title(const AgentSessionHealthSnapshot &snapshot)
{
    if (snapshot.indicatorKind != AgentSessionHealthIndicatorKind::banner)
        return {};
    return snapshot.recommendsFreshSession ? QStringLiteral("Session is still under heavy pressure")
                                           : QStringLiteral("Automatic mitigation is not enough");
}

// Memory is shown in whole megabytes: 511.5 reads 512 MB and 511.4 reads 511 MB.
QString AgentPerformanceWarningBanner::metricsLine(const AgentSessionHealthSnapshot &snapshot)
{
    // std::llround rounds halves away from zero.
    return QString::number(snapshot.displayUpdatesPerSecond) + QStringLiteral(" repaints/s | ") +
        QString::number(snapshot.rowsUpdatedPerSecond) + QStringLiteral(" rows/s | ") +
        QString::number(std::llround(snapshot.appResidentMB)) + QStringLiteral(" MB app RSS | ") +
        QString::number(std::llround(snapshot.processTreeRSSMB)) + QStringLiteral(" MB tree RSS");
}

QString AgentPerformanceWarningBanner::symbol(AgentSessionHealthStatus status)
{
    return status == AgentSessionHealthStatus::critical ? QStringLiteral("bolt.trianglebadge.exclamationmark.fill")
                                                        : QStringLiteral("gauge.with.needle.fill");
}

void AgentPerformanceWarningBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The tint lies over the pane, whatever is behind the banner.
    p.fillRect(rect(), m_theme.pane());
    p.fillRect(rect(), withOpacity(AgentSessionHealthChip::healthColor(m_status, m_theme), 0.10));
}

// ---- AgentPaneBannerStack ----------------------------------------------------------------------------

AgentPaneBannerStack::AgentPaneBannerStack(AppState &state, Theme &theme, AgentPaneServices &services, QUuid sessionId,
                                           LayoutEnvironment *environment, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_theme(theme)
    , m_services(services)
    , m_sessionId(sessionId)
    , m_environment(environment)
{
    setObjectName(QStringLiteral("agent.banners"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // Caps the height at the size hint, so spare height in the pane is not given to the banners.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // With this stack as context the connection ends when the stack does. Nothing is connected
    // here for memory notices; they are read when a refresh happens for another reason or after a
    // dismissal.
    connect(&services.sessions, &SessionStore::changed, this, [this](SessionStore::Field field) {
        if (field == SessionStore::Field::latestAgentLaunchDiagnostics ||
            field == SessionStore::Field::exitedAgentSessions || field == SessionStore::Field::agentSessions)
            scheduleRefresh();
    });
    // Without a terminal manager no panel state is bound, and refresh then shows no performance
    // banner.
    if (services.terminals != nullptr) {
        m_panelState = &services.terminals->panelState(sessionId);
        connect(m_panelState, &SessionPanelState::changed, this, &AgentPaneBannerStack::scheduleRefresh);
    }
    refresh();
}

bool AgentPaneBannerStack::isExited() const
{
    return m_services.sessions.exitedAgentSessions().contains(m_sessionId);
}

void AgentPaneBannerStack::scheduleRefresh()
{
    // Store signals may come from inside a banner's own click; rebuild on the next turn.
    if (m_refreshPending)
        return;
    // Several signals in one turn collapse into a single refresh.
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a change that arrives during it schedules another one.
        m_refreshPending = false;
        refresh();
    });
}

// A one-pixel rule placed below a banner. The performance banner gets the separator colour, the
// other two the hairline.
QWidget *AgentPaneBannerStack::line(bool divider)
{
    auto *w = new ThemeFill(
        m_theme, [divider](const Theme &t) { return divider ? t.separator() : t.hairline(); }, false, this);
    w->setFixedHeight(1);
    return w;
}

// Memory and performance notices are held back once the session has exited; a launch diagnostic
// shows either way.
void AgentPaneBannerStack::refresh()
{
    const bool exited = isExited();
    std::optional<AgentLaunchDiagnostic> diagnostic;
    if (auto it = m_services.sessions.latestAgentLaunchDiagnostics().constFind(m_sessionId);
        it != m_services.sessions.latestAgentLaunchDiagnostics().cend())
        diagnostic = *it;
    std::optional<MemoryGrowth> memory;
    if (!exited && m_services.memory.notice)
        memory = m_services.memory.notice(m_sessionId);
    std::optional<AgentSessionHealthSnapshot> snapshot;
    if (!exited && m_panelState &&
        m_panelState->healthSnapshot().indicatorKind == AgentSessionHealthIndicatorKind::banner)
        snapshot = m_panelState->healthSnapshot();

    // The pointer checks catch a banner that was taken away although the values are equal, as
    // setClock does. Returning early keeps the focus, hover and text selection of banners that are
    // still right.
    const bool unchanged = diagnostic == m_shownDiagnostic && memory == m_shownMemory && snapshot == m_shownSnapshot &&
        bool(m_launchError) == diagnostic.has_value() && bool(m_memory) == memory.has_value() &&
        bool(m_performance) == snapshot.has_value();
    if (unchanged)
        return;
    m_shownDiagnostic = diagnostic;
    m_shownMemory = memory;
    m_shownSnapshot = snapshot;

    // takeAt hands the layout item over, so it has to be deleted here. That does not delete the
    // widget, which is hidden at once and destroyed later, as one of its own handlers may still be
    // running. The rules between banners are in the column too and go the same way.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    m_launchError = nullptr;
    m_memory = nullptr;
    m_performance = nullptr;

    // An action can destroy the stack while a banner's handler is still running, so the handlers
    // check this pointer instead of relying on the stack being there.
    QPointer<AgentPaneBannerStack> self(this);
    // Wraps a method in a callback that holds its own copy of the guarded pointer, so nothing
    // refers to this local lambda after refresh returns.
    const auto call = [self](void (AgentPaneBannerStack::*method)()) {
        return [self, method] {
            if (self)
                (self.data()->*method)();
        };
    };
    if (diagnostic) {
        // Copied into the callback, so Copy Error reports the diagnostic on display even after the
        // store has dropped it.
        const AgentLaunchDiagnostic shown = *diagnostic;
        const HarnessRegistry &registry =
            m_services.registry != nullptr ? *m_services.registry : HarnessRegistry::shared();
        m_launchError = new AgentLaunchErrorBanner(
            m_theme, shown, registry, call(&AgentPaneBannerStack::retryLaunch), call(&AgentPaneBannerStack::startFresh),
            [self, shown] {
                if (self)
                    self->copyLaunchError(shown);
            },
            call(&AgentPaneBannerStack::dismissLaunchError), this);
        m_column->addWidget(m_launchError);
        m_column->addWidget(line(false));
    }
    if (memory) {
        const MemoryGrowth notice = *memory;
        // A reference into the services, so a click calls the hook that is set at that moment, not
        // the one set when the banner was built. The services must outlive the banner.
        AgentMemoryNotices &hooks = m_services.memory;
        m_memory = new MemoryGrowthBanner(
            m_theme, notice, QStringLiteral("Restart"),
            [&hooks, notice] {
                if (hooks.restart)
                    hooks.restart(notice);
            },
            [self, &hooks, notice] {
                if (hooks.dismiss)
                    hooks.dismiss(notice);
                // The hook may have destroyed the stack, hence the check. The refresh is asked for
                // here because no connection made by the stack reports a dismissed notice.
                if (self)
                    self->scheduleRefresh();
            },
            m_now, this);
        m_column->addWidget(m_memory);
        m_column->addWidget(line(false));
    }
    if (snapshot) {
        m_performance = new AgentPerformanceWarningBanner(
            m_theme, *snapshot, call(&AgentPaneBannerStack::openProcessManager),
            call(&AgentPaneBannerStack::startFresh),
            [self] {
                // Five minutes for Keep Running; the close button below asks for fifteen.
                if (self)
                    self->snoozePerformanceWarning(300);
            },
            [self] {
                if (self)
                    self->snoozePerformanceWarning(900);
            },
            this);
        m_column->addWidget(m_performance);
        m_column->addWidget(line(true));
    }
    // When the last banner goes, the stack hides and takes no room in the pane.
    setVisible(diagnostic || memory || snapshot);
    updateGeometry();
}

void AgentPaneBannerStack::setClock(MemoryGrowthBanner::Clock clock)
{
    m_now = std::move(clock);
    // Shown texts are redrawn with the new clock.
    m_shownMemory.reset();
    if (m_memory)
        m_memory->deleteLater();
    // With the pointer cleared, refresh sees a missing banner and builds it again even for the
    // same notice. It may call deleteLater on the old one a second time, which Qt allows.
    m_memory = nullptr;
    refresh();
}

// Listed from top to bottom as they are stacked. Absent banners are skipped, so an index does not
// name a kind: a lone performance banner is at 0.
QList<QWidget *> AgentPaneBannerStack::banners() const
{
    QList<QWidget *> shown;
    for (QWidget *w : {static_cast<QWidget *>(m_launchError.data()), static_cast<QWidget *>(m_memory.data()),
                       static_cast<QWidget *>(m_performance.data())}) {
        if (w != nullptr)
            shown.append(w);
    }
    return shown;
}

void AgentPaneBannerStack::retryLaunch()
{
    // The banner goes first, so it is gone before anything starts.
    m_services.sessions.removeLaunchDiagnostic(m_sessionId);
    // Works on a copy of the actions, so the callbacks stay alive during the call even if the
    // environment or this stack goes away.
    const PaneActions actions = m_environment ? m_environment->paneActions() : PaneActions{};
    if (isExited())
        actions.startAgentSession(m_sessionId);
    else
        actions.restartAgentSession(m_sessionId);
}

// Serves both the launch-error and the performance banner, and removes a launch diagnostic in
// either case. An exited session is started through the store directly, so the guide task has to
// be completed here as well, as the startAgentSession action does for its own starts. A running
// one goes through the window's newAgentSession action.
void AgentPaneBannerStack::startFresh()
{
    m_services.sessions.removeLaunchDiagnostic(m_sessionId);
    if (isExited()) {
        m_services.sessions.startFreshAgentSession(m_sessionId, std::nullopt, AgentStartOrigin::user);
        completeAgentGuideTask(m_state, m_sessionId);
        return;
    }
    const PaneActions actions = m_environment ? m_environment->paneActions() : PaneActions{};
    actions.newAgentSession(m_sessionId);
}

// Falls back to the shared registry just as refresh does, so the report is worded from the same
// registry as the banner's summary.
void AgentPaneBannerStack::copyLaunchError(const AgentLaunchDiagnostic &diagnostic)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    const HarnessRegistry &registry = m_services.registry != nullptr ? *m_services.registry : HarnessRegistry::shared();
    clipboard->setText(diagnostic.reportText(registry));
}

void AgentPaneBannerStack::dismissLaunchError()
{
    m_services.sessions.removeLaunchDiagnostic(m_sessionId);
}

// The signal goes out even without a terminal manager, when there is nowhere to record the snooze.
void AgentPaneBannerStack::snoozePerformanceWarning(double seconds)
{
    if (m_services.terminals != nullptr)
        m_services.terminals->snoozeHealthWarning(m_sessionId, seconds);
    Q_EMIT performanceWarningSnoozed(seconds);
}

void AgentPaneBannerStack::openProcessManager()
{
    if (m_services.openProcessManager)
        m_services.openProcessManager();
}

} // namespace bramblet

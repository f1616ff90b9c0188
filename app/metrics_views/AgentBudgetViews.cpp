/*
 * Shows in the toolbar how much budget or context the agent providers have left, and walks the
 * user through turning on live Claude metrics. Snapshots from the store and the Claude settings go
 * through the AgentBudgetText functions, which choose texts, tints and alerts without touching a
 * widget; the cluster and its popover only lay out and paint the results. A click opens the
 * popover when live metrics are active or pending a restart, otherwise the set-up sheet. Applying
 * the sheet runs the connect hook as a coroutine, whose outcome returns to the cluster and may end
 * in an alert or a restart prompt.
 */
#include "metrics_views/AgentBudgetViews.h"

#include "agents/AgentBudgetStore.h"
#include "agents/AgentTypeInfo.h"
#include "agents/HarnessIconStore.h"
#include "model/Error.h"
#include "ui/ConfirmationSheetPresenter.h"
#include "ui/ImageOrSymbol.h"
#include "ui/PopoverPlacement.h"
#include "ui/PopoverSurface.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsRow.h"
#include "ui/SheetText.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace bramblet {

namespace {

using Settings = AgentBudgetText::Settings;
using State = LiveAgentMetricsSettings::State;

// Pixel steps shared by sizeHint and paintEvent. Both walk the segments adding the same steps, so
// a new gap or element has to go into both or the last text is cut off.
constexpr int kBudgetPadX = 8;
constexpr int kBudgetPadY = 3;
constexpr int kBudgetSegmentGap = 12;
constexpr int kBudgetIconGap = 5;
constexpr int kBudgetIcon = 12;

bool isClaude(const AgentType &type)
{
    return type == AgentType::claude();
}

bool isCodex(const AgentType &type)
{
    return type == AgentType::codex();
}

// Gray stands in when the harness has no color or an empty one, so callers get a usable color in
// either case.
QColor budgetHarnessColor(const AgentType &type)
{
    const std::optional<QString> hex = AgentTypeInfo::harness(type).color;
    return hex && !hex->isEmpty() ? Theme::colorFromHex(*hex) : QColor(Qt::gray);
}

// The harness tint leaves the switch and takes the provider's own color, which is why the provider
// is passed along with the tint. The other tints ignore it.
QColor budgetTintColor(AgentBudgetTint tint, const AgentType &type, const Theme &theme)
{
    switch (tint) {
    case AgentBudgetTint::orange:
        return theme.fixed(FixedColor::warningOrange);
    case AgentBudgetTint::red:
        return theme.fixed(FixedColor::errorRed);
    case AgentBudgetTint::secondary:
        return theme.textSecondary();
    case AgentBudgetTint::tertiary:
        return theme.textTertiary();
    case AgentBudgetTint::harness:
        break;
    }
    return budgetHarnessColor(type);
}

// The icon comes either as an image or as a symbol name. When it is not a symbol, "terminal" is
// passed as the name, so there is a symbol to fall back on beside an image.
void paintBudgetIcon(QPainter &painter, const QRectF &square, const AgentType &type, const QColor &tint)
{
    const AgentTypeInfo::AgentIcon icon = AgentTypeInfo::icon(type, HarnessIconStore::shared(), &SymbolIcon::isKnown);
    const bool image = icon.kind == AgentTypeInfo::AgentIcon::Kind::image;
    paintImageOrSymbol(painter, square, image ? icon.image : QImage(), icon.isTemplate,
                       icon.kind == AgentTypeInfo::AgentIcon::Kind::symbol ? icon.name : QStringLiteral("terminal"),
                       tint);
}

// A plain function with one parameter, so that its address can be passed wherever the text
// functions want a DisplayName.
QString displayNameOf(const AgentType &type)
{
    return AgentTypeInfo::displayName(type);
}

// One definition for measuring and drawing: sizeHint reserves the width with this font and
// paintEvent draws with it, so the two must not drift apart.
QFont budgetValueFont()
{
    return systemFont(12, QFont::DemiBold, true);
}

} // namespace

// ---- Texts and choices ---------------------------------------------------------------------------

namespace AgentBudgetText {

// Codex prefers the 5-hour window and falls back to the context, marked "ctx" to tell the two
// apart; Claude has only the context. Without a value the segment is just an icon, and both
// sizeHint and paintEvent then leave out the gap and the text.
std::optional<QString> segmentValue(const AgentBudgetSnapshot &snapshot, const QDateTime &now)
{
    if (isCodex(snapshot.provider)) {
        // The snapshot holds the used share while the text shows what remains: 37 used gives 63.
        // The lower bound matters when usage runs past the limit, so 104 used reads as 0 and not
        // as -4.
        if (snapshot.primaryWindowUsedPercent) {
            QString text = formatBudgetPercent(std::max(0.0, 100.0 - *snapshot.primaryWindowUsedPercent));
            if (snapshot.primaryWindowResetAt)
                text += QStringLiteral(" · ") + formatResetCountdown(*snapshot.primaryWindowResetAt, now);
            return text;
        }
        if (const auto remaining = snapshot.contextRemainingPercent())
            return formatBudgetPercent(*remaining) + QStringLiteral(" ctx");
        return std::nullopt;
    }
    if (isClaude(snapshot.provider)) {
        if (const auto remaining = snapshot.contextRemainingPercent())
            return formatBudgetPercent(*remaining) + QStringLiteral(" ctx");
    }
    return std::nullopt;
}

// The first match wins. A pending restart counts only while there are no metrics, whereas a failed
// set-up turns the segment red even if metrics exist. Missing settings skip both checks, which is
// the normal case for providers other than Claude.
AgentBudgetTint segmentTint(const AgentBudgetSnapshot &snapshot, const Settings &settings)
{
    if (settings && settings->state == State::pendingRestart && !snapshot.hasMetrics())
        return AgentBudgetTint::orange;
    if (settings && settings->state == State::failed)
        return AgentBudgetTint::red;
    if (!snapshot.hasMetrics())
        return AgentBudgetTint::secondary;
    // The context stands in only when there is no window figure; the two are not compared. With
    // the window at 40 and the context at 95, the 40 decides and the segment keeps the harness
    // color.
    const std::optional<double> used =
        snapshot.primaryWindowUsedPercent ? snapshot.primaryWindowUsedPercent : snapshot.contextUsedPercent();
    // Both limits are inclusive and the higher one is tested first: 90 is red, 89.9 and 75 are
    // orange, 74.9 keeps the harness color.
    if (used && *used >= 90)
        return AgentBudgetTint::red;
    if (used && *used >= 75)
        return AgentBudgetTint::orange;
    return AgentBudgetTint::harness;
}

// Segments with nothing to report are dimmed. A pending restart is exempt, so that the orange from
// segmentTint shows at full strength.
double segmentOpacity(const AgentBudgetSnapshot &snapshot, const Settings &settings)
{
    if (snapshot.hasMetrics() || (settings && settings->state == State::pendingRestart))
        return 1.0;
    return 0.75;
}

// The name asked for is Claude's whatever provider the caller is working on, so this is meant for
// Claude's settings. Absent settings read the same as disabled ones.
QString liveMetricsStatus(const Settings &settings, const DisplayName &name)
{
    const QString n = name(AgentType::claude());
    if (!settings || settings->state == State::disabled)
        return n + QStringLiteral(": live metrics are not enabled yet.");
    switch (settings->state) {
    case State::pendingRestart:
        return n +
            QStringLiteral(": live metrics are enabled, but current sessions need a restart before Bramblet can "
                           "receive live updates.");
    case State::active:
        return n + QStringLiteral(": live metrics are enabled and waiting for session data.");
    case State::failed:
        // A recorded error is shown as it is, without the agent's name in front; only the general
        // sentence adds it.
        return settings->lastError ? *settings->lastError : n + QStringLiteral(": live metrics setup failed.");
    case State::disabled:
        // Already answered by the test above; the case stays so that the switch names each state.
        break;
    }
    return n + QStringLiteral(": live metrics are not enabled yet.");
}

// The long form of segmentValue, with the same order of preference: the 5-hour window, then the
// context. Only Claude goes on to explain the state of the set-up when it has no figure; Codex has
// a fixed sentence, and any other provider counts as a shell.
QString helpLine(const AgentBudgetSnapshot &snapshot, const Settings &settings, const DisplayName &name,
                 const QDateTime &now)
{
    if (isCodex(snapshot.provider)) {
        if (!snapshot.primaryWindowUsedPercent) {
            if (const auto remaining = snapshot.contextRemainingPercent())
                return QStringLiteral("Codex: ") + formatBudgetPercent(*remaining) +
                    QStringLiteral(" of the current context window remains.");
            return QStringLiteral("Codex: no remaining-budget metadata available yet.");
        }
        const QString p = formatBudgetPercent(std::max(0.0, 100.0 - *snapshot.primaryWindowUsedPercent));
        if (!snapshot.primaryWindowResetAt)
            return QStringLiteral("Codex: ") + p + QStringLiteral(" of the 5-hour budget remains.");
        return QStringLiteral("Codex: ") + p + QStringLiteral(" of the 5-hour budget remains, resets in ") +
            formatResetCountdown(*snapshot.primaryWindowResetAt, now) + QLatin1Char('.');
    }
    if (isClaude(snapshot.provider)) {
        if (const auto remaining = snapshot.contextRemainingPercent())
            return QStringLiteral("Claude: ") + formatBudgetPercent(*remaining) +
                QStringLiteral(" of the current context window remains.");
        return liveMetricsStatus(settings, name);
    }
    return QStringLiteral("Shell session");
}

// Gives one line per snapshot, in the order received, joined by two spaces into a single
// paragraph. The Claude settings are withheld from other providers so that their text cannot
// depend on them.
QString helpText(const QList<AgentBudgetSnapshot> &snapshots, const Settings &claudeSettings, const DisplayName &name,
                 const QDateTime &now)
{
    QStringList lines;
    for (const AgentBudgetSnapshot &snapshot : snapshots)
        lines.append(helpLine(snapshot, isClaude(snapshot.provider) ? claudeSettings : std::nullopt, name, now));
    return lines.join(QStringLiteral("  "));
}

namespace {

// The shell is left out because it is no agent to name to the user. Sorting the names makes the
// text independent of the order in which the agents were connected. The result is empty if nothing
// but a shell was connected, which connectFailureMessage relies on.
QString connectedNames(const LiveAgentMetricsConnection &result, const DisplayName &name)
{
    QStringList names;
    for (const AgentType &type : result.connected) {
        if (type.id() != QLatin1String("shell"))
            names.append(name(type));
    }
    std::sort(names.begin(), names.end());
    return names.join(QStringLiteral(", "));
}

// The keys of the failures are agent type ids, turned into display names here. Sorting comes after
// the lines are built, so they are ordered by the name the user reads and not by id. No failures
// give an empty string.
QString failureLines(const LiveAgentMetricsConnection &result, const DisplayName &name)
{
    QStringList lines;
    for (auto it = result.failures.cbegin(); it != result.failures.cend(); ++it)
        lines.append(name(AgentType(it.key())) + QStringLiteral(": ") + it.value());
    std::sort(lines.begin(), lines.end());
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Expects at least one session to restart, which alertAfterConnect checks before calling; with
// none the sentence would speak of 0 sessions.
QString restartPromptMessage(const LiveAgentMetricsConnection &result, const DisplayName &name)
{
    const qsizetype k = result.sessionsToRestart.size();
    QString message = k == 1
        ? QStringLiteral("Restart 1 running ") + connectedNames(result, name) +
            QStringLiteral(" session now to begin live metrics immediately.")
        : QStringLiteral("Restart %1 running Claude sessions now to begin live metrics immediately.").arg(k);
    message +=
        QStringLiteral(" Choosing Later leaves current work untouched and applies the integration to future sessions.");
    // Some agents may have failed while others connected. Since only one alert is shown, their
    // reasons go below the restart question after a blank line.
    const QString failures = failureLines(result, name);
    if (!failures.isEmpty())
        message += QStringLiteral("\n\n") + failures;
    return message;
}

// Meant for a result with failures. If some agents were connected all the same, they are named
// first, so the user can tell a partial success from a complete failure.
QString connectFailureMessage(const LiveAgentMetricsConnection &result, const DisplayName &name)
{
    const QString names = connectedNames(result, name);
    const QString failures = failureLines(result, name);
    if (names.isEmpty())
        return failures;
    return QStringLiteral("Enabled ") + names + QStringLiteral(".\n\n") + failures;
}

// The order decides what the user sees. Sessions to restart win, and their prompt already carries
// the failures; failures alone give a plain message. A connect with neither returns nothing, so
// success without running sessions stays silent.
std::optional<AgentBudgetAlert> alertAfterConnect(const LiveAgentMetricsConnection &result, const DisplayName &name)
{
    if (!result.sessionsToRestart.isEmpty())
        return AgentBudgetAlert(AgentBudgetRestartPrompt{result.sessionsToRestart, restartPromptMessage(result, name)});
    if (result.failures.isEmpty())
        return std::nullopt;
    return AgentBudgetAlert(connectFailureMessage(result, name));
}

// An alert holds either a plain text, which gets a single OK button, or a restart prompt with two
// choices. The restart callback is used only for the prompt and is dropped for a plain text.
ConfirmationRequest confirmationRequest(const AgentBudgetAlert &alert,
                                        std::function<void(const QList<QUuid> &)> restart)
{
    ConfirmationRequest request;
    if (const auto *error = std::get_if<QString>(&alert)) {
        request.title = QStringLiteral("Live Agent Metrics");
        request.message = *error;
        // Failure texts can be selected, so the user can copy them.
        request.selectableMessage = true;
        request.buttons = {{QStringLiteral("OK"), ConfirmationButton::Role::normal, {}}};
        return request;
    }
    const auto &prompt = std::get<AgentBudgetRestartPrompt>(alert);
    request.title = QStringLiteral("Restart supported agent sessions now?");
    request.message = prompt.message;
    // The button's callback keeps its own copy of the ids, because it runs on a later click, when
    // the alert passed in here may no longer exist.
    const QList<QUuid> ids = prompt.sessionIds;
    request.buttons = {
        {QStringLiteral("Restart Now"), ConfirmationButton::Role::normal,
         [restart = std::move(restart), ids] {
             // Calling an empty std::function throws, so a caller that passes no callback gets a
             // button that does nothing.
             if (restart)
                 restart(ids);
         }},
        {QStringLiteral("Later"), ConfirmationButton::Role::cancel, {}},
    };
    return request;
}

QString availabilityLabel(AgentBudgetAvailability availability)
{
    switch (availability) {
    case AgentBudgetAvailability::exact:
        return QStringLiteral("Exact");
    case AgentBudgetAvailability::partial:
        return QStringLiteral("Partial");
    case AgentBudgetAvailability::unavailable:
        break;
    }
    return QStringLiteral("Unavailable");
}

// Gives a tint and not a color, because the exact case depends on the provider; budgetTintColor
// resolves it when the label is colored.
AgentBudgetTint availabilityTint(AgentBudgetAvailability availability)
{
    switch (availability) {
    case AgentBudgetAvailability::exact:
        return AgentBudgetTint::harness;
    case AgentBudgetAvailability::partial:
        return AgentBudgetTint::orange;
    case AgentBudgetAvailability::unavailable:
        break;
    }
    return AgentBudgetTint::tertiary;
}

// Only Claude has an integration that can be switched on, so the settings are read for it alone.
// Codex is passive whatever they say, and other providers have nothing to integrate.
QString integrationLabel(const AgentType &provider, const Settings &settings)
{
    if (isCodex(provider))
        return QStringLiteral("Passive");
    if (!isClaude(provider))
        return QStringLiteral("N/A");
    if (!settings)
        return QStringLiteral("Not enabled");
    switch (settings->state) {
    case State::pendingRestart:
        return QStringLiteral("Pending restart");
    case State::active:
        return QStringLiteral("Live");
    case State::failed:
        return QStringLiteral("Setup failed");
    case State::disabled:
        break;
    }
    return QStringLiteral("Not enabled");
}

// Works in both directions: secsTo is positive when the date lies ahead of now, which the weekly
// reset uses, and negative for past updates.
QString relativeTime(const QDateTime &date, const QDateTime &now)
{
    const qint64 seconds = now.secsTo(date);
    const qint64 magnitude = std::abs(seconds);
    // Anything less than a minute away on either side is "just now", which also hides small clock
    // differences. Above that the largest whole unit is used and the rest cut off: 3599 seconds
    // give 59m, 3600 give 1h, and 90000 (25 hours) give 1d.
    if (magnitude < 60)
        return QStringLiteral("just now");
    QString amount;
    if (magnitude < 3600)
        amount = QString::number(magnitude / 60) + QStringLiteral("m");
    else if (magnitude < 86400)
        amount = QString::number(magnitude / 3600) + QStringLiteral("h");
    else
        amount = QString::number(magnitude / 86400) + QStringLiteral("d");
    return seconds > 0 ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
}

// Builds the popover's rows in display order. The integration and the session count are there for
// each provider; the others appear only if the snapshot has their value. Total, input and output
// tokens are shown even at 0, while cached input, reasoning and cost are left out at 0.
QList<AgentBudgetMetricRow> metricRows(const AgentBudgetSnapshot &s, const Settings &settings, const QDateTime &now)
{
    const auto tokens = [](qint64 count) { return formatTokenCount(count) + QStringLiteral(" tokens"); };
    QList<AgentBudgetMetricRow> rows;
    rows.append({QStringLiteral("Integration"), integrationLabel(s.provider, settings)});
    rows.append({QStringLiteral("Active sessions"), QString::number(s.activeSessionCount)});
    if (s.totalTokens)
        rows.append({QStringLiteral("Total tokens"), tokens(*s.totalTokens)});
    if (s.inputTokens)
        rows.append({QStringLiteral("Input"), tokens(*s.inputTokens)});
    if (s.outputTokens)
        rows.append({QStringLiteral("Output"), tokens(*s.outputTokens)});
    if (s.cachedInputTokens && *s.cachedInputTokens > 0)
        rows.append({QStringLiteral("Cached input"), tokens(*s.cachedInputTokens)});
    if (s.reasoningTokens && *s.reasoningTokens > 0)
        rows.append({QStringLiteral("Reasoning"), tokens(*s.reasoningTokens)});
    if (s.costUSD && *s.costUSD > 0)
        rows.append({QStringLiteral("Cost"), formatCostUSD(*s.costUSD)});
    // The used/limit pair needs both numbers, and its percentage is added only if it can be worked
    // out. A snapshot with just a percentage falls through to the remaining share, so the context
    // never takes two rows.
    if (s.contextUsedTokens && s.contextLimitTokens) {
        QString value =
            formatTokenCount(*s.contextUsedTokens) + QStringLiteral(" / ") + formatTokenCount(*s.contextLimitTokens);
        if (const auto used = s.contextUsedPercent())
            value += QStringLiteral(" (") + formatBudgetPercent(*used) + QLatin1Char(')');
        rows.append({QStringLiteral("Context window"), value});
    } else if (const auto remaining = s.contextRemainingPercent()) {
        rows.append({QStringLiteral("Context remaining"), formatBudgetPercent(*remaining)});
    }
    // One figure gives two rows: 30 used shows 70 remaining and 30 used. Beyond the limit only the
    // remaining row is held at 0; the used row keeps the real figure, such as 104.
    if (s.primaryWindowUsedPercent) {
        QString remaining = formatBudgetPercent(std::max(0.0, 100.0 - *s.primaryWindowUsedPercent));
        if (s.primaryWindowResetAt)
            remaining += QStringLiteral(" • resets in ") + formatResetCountdown(*s.primaryWindowResetAt, now);
        rows.append({QStringLiteral("5-hour remaining"), remaining});
        rows.append({QStringLiteral("5-hour used"), formatBudgetPercent(*s.primaryWindowUsedPercent)});
    }
    // The weekly window shows the used share and not the remaining one, unlike the first 5-hour
    // row. Its reset uses relativeTime, which adds "in" itself, so the text before it ends at
    // "resets".
    if (s.secondaryWindowUsedPercent) {
        QString weekly = formatBudgetPercent(*s.secondaryWindowUsedPercent);
        if (s.secondaryWindowResetAt)
            weekly += QStringLiteral(" • resets ") + relativeTime(*s.secondaryWindowResetAt, now);
        rows.append({QStringLiteral("Weekly budget"), weekly});
    }
    return rows;
}

// Explains under the rows why figures are missing or limited. The tests run from the most specific
// to the most general, so moving one changes which explanation wins. Only Codex with metrics needs
// no note.
std::optional<QString> footnote(const AgentBudgetSnapshot &s, const Settings &settings, const DisplayName &name)
{
    if (isCodex(s.provider)) {
        if (s.hasMetrics())
            return std::nullopt;
        return QStringLiteral("Codex remains passive in V1. No recent local quota metadata is available yet.");
    }
    if (settings && settings->state == State::pendingRestart)
        return name(s.provider) +
            QStringLiteral(" live metrics are enabled, but current sessions need a restart before Bramblet can "
                           "receive live updates.");
    // With the integration active, the availability tells whether live context has arrived.
    // Anything short of exact asks for a new session; exact explains why there are still no quota
    // rows.
    if (settings && settings->state == State::active && isClaude(s.provider)) {
        if (s.availability != AgentBudgetAvailability::exact)
            return QStringLiteral("Claude live metrics are enabled. Start or restart a Claude session from Bramblet to "
                                  "populate live context data.");
        return QStringLiteral("Claude live context comes from the Claude Code statusLine hook. Rolling quota windows "
                              "and reset timers are not exposed there.");
    }
    if (settings && settings->state == State::failed)
        return settings->lastError ? *settings->lastError
                                   : name(s.provider) + QStringLiteral(" live metrics setup failed.");
    // Reached only when the set-up is neither pending, active nor failed, so the figures at hand
    // are the totals read from transcripts.
    if (isClaude(s.provider) && s.hasMetrics())
        return QStringLiteral("Passive Claude transcripts expose usage totals, but not remaining context or quota "
                              "windows.");
    if (s.activeSessionCount < 1)
        return QStringLiteral("No active sessions for this provider.");
    return QStringLiteral("Waiting for local usage metadata from active sessions.");
}

} // namespace AgentBudgetText

// ---- The cluster -----------------------------------------------------------------------------------

AgentBudgetToolbarCluster::AgentBudgetToolbarCluster(AgentBudgetStore &store, Theme &theme,
                                                     AgentBudgetClusterHooks hooks, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_theme(theme)
    , m_hooks(std::move(hooks))
    , m_providers(AgentBudgetStore::supportedProviders())
{
    setObjectName(QStringLiteral("agentBudgetCluster"));
    setCursor(Qt::PointingHandCursor);
    // With a fixed policy the widget is as large as its sizeHint, so each change of the texts has
    // to call updateGeometry as well as update; a repaint alone would draw into the old width.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    theme.repaintOnChange(this);
    connect(&store, &AgentBudgetStore::snapshotsChanged, this, [this] {
        updateGeometry();
        update();
    });
}

AgentBudgetToolbarCluster::~AgentBudgetToolbarCluster()
{
    // The popover is a child and would be deleted by QWidget's destructor anyway, but only after
    // this class's members are gone. Deleting it here removes it while the cluster is still whole;
    // with no popover open this does nothing.
    delete m_popover;
}

// Decides both the look and what a click does, so painting, sizing, help text and mouse handling
// all ask here. Without a settings hook the state counts as disabled, and both disabled and failed
// lead to the set-up button.
bool AgentBudgetToolbarCluster::showsSegments() const
{
    const State state = m_hooks.settings ? m_hooks.settings().claude.state : State::disabled;
    return state == State::pendingRestart || state == State::active;
}

// Follows the provider list taken at construction, so sizing, painting and help text go through
// the same segments in the same order.
QList<AgentBudgetSnapshot> AgentBudgetToolbarCluster::shownSnapshots() const
{
    QList<AgentBudgetSnapshot> snapshots;
    for (const AgentType &provider : m_providers)
        snapshots.append(m_store.snapshot(provider));
    return snapshots;
}

// Adds up the steps paintEvent takes. Two segments with texts 40 and 30 wide give 16 for the
// padding, 12+5+41 for the first, 12 for the gap and 12+5+31 for the second: 134. The extra 1 per
// text is added in paintEvent too.
QSize AgentBudgetToolbarCluster::sizeHint() const
{
    const QFontMetrics value(budgetValueFont());
    if (!showsSegments()) {
        const QFontMetrics bold(systemFont(11, QFont::Bold));
        return {bold.horizontalAdvance(QStringLiteral("Set Up Live Agent Metrics")) + kBudgetPadX * 2 + 1,
                bold.height() + kBudgetPadY * 2};
    }
    int width = kBudgetPadX * 2;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<AgentBudgetSnapshot> snapshots = shownSnapshots();
    for (qsizetype i = 0; i < snapshots.size(); ++i) {
        if (i > 0)
            width += kBudgetSegmentGap;
        width += kBudgetIcon;
        if (const auto text = AgentBudgetText::segmentValue(snapshots[i], now))
            width += kBudgetIconGap + value.horizontalAdvance(*text) + 1;
    }
    // The taller of text and icon sets the height, so a segment without text still has room for
    // its icon.
    return {width, std::max(value.height(), kBudgetIcon) + kBudgetPadY * 2};
}

void AgentBudgetToolbarCluster::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const LiveAgentMetricsSettings settings = m_hooks.settings ? m_hooks.settings() : LiveAgentMetricsSettings();
    if (!showsSegments()) {
        painter.setFont(systemFont(11, QFont::Bold));
        painter.setPen(m_theme.text());
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Set Up Live Agent Metrics"));
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<AgentBudgetSnapshot> snapshots = shownSnapshots();
    int x = kBudgetPadX;
    const int middle = height() / 2;
    for (qsizetype i = 0; i < snapshots.size(); ++i) {
        const AgentBudgetSnapshot &snapshot = snapshots[i];
        // Only Claude's segment gets settings; with none, the tint and opacity of the others
        // depend on their metrics alone.
        const Settings providerSettings = isClaude(snapshot.provider) ? Settings(settings.claude) : std::nullopt;
        if (i > 0)
            x += kBudgetSegmentGap;
        // The opacity stays on the painter for the icon and the text after it. It is set anew for
        // each segment, otherwise one dimmed segment would dim those to its right.
        painter.setOpacity(AgentBudgetText::segmentOpacity(snapshot, providerSettings));
        paintBudgetIcon(
            painter, QRectF(x, middle - kBudgetIcon / 2.0, kBudgetIcon, kBudgetIcon), snapshot.provider,
            budgetTintColor(AgentBudgetText::segmentTint(snapshot, providerSettings), snapshot.provider, m_theme));
        // From here x moves exactly as the width grows in sizeHint. A segment without a value ends
        // after its icon, and the next one adds the gap itself.
        x += kBudgetIcon;
        if (const auto text = AgentBudgetText::segmentValue(snapshot, now)) {
            x += kBudgetIconGap;
            painter.setFont(budgetValueFont());
            painter.setPen(snapshot.hasMetrics() ? m_theme.text() : m_theme.textSecondary());
            const int width = painter.fontMetrics().horizontalAdvance(*text) + 1;
            painter.drawText(QRect(x, 0, width, height()), Qt::AlignLeft | Qt::AlignVCenter, *text);
            x += width;
        }
    }
}

// Before set-up there are no figures to explain, so the tooltip describes what a click leads to.
QString AgentBudgetToolbarCluster::helpText() const
{
    if (!showsSegments())
        return QStringLiteral("Review what Bramblet will change before enabling Claude live context metrics.");
    const LiveAgentMetricsSettings settings = m_hooks.settings ? m_hooks.settings() : LiveAgentMetricsSettings();
    return AgentBudgetText::helpText(shownSnapshots(), settings.claude, &displayNameOf,
                                     QDateTime::currentDateTimeUtc());
}

bool AgentBudgetToolbarCluster::event(QEvent *event)
{
    // Made when it shows: its ages and the settings it reads change without a signal.
    if (event->type() == QEvent::ToolTip) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), helpText(), this);
        // Reports the event as handled, so that QWidget does not go on to its own tooltip
        // handling.
        return true;
    }
    return QWidget::event(event);
}

// Acts on release and only if the pointer is still inside, so a press can be called off by
// dragging away, as with an ordinary button.
void AgentBudgetToolbarCluster::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (showsSegments())
        togglePopover();
    else
        showSetupSheet();
}

// A call while the popover exists closes it instead of opening a second one.
void AgentBudgetToolbarCluster::togglePopover()
{
    if (m_popover) {
        m_popover->close();
        return;
    }
    // The popover takes the settings by value and keeps them as they were on opening, while its
    // snapshots follow the store's signal.
    m_popover = new AgentBudgetToolbarPopover(m_store, m_theme,
                                              m_hooks.settings ? m_hooks.settings() : LiveAgentMetricsSettings(), this);
    // Closing destroys the popover, so the next click builds a new one with current settings.
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    // Comes before show, so the popover does not appear in one place and then jump. Its
    // constructor has already fixed its size from the contents.
    placePopover(m_popover, this, Qt::AlignHCenter);
    m_popover->show();
}

// Opens at most one sheet; a further click while it exists does nothing.
void AgentBudgetToolbarCluster::showSetupSheet()
{
    if (m_sheet)
        return;
    // The sheet's callbacks hold a guarded pointer and test it, because they run later and the
    // cluster may have been destroyed by then.
    QPointer<AgentBudgetToolbarCluster> self(this);
    m_sheet = new LiveAgentMetricsSetupSheet(
        m_theme,
        [self] {
            if (self)
                self->enableLiveMetrics();
        },
        [self] {
            // The sheet is presented inside a dialog, so it is the window around it that has to
            // close and not the sheet widget.
            if (self && self->m_sheet)
                self->m_sheet->window()->close();
        });
    // A connect begun earlier may still be running when the sheet is opened, so the new sheet
    // starts out in the matching state.
    m_sheet->setInstalling(m_isEnabling);
    ModalSheet::presentInSheetDialog(m_sheet, m_theme, this);
}

namespace {

// A free function whose parameters are taken by value, so they are copied into the coroutine and
// stay valid while it is suspended. The guarded pointer then tells whether the cluster outlived
// the wait.
QCoro::Task<> budgetConnect(QPointer<AgentBudgetToolbarCluster> cluster,
                            std::function<QCoro::Task<LiveAgentMetricsConnection>()> connect,
                            std::function<void(const LiveAgentMetricsConnection &)> succeeded,
                            std::function<void(const QString &)> failed)
{
    std::optional<LiveAgentMetricsConnection> result;
    QString error;
    // The try block only collects the outcome. Both handlers reduce an exception to a text, and
    // the callbacks run outside the block, so an exception thrown by them is not mistaken for a
    // failed connect.
    try {
        result = co_await connect();
    } catch (const Error &e) {
        error = e.description();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // With the cluster gone nobody is left to show the outcome to, so it is dropped. What connect
    // has already done is not undone.
    if (!cluster)
        co_return;
    if (result)
        succeeded(*result);
    else
        failed(error);
}

} // namespace

// The flag admits one connect at a time, whether asked for by button or by key. Both outcomes
// clear it again; an outcome path that left it set would block further attempts.
void AgentBudgetToolbarCluster::enableLiveMetrics()
{
    if (m_isEnabling || !m_hooks.connect)
        return;
    // Set before the coroutine starts, because a QCoro task runs at once up to its first
    // suspension. A connect that ends without suspending calls back from inside this method, and
    // setting the flag afterwards would leave it stuck.
    m_isEnabling = true;
    if (m_sheet)
        m_sheet->setInstalling(true);
    QPointer<AgentBudgetToolbarCluster> self(this);
    const auto succeeded = [self](const LiveAgentMetricsConnection &result) {
        if (self)
            self->handleConnectResult(result);
    };
    const auto failed = [self](const QString &message) {
        if (!self)
            return;
        // Clearing the flag and bringing the sheet's buttons back lets the user try again from the
        // same sheet.
        self->m_isEnabling = false;
        if (self->m_sheet)
            self->m_sheet->setInstalling(false);
        self->showAlert(AgentBudgetAlert(message)); // the sheet stays open
    };
    // The returned task is not kept: a QCoro task that has started runs to its end without its
    // owner, and the outcome arrives through the two callbacks.
    budgetConnect(self, m_hooks.connect, succeeded, failed);
}

// Runs when connect returned without an exception, which can still include failures for single
// agents. The sheet is closed in that case too, and alertAfterConnect decides whether there is
// anything to tell.
void AgentBudgetToolbarCluster::handleConnectResult(const LiveAgentMetricsConnection &result)
{
    m_isEnabling = false;
    if (m_sheet) {
        m_sheet->setInstalling(false);
        m_sheet->window()->close();
    }
    // The state may have moved from the set-up button to segments, which changes both width and
    // contents. The store's signal covers snapshots and not settings, so the refresh is asked for
    // here.
    updateGeometry();
    update();
    if (const auto alert = AgentBudgetText::alertAfterConnect(result, &displayNameOf))
        showAlert(*alert);
}

void AgentBudgetToolbarCluster::showAlert(const AgentBudgetAlert &alert)
{
    m_alert = alert;
    QPointer<AgentBudgetToolbarCluster> self(this);
    // The restart choice hands the session ids from the prompt to the enable hook; for a plain
    // error text this callback goes unused.
    const ConfirmationRequest request = AgentBudgetText::confirmationRequest(alert, [self](const QList<QUuid> &ids) {
        if (self && self->m_hooks.enable)
            self->m_hooks.enable(ids);
        // Tested a second time because the hook runs outside code, which may have destroyed the
        // cluster in the meantime.
        if (self) {
            self->updateGeometry();
            self->update();
        }
    });
    // Over the set-up sheet while it is open (a failure leaves it open), else over the window.
    delete m_presenter;
    QWidget *view = m_sheet ? static_cast<QWidget *>(m_sheet) : this;
    // The old presenter was deleted just above, so there is one at a time. The callback given to
    // the new one forgets the stored alert, again only if the cluster still exists.
    m_presenter = new ConfirmationSheetPresenter(view, m_theme, [self] {
        if (self)
            self->m_alert.reset();
    });
    m_presenter->present(request);
}

// ---- The popover -----------------------------------------------------------------------------------

AgentBudgetToolbarPopover::AgentBudgetToolbarPopover(AgentBudgetStore &store, Theme &theme,
                                                     LiveAgentMetricsSettings settings, QWidget *parent,
                                                     std::function<QDateTime()> now)
    : QFrame(parent, Qt::Popup)
    , m_store(store)
    , m_theme(theme)
    , m_settings(std::move(settings))
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
{
    setObjectName(QStringLiteral("agentBudgetPopover"));
    applyPopoverSurface(this, theme);
    // The width is fixed and the height follows from it: rebuild asks the layout how tall the
    // wrapped texts become at this width.
    setFixedWidth(width);
    // Has to exist before the first rebuild, which adds the body to it. Without margins, the
    // body's height can serve as the popover's height.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
    connect(&store, &AgentBudgetStore::snapshotsChanged, this, &AgentBudgetToolbarPopover::rebuild);
}

// Throws the body away and builds it anew instead of updating single labels, because sections,
// rows and notes come and go with the data. It runs once from the constructor and then on each
// change of the snapshots.
void AgentBudgetToolbarPopover::rebuild()
{
    // Takes the labels and layouts inside along with it, and a deleted widget leaves its parent
    // layout by itself. On the first run there is no body yet and nothing happens.
    delete m_body;
    m_body = new QWidget(this);
    layout()->addWidget(m_body);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    Theme &theme = m_theme;

    auto *header = new QHBoxLayout;
    header->addWidget(new ThemedLabel(theme, QStringLiteral("Agent Metrics"), systemFont(13, QFont::DemiBold),
                                      [](const Theme &t) { return t.textStrong(); }));
    header->addStretch(1);
    header->addWidget(new ThemedLabel(theme,
                                      m_store.hasAnyMetrics() ? QStringLiteral("Live") : QStringLiteral("Configured"),
                                      systemFont(12, QFont::Medium), [](const Theme &t) { return t.textTertiary(); }));
    column->addLayout(header);
    auto *intro = new ThemedLabel(theme,
                                  QStringLiteral("For Claude, Bramblet uses an opt-in statusLine wrapper. For Codex, "
                                                 "Bramblet only reads local session files."),
                                  systemFont(12), [](const Theme &t) { return t.textSecondary(); });
    intro->setWrapping(true);
    column->addWidget(intro);

    // Read once per rebuild, so all ages and countdowns shown are measured against the same
    // moment. The source can be replaced through the constructor.
    const QDateTime now = m_now();
    bool first = true;
    for (const AgentBudgetSnapshot &snapshot : m_store.orderedSnapshots()) {
        // The hairline goes before each section except the first, so there is none at the top or
        // the bottom.
        if (!first) {
            auto *line = new ThemeFill(
                theme, [](const Theme &t) { return t.hairline(); }, true);
            line->setFixedHeight(1);
            column->addWidget(line);
        }
        first = false;
        const Settings settings = isClaude(snapshot.provider) ? Settings(m_settings.claude) : std::nullopt;

        auto *section = new QVBoxLayout;
        section->setSpacing(10);
        auto *top = new QHBoxLayout;
        top->setSpacing(10);
        auto *icon = new QLabel;
        icon->setFixedSize(15, 15);
        // Copied because the lambdas below outlive this loop, whereas the snapshot belongs to a
        // list that is gone after it.
        const AgentType provider = snapshot.provider;
        theme.follow(icon, [icon, provider, &theme] {
            const qreal ratio = icon->devicePixelRatioF();
            // The pixmap is made in device pixels: a ratio of 2 gives 30 by 30. Setting the ratio
            // on it keeps the drawing coordinates at 15 by 15 and the icon sharp.
            QPixmap pixmap(QSize(15, 15) * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            paintBudgetIcon(painter, QRectF(0, 0, 15, 15), provider, budgetHarnessColor(provider));
            // The painter has to let go of the pixmap before the label takes a copy of it; a
            // pixmap should not be copied while it is being painted on.
            painter.end();
            icon->setPixmap(pixmap);
        });
        top->addWidget(icon, 0, Qt::AlignTop);
        auto *names = new QVBoxLayout;
        names->setSpacing(3);
        names->addWidget(new ThemedLabel(theme, displayNameOf(provider), systemFont(13, QFont::Medium),
                                         [](const Theme &t) { return t.text(); }));
        auto *source = new ThemedLabel(theme, snapshot.sourceDescription, systemFont(12),
                                       [](const Theme &t) { return t.textTertiary(); });
        source->setWrapping(true);
        names->addWidget(source);
        top->addLayout(names, 1);
        top->addSpacing(12);
        auto *status = new QVBoxLayout;
        status->setSpacing(5);
        const AgentBudgetTint availability = AgentBudgetText::availabilityTint(snapshot.availability);
        auto *label = new ThemedLabel(
            theme, AgentBudgetText::availabilityLabel(snapshot.availability), systemFont(12, QFont::DemiBold),
            [availability, provider](const Theme &t) { return budgetTintColor(availability, provider, t); });
        status->addWidget(label, 0, Qt::AlignRight);
        // A provider that has never been updated gets no age line, only its availability.
        if (snapshot.updatedAt) {
            status->addWidget(new ThemedLabel(theme, AgentBudgetText::relativeTime(*snapshot.updatedAt, now),
                                              systemFont(12), [](const Theme &t) { return t.textTertiary(); }),
                              0, Qt::AlignRight);
        }
        status->addStretch(1);
        top->addLayout(status);
        section->addLayout(top);

        auto *rows = new QVBoxLayout;
        rows->setSpacing(6);
        for (const AgentBudgetMetricRow &row : AgentBudgetText::metricRows(snapshot, settings, now)) {
            auto *line = new QHBoxLayout;
            line->setSpacing(8);
            line->addWidget(
                new ThemedLabel(theme, row.title, systemFont(12), [](const Theme &t) { return t.textSecondary(); }), 0,
                Qt::AlignTop);
            // The stretch pushes the value to the right edge, and the fixed spacing keeps title
            // and value apart when the stretch has shrunk to nothing.
            line->addStretch(1);
            line->addSpacing(12);
            auto *value = new ThemedLabel(theme, row.value, systemFont(11, QFont::Medium, true),
                                          [](const Theme &t) { return t.text(); });
            value->setAlignment(Qt::AlignRight | Qt::AlignTop);
            line->addWidget(value, 0, Qt::AlignTop);
            rows->addLayout(line);
        }
        section->addLayout(rows);
        if (const auto note = AgentBudgetText::footnote(snapshot, settings, &displayNameOf)) {
            auto *footnote =
                new ThemedLabel(theme, *note, systemFont(12), [](const Theme &t) { return t.textTertiary(); });
            footnote->setWrapping(true);
            section->addWidget(footnote);
        }
        column->addLayout(section);
    }
    // Wrapped sentences need their height for the popover's fixed width.
    column->activate();
    // Asks for the height at the constant width instead of the current one, since the popover may
    // not have been shown yet. The plain size hint serves if nothing in the column wraps.
    setFixedHeight(column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height());
}

// ---- The set-up sheet --------------------------------------------------------------------------------

LiveAgentMetricsSetupSheet::LiveAgentMetricsSetupSheet(Theme &theme, std::function<void()> onEnable,
                                                       std::function<void()> onDismiss, QWidget *parent)
    : ModalSheet(theme, QStringLiteral("Turn On Live Agent Metrics"),
                 QStringLiteral("Shows Claude session status in the toolbar."), 560, onDismiss, true, parent)
    , m_onEnable(std::move(onEnable))
    , m_onDismiss(std::move(onDismiss))
{
    // The base class is given onDismiss before the member takes it over by move. Bases are
    // initialized first, so the callback is still intact when it is passed on.
    setObjectName(QStringLiteral("liveAgentMetricsSetupSheet"));
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The contents follow the viewport's width and the long texts wrap, so the sheet scrolls only
    // vertically within its fixed height.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(440);
    scroll->viewport()->setAutoFillBackground(false);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    // Captures the theme by reference, which is fine because the helper is used only while the
    // constructor runs; the labels receive the theme itself.
    const auto step = [&theme](const QString &title, const QString &description) {
        auto *widget = new QWidget;
        auto *layout = new QVBoxLayout(widget);
        layout->setContentsMargins(14, 10, 14, 10);
        layout->setSpacing(3);
        layout->addWidget(new ThemedLabel(theme, title, systemFont(13), [](const Theme &t) { return t.text(); }));
        auto *text =
            new ThemedLabel(theme, description, systemFont(12), [](const Theme &t) { return t.textTertiary(); });
        text->setWrapping(true);
        layout->addWidget(text);
        return widget;
    };
    auto *changes = new SettingsGroup(theme, QStringLiteral("What Bramblet changes"), std::nullopt);
    changes->addRow(
        step(QStringLiteral("Claude"),
             QStringLiteral("Bramblet updates ~/.claude/settings.json so Claude Code calls a Bramblet-owned "
                            "statusLine wrapper. It also creates "
                            "~/.bramblet/bin/bramblet-claude-live-metrics-statusline.sh and stores live "
                            "Claude metrics in Bramblet's own data folder. If you already use a custom "
                            "Claude status line, Bramblet forwards to it instead of replacing it.")));
    changes->addRow(new SettingsDivider(theme));
    changes->addRow(step(QStringLiteral("Codex"),
                         QStringLiteral("Codex already uses local session data. No new configuration is needed.")));
    column->addWidget(changes);

    const auto fact = [&theme](const QString &label, const QString &value) {
        auto *widget = new QWidget;
        auto *layout = new QHBoxLayout(widget);
        layout->setContentsMargins(14, 10, 14, 10);
        layout->setSpacing(10);
        auto *name = new ThemedLabel(theme, label, systemFont(12, QFont::Medium),
                                     [](const Theme &t) { return t.textSecondary(); });
        // A fixed label width lines the values up in one column across rows that each have a
        // layout of their own.
        name->setFixedWidth(100);
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(name, 0, Qt::AlignTop);
        auto *text =
            new ThemedLabel(theme, value, systemFont(11, QFont::Medium, true), [](const Theme &t) { return t.text(); });
        text->setWrapping(true);
        // The values include paths, so they can be selected by mouse or keyboard and copied.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setObjectName(QStringLiteral("factValue"));
        layout->addWidget(text, 1, Qt::AlignTop);
        return widget;
    };
    auto *exact = new SettingsGroup(theme, QStringLiteral("Exact changes"), std::nullopt);
    const std::pair<const char *, const char *> facts[] = {
        {"Modifies", "~/.claude/settings.json"},
        {"Creates", "~/.bramblet/bin/bramblet-claude-live-metrics-statusline.sh"},
        {"Writes data", "Bramblet config folder/agent-metrics/"},
        {"Doesn't do", "Restart current agent sessions automatically"},
    };
    bool firstFact = true;
    for (const auto &[label, value] : facts) {
        if (!firstFact)
            exact->addRow(new SettingsDivider(theme));
        firstFact = false;
        exact->addRow(fact(QString::fromUtf8(label), QString::fromUtf8(value)));
    }
    column->addWidget(exact);
    column->addWidget(new SheetText(
        theme,
        QStringLiteral("Current agent sessions are not restarted automatically. After setup, Bramblet offers to "
                       "restart supported Claude sessions so live metrics start right away. Nothing is written "
                       "or changed until you click Apply Changes.")));
    column->addStretch(1);
    // Done after the inner widget has its layout and contents, as QScrollArea requires of a widget
    // handed to it. The scroll area owns the widget from here on.
    scroll->setWidget(inner);
    addContent(scroll);

    m_progress = new QWidget;
    auto *progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(8);
    auto *spinner = new QProgressBar;
    // An empty range makes QProgressBar show a busy indicator, since connecting reports no
    // progress in steps.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 16);
    progressRow->addWidget(spinner);
    progressRow->addWidget(new ThemedLabel(theme, QStringLiteral("Setting up live agent metrics…"), systemFont(12),
                                           [](const Theme &t) { return t.textSecondary(); }));
    // Starts hidden beside the two buttons; setInstalling swaps the one for the others.
    m_progress->hide();
    addFooter(m_progress);
    m_notNow = SettingsButtonStyle::makeButton(theme, QStringLiteral("Not Now"));
    m_apply = SettingsButtonStyle::makeButton(theme, QStringLiteral("Apply Changes"), true);
    connect(m_notNow, &QAbstractButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    // Only passes the wish on. The sheet does not switch to its progress state itself but waits
    // for the owner to call setInstalling, so it cannot show progress for a connect that never
    // began.
    connect(m_apply, &QAbstractButton::clicked, this, [this] {
        if (m_onEnable)
            m_onEnable();
    });
    addFooter(m_notNow);
    addFooter(m_apply);
}

// The flag and the visible parts have to change together: hiding the buttons stops the mouse,
// while defaultAction and cancelAction read the flag to stop the keys.
void LiveAgentMetricsSetupSheet::setInstalling(bool installing)
{
    m_installing = installing;
    m_progress->setVisible(installing);
    m_apply->setVisible(!installing);
    m_notNow->setVisible(!installing);
}

// Offers the same action as Apply Changes, and none while installing, so the key cannot do what
// the hidden button no longer allows.
ModalSheet::KeyAction LiveAgentMetricsSetupSheet::defaultAction()
{
    if (m_installing)
        return {};
    return {[this] {
        if (m_onEnable)
            m_onEnable();
    }};
}

// Mirrors Not Now, and is likewise empty while installing, so the key does not dismiss the sheet
// in the middle of a connect.
ModalSheet::KeyAction LiveAgentMetricsSetupSheet::cancelAction()
{
    if (m_installing)
        return {};
    return {[this] {
        if (m_onDismiss)
            m_onDismiss();
    }};
}

} // namespace bramblet

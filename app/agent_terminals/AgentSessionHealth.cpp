/*
 * Turns the output load of a terminal session into a status, a throttling decision and the texts
 * that explain it. AgentSessionHealthRecords counts bytes, display updates and rows per session; a
 * batch of bytes that finds the window at least a second old converts the counts to rates and
 * hands them to the session's AgentSessionHealthTracker. The tracker carries the verdict streak,
 * the start of the reduced stretch and the snooze from one window to the next. From its evaluation
 * the records call the host in a fixed order: publish, then switch fidelity, then report. Times
 * come in as arguments, so the caller's clock decides window age, mitigation time and snooze end.
 */
#include "agent_terminals/AgentSessionHealth.h"

#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace bramblet {

using Status = AgentSessionHealthStatus;
using Indicator = AgentSessionHealthIndicatorKind;

// The unnamed argument only selects the overload by its type; the static table outlives the call.
EnumNames<AgentSessionHealthStatus> enumNames(AgentSessionHealthStatus)
{
    static constexpr EnumName<Status> names[] = {{Status::healthy, "healthy"},
                                                 {Status::warming, "warming"},
                                                 {Status::degraded, "degraded"},
                                                 {Status::critical, "critical"}};
    return names;
}

EnumNames<AgentSessionHealthIndicatorKind> enumNames(AgentSessionHealthIndicatorKind)
{
    static constexpr EnumName<Indicator> names[] = {
        {Indicator::none, "none"}, {Indicator::chip, "chip"}, {Indicator::banner, "banner"}};
    return names;
}

QString healthDurationText(qint64 seconds)
{
    // A negative duration reads "0s".
    seconds = std::max<qint64>(0, seconds);
    // 59 gives "59s", 3599 gives "59m 59s", and 3600 moves on to "1h 0m".
    if (seconds < 3600) {
        const qint64 minutes = seconds / 60;
        if (minutes == 0)
            return QStringLiteral("%1s").arg(seconds);
        return QStringLiteral("%1m %2s").arg(minutes).arg(seconds % 60);
    }
    // The remainder is taken before the division and odd seconds drop out: 7384 leaves 184 past
    // two hours, so "2h 3m".
    return QStringLiteral("%1h %2m").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

QString AgentSessionHealthSnapshot::chipLabel() const
{
    if (indicatorKind != Indicator::chip)
        return {};
    // Critical is reachable here because a snoozed warning shows as a chip. The tracker gives a
    // chip to reduced statuses only, so the default serves snapshots that did not come from it.
    switch (status) {
    case Status::degraded:
        return QStringLiteral("Optimizing");
    case Status::critical:
        return QStringLiteral("Stabilizing");
    default:
        return {};
    }
}

QString AgentSessionHealthSnapshot::chipTooltip() const
{
    if (indicatorKind != Indicator::chip)
        return {};
    QString text = QStringLiteral("Bramblet is automatically reducing terminal work for this session. Runtime: ") +
        healthDurationText(runtimeSeconds);
    // The evaluation that starts the mitigation reports 0 seconds, so the clause is left out until
    // there is a time to show.
    if (mitigationActiveSeconds >= 1)
        text += QStringLiteral(". Mitigation active for ") + healthDurationText(mitigationActiveSeconds);
    return text + QStringLiteral(". Click to open Process Manager.");
}

QString AgentSessionHealthSnapshot::pressureBannerText() const
{
    if (indicatorKind != Indicator::banner)
        return {};
    // The two-string arg() fills both places in one pass: %1 is the mitigation time, %2 the
    // runtime.
    return QStringLiteral("Bramblet has already been reducing terminal work for %1, but this session is still under "
                          "sustained pressure after %2.")
        .arg(healthDurationText(mitigationActiveSeconds), healthDurationText(runtimeSeconds));
}

QString AgentSessionHealthSnapshot::mitigationNote() const
{
    if (indicatorKind != Indicator::banner)
        return {};
    // evaluate sets this flag only together with the banner, under extreme memory pressure and
    // after two hours of runtime.
    if (recommendsFreshSession)
        return QStringLiteral(
            "Bramblet already reduced repaint work and trimmed scrollback, but memory pressure is still "
            "high. Open Process Manager to inspect it and only start fresh if input begins to stall.");
    return QStringLiteral("Bramblet already reduced repaint work and trimmed scrollback for this session. Open Process "
                          "Manager to inspect CPU and memory pressure while it keeps running.");
}

namespace {

// Evaluations in a row a verdict needs before the status follows it.
int requiredStreak(Status from, Status to, bool severeMemoryPressure)
{
    // Tested first, so a rise to critical has its own counts: 8 verdicts from degraded, 10 from
    // healthy or warming, each 2 fewer under severe memory pressure. The caller has already
    // excluded from == to.
    if (to == Status::critical)
        return from == Status::degraded ? (severeMemoryPressure ? 6 : 8) : (severeMemoryPressure ? 8 : 10);
    // Leaving critical takes 6 verdicts whichever lower status they name.
    if (from == Status::critical)
        return 6;
    if (from == Status::healthy)
        return to == Status::warming ? 4 : 6;
    // Recovery from warming is the quickest change, 3 verdicts against the 4 it took to get there
    // from healthy.
    if (from == Status::warming)
        return to == Status::degraded ? 5 : 3;
    return 5; // degraded to warming or healthy
}

qint64 secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return from.msecsTo(to) / 1000; // truncated toward zero
}

} // namespace

// Works in a strict order: verdict for this window, streak, status, fidelity, warning, snapshot.
// Each step reads what the one before it stored, so they cannot be swapped freely. Call it once
// per closed window, because every call lengthens or restarts the streak.
AgentSessionHealthEvaluation AgentSessionHealthTracker::evaluate(const QDateTime &now,
                                                                 const AgentSessionHealthInput &input)
{
    const qint64 rt = input.runtimeSeconds;
    const qint64 B = input.bytesPerSecond;
    const qint64 D = input.displayUpdatesPerSecond;
    const qint64 R = input.rowsUpdatedPerSecond;
    const double M = input.memory.appResidentMB;
    const double T = input.memory.processTreeRSSMB;
    const qint64 O = input.memory.orphanMCPCount;

    AgentSessionHealthDebugContext context;
    // The memory levels are nested: extreme implies severe, and severe implies active. Orphans
    // lower the limits of the two figures but do not count alone; 2 orphans with 950 MB resident
    // are pressure, 950 MB without them is not.
    context.memoryPressureActive = M >= 1050 || T >= 2200 || (O >= 2 && (M >= 900 || T >= 1800));
    context.severeMemoryPressureActive = M >= 1450 || T >= 3000 || (O >= 3 && (M >= 1150 || T >= 2300));
    context.extremeMemoryPressureActive = M >= 1850 || T >= 3800 || (O >= 4 && (M >= 1450 || T >= 3000));
    context.extremeRenderPressureActive = B >= 16000 || D >= 40 || R >= 2200;

    // Runtime gates the verdicts at 10, 20 and 40 minutes, so a young session is rated healthy
    // however much it prints.
    context.warmingCandidate = rt >= 600 && (B >= 2500 || D >= 10 || R >= 220);
    // Memory pressure lowers the output limits. At 1500 s of runtime, 4500 bytes/s with few
    // updates is degraded under pressure (limit 4200) but only warming without it (limit 5600).
    if (context.memoryPressureActive)
        context.degradedCandidate = rt >= 1200 && (R >= 420 || D >= 12 || (B >= 3200 && D >= 10) || B >= 4200);
    else
        context.degradedCandidate = rt >= 1200 && (R >= 600 || D >= 16 || (B >= 4200 && D >= 12) || B >= 5600);
    if (context.severeMemoryPressureActive)
        context.criticalCandidate = rt >= 2400 && (R >= 1300 || D >= 28 || (B >= 6500 && D >= 20) || B >= 9000);
    else
        context.criticalCandidate = rt >= 2400 && (R >= 1650 || D >= 34 || (B >= 8500 && D >= 24) || B >= 11500);

    // The limits are nested as well, so a critical window also meets the lower conditions; the
    // highest has to be tested first.
    context.targetStatus = context.criticalCandidate ? Status::critical
        : context.degradedCandidate                  ? Status::degraded
        : context.warmingCandidate                   ? Status::warming
                                                     : Status::healthy;

    // The streak belongs to the verdict, not to the current status. Five degraded verdicts
    // followed by one warming verdict leave a streak of 1, and the degraded count starts over.
    if (context.targetStatus == observedStatus) {
        ++observedStatusStreak;
    } else {
        observedStatus = context.targetStatus;
        observedStatusStreak = 1;
    }
    context.observedStatusStreak = observedStatusStreak;

    // Both old values are taken before the status moves; the apply and restore flags below compare
    // against them.
    const Status oldStatus = status;
    const bool wasReduced = isReducedFidelity;
    if (context.targetStatus != status &&
        observedStatusStreak >= requiredStreak(status, context.targetStatus, context.severeMemoryPressureActive))
        status = context.targetStatus;

    // A snooze lasts through a fall to degraded or warming, but a new entry into critical or a
    // healthy status ends it early.
    if ((status == Status::critical && oldStatus != Status::critical) || status == Status::healthy)
        warningSuppressedUntil.reset();

    // The start time is set once and kept while the session moves between degraded and critical,
    // so the mitigation time covers the whole reduced stretch.
    if (isReducedStatus(status)) {
        isReducedFidelity = true;
        if (!reducedFidelitySince)
            reducedFidelitySince = now;
    } else {
        isReducedFidelity = false;
        reducedFidelitySince.reset();
    }
    // The clamp keeps the time at 0 if the clock was set back after the stretch began.
    context.mitigationActiveSeconds =
        reducedFidelitySince ? std::max<qint64>(0, secondsBetween(*reducedFidelitySince, now)) : 0;

    context.emergencyPressureActive = context.extremeMemoryPressureActive ||
        (context.severeMemoryPressureActive && context.extremeRenderPressureActive);

    AgentSessionHealthSnapshot snapshot;
    // The streak goes on growing after the status has changed, so the verdicts that led to
    // critical count towards the 12. Ten minutes of mitigation must also have passed, which gives
    // the reduction time to work before the user is warned.
    const bool warning = context.criticalCandidate && status == Status::critical && observedStatusStreak >= 12 &&
        isReducedFidelity && context.mitigationActiveSeconds >= 600 && context.emergencyPressureActive;
    if (warning) {
        // The warning returns at the exact snooze end, since the comparison is strict. Until then
        // the session falls back to the chip.
        const bool snoozed = warningSuppressedUntil && now < *warningSuppressedUntil;
        snapshot.indicatorKind = snoozed ? Indicator::chip : Indicator::banner;
        snapshot.showsWarning = !snoozed;
    } else {
        snapshot.indicatorKind = isReducedFidelity ? Indicator::chip : Indicator::none;
        snapshot.showsWarning = false;
    }
    // Tied to showsWarning, so a snooze also withholds the advice.
    snapshot.recommendsFreshSession = context.extremeMemoryPressureActive && snapshot.showsWarning && rt >= 7200;
    snapshot.status = status;
    snapshot.runtimeSeconds = rt;
    snapshot.bytesPerSecond = B;
    snapshot.displayUpdatesPerSecond = D;
    snapshot.rowsUpdatedPerSecond = R;
    snapshot.mitigationActiveSeconds = context.mitigationActiveSeconds;
    snapshot.isReducedFidelity = isReducedFidelity;
    snapshot.warningSuppressedUntil = warningSuppressedUntil;
    snapshot.appResidentMB = M;
    snapshot.processTreeRSSMB = T;
    snapshot.orphanMCPCount = O;
    // Kept so that snoozeWarning can alter it and have it published without waiting for another
    // window.
    lastSnapshot = snapshot;

    AgentSessionHealthEvaluation evaluation;
    evaluation.oldStatus = oldStatus;
    evaluation.newStatus = status;
    evaluation.snapshot = snapshot;
    // Both flags mark a change, not a state, and cannot be set together. A move from degraded to
    // critical sets neither; recordOutputBytes handles that case itself.
    evaluation.shouldApplyReducedFidelity = isReducedFidelity && !wasReduced;
    evaluation.shouldRestoreDefaultFidelity = wasReduced && (status == Status::healthy || status == Status::warming);
    evaluation.debugContext = context;
    return evaluation;
}

// Edits the last snapshot along with the stored time, so the banner can vanish at once; the next
// evaluate applies the same snooze from warningSuppressedUntil.
void AgentSessionHealthTracker::snoozeWarning(const QDateTime &until)
{
    warningSuppressedUntil = until;
    lastSnapshot.warningSuppressedUntil = until;
    lastSnapshot.showsWarning = false;
    lastSnapshot.indicatorKind = isReducedStatus(lastSnapshot.status) ? Indicator::chip : Indicator::none;
}

void SessionTelemetry::restartWindow(const QDateTime &now)
{
    // totalBytes and the last resize size are not part of the window and survive.
    bytesInWindow = 0;
    displayUpdatesInWindow = 0;
    rowsUpdatedInWindow = 0;
    windowStart = now;
}

AgentSessionHealthReport AgentSessionHealthReport::make(const QString &agentKind,
                                                        const AgentSessionHealthEvaluation &evaluation)
{
    const AgentSessionHealthSnapshot &s = evaluation.snapshot;
    AgentSessionHealthReport report;
    report.isError = evaluation.newStatus == Status::critical;
    // Memory figures are rounded to whole megabytes: 1449.6 is reported as 1450.
    report.context = {
        {QStringLiteral("agent_kind"), agentKind},
        {QStringLiteral("from"), enumText(evaluation.oldStatus)},
        {QStringLiteral("to"), enumText(evaluation.newStatus)},
        {QStringLiteral("runtime_seconds"), s.runtimeSeconds},
        {QStringLiteral("bytes_per_second"), s.bytesPerSecond},
        {QStringLiteral("display_updates_per_second"), s.displayUpdatesPerSecond},
        {QStringLiteral("rows_updated_per_second"), s.rowsUpdatedPerSecond},
        {QStringLiteral("reduced_fidelity"), s.isReducedFidelity},
        {QStringLiteral("app_resident_mb"), qint64(std::llround(s.appResidentMB))},
        {QStringLiteral("process_tree_rss_mb"), qint64(std::llround(s.processTreeRSSMB))},
        {QStringLiteral("orphan_mcp_count"), s.orphanMCPCount},
    };
    return report;
}

// The second field of statm is the resident set in pages. With 4096-byte pages, 51200 of them give
// 200 MB.
double applicationResidentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    bool ok = false;
    // value() yields an empty array when the field is absent; the conversion then fails and ok
    // leads to the 0 below.
    const qint64 pages = fields.value(1).toLongLong(&ok);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (!ok || pageSize <= 0)
        return 0;
    return double(pages) * double(pageSize) / 1048576.0;
}

// The other virtuals are pure, so this out-of-line destructor is where the Itanium C++ ABI anchors
// the class's vtable.
AgentSessionHealthHost::~AgentSessionHealthHost() = default;

void AgentSessionHealthRecords::addSession(const QUuid &session, const QDateTime &now)
{
    // insert replaces existing entries, so adding a known session again clears its counts, streak
    // and snooze.
    m_telemetry.insert(session, SessionTelemetry::started(now));
    m_trackers.insert(session, AgentSessionHealthTracker{});
}

void AgentSessionHealthRecords::removeSession(const QUuid &session)
{
    m_telemetry.remove(session);
    m_trackers.remove(session);
}

void AgentSessionHealthRecords::recordOutputBytes(AgentSessionHealthHost &host, const QUuid &session, qint64 bytes,
                                                  const QDateTime &now)
{
    // Hidden and parked sessions are not measured.
    if (!host.isSessionVisible(session) || !host.hasTerminal(session))
        return;
    auto found = m_telemetry.find(session);
    if (found == m_telemetry.end())
        found = m_telemetry.insert(session, SessionTelemetry::started(now));
    SessionTelemetry &telemetry = *found;
    telemetry.bytesInWindow += bytes;
    telemetry.totalBytes += bytes;
    // Elapsed time has millisecond precision, and the one-second minimum also keeps the divisor
    // away from zero. 9000 bytes over 1.5 s give a rate of 6000. Younger windows just keep
    // counting.
    const double elapsed = double(telemetry.windowStart.msecsTo(now)) / 1000.0;
    if (elapsed < 1.0)
        return;
    const auto rate = [elapsed](qint64 count) { return qint64(std::llround(double(count) / elapsed)); };
    AgentSessionHealthInput input;
    input.bytesPerSecond = rate(telemetry.bytesInWindow);
    input.displayUpdatesPerSecond = rate(telemetry.displayUpdatesInWindow);
    input.rowsUpdatedPerSecond = rate(telemetry.rowsUpdatedInWindow);
    // Closed before the checks below, so a window that is not rated does not leak into the next
    // one. The telemetry reference is not used after this, which leaves the host calls free to
    // change that hash.
    telemetry.restartWindow(now);

    // Runs ahead of the monitoring check, so settling is followed even with health monitoring off.
    if (host.isSettling(session))
        host.checkSettlingQuiet(session, input.bytesPerSecond, now);
    input.runtimeSeconds = host.sessionRuntimeSeconds(session, now);
    const auto tracker = m_trackers.find(session);
    if (!host.isHealthMonitoringEnabled() || tracker == m_trackers.end())
        return;
    // Sampled only for a session that will be rated. The tracker iterator is held across this
    // call, so the host must not add or remove sessions in it.
    input.memory = host.sampleMemoryFigures();
    const AgentSessionHealthEvaluation evaluation = tracker->evaluate(now, input);
    host.publishHealthSnapshot(session, evaluation.snapshot);
    // The last branch covers degraded to critical, where fidelity is already reduced but the host
    // has to learn the stricter status. A jump straight to critical takes the first branch.
    if (evaluation.shouldApplyReducedFidelity)
        host.enableReducedFidelity(session, evaluation.newStatus);
    else if (evaluation.shouldRestoreDefaultFidelity)
        host.disableReducedFidelity(session);
    else if (evaluation.oldStatus != Status::critical && evaluation.newStatus == Status::critical)
        host.enableReducedFidelity(session, Status::critical);
    if (evaluation.newStatus != evaluation.oldStatus && isReducedStatus(evaluation.newStatus))
        host.reportHealthChange(session, evaluation);
}

// Only counts; the window is closed by the next output batch. A negative row count adds no rows
// but still counts as an update.
void AgentSessionHealthRecords::recordDisplayUpdate(const QUuid &session, int rows, const QDateTime &now)
{
    auto found = m_telemetry.find(session);
    if (found == m_telemetry.end())
        found = m_telemetry.insert(session, SessionTelemetry::started(now));
    found->displayUpdatesInWindow += 1;
    found->rowsUpdatedInWindow += std::max(0, rows);
}

// The tracker is left alone, so status and streak carry on across the reset.
void AgentSessionHealthRecords::resetTelemetryWindow(const QUuid &session, const QDateTime &now)
{
    auto found = m_telemetry.find(session);
    if (found == m_telemetry.end())
        found = m_telemetry.insert(session, SessionTelemetry::started(now));
    found->restartWindow(now);
}

std::optional<AgentSessionHealthSnapshot> AgentSessionHealthRecords::snoozeHealthWarning(const QUuid &session,
                                                                                         double intervalSeconds,
                                                                                         const QDateTime &now)
{
    const auto tracker = m_trackers.find(session);
    if (tracker == m_trackers.end())
        return std::nullopt;
    // Fractions of a second survive down to the millisecond: 1.5 becomes 1500.
    tracker->snoozeWarning(now.addMSecs(qint64(intervalSeconds * 1000)));
    return tracker->lastSnapshot;
}

// The pointer leads into the hash and holds only until entries are added or removed; an unknown
// session gives null.
const SessionTelemetry *AgentSessionHealthRecords::telemetry(const QUuid &session) const
{
    const auto found = m_telemetry.constFind(session);
    return found == m_telemetry.cend() ? nullptr : &*found;
}

const AgentSessionHealthTracker *AgentSessionHealthRecords::tracker(const QUuid &session) const
{
    const auto found = m_trackers.constFind(session);
    return found == m_trackers.cend() ? nullptr : &*found;
}

} // namespace bramblet

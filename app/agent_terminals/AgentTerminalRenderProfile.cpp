/*
 * Chooses how much refresh, scrollback and side effects a session's terminal gets, and applies
 * that to it. AgentTerminalRenderProfiles::update turns the session's facts into a profile through
 * choose, stores it per session, applies it to the terminal and, if there is one, its view, and
 * returns a trace line when the profile changed. The reducedFidelity functions only build text
 * from the values currently in force.
 */
#include "agent_terminals/AgentTerminalRenderProfile.h"
#include "agent_terminals/TraceText.h"

#include "terminal/core/Terminal.h"

namespace bramblet {

namespace {

int currentScrollback(const Gossamvex::Terminal &terminal)
{
    // An absent scrollback is reported as 0. applyTo compares the optional itself, so there an
    // absent value still differs from a profile's 0.
    return terminal.scrollback().value_or(0);
}

} // namespace

// Health outranks the other facts: degraded and critical return at once, whatever visible and idle
// say. A healthy, visible, idle session gets the interactive refresh, the interactive resize
// debounce and accessibility notifications; once it streams, only the debounce remains and the
// rest falls back to the defaults. A hidden healthy session keeps all defaults.
AgentTerminalRenderProfile AgentTerminalRenderProfile::choose(AgentSessionHealthStatus status, bool visible, bool idle)
{
    AgentTerminalRenderProfile profile;
    switch (status) {
    case AgentSessionHealthStatus::degraded:
        profile.displayRefreshInterval = degradedDisplayRefreshInterval;
        profile.scrollback = degradedTerminalScrollback;
        return profile;
    case AgentSessionHealthStatus::critical:
        profile.displayRefreshInterval = criticalDisplayRefreshInterval;
        profile.scrollback = criticalTerminalScrollback;
        return profile;
    case AgentSessionHealthStatus::healthy:
    // Warming is treated just like healthy; both go on to the visibility check.
    case AgentSessionHealthStatus::warming:
        break;
    }
    if (visible) {
        profile.resizeDebounceInterval = interactiveResizeDebounceInterval;
        if (idle) {
            profile.displayRefreshInterval = interactiveDisplayRefreshInterval;
            profile.sideEffectsPolicy.accessibilityNotificationsEnabled = true;
        }
    }
    return profile;
}

void AgentTerminalRenderProfile::applyTo(Gossamvex::TerminalView &view) const
{
    applyTo(view.getTerminal(), &view);
}

void AgentTerminalRenderProfile::applyTo(Gossamvex::Terminal &terminal, Gossamvex::TerminalView *view) const
{
    // The view may be null; then only the terminal's scrollback is set.
    if (view) {
        view->displayRefreshInterval = displayRefreshInterval;
        view->resizeDebounceInterval = resizeDebounceInterval;
        view->applyHostSideEffectsPolicy(sideEffectsPolicy);
    }
    // A scrollback change trims the buffer and redraws; only when it really changes.
    if (terminal.scrollback() != scrollback)
        terminal.changeScrollback(scrollback);
}

std::optional<QString> AgentTerminalRenderProfiles::update(const QUuid &session, Gossamvex::TerminalView &view,
                                                           const AgentTerminalRenderFacts &facts, const QString &reason)
{
    return update(session, view.getTerminal(), &view, facts, reason);
}

std::optional<QString> AgentTerminalRenderProfiles::update(const QUuid &session, Gossamvex::Terminal &terminal,
                                                           Gossamvex::TerminalView *view,
                                                           const AgentTerminalRenderFacts &facts, const QString &reason)
{
    const AgentTerminalRenderProfile next =
        AgentTerminalRenderProfile::choose(facts.status, facts.visible, !facts.streaming);
    // Read before the insert below overwrites it; profile returns a copy, so it stays valid
    // afterwards.
    const std::optional<AgentTerminalRenderProfile> previous = profile(session);
    m_profiles.insert(session, next);
    // Applied even when the profile is unchanged, since the terminal or view passed in may not
    // have these settings yet.
    next.applyTo(terminal, view);
    // Compares the chosen settings, not the facts: a degraded session that goes from idle to
    // streaming gets an equal profile and so no trace line. The first update of a session has no
    // previous profile and does return one.
    if (previous && *previous == next)
        return std::nullopt;
    // All values go into a single arg call, which fills the markers in one pass, so a "%2" inside
    // the reason is not replaced by a later value.
    return QStringLiteral("reason=%1 visible=%2 status=%3 output=%4 refresh=%5 resizeDebounce=%6 scrollback=%7 "
                          "accessibility=%8 autoDetectURLs=%9")
        .arg(reason, boolText(facts.visible), enumText(facts.status),
             facts.streaming ? QStringLiteral("streaming") : QStringLiteral("idle"),
             QString::number(next.displayRefreshInterval), QString::asprintf("%.2f", next.resizeDebounceInterval),
             QString::number(next.scrollback), boolText(next.sideEffectsPolicy.accessibilityNotificationsEnabled),
             boolText(next.sideEffectsPolicy.autoDetectURLs));
}

std::optional<AgentTerminalRenderProfile> AgentTerminalRenderProfiles::profile(const QUuid &session) const
{
    const auto found = m_profiles.constFind(session);
    if (found == m_profiles.cend())
        return std::nullopt;
    return *found;
}

QString AgentTerminalRenderProfiles::reducedFidelityEnabledDetail(AgentSessionHealthStatus status,
                                                                  const Gossamvex::TerminalView &view)
{
    // Reads the refresh interval from the view and the scrollback from its terminal, not from the
    // stored profile, so the text shows what is actually set at the time of the call.
    return reducedFidelityEnabledDetail(status, view.displayRefreshInterval, view.getTerminal());
}

QString AgentTerminalRenderProfiles::reducedFidelityDisabledDetail(const Gossamvex::TerminalView &view)
{
    return reducedFidelityDisabledDetail(view.displayRefreshInterval, view.getTerminal());
}

QString AgentTerminalRenderProfiles::reducedFidelityEnabledDetail(AgentSessionHealthStatus status,
                                                                  std::uint64_t refresh,
                                                                  const Gossamvex::Terminal &terminal)
{
    // Takes the refresh interval as a plain number, so the text can be made for a terminal that
    // has no view.
    return QStringLiteral("status=%1 refresh=%2 scrollback=%3")
        .arg(enumText(status), QString::number(refresh), QString::number(currentScrollback(terminal)));
}

QString AgentTerminalRenderProfiles::reducedFidelityDisabledDetail(std::uint64_t refresh,
                                                                   const Gossamvex::Terminal &terminal)
{
    return QStringLiteral("refresh=%1 scrollback=%2")
        .arg(QString::number(refresh), QString::number(currentScrollback(terminal)));
}

QString AgentTerminalRenderProfiles::reducedFidelityEnabledReason(AgentSessionHealthStatus status)
{
    return QStringLiteral("reducedFidelityEnabled:") + enumText(status);
}

} // namespace bramblet

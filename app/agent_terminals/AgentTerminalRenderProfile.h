#pragma once

// How hard an agent terminal view works: how often it repaints, how long it waits after a size
// change, how much scrollback it keeps, and which host side effects it performs. The profile
// follows three facts of the session: its health status, whether a pane shows it, and whether its
// output is streaming. A visible quiet session repaints at about 60 Hz, a streaming or hidden one
// at about 30 Hz; reduced fidelity (degraded or critical health) slows repaint further and trims
// scrollback.
//
// AgentTerminalRenderProfiles is the manager's terminalRenderProfiles with updateRenderProfile.

#include "agent_terminals/AgentSessionHealth.h"
#include "terminal/view/TerminalView.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace bramblet {

struct AgentTerminalRenderProfile {
    static constexpr std::uint64_t interactiveDisplayRefreshInterval = 16670000;
    static constexpr std::uint64_t defaultDisplayRefreshInterval = 33340000;
    static constexpr std::uint64_t degradedDisplayRefreshInterval = 50000000;
    static constexpr std::uint64_t criticalDisplayRefreshInterval = 66680000;
    static constexpr double interactiveResizeDebounceInterval = 0.08;
    static constexpr double defaultResizeDebounceInterval = 0.12;
    static constexpr int defaultTerminalScrollback = 500;
    static constexpr int degradedTerminalScrollback = 250;
    static constexpr int criticalTerminalScrollback = 120;
    static constexpr double keepRunningWarningSnoozeInterval = 300;
    static constexpr double dismissWarningSnoozeInterval = 900;

    std::uint64_t displayRefreshInterval = defaultDisplayRefreshInterval; // nanoseconds
    double resizeDebounceInterval = defaultResizeDebounceInterval;        // seconds
    int scrollback = defaultTerminalScrollback;                           // lines
    Gossamvex::TerminalHostSideEffectsPolicy sideEffectsPolicy{false, false};

    // AgentTerminalManager::renderProfile; idle: no output state or idle.
    static AgentTerminalRenderProfile choose(AgentSessionHealthStatus status, bool visible, bool idle);

    // Sets refresh, debounce and side effects on the view, then the scrollback when it differs.
    void applyTo(Gossamvex::TerminalView &view) const;
    // The same for a session's terminal, whose view (when one shows it) takes the rest.
    void applyTo(Gossamvex::Terminal &terminal, Gossamvex::TerminalView *view) const;

    bool operator==(const AgentTerminalRenderProfile &) const = default;
};

// The facts a profile is chosen from.
struct AgentTerminalRenderFacts {
    AgentSessionHealthStatus status = AgentSessionHealthStatus::healthy;
    bool visible = false;
    bool streaming = false;
};

class AgentTerminalRenderProfiles {
public:
    // AgentTerminalManager::updateRenderProfile: chooses, stores and applies the session's profile.
    // The answer is the detail of the "renderProfileChanged" trace event when the profile changed
    // (or is the session's first), none otherwise.
    std::optional<QString> update(const QUuid &session, Gossamvex::TerminalView &view,
                                  const AgentTerminalRenderFacts &facts, const QString &reason);
    std::optional<QString> update(const QUuid &session, Gossamvex::Terminal &terminal, Gossamvex::TerminalView *view,
                                  const AgentTerminalRenderFacts &facts, const QString &reason);
    void remove(const QUuid &session) { m_profiles.remove(session); }
    std::optional<AgentTerminalRenderProfile> profile(const QUuid &session) const;

    // The details of the "reducedFidelityEnabled" and "reducedFidelityDisabled" trace events, from
    // the view's current values.
    static QString reducedFidelityEnabledDetail(AgentSessionHealthStatus status, const Gossamvex::TerminalView &view);
    static QString reducedFidelityDisabledDetail(const Gossamvex::TerminalView &view);
    // The same from the refresh interval applied and the terminal's scrollback.
    static QString reducedFidelityEnabledDetail(AgentSessionHealthStatus status, std::uint64_t refresh,
                                                const Gossamvex::Terminal &terminal);
    static QString reducedFidelityDisabledDetail(std::uint64_t refresh, const Gossamvex::Terminal &terminal);
    // "reducedFidelityEnabled:critical"
    static QString reducedFidelityEnabledReason(AgentSessionHealthStatus status);

private:
    QHash<QUuid, AgentTerminalRenderProfile> m_profiles;
};

} // namespace bramblet

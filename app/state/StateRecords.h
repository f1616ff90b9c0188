#pragma once

// Small values the application state and its neighbours share: the theme inputs, the dashboard
// tabs, an idle agent offered for stopping, a pending view rewrite, the copy rule for restarted
// agent sessions, the outcome of opening a link, and the path clean-up used for worktree tracking.

#include "model/AccentID.h"
#include "model/AgentSession.h"
#include "model/Configuration.h"
#include "model/Error.h"
#include "model/Layout.h"
#include "model/ThemeAssignments.h"
#include "model/ThemeDefinition.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace bramblet {

// The four settings the active theme depends on; other settings never re-resolve the theme.
struct ThemeSource {
    QString theme;
    QList<ThemeDefinition> customThemes;
    ThemeAssignments assignments;
    AccentID accent = AccentID::themeDefault;

    static ThemeSource of(const Configuration::Settings &settings);
    bool operator==(const ThemeSource &) const = default;
};

// The dashboard's tabs; the raw value is the tab's title.
enum class DashboardTab { statistics, kanban, voice, jobs };
QString dashboardTabTitle(DashboardTab tab);
// Exactly the four titles; anything else is none.
std::optional<DashboardTab> dashboardTabFromTitle(const QString &title);
QString dashboardTabIdentifier(DashboardTab tab);
// Every tab once: the named ones first (in the order given, unknown and repeated names skipped),
// then the rest in the default order kanban, jobs, voice, statistics.
QList<DashboardTab> dashboardTabOrder(const QStringList &identifiers);

// A view rewrite collected during a scan and stored after it.
struct LayoutUpdate {
    qsizetype index = 0;
    Layout layout;
};

// How a view switch was started.
enum class LayoutSwitchSource { click, shortcut, system };

// The timing record of one view switch.
struct LayoutSwitchTrace {
    QUuid id;
    QUuid targetLayoutId;
    LayoutSwitchSource source = LayoutSwitchSource::click;
    QDateTime startedAt;
    bool awaitingFocusResult = false;
};

// A new session for a restarted (keepConversation) or renewed agent.
AgentSession makeAgentSessionCopy(const AgentSession &session, bool keepConversation,
                                  const QDateTime &now = QDateTime::currentDateTimeUtc());

// Where a link was opened.
enum class LinkOpenOutcome { pane, external, none };

// Each path with a leading "~" expanded and "." / ".." / doubled separators resolved.
QStringList standardizedFolderPaths(const QSet<QString> &paths);
QString expandTilde(const QString &path);

// Live agent metrics are switched off for now; connecting them always fails with this.
class AgentMetricsError : public Error {
public:
    AgentMetricsError();
    QString domain() const override;
};

// The human name of an agent program for diagnostic lines.
QString agentDisplayName(const QString &agentTypeId);

} // namespace bramblet

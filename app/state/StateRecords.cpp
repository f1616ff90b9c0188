/*
 * Turns settings, tab names, agent sessions and folder paths into the small values that the state
 * passes around. The functions keep no state between calls. The tab lookups share one constant
 * table, so titles, identifiers and the saved order cannot drift apart.
 */
#include "state/StateRecords.h"

#include <QDir>

namespace bramblet {

ThemeSource ThemeSource::of(const Configuration::Settings &settings)
{
    // The values are matched by position, so their order must follow the fields of ThemeSource.
    return ThemeSource{settings.theme, settings.customThemes, settings.themeAssignments, settings.accent};
}

namespace {

struct TabNames {
    DashboardTab tab;
    const char *title;
    const char *identifier;
};

// Each tab needs a row here, or its title and identifier come back empty. The two names can
// differ: kanban is titled "To-Do".
constexpr TabNames kTabs[] = {
    {DashboardTab::statistics, "Statistics", "statistics"},
    {DashboardTab::kanban, "To-Do", "kanban"},
    {DashboardTab::voice, "Voice", "voice"},
    {DashboardTab::jobs, "Jobs", "jobs"},
};

} // namespace

QString dashboardTabTitle(DashboardTab tab)
{
    for (const auto &t : kTabs) {
        if (t.tab == tab) {
            return QString::fromLatin1(t.title);
        }
    }
    return {};
}

std::optional<DashboardTab> dashboardTabFromTitle(const QString &title)
{
    for (const auto &t : kTabs) {
        if (title == QLatin1String(t.title)) {
            return t.tab;
        }
    }
    return std::nullopt;
}

QString dashboardTabIdentifier(DashboardTab tab)
{
    for (const auto &t : kTabs) {
        if (t.tab == tab) {
            return QString::fromLatin1(t.identifier);
        }
    }
    return {};
}

QList<DashboardTab> dashboardTabOrder(const QStringList &identifiers)
{
    QList<DashboardTab> order;
    for (const QString &identifier : identifiers) {
        for (const auto &t : kTabs) {
            if (identifier == QLatin1String(t.identifier) && !order.contains(t.tab)) {
                order.append(t.tab);
            }
        }
    }
    // Appends what the caller did not name. For "voice", "x", "voice" the loop above yields voice
    // alone, and this one adds kanban, jobs and statistics.
    for (DashboardTab tab : {DashboardTab::kanban, DashboardTab::jobs, DashboardTab::voice, DashboardTab::statistics}) {
        if (!order.contains(tab)) {
            order.append(tab);
        }
    }
    return order;
}

AgentSession makeAgentSessionCopy(const AgentSession &session, bool keepConversation, const QDateTime &now)
{
    // The copy gets its own id and counts as not yet started, while place, name and agent type
    // carry over. The session id survives only when the conversation is kept; fork id, prompt and
    // title are dropped in both cases.
    AgentSession copy;
    copy.id = QUuid::createUuid();
    copy.projectId = session.projectId;
    copy.agentType = session.agentType;
    copy.workingDirectory = session.workingDirectory;
    copy.shellDirectory = session.shellDirectory;
    copy.movedDirectory = std::nullopt;
    copy.name = session.name;
    copy.sessionId = keepConversation ? session.sessionId : std::nullopt;
    copy.forkSessionId = std::nullopt;
    copy.wasRunning = true;
    copy.hasStarted = false;
    copy.initialPrompt = std::nullopt;
    copy.createdAt = now;
    copy.cliTitle = std::nullopt;
    return copy;
}

QString expandTilde(const QString &path)
{
    if (path == u"~") {
        return QDir::homePath();
    }
    if (path.startsWith(u"~/")) {
        // Dropping just the tilde keeps the slash, so "~/work" becomes the home path plus "/work".
        // A form such as "~name/work" matches neither test and is returned unchanged.
        return QDir::homePath() + path.mid(1);
    }
    return path;
}

QStringList standardizedFolderPaths(const QSet<QString> &paths)
{
    QStringList result;
    for (const QString &path : paths) {
        // The tilde goes first, since cleanPath works on the text and does not expand it. Results
        // are not merged: "~/a" and "~/a/" give the same path twice, and the set's order is not
        // defined.
        result.append(QDir::cleanPath(expandTilde(path)));
    }
    return result;
}

AgentMetricsError::AgentMetricsError()
    : Error(QStringLiteral("Live agent metrics are hidden behind the Developer menu for now."))
{}

QString AgentMetricsError::domain() const
{
    return QStringLiteral("AgentMetricsIntegration");
}

QString agentDisplayName(const QString &agentTypeId)
{
    if (agentTypeId == u"claude") {
        return QStringLiteral("Claude Code");
    }
    if (agentTypeId == u"codex") {
        return QStringLiteral("Codex");
    }
    if (agentTypeId.isEmpty()) {
        return QStringLiteral("Agent");
    }
    // An unlisted id is shown with its first letter raised, so "shell" becomes "Shell".
    return agentTypeId.left(1).toUpper() + agentTypeId.mid(1);
}

} // namespace bramblet

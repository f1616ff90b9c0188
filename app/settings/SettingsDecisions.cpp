#include "settings/SettingsDecisions.h"

#include "model/LogLineLimits.h"
#include "model/ShortcutAction.h"

#include <QLocale>

namespace bramblet {

QString closePaneDetail(const KeyBindingsSettings &bindings)
{
    return QStringLiteral("Applies to ") + bindings.binding(ShortcutAction::closePane).displayString() +
        QStringLiteral(". ") + bindings.binding(ShortcutAction::reopenClosedPane).displayString() +
        QStringLiteral(" reopens what was closed either way.");
}

bool isRowEnabled(SettingsDependentRow row, const Configuration::Settings &settings)
{
    switch (row) {
    case SettingsDependentRow::unusedAgentStopAfter:
        return settings.unusedAgentStop.enabled;
    case SettingsDependentRow::unusedTabSleepAfter:
        return settings.unusedTabUnload.enabled;
    case SettingsDependentRow::unusedDeviceStopAfter:
        return settings.unusedDeviceStop.enabled;
    case SettingsDependentRow::pomodoroBlock:
        return settings.pomodoro.enabled;
    case SettingsDependentRow::apiServerPort:
        return settings.mcp.enabled;
    case SettingsDependentRow::gitSyncRows:
        return settings.gitSync.enabled;
    }
    return true;
}

namespace {

std::optional<qint64> parsedInteger(const QString &typed)
{
    const QString text = typed.trimmed();
    bool ok = false;
    qlonglong value = QLocale().toLongLong(text, &ok);
    if (!ok) {
        value = QLocale::c().toLongLong(text, &ok);
    }
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

std::optional<QString> apiPortProblem(const QString &typed)
{
    const std::optional<qint64> port = parsedInteger(typed);
    if (!port || *port < minimumApiPort || *port > maximumApiPort) {
        return QStringLiteral("Choose a port from %1 to %2.").arg(minimumApiPort).arg(maximumApiPort);
    }
    return std::nullopt;
}

std::optional<QString> logLinesProblem(const QString &typed)
{
    const std::optional<qint64> lines = parsedInteger(typed);
    if (!lines || *lines < minimumLogLinesKept || *lines > maximumLogLinesKept) {
        return QStringLiteral("Choose a number of lines from %1 to %2.")
            .arg(QLocale().toString(minimumLogLinesKept), QLocale().toString(maximumLogLinesKept));
    }
    return std::nullopt;
}

QString relativeTimeText(const QDateTime &then, const QDateTime &now)
{
    const qint64 seconds = std::max<qint64>(0, then.secsTo(now));
    const auto plural = [](qint64 n, const char *unit) {
        return QStringLiteral("%1 %2%3 ago").arg(n).arg(QLatin1String(unit)).arg(n == 1 ? "" : "s");
    };
    if (seconds < 60) {
        return QStringLiteral("just now");
    }
    if (seconds < 3600) {
        return plural(seconds / 60, "minute");
    }
    if (seconds < 86400) {
        return plural(seconds / 3600, "hour");
    }
    const qint64 days = seconds / 86400;
    if (days == 1) {
        return QStringLiteral("yesterday");
    }
    if (days < 30) {
        return plural(days, "day");
    }
    if (days < 365) {
        return plural(days / 30, "month");
    }
    return plural(days / 365, "year");
}

QString gitSyncStatusText(const GitSyncSettings &sync, const QDateTime &now)
{
    QStringList sentences;
    if (sync.remoteUrl && !sync.remoteUrl->isEmpty()) {
        sentences.append(QStringLiteral("Syncs automatically at midnight and noon."));
    }
    if (sync.lastSyncDate) {
        sentences.append(QStringLiteral("Last synced ") + relativeTimeText(*sync.lastSyncDate, now) + u'.');
    }
    return sentences.isEmpty() ? QStringLiteral("Add a remote to sync.") : sentences.join(u' ');
}

ApiServerStatusText apiServerStatusText(bool running, bool starting, const std::optional<QString> &error, quint16 port)
{
    using Kind = ApiServerStatusText::Kind;
    if (running) {
        return {Kind::running, QStringLiteral("Running on localhost:") + QString::number(port)};
    }
    if (starting) {
        return {Kind::starting, QStringLiteral("Starting…")};
    }
    if (error) {
        return {Kind::failed, *error};
    }
    return {Kind::notRunning, QStringLiteral("Not running")};
}

std::optional<QString> gitRemoteProblem(const QString &remote)
{
    if (remote.trimmed().startsWith(u'-')) {
        return QStringLiteral("A remote can't start with \"-\".");
    }
    return std::nullopt;
}

} // namespace bramblet

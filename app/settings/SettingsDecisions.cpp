/*
 * Works out what the settings pages say and allow, without touching a widget. Most functions take
 * settings values and return a text, a problem message or a sorted list; the setters for browser
 * policies and rules change the settings object passed to them. The current time comes in as an
 * argument, so the same input gives the same answer, though some number parsing and formatting
 * depends on the default locale. For the functions that check typed input, an empty optional means
 * the value is accepted.
 */
#include "settings/SettingsDecisions.h"

#include "model/Job.h"
#include "model/LogLineLimits.h"
#include "model/ShortcutAction.h"
#include "model/Workspace.h"

#include <QLocale>

namespace bramblet {

// Both shortcuts are read from the bindings at the time of the call, so the sentence must be built
// again after either is changed.
QString closePaneDetail(const KeyBindingsSettings &bindings)
{
    return QStringLiteral("Applies to ") + bindings.binding(ShortcutAction::closePane).displayString() +
        QStringLiteral(". ") + bindings.binding(ShortcutAction::reopenClosedPane).displayString() +
        QStringLiteral(" reopens what was closed either way.");
}

bool isRowEnabled(SettingsDependentRow row, const Configuration::Settings &settings)
{
    // There is no default case, so a compiler that checks enum switches can point out a row added
    // without its switch. A value outside the enum counts as enabled.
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

// Tries the user's locale first, so that under US English "8,080" reads as 8080, then the C locale
// for plain digits. Empty text, "80a" and numbers too large for 64 bits fail both and give none.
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

// Both limits are allowed: 1024 and 65535 pass, 1023 and 65536 do not. Text that is no whole
// number gets the same message.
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
        // The limits are written with the locale's digit grouping, unlike the port message above,
        // where they appear as bare digits.
        return QStringLiteral("Choose a number of lines from %1 to %2.")
            .arg(QLocale().toString(minimumLogLinesKept), QLocale().toString(maximumLogLinesKept));
    }
    return std::nullopt;
}

QString relativeTimeText(const QDateTime &then, const QDateTime &now)
{
    // A time in the future, for instance after the clock was set back, counts as zero seconds and
    // reads "just now".
    const qint64 seconds = std::max<qint64>(0, then.secsTo(now));
    const auto plural = [](qint64 n, const char *unit) {
        return QStringLiteral("%1 %2%3 ago").arg(n).arg(QLatin1String(unit)).arg(n == 1 ? "" : "s");
    };
    if (seconds < 60) {
        return QStringLiteral("just now");
    }
    // Divisions round down, so 119 seconds is "1 minute ago" and 7199 seconds is "1 hour ago".
    if (seconds < 3600) {
        return plural(seconds / 60, "minute");
    }
    if (seconds < 86400) {
        return plural(seconds / 3600, "hour");
    }
    // Days are spans of 24 hours, not calendar days: 30 hours ago is "yesterday", while 23 hours
    // ago stays in hours even if midnight lies between.
    const qint64 days = seconds / 86400;
    if (days == 1) {
        return QStringLiteral("yesterday");
    }
    if (days < 30) {
        return plural(days, "day");
    }
    // A month is taken as 30 days, so 59 days gives "1 month ago" and 364 days "12 months ago";
    // from 365 days on it counts in years.
    if (days < 365) {
        return plural(days / 30, "month");
    }
    return plural(days / 365, "year");
}

// The two sentences are independent. A past sync without a remote still shows when it happened,
// and the hint to add a remote appears only when neither sentence applies. An empty remote counts
// as none.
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

// The order of the tests is the priority: running hides starting, and both hide an error, so an
// error left from an earlier start is not shown once the server runs. The port is used only in the
// running text.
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
    // Trimmed first, so spaces before the dash do not hide it. Nothing else is checked here, and
    // an empty remote gives no problem.
    if (remote.trimmed().startsWith(u'-')) {
        return QStringLiteral("A remote can't start with \"-\".");
    }
    return std::nullopt;
}

} // namespace bramblet

namespace bramblet {

// browserRuleSentence() puts this title in lower case inside its sentence, so a change of wording
// shows up there too.
QString browserActionGroupTitle(BrowserAgentSettings::ActionGroup group)
{
    switch (group) {
    case BrowserAgentSettings::ActionGroup::navigate:
        return QStringLiteral("Open pages");
    case BrowserAgentSettings::ActionGroup::interact:
        return QStringLiteral("Click and type");
    case BrowserAgentSettings::ActionGroup::script:
        return QStringLiteral("Run JavaScript");
    }
    return {};
}

QString browserPolicyTitle(BrowserAgentSettings::Policy policy)
{
    switch (policy) {
    case BrowserAgentSettings::Policy::ask:
        return QStringLiteral("Ask");
    case BrowserAgentSettings::Policy::allow:
        return QStringLiteral("Allow");
    case BrowserAgentSettings::Policy::block:
        return QStringLiteral("Block");
    }
    return {};
}

// The reading half of setBrowserPolicy(); both must map a group to the same field. A value outside
// the enum reads the navigate policy, whereas the setter changes nothing for it.
BrowserAgentSettings::Policy browserPolicy(const BrowserAgentSettings &settings,
                                           BrowserAgentSettings::ActionGroup group)
{
    switch (group) {
    case BrowserAgentSettings::ActionGroup::navigate:
        return settings.navigatePolicy;
    case BrowserAgentSettings::ActionGroup::interact:
        return settings.interactPolicy;
    case BrowserAgentSettings::ActionGroup::script:
        return settings.scriptPolicy;
    }
    return settings.navigatePolicy;
}

void setBrowserPolicy(BrowserAgentSettings &settings, BrowserAgentSettings::ActionGroup group,
                      BrowserAgentSettings::Policy policy)
{
    switch (group) {
    case BrowserAgentSettings::ActionGroup::navigate:
        settings.navigatePolicy = policy;
        break;
    case BrowserAgentSettings::ActionGroup::interact:
        settings.interactPolicy = policy;
        break;
    case BrowserAgentSettings::ActionGroup::script:
        settings.scriptPolicy = policy;
        break;
    }
}

QList<QUuid> browserRuleProjectIds(const QList<BrowserAgentSettings::Rule> &rules)
{
    QList<QUuid> ids;
    for (const BrowserAgentSettings::Rule &rule : rules) {
        // Keeps the first appearance of each id: rules for A, B, A give A, B. The search is linear
        // in the ids found so far.
        if (!ids.contains(rule.projectId)) {
            ids.append(rule.projectId);
        }
    }
    return ids;
}

std::optional<QString> browserRuleProjectName(const QUuid &projectId, const QList<Workspace> &workspaces)
{
    for (const Workspace &workspace : workspaces) {
        for (const Service &service : workspace.projects) {
            if (service.id == projectId) {
                return service.name;
            }
        }
    }
    return std::nullopt;
}

// Only an origin that is exactly "*" becomes "every site"; any other is shown as stored.
QString browserRuleSentence(const BrowserAgentSettings::Rule &rule)
{
    const QString where = rule.origin == u"*" ? QStringLiteral("every site") : rule.origin;
    return (rule.allow ? QStringLiteral("Allow ") : QStringLiteral("Block ")) +
        browserActionGroupTitle(rule.group).toLower() + QStringLiteral(" on ") + where;
}

// An id that no rule has leaves the list as it was.
void removeBrowserRule(BrowserAgentSettings &settings, const QUuid &ruleId)
{
    settings.rules.removeIf([&](const BrowserAgentSettings::Rule &r) { return r.id == ruleId; });
}

QString browserSessionGrantsDetail(qsizetype count)
{
    return QStringLiteral("\"Allow for this session\" answers. They end when the agent session closes. %1 active.")
        .arg(count);
}

} // namespace bramblet

namespace bramblet {

QList<ScheduledJobRow> scheduledJobRows(const QList<Job> &jobs, const std::function<bool(const Job &)> &onThisComputer,
                                        const QDateTime &now)
{
    QList<ScheduledJobRow> rows;
    for (const Job &job : jobs) {
        // The callback comes last, so it is asked only about jobs that have their schedule on and
        // `runsOn` set.
        if (job.isScheduleOn && job.runsOn && onThisComputer(job)) {
            rows.append({job.id, job.name, job.workspaceId, job.schedule.nextDate(now)});
        }
    }
    // Times of 10:00, none and 09:00 come out as 09:00, 10:00, none. Two rows without a time
    // compare as equal, which the sort needs for a consistent order, and the stable sort then
    // keeps them as given.
    std::stable_sort(rows.begin(), rows.end(), [](const ScheduledJobRow &a, const ScheduledJobRow &b) {
        if (!a.next || !b.next) {
            return a.next.has_value() && !b.next.has_value();
        }
        return *a.next < *b.next;
    });
    return rows;
}

QString nextRunText(const std::optional<QDateTime> &next, const QLocale &locale)
{
    if (!next) {
        return QStringLiteral("No next run");
    }
    // The time is converted to the computer's local zone. The locale supplies the day and month
    // names, but the order of the parts is fixed by the pattern.
    return QStringLiteral("Next run ") + locale.toString(next->toLocalTime(), QStringLiteral("ddd d MMM HH:mm"));
}

// The 30 days are fixed in the text and the cutoff is not known here, so a caller that deletes
// with another cutoff must change this sentence too.
QString deletedRunsMessage(int count)
{
    if (count == 0) {
        return QStringLiteral("No runs are older than 30 days.");
    }
    if (count == 1) {
        return QStringLiteral("Deleted 1 run.");
    }
    return QStringLiteral("Deleted %1 runs.").arg(count);
}

namespace {

// Tabs and every space separator (no-break and the typographic spaces too) at both ends.
QString trimmedOfTabsAndSpaces(const QString &text)
{
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Text made only of blanks moves `begin` up to `end`, so the second loop does not run and the
    // result is empty.
    while (begin < end && blank(text[begin])) {
        ++begin;
    }
    while (end > begin && blank(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

} // namespace

QStringList codeFilePatternsFromText(const QString &text)
{
    QStringList patterns;
    QString piece;
    // Ends the current line: stores it if anything is left after trimming, then clears it for the
    // next.
    auto finish = [&] {
        const QString trimmed = trimmedOfTabsAndSpaces(piece);
        if (!trimmed.isEmpty()) {
            patterns.append(trimmed);
        }
        piece.clear();
    };
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Line feed, vertical tab, form feed and carriage return, then the Unicode next-line, line
        // and paragraph separators. A CR LF pair ends a line twice, but the second is empty and
        // dropped, so "*.cpp", CR LF, " *.h " gives "*.cpp" and "*.h".
        if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029) {
            finish();
        } else {
            piece.append(c);
        }
    }
    // Stores the last line, which need not end with a line break.
    finish();
    return patterns;
}

QString diskUseText(qint64 bytes, const QLocale &locale)
{
    // One decimal and steps of 1000, so 12345678 bytes reads "12.3 MB" in English.
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace bramblet

namespace bramblet {

QString harnessStateText(bool userDefined, bool bundled, bool installed)
{
    // `bundled` matters only for a user-defined harness, where it means that the custom file
    // stands in for a built-in one.
    const QString source = !userDefined ? QStringLiteral("Built in")
        : bundled                       ? QStringLiteral("Custom file, replaces the built-in")
                                        : QStringLiteral("Custom file");
    return source + QStringLiteral(" · ") + (installed ? QStringLiteral("Installed") : QStringLiteral("Not installed"));
}

// The capabilities are joined in the order given, which the text presents as the order in which
// they are tried.
QString harnessRestoreText(const QStringList &capabilities)
{
    return QStringLiteral("Restore: ") +
        (capabilities.isEmpty() ? QStringLiteral("Can't resume sessions")
                                : capabilities.join(QStringLiteral(", then ")));
}

} // namespace bramblet

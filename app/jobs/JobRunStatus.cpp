// The questions every page, counter and API answer asks of a run record, answered in one place so
// that a run reads the same everywhere; and the permission rules offered for a denied tool use.

#include "jobs/JobRun.h"

#include <QDir>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>

namespace bramblet {

// The unnamed parameter only selects the overload for this enum; its value is never read.
EnumNames<JobRunOutcome> enumNames(JobRunOutcome)
{
    static constexpr EnumName<JobRunOutcome> names[] = {
        {JobRunOutcome::ok, "ok"},          {JobRunOutcome::attention, "attention"},
        {JobRunOutcome::failed, "failed"},  {JobRunOutcome::running, "running"},
        {JobRunOutcome::queued, "queued"},  {JobRunOutcome::skipped, "skipped"},
        {JobRunOutcome::stopped, "stopped"}};
    return names;
}

namespace {

JobRunOutcome outcomeOfStatus(JobResultStatus status)
{
    switch (status) {
    case JobResultStatus::ok:
        return JobRunOutcome::ok;
    case JobResultStatus::attention:
        return JobRunOutcome::attention;
    case JobResultStatus::failed:
        break;
    }
    // Serves the failed status and also a value outside the enumerators, so an unexpected status
    // never reads as a success.
    return JobRunOutcome::failed;
}

// The pointer leads into the caller's list and holds only while that list lives unchanged. Null
// means that no command failed, which includes an empty list.
const JobCommandResult *firstFailedCommand(const QList<JobCommandResult> &results)
{
    for (const JobCommandResult &result : results)
        if (result.failed())
            return &result;
    return nullptr;
}

} // namespace

JobRunOutcome JobRun::outcome() const
{
    // For any state but finished the state alone decides, even when the record holds a result.
    // Only a finished run goes on to the checks below.
    switch (state) {
    case JobRunState::queued:
        return JobRunOutcome::queued;
    case JobRunState::running:
        return JobRunOutcome::running;
    case JobRunState::stopped:
        return JobRunOutcome::stopped;
    case JobRunState::skipped:
        return JobRunOutcome::skipped;
    case JobRunState::failed:
    case JobRunState::timedOut:
    case JobRunState::interrupted:
        return JobRunOutcome::failed;
    case JobRunState::finished:
        break;
    }
    // With a result the exit code isn't looked at. Denials turn ok into attention, and dropped
    // actions do the same for any status but failed, so neither can soften a failure: failed with
    // two denials stays failed.
    if (result) {
        if (result->status == JobResultStatus::ok && !denials.isEmpty())
            return JobRunOutcome::attention;
        if (droppedActions && !droppedActions->isEmpty() && result->status != JobResultStatus::failed)
            return JobRunOutcome::attention;
        return outcomeOfStatus(result->status);
    }
    // Comes before the exit code and the result error, so a run whose agent still waits to be
    // started asks for attention whatever those fields hold. An absent command outcome doesn't
    // match.
    if (commandOutcome == JobCommandOutcome::waitingForAgent)
        return JobRunOutcome::attention;
    if (exitCode && *exitCode != 0)
        return JobRunOutcome::failed;
    // The process ended without an error code but its result couldn't be used, which calls for a
    // look and isn't counted as a failure.
    if (resultError)
        return JobRunOutcome::attention;
    return JobRunOutcome::ok;
}

QString JobRun::statusText() const
{
    // A title wins over every state, so a stopped or failed run that has a titled result shows
    // that title. An empty title falls through to the texts below.
    if (result && !result->title.isEmpty())
        return result->title;
    switch (state) {
    case JobRunState::queued:
        return QStringLiteral("Waiting to start");
    case JobRunState::running:
        return QStringLiteral("Running");
    case JobRunState::failed:
        return errorMessage.value_or(QStringLiteral("Failed"));
    case JobRunState::timedOut:
        return QStringLiteral("Stopped after the time limit");
    case JobRunState::stopped:
        return QStringLiteral("Stopped");
    case JobRunState::interrupted:
        return QStringLiteral("Bramblet closed before the run finished");
    case JobRunState::skipped:
        // waitsForConfirmation() is true only with a skip reason set, so reading the reason here
        // is valid. Of the texts it accepts, the one starting with "Waiting" is replaced by this
        // sentence; those starting with "Skipped" are shown as stored.
        if (waitsForConfirmation() && skipReason->startsWith(QLatin1String("Waiting")))
            return QStringLiteral("Skipped: Bramblet waits for you to confirm this job");
        return skipReason.value_or(QStringLiteral("Skipped"));
    case JobRunState::finished:
        break;
    }
    if (commandOutcome) {
        switch (*commandOutcome) {
        case JobCommandOutcome::noOutput:
            return QStringLiteral("Commands printed nothing. The agent did not run.");
        case JobCommandOutcome::waitingForAgent:
            return QStringLiteral("Commands finished. The agent waits for Run Agent.");
        case JobCommandOutcome::dismissed:
            return QStringLiteral("Dismissed. The agent did not run.");
        case JobCommandOutcome::commandsOnly:
            return QStringLiteral("Commands finished. This job doesn't run the agent.");
        // These two outcomes have no sentence of their own and use the last line, which shows the
        // result error if there is one.
        case JobCommandOutcome::agentRan:
        case JobCommandOutcome::commandFailed:
            break;
        }
    }
    return resultError ? QStringLiteral("No result: ") + *resultError : QStringLiteral("Finished");
}

bool JobRun::waitsForConfirmation() const
{
    // The reason is matched by its whole text, so these strings must stay equal to the ones stored
    // in run records. A changed wording would make a waiting run look like an ordinary skipped
    // one.
    static const QSet<QString> reasons{QStringLiteral("Skipped: Bramblet waits for you to confirm this job"),
                                       QStringLiteral("Skipped: Bramblet waits for you to confirm this job's change"),
                                       QStringLiteral("Waiting for you to review a change")};
    return state == JobRunState::skipped && skipReason && reasons.contains(*skipReason);
}

bool JobRun::commandsAllSucceeded() const
{
    // An absent outcome differs from both values and so returns false, as do the outcomes in which
    // the agent ran, waits or was dismissed.
    if (commandOutcome != JobCommandOutcome::commandsOnly && commandOutcome != JobCommandOutcome::noOutput)
        return false;
    // An absent or empty list passes, as there is no command that could have failed. A missing
    // exit code counts as a failure, and so does a timeout even with exit code 0.
    for (const JobCommandResult &command : commandResults.value_or(QList<JobCommandResult>()))
        if (!command.exitCode || *command.exitCode != 0 || command.timedOut)
            return false;
    return true;
}

bool JobRun::countsAsFailure() const
{
    if (state == JobRunState::failed || state == JobRunState::timedOut)
        return true;
    // Stopped, interrupted, skipped and unfinished runs don't count. An interrupted run therefore
    // shows the outcome failed without adding to the failures in a row.
    if (state != JobRunState::finished)
        return false;
    if (exitCode && *exitCode != 0)
        return true;
    if (result && result->status == JobResultStatus::failed)
        return true;
    // A finished run with exit code 0 and a good result can still count as a failure through the
    // state of its worktree.
    return worktree && worktree->testsOrProblemNeedAttention();
}

bool JobRun::finishedCleanly() const
{
    if (state != JobRunState::finished)
        return false;
    // Without a result, only a run that was meant to end with its commands can pass, and only if
    // they all succeeded.
    if (!result && !commandsAllSucceeded())
        return false;
    // A single refused tool use is enough to say no here, whereas countsAsSuccess() doesn't look
    // at denials.
    if (!denials.isEmpty())
        return false;
    // An absent exit code passes, so a run that never started an agent isn't turned down for
    // lacking one.
    return !exitCode || *exitCode == 0;
}

bool JobRun::countsAsSuccess() const
{
    if (isActionRun() || state != JobRunState::finished || (exitCode && *exitCode != 0))
        return false;
    // A result that asks for attention still counts as a success; only the status failed doesn't.
    return result ? result->status != JobResultStatus::failed : commandsAllSucceeded();
}

qsizetype JobRun::todoCount() const
{
    if (!result)
        return 0;
    return std::count_if(result->items.begin(), result->items.end(),
                         [](const JobResultItem &row) { return row.state == JobResultItemState::todo; });
}

bool JobCommandResult::failed() const
{
    // The exit code is read last, once it is known to be there, since a killed process has none.
    return timedOut || !exitCode || *exitCode != 0;
}

QString JobCommandResult::statusText() const
{
    // The order matters: a command ended by the time limit or by a stop may have no exit code, and
    // would read as "Killed" if that were tested first.
    if (timedOut)
        return QStringLiteral("Stopped after the time limit");
    if (stopped.value_or(false))
        return QStringLiteral("Stopped");
    if (!exitCode)
        return QStringLiteral("Killed");
    return QStringLiteral("Exit %1").arg(*exitCode);
}

JobCommandOutcome JobCommandResult::outcomeForAgent(JobAgentStart agentStart, JobCommandFailure failure,
                                                    const QList<JobCommandResult> &results)
{
    const bool anyFailed = firstFailedCommand(results) != nullptr;
    // With the stop setting a failed command ends the run before the way the agent starts is
    // considered. With any other setting the failure is carried into the cases below.
    if (anyFailed && failure == JobCommandFailure::stop)
        return JobCommandOutcome::commandFailed;
    switch (agentStart) {
    case JobAgentStart::always:
        return JobCommandOutcome::agentRan;
    case JobAgentStart::whenOutput: {
        const bool printed =
            std::any_of(results.begin(), results.end(), [](const JobCommandResult &r) { return r.printedOutput; });
        // A failure counts like output, so that the agent gets to see it: one silent command with
        // exit code 1 starts the agent, one silent command with exit code 0 gives noOutput. An
        // empty list also gives noOutput.
        return anyFailed || printed ? JobCommandOutcome::agentRan : JobCommandOutcome::noOutput;
    }
    case JobAgentStart::manually:
        return JobCommandOutcome::waitingForAgent;
    case JobAgentStart::never:
        break;
    }
    // No agent will follow up on a failure here, so it makes the run commandFailed even when the
    // failure setting isn't stop.
    return anyFailed ? JobCommandOutcome::commandFailed : JobCommandOutcome::commandsOnly;
}

QString JobCommandResult::failureText(const QList<JobCommandResult> &results)
{
    const JobCommandResult *failedCommand = firstFailedCommand(results);
    // Keeps the sentence usable when the list holds no failed command, and guards the reads below
    // against a null pointer.
    if (!failedCommand)
        return QStringLiteral("A command failed");
    QString phrase;
    if (failedCommand->timedOut)
        phrase = QStringLiteral("reached its time limit");
    else if (!failedCommand->exitCode)
        phrase = QStringLiteral("was killed");
    else
        phrase = QStringLiteral("exited with code %1").arg(*failedCommand->exitCode);
    // A command without a label is named by its command line. For the label "tests" and exit code
    // 2 the sentence is "tests exited with code 2. The agent did not run."
    const QString name = failedCommand->label.isEmpty() ? failedCommand->command : failedCommand->label;
    return name + u' ' + phrase + QStringLiteral(". The agent did not run.");
}

QString JobCommandProgress::text() const
{
    // The index counts from 0 and is shown from 1, so index 1 of 3 reads "Running 2 of 3". The
    // label is filled in last, so a "%1" inside it isn't taken for a placeholder.
    return QStringLiteral("Running %1 of %2: %3").arg(index + 1).arg(count).arg(label);
}

QJsonObject JobDenial::inputObject() const
{
    if (!input)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(input->toUtf8());
    // Text that can't be parsed gives a document that isn't an object, so bad JSON and a JSON
    // array both end as an empty object.
    return document.isObject() ? document.object() : QJsonObject();
}

std::optional<QString> JobDenial::inputSummary() const
{
    const QJsonObject object = inputObject();
    // The order decides when several keys are present: an input with both "file_path" and
    // "pattern" is summed up by its file path. Empty texts and values of another kind are passed
    // over.
    for (const char *key : {"command", "file_path", "notebook_path", "url", "pattern", "path"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return input;
}

QString JobDenial::rulePath(const QString &path, const QString &folder)
{
    // Both paths get the same form before they are compared. "~" becomes the home folder, and
    // cleanPath resolves ".." in the text, so a path that climbs out of the folder isn't taken as
    // inside it. Symbolic links aren't followed.
    const auto standardised = [](QString text) {
        if (text == u'~' || text.startsWith(QLatin1String("~/")))
            text.replace(0, 1, QDir::homePath());
        QString clean = QDir::cleanPath(text);
        while (clean.size() > 1 && clean.endsWith(u'/'))
            clean.chop(1);
        return clean;
    };
    const QString standardPath = standardised(path);
    const QString standardFolder = standardised(folder);
    // The closing slash makes the comparison stop at a whole folder name: with the folder
    // /work/app, the path /work/app2/x doesn't count as inside. The root already ends in a slash
    // and gets no second one.
    const QString prefix = standardFolder.endsWith(u'/') ? standardFolder : standardFolder + u'/';
    // The size test keeps the result from being empty. The folder itself doesn't count as inside
    // either and is written in the absolute form.
    if (standardPath.startsWith(prefix) && standardPath.size() > prefix.size())
        return standardPath.mid(prefix.size());
    // An absolute path thus starts with two slashes: /etc/hosts becomes //etc/hosts.
    return u'/' + standardPath;
}

QStringList JobDenial::permissionRules(const QString &folder) const
{
    const QJsonObject object = inputObject();
    if (toolName == QLatin1String("Bash")) {
        const QJsonValue commandValue = object.value(QStringLiteral("command"));
        if (!commandValue.isString())
            return {QStringLiteral("Bash")};
        const QString command = commandValue.toString().trimmed();
        // An empty command or one of several lines can't be written as a useful one-line rule, so
        // only the rule for the whole tool is offered.
        if (command.isEmpty() || command.contains(u'\n'))
            return {QStringLiteral("Bash")};
        const QStringList words = command.split(u' ', Qt::SkipEmptyParts);
        QStringList rules;
        // The second word is taken as a subcommand unless it is an option. "git push origin main"
        // gives "Bash(git push *)", then the exact command, then "Bash(git *)"; "rm -rf build"
        // starts with the exact command.
        if (words.size() >= 2 && !words[1].startsWith(u'-'))
            rules << QStringLiteral("Bash(%1 %2 *)").arg(words[0], words[1]);
        rules << QStringLiteral("Bash(%1)").arg(command) << QStringLiteral("Bash(%1 *)").arg(words[0]);
        // Needed when the command itself ends in a star: "ls *" yields "Bash(ls *)" both as the
        // exact command and as the wide rule.
        rules.removeDuplicates();
        return rules;
    }
    if (toolName == QLatin1String("Write") || toolName == QLatin1String("Edit") ||
        toolName == QLatin1String("MultiEdit") || toolName == QLatin1String("NotebookEdit")) {
        // "file_path" wins by being present, whatever its kind. If it isn't a non-empty text, the
        // next check falls back to the plain Edit rule instead of trying "notebook_path".
        const QJsonValue pathValue = object.contains(QStringLiteral("file_path"))
            ? object.value(QStringLiteral("file_path"))
            : object.value(QStringLiteral("notebook_path"));
        if (!pathValue.isString() || pathValue.toString().isEmpty())
            return {QStringLiteral("Edit")};
        const QString rule = rulePath(pathValue.toString(), folder);
        QStringList rules{QStringLiteral("Edit(%1)").arg(rule)};
        const qsizetype slash = rule.lastIndexOf(u'/');
        const QString directory = slash < 0 ? QString() : rule.left(slash);
        // No folder rule is offered for a file directly in the run's folder, where the directory
        // is empty, or directly under the root: //x leaves "/", and a rule on that would reach far
        // too wide.
        if (!directory.isEmpty() && directory != QLatin1String("/") && directory != QLatin1String("//"))
            rules << QStringLiteral("Edit(%1/**)").arg(directory);
        rules << QStringLiteral("Edit");
        return rules;
    }
    if (toolName == QLatin1String("WebFetch")) {
        const QJsonValue urlValue = object.value(QStringLiteral("url"));
        const QUrl url(urlValue.toString(), QUrl::StrictMode);
        // Without a host there is nothing to put after "domain:". The path and query of the
        // address never enter the rule, so it covers every page of that host.
        if (!urlValue.isString() || !url.isValid() || url.host().isEmpty())
            return {QStringLiteral("WebFetch")};
        return {QStringLiteral("WebFetch(domain:%1)").arg(url.host()), QStringLiteral("WebFetch")};
    }
    if (toolName.startsWith(QLatin1String("mcp__"))) {
        const QStringList parts = toolName.split(QStringLiteral("__"));
        // The second part names the server: "mcp__files__read" gives itself and "mcp__files__*". A
        // name with no tool part, such as "mcp__files", has only two parts and is offered as it
        // stands.
        if (parts.size() > 2)
            return {toolName, QStringLiteral("mcp__%1__*").arg(parts[1])};
    }
    return {toolName};
}

} // namespace bramblet

/*
 * Makes the closing call of a job item and keeps the stored item in step with what became of it.
 * makeCall runs the checks, fills in the arguments, has recordCallStart store a calling record,
 * then runs the program or the MCP tool and passes the outcome to recordCallEnd, which settles the
 * item's status. While a child runs, recordCallPid adds its process id to the record. No item is
 * held here between steps: each one reads it again through the host, changes it and stores it
 * back. markInterruptedCalls turns every record still at calling into unknown, so it has to run
 * before a new call starts, or it would mark a live one.
 */
#include "job_runner/JobClosingCalls.h"

#include "jobs/JobCallChecks.h"
#include "jobs/JobItemImages.h"
#include "model/Paths.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

namespace bramblet {

namespace {

using State = JobCallRecord::State;
using Kind = JobCallRefusal::Kind;

// Counted in UTF-16 units, without the ellipsis that detailText adds after a cut.
constexpr qsizetype kDetailLimit = 2000;

// The switch has no default, so a compiler that checks enum switches can point out a status added
// later. Dismissed leaves the switch for the last return, which keeps the function returning a
// label for a value outside the enum too.
QString statusLabel(JobItemStatus status)
{
    switch (status) {
    case JobItemStatus::new_:
        return QStringLiteral("New");
    case JobItemStatus::running:
        return QStringLiteral("Running");
    case JobItemStatus::waiting:
        return QStringLiteral("Waiting for you");
    case JobItemStatus::done:
        return QStringLiteral("Done");
    case JobItemStatus::dismissed:
        break;
    }
    return QStringLiteral("Dismissed");
}

// Tells makeCall whether the user's text takes part in the call, and so whether a missing text is
// a reason to refuse. A command uses it when it has a textInput mode.
bool usesTheText(const JobCall &call)
{
    if (const JobCommandCall *command = call.asCommand())
        return command->textInput.has_value();
    // A call that is not a command is taken to be an MCP call, so the pointer is used without a
    // check. A third kind of call would need its own branch here and in makeCall and previewCall.
    return usesText(*call.asMCP());
}

// The cast drops the fraction: 60000 ms gives "60" and 1500 ms gives "1".
QString seconds(std::chrono::milliseconds timeout)
{
    return QString::number(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
}

// What makeCall checked before it waited for the login environment holds again after the wait:
// the job may have changed, been deleted or paused meanwhile, and a call is made only as confirmed.
void recheckCallAfterWait(const JobClosingCalls::Host &host, const Job &checkedJob, const JobAction &checkedAction)
{
    // Read anew from the host, because checkedJob and checkedAction are copies from before the
    // wait and can't show a change.
    const std::optional<Job> job = host.jobWithId(checkedJob.id);
    const std::optional<JobAction> action = job ? job->actionWithId(checkedAction.id) : std::nullopt;
    if (!job || !action || !action->call)
        throw JobCallRefusal(Kind::noCall,
                             (action ? action->name : QStringLiteral("The action")) +
                                 QStringLiteral(" has no closing call"));
    // The action is compared whole and the job by its fields, since the arguments were filled from
    // the older copies. Even a change that has been approved in the meantime stops the call, as it
    // would still go out with the old values.
    if (*action != checkedAction || job->fields != checkedJob.fields || !host.approvalStatus(*job).isApproved())
        throw JobCallRefusal(
            Kind::notApproved,
            QStringLiteral("The job changed since you approved it. Open Review and confirm it first."));
    if (host.isPaused())
        throw JobCallRefusal(Kind::paused, QStringLiteral("Jobs are paused. Resume them to make the call."));
}

} // namespace

JobCallRefusal::JobCallRefusal(Kind kind, QString description)
    : Error(std::move(description))
    , m_kind(kind)
{}

// The label is lowered to fit inside the sentence: a done item gives "The item is done, so no call
// is made".
JobCallRefusal JobCallRefusal::itemClosed(JobItemStatus status)
{
    return JobCallRefusal(Kind::itemClosed,
                          QStringLiteral("The item is ") + statusLabel(status).toLower() +
                              QStringLiteral(", so no call is made"));
}

JobClosingCalls::JobClosingCalls(Host host, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
{}

// Builds the text that both log entries of a call share. An MCP call becomes mcp, server, tool and
// the arguments as compact JSON. A command becomes a JSON array of its display lines, so a line
// with spaces or a line break in it stays one quoted entry and the text stays on one line.
QString JobClosingCalls::detailText(const JobCallRecord &record)
{
    QString detail;
    if (record.server) {
        detail = QStringLiteral("mcp ") + record.server.value_or(QString()) + u' ' + record.tool.value_or(QString()) +
            u' ' +
            QString::fromUtf8(
                     QJsonDocument(record.toolArguments.value_or(QJsonObject())).toJson(QJsonDocument::Compact));
    } else {
        detail = QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(record.displayLines())).toJson(QJsonDocument::Compact));
    }
    // A text of 2500 units is cut to 2000 and gets an ellipsis, 2001 in all; one of exactly 2000
    // is left as it is.
    if (detail.size() > kDetailLimit)
        detail = detail.left(kDetailLimit) + QChar(0x2026);
    return detail;
}

// Stores the calling record and logs the start. It returns the log text, which makeCall hands on
// to recordCallEnd so that the start and end entries can be matched. A refusal here leaves the
// stored item without the new record, and makeCall goes no further.
QString JobClosingCalls::recordCallStart(const JobCallRecord &record, const JobAction &action, const Job &job,
                                         const QUuid &itemId, const QDateTime &start)
{
    // makeCall may have waited for the login environment since its own checks, so the item is read
    // and checked once more: it may have been deleted, closed, taken up by a run or given another
    // call. There is no wait between this check and storeItem, so a second call for the same item
    // finds the first one's record.
    std::optional<JobItem> item = m_host.itemWithId(job.id, itemId);
    if (!item || item->status == JobItemStatus::done || item->status == JobItemStatus::dismissed ||
        item->status == JobItemStatus::running || (item->closingCall && item->closingCall->state == State::calling))
        throw JobCallRefusal(Kind::calling, QStringLiteral("The call is running"));
    // On a retry the new record replaces the earlier one whole, with its output, error and end
    // time.
    item->closingCall = record;
    item->preparedCallActionId = action.id;
    // The call is made only once its record is on disk: after a crash the record says it may
    // have run, instead of the item offering the same call again.
    if (!m_host.storeItem(*item))
        throw JobCallRefusal(Kind::notSaved,
                             QStringLiteral("Bramblet couldn't save the item, so it didn't make the call"));
    // Logged only after the store has succeeded, so the log holds no start for a call that was
    // refused as not saved.
    const QString detail = detailText(record);
    if (m_host.appendLog) {
        JobLogEntry entry;
        entry.date = start;
        entry.event = JobLogEvent::callStarted;
        entry.actor = JobActor::user;
        entry.jobId = job.id;
        entry.job = job.name;
        entry.action = action.name;
        entry.itemId = itemId;
        entry.detail = detail;
        m_host.appendLog(entry);
    }
    return detail;
}

// Adds the child's process id to the record that recordCallStart stored. The write goes through
// the event queue, so it happens some time after the child has started and perhaps after the call
// has ended.
void JobClosingCalls::recordCallPid(pid_t pid, const QUuid &jobId, const QUuid &itemId)
{
    // Called from the thread that started the child: the record is written on our own thread.
    QPointer<JobClosingCalls> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, pid, jobId, itemId] {
            if (!self)
                return;
            // The item is fetched when the event is delivered, not when it is queued, so changes
            // stored in between are not overwritten by an older copy.
            std::optional<JobItem> item = self->m_host.itemWithId(jobId, itemId);
            // A quick child can end before this event arrives. recordCallEnd has then cleared the
            // pid and changed the state, and writing the pid now would put a dead process on a
            // finished record.
            if (!item || !item->closingCall || item->closingCall->state != State::calling)
                return;
            item->closingCall->pid = int(pid);
            self->m_host.storeItem(*item);
        },
        Qt::QueuedConnection);
}

// Writes the outcome into the item's record and settles its status: success closes the item, and
// every other end returns it to the user. Then it logs the end and returns the item as stored,
// which makeCall gives to its caller.
std::optional<JobItem> JobClosingCalls::recordCallEnd(const CallEnd &end, const JobAction &action, const Job &job,
                                                      const QUuid &itemId, const QString &detail,
                                                      const QDateTime &endTime)
{
    std::optional<JobItem> item = m_host.itemWithId(job.id, itemId);
    // An item that was deleted or lost its record while the call ran has no place for the outcome.
    // Nothing is stored or logged then, and the caller of makeCall gets no item.
    if (!item || !item->closingCall)
        return std::nullopt;
    // A reference into item, so the changes below reach storeItem with the item itself.
    JobCallRecord &record = *item->closingCall;
    record.state = end.state;
    record.exitCode = end.exitCode;
    record.output = end.output;
    record.errorOutput = end.errorOutput;
    record.error = end.error;
    // The child has ended, and the system may give its number to another process.
    record.pid.reset();
    record.endedAt = endTime;
    item->updatedAt = endTime;
    if (end.state == State::succeeded) {
        item->status = JobItemStatus::done;
        // An edited text counts only when it differs from the original. Original "Hi" with edited
        // "Hi" is approved unchanged, with "Hello" it is approved as edited, and an edited text
        // where there was no original also counts as edited.
        const bool edited = item->editedText && (!item->text || *item->editedText != *item->text);
        item->decision = JobItemDecision{
            edited ? JobItemDecision::Kind::approvedEdited : JobItemDecision::Kind::approvedUnchanged, endTime};
        item->snoozedUntil.reset();
    } else {
        // Failed and unknown ends both put the item back to waiting and clear seenAt, as
        // markInterruptedCalls does. Whether another try needs a confirmation is decided later in
        // makeCall, from the record's state.
        item->status = JobItemStatus::waiting;
        item->seenAt.reset();
    }
    m_host.storeItem(*item);
    // Runs after the item is stored and only for a call that succeeded, so a failed attempt is not
    // reported as a decision. The host may leave this function empty.
    if (end.state == State::succeeded && m_host.recordDecisionForAction)
        m_host.recordDecisionForAction(*item, action.id);

    // The first value present wins, and the exit code comes first: a program that ended with 3 is
    // logged as "exit 3" and its longer error text stays on the record. MCP calls carry no exit
    // code, so they are logged by their error or, without one, by their state.
    QString result;
    if (end.exitCode)
        result = QStringLiteral("exit ") + QString::number(*end.exitCode);
    else if (end.error)
        result = *end.error;
    else if (end.state == State::succeeded)
        result = QStringLiteral("Call made");
    else if (end.state == State::failed)
        result = QStringLiteral("Call failed");
    else if (end.state == State::unknown)
        result = QStringLiteral("Unknown whether the call went through");
    else
        result = QStringLiteral("Calling");
    if (m_host.appendLog) {
        JobLogEntry entry;
        entry.date = endTime;
        entry.event = JobLogEvent::callEnded;
        entry.actor = JobActor::bramblet;
        entry.jobId = job.id;
        entry.job = job.name;
        entry.action = action.name;
        entry.itemId = itemId;
        // A command that succeeded is logged as its detail followed by " · exit 0".
        entry.detail = detail + QStringLiteral(" · ") + result;
        m_host.appendLog(entry);
    }
    return item;
}

// Settles calls that a quit or crash cut off. Nobody is left to report their end, so they become
// unknown, and makeCall then refuses a new attempt until the user has confirmed the retry.
void JobClosingCalls::markInterruptedCalls()
{
    // Each item is a copy, so a change counts only once storeItem has been called for it.
    for (JobItem item : m_host.allItems()) {
        if (!item.closingCall || item.closingCall->state != State::calling)
            continue;
        item.closingCall->state = State::unknown;
        item.closingCall->error = QStringLiteral("Unknown whether the call went through");
        // The number is dropped without being used for a kill, since after a restart it may belong
        // to another process.
        item.closingCall->pid.reset();
        item.status = JobItemStatus::waiting;
        item.seenAt.reset();
        m_host.storeItem(item);
    }
}

// Shows what makeCall would send, as lines: the program followed by its filled arguments, or the
// lines of the tool call. Both fill through JobCallFilling, so a change to how one of them does it
// has to be made in the other too. Approval, pause and the item's status are not looked at here.
std::variant<QStringList, JobCallError> JobClosingCalls::previewCall(const JobAction &action, const Job &job,
                                                                     const JobItem &item,
                                                                     const std::optional<QString> &text) const
{
    if (!action.call)
        return JobCallError{JobCallError::Kind::checkFailed, action.name + QStringLiteral(" has no closing call")};
    const JobCallFilling filling{item, job.fields, text};
    if (const JobMCPCall *mcp = action.call->asMCP()) {
        // The flag says whether the action is of the run kind. makeCall passes the same one, so
        // preview and call are filled alike.
        const auto filled = filling.mcpArguments(mcp->arguments, action.kind == JobActionKind::run);
        if (const auto *error = std::get_if<JobCallError>(&filled))
            return *error;
        // Arguments that don't fill to a JSON object are shown as an empty object, which is also
        // what makeCall sends.
        const QJsonValue value = std::get<QJsonValue>(filled);
        return JobCallRecord::toolCallLines(mcp->server, mcp->tool,
                                            value.isObject() ? value.toObject() : QJsonObject());
    }
    const JobCommandCall &command = *action.call->asCommand();
    const auto filled = filling.commandArguments(command.arguments, command.textInput);
    if (const auto *error = std::get_if<JobCallError>(&filled))
        return *error;
    return QStringList{command.program} + std::get<QStringList>(filled);
}

// Finds the action whose closing call an item can offer by going from the item to the run that
// created it, and from that run to its action. Only drafts and pictures filed by an action's run
// qualify. A link missing on the way means there is no call to offer and is not an error.
std::optional<JobAction> JobClosingCalls::closingCallAction(const JobItem &item, const Job &job) const
{
    if ((item.type != JobItemType::draft && item.type != JobItemType::images) || !item.filedByActionRun)
        return std::nullopt;
    const std::optional<JobRun> run = m_host.runWithId(item.createdByRunId);
    if (!run || !run->actionId)
        return std::nullopt;
    // Looked up in the job as it is now, so an action edited since the run comes back in its
    // present form, and a deleted one gives nothing.
    const std::optional<JobAction> action = job.actionWithId(*run->actionId);
    if (!action || action->kind != JobActionKind::run || !action->call)
        return std::nullopt;
    return action;
}

// Notes on the item which action's call the user has been shown. Closed items are left alone.
void JobClosingCalls::markCallShown(const QUuid &jobId, const QUuid &itemId, const JobAction &action)
{
    // Also stops when the same action is already noted, so showing a call again causes no further
    // write to disk.
    std::optional<JobItem> item = m_host.itemWithId(jobId, itemId);
    if (!item || item->status == JobItemStatus::done || item->status == JobItemStatus::dismissed ||
        item->preparedCallActionId == action.id)
        return;
    item->preparedCallActionId = action.id;
    m_host.storeItem(*item);
}

// Runs a command call and turns its result into a CallEnd. A start that threw, a lost exit code
// and a nonzero code are failed, a timeout is unknown, and only exit code 0 is succeeded. The
// reference parameters are not copied into this coroutine's frame: they must outlive it, which
// holds because makeCall keeps them in its own frame while it awaits the task.
QCoro::Task<JobClosingCalls::CallEnd> JobClosingCalls::runProgramCall(
    const JobCommandCall &call, const QStringList &arguments, const JobEnvironment &environment, const QString &folder,
    const QString &workingDirectory, const std::optional<QString> &input, const QUuid &jobId, const QUuid &itemId,
    std::chrono::milliseconds timeout)
{
    ProgramRun run;
    run.program = call.program;
    run.arguments = arguments;
    run.environment = environment;
    run.workingDirectory = workingDirectory;
    run.input = input;
    run.folder = folder;
    run.timeout = timeout;
    QPointer<JobClosingCalls> self(this);
    // The run keeps this callback, so it holds a QPointer and does nothing once the object is
    // gone.
    run.onStart = [self, jobId, itemId](pid_t pid) {
        if (self)
            self->recordCallPid(pid, jobId, itemId);
    };
    const QString name = paths::lastComponent(call.program);
    ProgramRunResult result;
    // The calling record is already stored at this point. An exception let through here would pass
    // by recordCallEnd and leave the item at calling, so it becomes a failed end instead.
    try {
        auto task = runJobProgram(run);
        result = co_await std::move(task);
    } catch (const std::exception &error) {
        co_return CallEnd{State::failed, std::nullopt, QString(), QString(),
                          name + QStringLiteral(" didn't start: ") + errorDescription(error)};
    }
    // Tested before the exit code, because a program stopped at the limit may have done its work
    // already. Unknown makes makeCall ask for a confirmation before a retry, where failed would
    // not. With the default timeout the message says 60 seconds.
    if (result.timedOut)
        co_return CallEnd{State::unknown, result.exitCode, result.output, result.errorOutput,
                          QStringLiteral("The call took longer than ") + seconds(timeout) +
                              QStringLiteral(" seconds and was stopped")};
    if (!result.exitCode)
        co_return CallEnd{State::failed, std::nullopt, result.output, result.errorOutput,
                          QStringLiteral("Bramblet lost track of the call")};
    if (*result.exitCode != 0)
        co_return CallEnd{State::failed, result.exitCode, result.output, result.errorOutput,
                          name + QStringLiteral(" exited with code ") + QString::number(*result.exitCode)};
    co_return CallEnd{State::succeeded, 0, result.output, result.errorOutput, std::nullopt};
}

// Checks, records, makes and settles one call. What can be checked without waiting comes first,
// and each refusal is thrown while the item is still untouched. Once recordCallStart has returned,
// every way out has to go through recordCallEnd, or the item stays at calling.
QCoro::Task<std::optional<JobItem>> JobClosingCalls::makeCall(CallRequest given)
{
    const CallRequest request = given;
    // The job, action and item are copies that stay as they are now through all the waits below.
    // That is why recheckCallAfterWait and recordCallStart read from the host again.
    const std::optional<Job> job = m_host.jobWithId(request.jobId);
    const std::optional<JobAction> action = job ? job->actionWithId(request.actionId) : std::nullopt;
    if (!job || !action || !action->call)
        throw JobCallRefusal(Kind::noCall,
                             (action ? action->name : QStringLiteral("The action")) +
                                 QStringLiteral(" has no closing call"));
    // A copy in the coroutine's frame, so the pointers that asCommand and asMCP return stay valid
    // across the waits.
    const JobCall call = *action->call;
    const std::optional<JobItem> item = m_host.itemWithId(request.jobId, request.itemId);
    // A deleted item is reported in the same words as a dismissed one.
    if (!item)
        throw JobCallRefusal::itemClosed(JobItemStatus::dismissed);
    if (item->status == JobItemStatus::running)
        throw JobCallRefusal(Kind::itemRunning,
                             QStringLiteral("An action is running on this item. Stop the run first."));
    if (item->status == JobItemStatus::done || item->status == JobItemStatus::dismissed)
        throw JobCallRefusal::itemClosed(item->status);
    if (item->closingCall && item->closingCall->state == State::calling)
        throw JobCallRefusal(Kind::calling, QStringLiteral("The call is running"));
    // Only an unknown end needs the confirmation: that call may have taken effect, and repeating
    // it could send the same thing twice. After a failed end the user can try again directly.
    if (item->closingCall && item->closingCall->state == State::unknown && !request.confirmedRetry)
        throw JobCallRefusal(Kind::needsCheckFirst,
                             QStringLiteral("The last attempt may have gone through. Check before you try again."));
    if (!m_host.approvalStatus(*job).isApproved())
        throw JobCallRefusal(
            Kind::notApproved,
            QStringLiteral("The job changed since you approved it. Open Review and confirm it first."));
    if (m_host.isPaused())
        throw JobCallRefusal(Kind::paused, QStringLiteral("Jobs are paused. Resume them to make the call."));
    const bool takesText = usesTheText(call);
    // A text that the call has no use for is dropped here, so the filling below never sees it.
    const std::optional<QString> text = takesText ? request.text : std::nullopt;
    // For an item of pictures the text is the list of their paths, one to a line. The list is
    // worked out again and compared with the one the request carries, so the pictures sent are
    // those the user was shown.
    if (item->type == JobItemType::images && takesText) {
        const std::optional<JobRun> run = m_host.runWithId(item->lastRunId);
        const QStringList folders = run ? m_host.runFolders(*run) : QStringList();
        const JobItemImages images = JobItemImages::sorted(item->paths, item->checks.outsidePaths, folders);
        if (images.shown.isEmpty())
            throw JobCallRefusal(Kind::noImages, QStringLiteral("The item has no pictures to send"));
        // If the request says a.png and b.png but only a.png is left, the joined lists differ and
        // the call is refused. A different order counts as a change too.
        if (!text || images.shown.join(u'\n') != *text)
            throw JobCallRefusal(
                Kind::imagesChanged,
                QStringLiteral("The pictures changed since the call was shown. Look at the call again."));
    }
    // Placed after the picture check, so a picture item with nothing to show is refused for its
    // missing pictures and not for a missing draft text.
    if (takesText && (!text || text->isEmpty()))
        throw JobCallRefusal(Kind::noText, QStringLiteral("The draft has no text to send"));
    const std::optional<Project> project = m_host.actionProject(*job, *action);
    if (!project)
        throw JobCallRefusal(Kind::couldNotStart, QStringLiteral("The action's folder isn't in any workspace anymore"));
    // Used by a command and by a stdio server alike; an HTTP call has no use for it.
    const QString workingDirectory = paths::standardize(paths::expandTilde(project->rootPath));
    const QString folder = m_host.callFolder(request.jobId, request.itemId);
    const JobCallFilling filling{*item, job->fields, text};

    // Built in memory only. Until recordCallStart stores it, a throw leaves the item as it was.
    JobCallRecord record;
    record.actionId = action->id;
    record.actionName = action->name;
    record.state = State::calling;
    record.startedAt = request.now;

    if (const JobCommandCall *command = call.asCommand()) {
        // Filled before the wait for the login environment, so a value that can't be filled is
        // reported at once.
        const auto filled = filling.commandArguments(command->arguments, command->textInput);
        if (const auto *error = std::get_if<JobCallError>(&filled))
            throw JobCallRefusal(Kind::value, error->message);
        const QStringList arguments = std::get<QStringList>(filled);
        // The project's own root is added so that it counts even when the workspace's list leaves
        // it out.
        const QStringList folders = m_host.workspaceFolders(*job) + QStringList{project->rootPath};
        if (std::optional<QString> problem = commandProgramProblem(command->program, folders)) {
            // The call is refused in either case and only the wording is chosen here: a path that
            // no longer leads to an executable file gets the text about a moved program in place
            // of the reported problem.
            const QFileInfo program(command->program);
            if (!(program.isFile() && program.isExecutable()))
                problem = programMovedText(command->program);
            throw JobCallRefusal(Kind::program, *problem);
        }
        auto loading = m_host.loadEnvironment();
        const std::optional<JobEnvironment> login = co_await std::move(loading);
        // Has to come straight after the wait, since the checks above describe the time before it.
        // It also precedes the test of login, so a job changed meanwhile is reported ahead of an
        // environment that couldn't be read.
        recheckCallAfterWait(m_host, *job, *action);
        if (!login)
            throw JobCallRefusal(Kind::environment, QStringLiteral("Bramblet couldn't read your login environment"));
        const JobEnvironment own = processEnvironment();
        // The result is either the finished environment or a text, and the text is used as the
        // message of the refusal.
        const auto environment =
            JobLoginEnvironment::callEnvironment(action->environment, *login, loginShellPath(own), own);
        if (const auto *missing = std::get_if<QString>(&environment))
            throw JobCallRefusal(Kind::environment, *missing);
        // Of the environment only the variable names go into the record, so their values don't end
        // up in the saved item.
        record.program = command->program;
        record.arguments = arguments;
        record.environmentNames = action->environment;
        record.textInput = command->textInput;
        // Set only when the text goes to standard input. In every other mode record.input stays
        // empty, and the program is given no input either.
        if (command->textInput == JobCallTextInput::stdin)
            record.input = text;
        // From here on the item says calling. The child must not start before this returns.
        const QString detail = recordCallStart(record, *action, *job, request.itemId, request.now);
        auto running = runProgramCall(*command, arguments, std::get<JobEnvironment>(environment), folder,
                                      workingDirectory, record.input, request.jobId, request.itemId, request.timeout);
        const CallEnd end = co_await std::move(running);
        // The end time is taken from the clock after the wait, while the start time came with the
        // request.
        co_return recordCallEnd(end, *action, *job, request.itemId, detail, QDateTime::currentDateTimeUtc());
    }

    const JobMCPCall &mcp = *call.asMCP();
    const auto filled = filling.mcpArguments(mcp.arguments, action->kind == JobActionKind::run);
    if (const auto *error = std::get_if<JobCallError>(&filled))
        throw JobCallRefusal(Kind::value, error->message);
    const QJsonObject toolArguments =
        std::get<QJsonValue>(filled).isObject() ? std::get<QJsonValue>(filled).toObject() : QJsonObject();
    // The settings saved with the call have to belong to the server it names. A missing copy, or
    // one under another name, is treated as a server that isn't configured.
    if (!mcp.serverSettings || mcp.serverSettings->name != mcp.server)
        throw JobCallRefusal(Kind::server, mcp.server + QStringLiteral(" isn't configured"));
    const JobMCPServer saved = *mcp.serverSettings;
    const auto resolved = UserMCPServers::resolve({saved}, m_host.loadUserServers(), QStringLiteral("action"));
    if (const auto *error = std::get_if<JobMCPServerError>(&resolved))
        throw JobCallRefusal(Kind::server, error->message());
    // One server went in, so the first pair is its result. Below, the command, arguments and URL
    // come from the saved settings, while the type, environment values and headers come from this
    // resolved one.
    const UserMCPServers::Server current = std::get<QList<UserMCPServers::Pair>>(resolved).first().second;
    if (current.type == QLatin1String("sse"))
        throw JobCallRefusal(Kind::server,
                             mcp.server +
                                 QStringLiteral(" is an sse server. Bramblet calls tools on stdio "
                                                "and HTTP servers."));
    // Stays empty for a server reached by URL: only a server started as a child needs the login
    // environment, so only that case waits for it.
    JobEnvironment environment;
    if (saved.command) {
        auto loading = m_host.loadEnvironment();
        const std::optional<JobEnvironment> login = co_await std::move(loading);
        recheckCallAfterWait(m_host, *job, *action);
        if (!login)
            throw JobCallRefusal(Kind::environment, QStringLiteral("Bramblet couldn't read your login environment"));
        const JobEnvironment own = processEnvironment();
        // No variable names are asked for, so the result is taken as an environment without
        // looking for a message about a missing one.
        environment =
            std::get<JobEnvironment>(JobLoginEnvironment::callEnvironment({}, *login, loginShellPath(own), own));
        // Inserted last so that the server's own values replace login variables of the same name.
        for (auto it = current.environment.values.begin(); it != current.environment.values.end(); ++it)
            environment.insert(it.key(), it.value());
    }
    // Holds the command or, for a server without one, its URL.
    record.program = saved.command.value_or(saved.url.value_or(QString()));
    record.environmentNames = saved.environmentNames;
    record.server = mcp.server;
    record.tool = mcp.tool;
    record.toolArguments = toolArguments;
    const QString detail = recordCallStart(record, *action, *job, request.itemId, request.now);

    JobMCPClient::Outcome outcome;
    // A command wins when the settings hold both a command and a URL.
    if (saved.command) {
        JobMCPClient::StdioCall stdio;
        stdio.server = mcp.server;
        stdio.program = *saved.command;
        stdio.arguments = saved.arguments;
        stdio.environment = environment;
        stdio.workingDirectory = workingDirectory;
        stdio.tool = mcp.tool;
        stdio.toolArguments = toolArguments;
        stdio.folder = folder;
        stdio.timeout = request.timeout;
        QPointer<JobClosingCalls> self(this);
        const QUuid jobId = request.jobId;
        const QUuid itemId = request.itemId;
        stdio.onStart = [self, jobId, itemId](pid_t pid) {
            if (self)
                self->recordCallPid(pid, jobId, itemId);
        };
        auto calling = JobMCPClient::callStdio(stdio);
        outcome = co_await std::move(calling);
    } else if (const QUrl url(saved.url.value_or(QString())); url.isValid() && !url.scheme().isEmpty()) {
        // Reached only with a valid URL that has a scheme. A text such as tools/mcp has none and
        // ends in the branch below.
        JobMCPClient::HTTPCall http;
        http.server = mcp.server;
        http.url = url;
        http.headers = current.headers.values;
        http.tool = mcp.tool;
        http.toolArguments = toolArguments;
        http.timeout = request.timeout;
        auto calling = JobMCPClient::callHTTP(http);
        outcome = co_await std::move(calling);
    } else {
        // The record is already stored, so this is reported as a failed outcome and not thrown:
        // recordCallEnd still has to run.
        outcome = JobMCPClient::Outcome{State::failed, QString(), QString(),
                                        mcp.server + QStringLiteral(" has neither a command nor a URL")};
    }
    // An MCP call has no exit code, even when its server ran as a child.
    const CallEnd end{outcome.state, std::nullopt, outcome.response, outcome.errorOutput, outcome.error};
    co_return recordCallEnd(end, *action, *job, request.itemId, detail, QDateTime::currentDateTimeUtc());
}

} // namespace bramblet

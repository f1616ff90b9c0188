/*
 * Shows the closing call of one job item, its last outcome and the buttons to make or retry it,
 * and runs the call. JobCallRowModel::make decides the words and states from the item, the action
 * and a preview, and JobCallRow::rebuild throws away the row's contents and draws that model
 * afresh after each change. A click goes through startCall, which may stop for a retry
 * confirmation or a review, then beginCall, which marks the row as starting, and callTask, which
 * awaits the result. The item itself is replaced only through setItem, so the record of a finished
 * call shows once the owner passes the new item in.
 */
#include "job_views/JobCallRow.h"

#include "job_runner/JobClosingCalls.h"
#include "job_runner/JobRunner.h"
#include "jobs/JobCallFilling.h"
#include "jobs/JobItemImages.h"
#include "ui/ConfirmationPanel.h"
#include "ui/FixedColor.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

// Strips only line breaks, so leading indentation in a program's output survives: "\r\n  ok\n"
// becomes "  ok". Output made of nothing but line breaks becomes empty, which make uses to drop
// it.
QString trimmedLineBreaks(QString text)
{
    while (text.startsWith(u'\n') || text.startsWith(u'\r'))
        text.remove(0, 1);
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

// A url wins over a command. The joined parts are text for the notes, not something to run:
// arguments are separated by spaces without quoting.
QString serverCommandLine(const JobMCPServer &server)
{
    if (server.url)
        return *server.url;
    QStringList parts;
    if (server.command)
        parts << *server.command;
    parts << server.arguments;
    return parts.join(u' ');
}

// Whether the review text goes into the call at all. callText and the notes both ask this, so what
// the row says about the text agrees with what is sent.
bool callTakesText(const JobAction &action)
{
    if (!action.call)
        return false;
    if (const JobCommandCall *command = action.call->asCommand())
        return command->textInput.has_value();
    if (const JobMCPCall *mcp = action.call->asMCP())
        return usesText(*mcp);
    return false;
}

// The control fill with a hairline inside its edge.
class CallFrame : public QWidget {
public:
    explicit CallFrame(Theme &theme)
        : m_theme(theme)
    {
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintRoundedFrame(p, QRectF(rect()), 0, m_theme.control(), m_theme.hairline());
    }

private:
    Theme &m_theme;
};

} // namespace

// An item holds one closing call, which may belong to another action. Matching the id keeps a row
// from showing that action's outcome as its own.
std::optional<JobCallRecord> JobCallRowModel::recordOf(const JobItem &item, const JobAction &action)
{
    if (item.closingCall && item.closingCall->actionId == action.id)
        return item.closingCall;
    return std::nullopt;
}

// The first line gets two spaces and the later lines of the same argument four, so "a\nb" becomes
// "  a\n    b" and a continuation can be told from a new argument.
QString JobCallRowModel::indented(const QString &line)
{
    QString text = line;
    text.replace(QStringLiteral("\n"), QStringLiteral("\n    "));
    return QStringLiteral("  ") + text;
}

JobCallRowModel JobCallRowModel::make(const JobItem &item, const JobAction &action, bool isStarting, bool hasCancel,
                                      const Preview &preview)
{
    JobCallRowModel model;
    const std::optional<JobCallRecord> record = recordOf(item, action);
    const bool calling = record && record->state == JobCallRecord::State::calling;
    // isStarting covers the time from the click until callTask ends, and a calling record covers a
    // call the item already knows of. Either one replaces the buttons with the waiting text.
    model.isWaiting = isStarting || calling;
    // An outcome exists only for a call that is no longer under way. The inner switch still names
    // calling so that it covers every state, though that case can't be reached here.
    if (record && !calling) {
        Outcome outcome;
        QString word;
        switch (record->state) {
        case JobCallRecord::State::succeeded:
            outcome.symbol = QStringLiteral("checkmark.circle.fill");
            outcome.tint = Outcome::Tint::green;
            word = QStringLiteral("Call made");
            break;
        case JobCallRecord::State::failed:
            outcome.symbol = QStringLiteral("xmark.octagon.fill");
            outcome.tint = Outcome::Tint::red;
            word = QStringLiteral("Call failed");
            break;
        // Leaves the word empty on purpose of the join below: the row then shows the record's
        // error alone, with no claim that the call was made or failed.
        case JobCallRecord::State::unknown:
            outcome.symbol = QStringLiteral("questionmark.circle.fill");
            outcome.tint = Outcome::Tint::orange;
            break;
        case JobCallRecord::State::calling:
            break;
        }
        QStringList parts;
        if (!word.isEmpty())
            parts << word;
        if (record->error)
            parts << *record->error;
        // Joining skips whatever is absent: a failure with the error "exit 2" reads "Call failed:
        // exit 2", and a success without an error reads just "Call made".
        outcome.text = parts.join(QStringLiteral(": "));
        model.outcome = outcome;
        // Standard output comes before error output, and each is left out when it is missing or
        // holds only line breaks.
        for (const std::optional<QString> &output : {record->output, record->errorOutput})
            if (output && !trimmedLineBreaks(*output).isEmpty())
                model.outputs << trimmedLineBreaks(*output);
    }
    model.heading = calling ? QStringLiteral("Calling:") : QStringLiteral("Approve makes this call:");
    // For a call under way or with an unknown result, the lines come from the record, so they show
    // what was sent even if the action or text has changed since. After a success or failure the
    // preview is used, as the lines then describe the next call. The preview is a function so that
    // it is worked out only when needed. It gives either lines or one sentence of refusal, and the
    // type held decides how rebuild draws it and whether the button is enabled.
    if (record && (calling || record->state == JobCallRecord::State::unknown))
        model.lines = record->displayLines();
    else if (preview)
        model.lines = preview();
    else
        model.lines = QStringLiteral("%1 has no closing call").arg(action.name);
    // 0 means no limit. Image items get it because their paths go in one per line and each should
    // be visible; other items are cut at four lines per argument.
    model.argumentLineLimit = item.type == JobItemType::images ? 0 : 4;

    QStringList notes;
    if (!action.environment.isEmpty())
        notes << QStringLiteral("Gets ") + action.environment.join(QStringLiteral(", ")) +
                QStringLiteral(" from your login environment");
    const JobMCPCall *mcp = action.call ? action.call->asMCP() : nullptr;
    const JobCommandCall *command = action.call ? action.call->asCommand() : nullptr;
    if (mcp && mcp->serverSettings && !mcp->serverSettings->environmentNames.isEmpty())
        notes << QStringLiteral("The server gets ") + mcp->serverSettings->environmentNames.join(QStringLiteral(", ")) +
                QStringLiteral(" from ~/.claude.json");
    if (mcp && mcp->serverSettings)
        notes << serverCommandLine(*mcp->serverSettings);
    if (command && command->textInput == JobCallTextInput::stdin)
        notes << QStringLiteral("Text goes in on standard input");
    // Left out for actions of kind call, and for calls that take no text. For images the wording
    // depends on how the paths travel: as one argument, or by another way in.
    if (action.kind != JobActionKind::call && callTakesText(action)) {
        if (item.type == JobItemType::images)
            notes << (command && command->textInput == JobCallTextInput::argument
                          ? QStringLiteral("The paths of the pictures are one argument, one path per line.")
                          : QStringLiteral("The paths of the pictures go in, one per line."));
        else
            notes << QStringLiteral("The text in the box above is what goes in. It can't be edited while this row is "
                                    "open.");
    }
    model.notes = notes.join(u'\n');

    if (mcp)
        model.waitingText = QStringLiteral("Waiting for the ") + mcp->server + QStringLiteral(" server to answer");
    else if (command)
        model.waitingText =
            QStringLiteral("Waiting for ") + QFileInfo(command->program).fileName() + QStringLiteral(" to finish");
    else
        model.waitingText = QStringLiteral("Waiting for the program to finish");
    model.showsCancel = hasCancel;
    // Failed and unknown both read Try Again, but only unknown makes startCall ask first, since a
    // call known to have failed carries no doubt about having gone through.
    const bool retry =
        record && (record->state == JobCallRecord::State::failed || record->state == JobCallRecord::State::unknown);
    model.mainTitle = retry ? QStringLiteral("Try Again") : QStringLiteral("Make Call");
    // Follows from the lines: a refusal sentence in their place means there is nothing to run, so
    // the button is shown disabled beside the reason.
    model.mainEnabled = std::holds_alternative<QStringList>(model.lines);
    // The shortcut is mentioned under the same condition by which rebuild sets it, so the two must
    // change together.
    model.mainHelp = hasCancel ? QStringLiteral("Runs the call shown above once (Ctrl+Return)")
                               : QStringLiteral("Runs the call shown above once");
    return model;
}

// The side to check is the server if the record names one, then the program's file name, then a
// general phrase: "/usr/bin/curl" gives "Look at curl's side first". Try Again must stay the first
// button, because startCall recognises it by index 0.
ConfirmationRequest JobCallRowModel::retryRequest(const JobCallRecord &record, std::function<void()> tryAgain)
{
    QString side;
    if (record.server)
        side = *record.server;
    else if (!record.program.isEmpty())
        side = QFileInfo(record.program).fileName();
    else
        side = QStringLiteral("the program");
    ConfirmationRequest request;
    request.title = QStringLiteral("The last attempt may have gone through. Check before you try again.");
    request.message = QStringLiteral("Unknown whether the call went through. Look at ") + side +
        QStringLiteral("'s side first, so the call isn't made twice.");
    request.buttons = {
        ConfirmationButton{QStringLiteral("Try Again"), ConfirmationButton::Role::normal, std::move(tryAgain)},
        ConfirmationButton{QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}}};
    return request;
}

// The text the call is given, used for both the preview and the real call so that the two match.
// No value means the call takes no text, which differs from an empty text.
std::optional<QString> JobCallRow::callText(const JobItem &item, const JobAction &action, JobRunner *runner)
{
    if (!callTakesText(action))
        return std::nullopt;
    if (item.type == JobItemType::images) {
        // The last run's folders help sort the item's paths. Without a runner or a known run the
        // list stays empty, and the paths are sorted without them.
        QStringList folders;
        if (runner)
            if (const std::optional<JobRun> run = runner->runWithId(item.lastRunId))
                folders = runner->runFolders(*run);
        // Only the paths sorted as shown go in, one per line: "/a/1.png" and "/a/2.png" become
        // "/a/1.png\n/a/2.png".
        return JobItemImages::sorted(item.paths, item.checks.outsidePaths, folders).shown.join(u'\n');
    }
    // An edited text wins whenever it is set, even if it is empty, so a text the user cleared
    // isn't replaced by the original.
    if (item.editedText)
        return item.editedText;
    return item.text;
}

// Keeps copies of the item, job and action, so later changes to the item reach the row only
// through setItem. The environment must carry a theme, which is dereferenced at once. An empty
// onCancel means the row has neither a Cancel button nor the shortcut.
JobCallRow::JobCallRow(const JobItemReviewEnvironment &environment, const JobItem &item, const Job &job,
                       const JobAction &action, std::function<void()> onCancel, std::function<void()> onSucceeded,
                       QWidget *parent)
    : QWidget(parent)
    , m_env(environment)
    , m_item(item)
    , m_job(job)
    , m_action(action)
    , m_onCancel(std::move(onCancel))
    , m_onSucceeded(std::move(onSucceeded))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new CallFrame(*environment.theme);
    frame->setMaximumWidth(680);
    outer->addWidget(frame, 0, Qt::AlignLeft);
    m_column = new QVBoxLayout(frame);
    m_column->setContentsMargins(8, 8, 8, 8);
    m_column->setSpacing(6);
    // Reported once per row, here and not in rebuild, so redrawing or a new item doesn't report it
    // again.
    if (m_env.calls)
        m_env.calls->markCallShown(m_item.jobId, m_item.id, m_action);
    rebuild();
}

// Keeps m_isStarting and the error text: an update that arrives during a call must not bring the
// buttons back.
void JobCallRow::setItem(const JobItem &item)
{
    m_item = item;
    rebuild();
}

// Draws the whole row again from the current item and flags. Any pointer to a child widget taken
// before this call is stale afterwards.
void JobCallRow::rebuild()
{
    const JobItem item = m_item;
    const JobAction action = m_action;
    const Job job = m_job;
    const QPointer<JobClosingCalls> calls = m_env.calls;
    JobRunner *runner = m_env.runner;
    // The preview callback captures locals by reference, which holds because make calls it before
    // returning and doesn't keep it in the model.
    m_model = JobCallRowModel::make(
        m_item, m_action, m_isStarting, bool(m_onCancel), [&]() -> std::variant<QStringList, QString> {
            if (!calls)
                return QStringLiteral("%1 has no closing call").arg(action.name);
            const auto preview = calls->previewCall(action, job, item, callText(item, action, runner));
            if (const QStringList *lines = std::get_if<QStringList>(&preview))
                return *lines;
            return std::get<JobCallError>(preview).message;
        });
    // Emptying a layout doesn't delete its widgets, so they are discarded one by one. This goes
    // through discardWidgetLater rather than delete because rebuild also runs from the click of a
    // button that is in this very column.
    while (QLayoutItem *child = m_column->takeAt(0)) {
        if (QWidget *widget = child->widget())
            discardWidgetLater(widget);
        else if (QLayout *layout = child->layout()) {
            // The outcome line, the argument lines and the buttons sit in layouts of their own,
            // one level down, so their widgets have to be taken out here too. A layout nested
            // deeper than that would not be emptied by this loop.
            while (QLayoutItem *inner = layout->takeAt(0)) {
                if (inner->widget())
                    discardWidgetLater(inner->widget());
                delete inner;
            }
        }
        delete child;
    }
    // They pointed to widgets just discarded. The buttons stay null while a call is waiting, and
    // m_error stays null when there is no error, so users of these pointers must check them.
    m_main = nullptr;
    m_cancel = nullptr;
    m_error = nullptr;
    Theme &theme = *m_env.theme;
    const auto label = [&theme](const QString &text, const QFont &font, ThemedLabel::ColorRole color) {
        auto *l = new ThemedLabel(theme, text, font, std::move(color));
        l->setTextFormat(Qt::PlainText);
        l->setWrapping(true);
        return l;
    };
    const QFont mono = systemFont(13, QFont::Normal, true);
    if (m_model.outcome) {
        const JobCallRowModel::Outcome::Tint tint = m_model.outcome->tint;
        const ThemedLabel::ColorRole color = [tint](const Theme &t) {
            switch (tint) {
            case JobCallRowModel::Outcome::Tint::green:
                return t.fixed(FixedColor::successGreen);
            case JobCallRowModel::Outcome::Tint::red:
                return t.fixed(FixedColor::dangerRed);
            case JobCallRowModel::Outcome::Tint::orange:
                return t.fixed(FixedColor::warningOrange);
            case JobCallRowModel::Outcome::Tint::accent:
                break;
            }
            return t.accent();
        };
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(new SymbolView(theme, m_model.outcome->symbol, 13, color), 0, Qt::AlignTop);
        line->addWidget(label(m_model.outcome->text, systemFont(13, QFont::Medium), color), 1);
        m_column->addLayout(line);
        for (const QString &output : m_model.outputs) {
            auto *text = label(output, mono, [](const Theme &t) { return t.textSecondary(); });
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // Eight text lines high at most, plus two pixels; longer output is cut off from view
            // rather than growing the row.
            text->setMaximumHeight(QFontMetrics(mono).lineSpacing() * 8 + 2);
            m_column->addWidget(text);
        }
    }
    m_column->addWidget(
        label(m_model.heading, systemFont(13, QFont::Medium), [](const Theme &t) { return t.textSecondary(); }));
    if (const QString *reason = std::get_if<QString>(&m_model.lines)) {
        m_column->addWidget(
            label(*reason, systemFont(13), [](const Theme &t) { return t.fixed(FixedColor::dangerRed); }));
    } else {
        const QStringList &lines = std::get<QStringList>(m_model.lines);
        auto *stack = new QVBoxLayout;
        stack->setSpacing(1);
        for (int i = 0; i < lines.size(); ++i) {
            const bool first = i == 0;
            auto *text = label(first ? lines.at(i) : JobCallRowModel::indented(lines.at(i)), mono,
                               first ? ThemedLabel::ColorRole([](const Theme &t) { return t.textStrong(); })
                                     : ThemedLabel::ColorRole([](const Theme &t) { return t.text(); }));
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // The first line stays on one line. The later ones wrap and are held to the model's
            // limit: with 4 and a line spacing of 17 pixels, that is 4 * 17 + 2 = 70 pixels.
            if (first)
                text->setWrapping(false);
            else if (m_model.argumentLineLimit > 0)
                text->setMaximumHeight(QFontMetrics(mono).lineSpacing() * m_model.argumentLineLimit + 2);
            stack->addWidget(text);
        }
        m_column->addLayout(stack);
    }
    if (!m_model.notes.isEmpty())
        m_column->addWidget(label(m_model.notes, systemFont(13), [](const Theme &t) { return t.textSecondary(); }));
    if (m_errorText) {
        m_error = label(*m_errorText, systemFont(13), [](const Theme &t) { return t.fixed(FixedColor::dangerRed); });
        m_column->addWidget(m_error);
    }
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    if (m_model.isWaiting) {
        buttons->addWidget(
            label(m_model.waitingText, systemFont(13), [](const Theme &t) { return t.textSecondary(); }));
    } else {
        if (m_model.showsCancel) {
            m_cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
            connect(m_cancel, &QPushButton::clicked, this, [this] {
                if (m_onCancel)
                    m_onCancel();
            });
            buttons->addWidget(m_cancel);
        }
        m_main = SettingsButtonStyle::makeButton(theme, m_model.mainTitle, true);
        m_main->setEnabled(m_model.mainEnabled);
        m_main->setToolTip(m_model.mainHelp);
        if (m_model.showsCancel)
            m_main->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
        connect(m_main, &QPushButton::clicked, this, [this] { startCall(false); });
        buttons->addWidget(m_main);
    }
    buttons->addStretch(1);
    m_column->addLayout(buttons);
}

// The gate before each call, in order: nothing already running, an unknown result confirmed, then
// the job approved. `confirmed` is true only when it is entered again from the retry question, and
// it travels on to the request as confirmedRetry.
void JobCallRow::startCall(bool confirmed)
{
    if (m_isStarting)
        return;
    const std::optional<JobCallRecord> record = JobCallRowModel::recordOf(m_item, m_action);
    if (record && record->state == JobCallRecord::State::calling)
        return;
    if (record && record->state == JobCallRecord::State::unknown && !confirmed) {
        // The answer may come after the row is gone, so it is reached through a weak pointer. The
        // request gets an empty handler because the button index already brings the answer here; a
        // handler that also started the call would start it twice. A dismissed question gives no
        // index, which compares unequal to 0, and so does nothing.
        const QPointer<JobCallRow> self(this);
        ConfirmationRequest request = JobCallRowModel::retryRequest(*record, {});
        const auto answer = [self](std::optional<int> index) {
            if (self && index == 0)
                self->startCall(true);
        };
        if (m_env.ask) {
            m_env.ask(request, answer);
        } else {
            auto *panel = new ConfirmationPanel(request, *m_env.theme);
            panel->beginSheet(window(), [answer](std::optional<int> index, bool) { answer(index); });
        }
        return;
    }
    m_errorText.reset();
    // The stored item may hold a newer edit than the copy this row was given, so the text is taken
    // from the runner when it knows the item, and from the copy otherwise.
    JobItem fresh = m_item;
    if (m_env.runner)
        if (const std::optional<JobItem> found = m_env.runner->findItem(m_item.id))
            fresh = *found;
    const std::optional<QString> text = callText(fresh, m_action, m_env.runner);
    // An unapproved job is reviewed first, and with no way to open a review the click ends here.
    // The follow-up tells the review which action's call comes next.
    if (!m_env.approved(m_job)) {
        if (!m_env.openReview)
            return;
        // The text is captured by value before the review opens, so the call sends what stood
        // there at the click. The row may be closed during the review, hence the weak pointer.
        const QPointer<JobCallRow> self(this);
        m_env.openReview(m_job.id, JobReviewFollowUp(JobReviewFollowUp::Kind::call, m_action.name),
                         [self, text, confirmed] {
                             if (self)
                                 self->beginCall(text, confirmed);
                         });
        // Draws the row without the old error, which was cleared above, while the review is open.
        // The buttons stay, as m_isStarting isn't set yet.
        rebuild();
        return;
    }
    beginCall(text, confirmed);
}

void JobCallRow::beginCall(const std::optional<QString> &text, bool confirmed)
{
    if (!m_env.calls)
        return;
    // Set before the call starts, so the rebuild takes the buttons away and a second startCall
    // returns early. Only callTask clears it again.
    m_isStarting = true;
    rebuild();
    JobClosingCalls::CallRequest request;
    request.actionId = m_action.id;
    request.jobId = m_item.jobId;
    request.itemId = m_item.id;
    request.text = text;
    request.confirmedRetry = confirmed;
    request.now = m_env.now();
    // The task is not kept or awaited: QCoro starts a task at once and lets it finish by itself.
    // That also means the check of m_env.calls above still holds when makeCall is reached.
    callTask(QPointer<JobCallRow>(this), m_env.calls, request);
}

// Static, with everything passed by value, so the coroutine owns what it needs and never touches
// the row through `this` after it has been suspended.
QCoro::Task<> JobCallRow::callTask(QPointer<JobCallRow> self, QPointer<JobClosingCalls> calls,
                                   JobClosingCalls::CallRequest request)
{
    std::optional<QString> error;
    std::optional<JobItem> result;
    try {
        QCoro::Task<std::optional<JobItem>> calling = calls->makeCall(request);
        // The row can be closed while this waits. The call itself goes on, and only the drawing of
        // its result is dropped below.
        result = co_await std::move(calling);
    } catch (const Error &failure) {
        error = failure.description();
    }
    // Nothing of the row may be touched before this check, as the wait may have outlived it.
    if (!self)
        co_return;
    self->m_isStarting = false;
    // Also assigned when there is no error, which clears an older one. A call that was made but
    // ended in failure throws nothing here as long as makeCall returns the item; its state is then
    // read from the record.
    self->m_errorText = error;
    if (result && result->closingCall && result->closingCall->state == JobCallRecord::State::succeeded &&
        self->m_onSucceeded)
        self->m_onSucceeded();
    // Checked a second time because onSucceeded may have closed and deleted the row.
    if (self)
        self->rebuild();
}

} // namespace bramblet

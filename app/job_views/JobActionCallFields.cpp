/*
 * Builds the rows that set up an action's call, either a command or an MCP tool, and writes edits
 * back into the action as they happen. The setters copy the call held in m_inputs, alter the copy,
 * store it and go through changed(), which hands all inputs to onChanged and can then rebuild the
 * rows. Typing reports without a rebuild, while choices that alter the rows rebuild them from
 * m_inputs, so that struct must be up to date first. The static checks use only their arguments
 * and so work without a view. Choosing a server may wait for the login environment; a counter and
 * a guarded pointer drop answers that come too late.
 */
#include "job_views/JobActionCallFields.h"

#include "job_views/JobItemReviewEnvironment.h"

#include "job_runner/JobClosingCalls.h"
#include "jobs/JobCallChecks.h"
#include "jobs/JobCallFilling.h"
#include "jobs/JobMCPServers.h"
#include "ui/ChromeIconButton.h"
#include "ui/FixedColor.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QDir>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

namespace {

// Strips spaces and tabs only, unlike QString::trimmed(), which takes line breaks and other
// whitespace too. "\t gh " becomes "gh". For text made of blanks the first loop stops at the end,
// the second doesn't run, and the result is empty.
QString trimmedBlanks(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// Plain text keeps server settings, error messages and item values from being read as rich text.
// Wrapping is on by default; preview() turns it off for its first line.
ThemedLabel *fieldText(Theme &theme, const QString &text, const QFont &font, ThemedLabel::ColorRole color)
{
    auto *label = new ThemedLabel(theme, text, font, std::move(color));
    label->setTextFormat(Qt::PlainText);
    label->setWrapping(true);
    return label;
}

// The preview box: the pane header's fill with a hairline inside its edge.
class PreviewBox : public QWidget {
public:
    explicit PreviewBox(Theme &theme)
        : m_theme(theme)
    {
        // The colors are read from the theme inside paintEvent, so a repaint is enough to follow a
        // theme change.
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintRoundedFrame(p, QRectF(rect()), 0, m_theme.paneHeader(), m_theme.hairline());
    }

private:
    Theme &m_theme;
};

} // namespace

// ---- Checks ----

std::optional<JobActionCallFields::ProgramCheck> JobActionCallFields::programProblem(
    const QString &typed, const std::optional<QString> &loginPath, bool loginRead, const QStringList &workspaceFolders)
{
    const QString name = trimmedBlanks(typed);
    // Only a name without a leading slash has to wait for the login read. "gh" gives no verdict
    // until loginRead is true, while "/usr/bin/gh" and empty text are judged at once.
    if (!name.startsWith(u'/') && !name.isEmpty() && !loginRead)
        return std::nullopt;
    if (name.isEmpty())
        return ProgramCheck{ProgramCheck::Kind::problem, QStringLiteral("Type the program's name or full path.")};
    QString candidate = name;
    if (!name.startsWith(u'/')) {
        // The read has finished here, so a missing PATH won't arrive by waiting. A full path still
        // works because it skips this block.
        if (!loginPath)
            return ProgramCheck{ProgramCheck::Kind::problem,
                                QStringLiteral("Bramblet couldn't read your login environment. Type the program's "
                                               "full path.")};
        // A relative path such as "bin/tool" is not searched for on PATH. It counts as not found,
        // so the verdict is a problem and not a path that depends on the current folder.
        const std::optional<QString> found =
            name.contains(u'/') ? std::nullopt : resolveProgramOnPath(name, *loginPath);
        if (!found)
            return ProgramCheck{ProgramCheck::Kind::problem,
                                QStringLiteral("No program named ") + name + QStringLiteral(" on your login PATH.")};
        candidate = *found;
    }
    // A path found on PATH goes through the same check as a typed one, so a bare name can't get
    // around what commandProgramProblem refuses.
    if (const std::optional<QString> problem = commandProgramProblem(candidate, workspaceFolders))
        return ProgramCheck{ProgramCheck::Kind::problem, *problem};
    return ProgramCheck{ProgramCheck::Kind::found, candidate};
}

QString JobActionCallFields::argumentsText(const QJsonObject &arguments)
{
    // QJsonObject keeps its keys sorted and the writer never escapes a slash.
    const QByteArray bytes = QJsonDocument(arguments).toJson(QJsonDocument::Indented);
    if (bytes.isEmpty())
        return QStringLiteral("{}");
    // Indented output ends with a line break; trimming it leaves no empty last line in the text.
    return QString::fromUtf8(bytes).trimmed();
}

std::variant<QJsonObject, QString> JobActionCallFields::parseArguments(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Blank text has to be caught before the parser, which would report it as invalid JSON instead
    // of as a call without arguments.
    if (trimmed.isEmpty())
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    // Syntax is checked before shape, so each mistake gets its own sentence: {"a": fails here,
    // while [1] parses and is turned down below for being an array.
    if (error.error != QJsonParseError::NoError || document.isNull())
        return QStringLiteral("The arguments aren't valid JSON");
    if (document.isObject())
        return document.object();
    return QStringLiteral("The arguments must be a JSON object, such as {\"status\": \"ignored\"}");
}

QString JobActionCallFields::placeholderList(const JobAction &action, const Job &job)
{
    QStringList names{QStringLiteral("{url}"), QStringLiteral("{path}")};
    if (action.kind == JobActionKind::run)
        names << QStringLiteral("{text}");
    // Fields are listed in the order the job declares them.
    for (const JobFieldDeclaration &field : job.fields)
        if (field.kind != JobFieldKind::text)
            names << QStringLiteral("{fields.") + field.name + QLatin1Char('}');
    return names.join(QStringLiteral(", "));
}

QStringList JobActionCallFields::serverOptions(const std::optional<UserMCPServers::Definitions> &servers,
                                               const QString &current)
{
    QStringList names;
    // An unreadable server file adds no names, yet the call's own server and the empty entry are
    // still returned.
    if (servers)
        for (auto it = servers->cbegin(); it != servers->cend(); ++it) {
            const std::optional<QString> &type = it->type;
            // An entry without a type is offered like a stdio or http one; an entry with another
            // type is skipped.
            if (!type || *type == QStringLiteral("stdio") || *type == QStringLiteral("http"))
                names << it.key();
        }
    // The call's own server stays in the list even when the file no longer has it, so the picker
    // has an option for the value it shows as selected.
    if (!current.isEmpty())
        names << current;
    // The current server is usually in the file as well, so it would otherwise appear twice. With
    // b (http), a (untyped) and c (sse) in the file and d as current, the result is "", a, b, d.
    names.removeDuplicates();
    names.sort();
    // The empty name is the "Choose a server" entry, which chooseServer() takes as a request to
    // clear the server.
    names.prepend(QString());
    return names;
}

std::optional<QString> JobActionCallFields::savedServerProblem(
    const std::optional<UserMCPServers::Definitions> &servers, const JobMCPCall &call)
{
    // Without the file, the saved settings or a chosen server there is nothing to compare, and
    // that is not reported as a problem.
    if (!servers || !call.serverSettings || call.server.isEmpty())
        return std::nullopt;
    const JobMCPServer &saved = *call.serverSettings;
    // The lookup uses the name stored in the saved settings, not the call's server name. A match
    // by name alone isn't enough: the current entry must also agree with what was saved, or the
    // user is asked to choose it again.
    if (const auto found = servers->constFind(saved.name); found != servers->cend()) {
        if (found->matchesJobServer(saved))
            return std::nullopt;
        return QStringLiteral("Its settings in ~/.claude.json changed after it was saved here. Choose it again to save "
                              "them.");
    }
    return saved.name + QStringLiteral(" isn't configured");
}

QString JobActionCallFields::savedServerLine(const JobMCPServer &server)
{
    QString line;
    // An address takes precedence over a command. Otherwise command "npx" with arguments "-y" and
    // "tracker" and the variable name TOKEN reads "npx -y tracker · TOKEN". The line is for
    // display; the arguments are joined without quoting.
    if (server.url) {
        line = *server.url;
    } else {
        QStringList parts;
        if (server.command)
            parts << *server.command;
        parts << server.arguments;
        line = parts.join(u' ');
    }
    if (!server.environmentNames.isEmpty())
        line += QStringLiteral(" \u00B7 ") + server.environmentNames.join(QStringLiteral(", "));
    return line;
}

// ---- The view ----

JobActionCallFields::JobActionCallFields(Theme &theme, Inputs inputs, Services services, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_inputs(std::move(inputs))
    , m_services(std::move(services))
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(18);
    // The first build doesn't go through changed(), so creating the view doesn't report an edit.
    rebuild();
}

// For a command call the stored program may change with the PATH, so the result is reported
// through onChanged. An MCP call or no call at all only gets its rows redrawn.
void JobActionCallFields::setLogin(const std::optional<QString> &loginPath, bool loginRead)
{
    m_inputs.loginPath = loginPath;
    m_inputs.loginRead = loginRead;
    // A bare program name typed before the read now resolves to its full path (or its problem).
    if (m_inputs.action.call && m_inputs.action.call->asCommand()) {
        // With "gh" typed and /usr/bin/gh found and accepted, the action's program becomes the
        // full path while programText stays "gh", so the field keeps what the user wrote.
        applyProgramText();
        changed(true);
        return;
    }
    rebuild();
}

// Callers must have updated m_inputs already, because both the owner and the rebuilt rows read it.
// Pass false for typing: a rebuild replaces the field in use and would lose its focus and cursor.
void JobActionCallFields::changed(bool rebuildAll)
{
    if (m_services.onChanged)
        m_services.onChanged(m_inputs);
    if (rebuildAll)
        rebuild();
}

void JobActionCallFields::chooseForm(JobCall::Form form)
{
    // Picking the current form again must do nothing, since the code below replaces the call with
    // a new one and would drop its arguments.
    if (m_inputs.action.call && m_inputs.action.call->form() == form)
        return;
    if (form == JobCall::Form::command) {
        JobCommandCall command;
        // The typed program outlives a switch to MCP and back because it is kept in programText.
        // The command's arguments and text input live only in the call and start over.
        command.program = trimmedBlanks(m_inputs.programText);
        m_inputs.action.call = JobCall(command);
        applyProgramText();
    } else {
        m_inputs.action.call = JobCall(JobMCPCall());
        // The environment row exists only for commands, so names left in the action would have no
        // row to show or remove them. The texts are reset together with the lists they stand for.
        m_inputs.action.environment.clear();
        m_inputs.environmentText.clear();
        m_inputs.argumentsText = QStringLiteral("{}");
    }
    changed(true);
}

// Brings the call's program in line with programText and the login PATH. It doesn't report the
// change; each caller follows with changed().
void JobActionCallFields::applyProgramText()
{
    if (!m_inputs.action.call || !m_inputs.action.call->asCommand())
        return;
    JobCommandCall command = *m_inputs.action.call->asCommand();
    const std::optional<ProgramCheck> check =
        programProblem(m_inputs.programText, m_inputs.loginPath, m_inputs.loginRead, m_inputs.workspaceFolders);
    // Both a pending lookup and a problem fall back to the typed name. Keeping the earlier full
    // path instead would leave the action with a program that no longer matches the field.
    command.program =
        check && check->kind == ProgramCheck::Kind::found ? check->text : trimmedBlanks(m_inputs.programText);
    m_inputs.action.call = JobCall(command);
}

void JobActionCallFields::setProgramText(const QString &text)
{
    // The text has to be stored first because applyProgramText() reads it from m_inputs.
    m_inputs.programText = text;
    applyProgramText();
    changed(false);
}

void JobActionCallFields::setArgument(int index, const QString &text)
{
    if (!m_inputs.action.call || !m_inputs.action.call->asCommand())
        return;
    JobCommandCall command = *m_inputs.action.call->asCommand();
    // The index was captured when the row was built, so it is checked against the list as it is
    // now.
    if (index < 0 || index >= command.arguments.size())
        return;
    // The text is stored untrimmed, as arguments are passed as written. An empty entry stays in
    // the list as an empty argument.
    command.arguments[index] = text;
    m_inputs.action.call = JobCall(command);
    changed(false);
}

void JobActionCallFields::addArgument()
{
    if (!m_inputs.action.call || !m_inputs.action.call->asCommand())
        return;
    JobCommandCall command = *m_inputs.action.call->asCommand();
    command.arguments.append(QString());
    m_inputs.action.call = JobCall(command);
    // The new argument has no field until the rows are rebuilt.
    changed(true);
}

void JobActionCallFields::removeArgument(int index)
{
    if (!m_inputs.action.call || !m_inputs.action.call->asCommand())
        return;
    JobCommandCall command = *m_inputs.action.call->asCommand();
    if (index < 0 || index >= command.arguments.size())
        return;
    command.arguments.removeAt(index);
    m_inputs.action.call = JobCall(command);
    // The rebuild is needed for the remaining rows too: after removing index 1 of three, the
    // argument at index 2 moves to 1, but its old field and button still hold 2.
    changed(true);
}

void JobActionCallFields::setTextInput(std::optional<JobCallTextInput> input)
{
    if (!m_inputs.action.call || !m_inputs.action.call->asCommand())
        return;
    JobCommandCall command = *m_inputs.action.call->asCommand();
    // No value means the call takes no text.
    command.textInput = input;
    m_inputs.action.call = JobCall(command);
    // The preview depends on this choice and is only made again by a rebuild.
    changed(true);
}

void JobActionCallFields::setEnvironmentText(const QString &text)
{
    // The raw text is kept next to the parsed names, so blank lines and spacing survive when the
    // editor is built again.
    m_inputs.environmentText = text;
    QStringList names;
    // The pair \r\n comes first in the pattern so that it counts as one line break. "A\r\n\r\n B "
    // gives the names A and B: the blank line is dropped and the blanks around B are trimmed.
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        const QString name = trimmedBlanks(line);
        if (!name.isEmpty())
            names << name;
    }
    // The names belong to the action and not to its call, so no check of the call's form is needed
    // here.
    m_inputs.action.environment = names;
    changed(false);
}

void JobActionCallFields::setTool(const QString &tool)
{
    if (!m_inputs.action.call || !m_inputs.action.call->asMCP())
        return;
    JobMCPCall mcp = *m_inputs.action.call->asMCP();
    mcp.tool = trimmedBlanks(tool);
    m_inputs.action.call = JobCall(mcp);
    changed(false);
}

void JobActionCallFields::setArgumentsText(const QString &text)
{
    m_inputs.argumentsText = text;
    if (m_inputs.action.call && m_inputs.action.call->asMCP()) {
        const std::variant<QJsonObject, QString> parsed = parseArguments(text);
        // Text that doesn't parse, such as a half-typed object, leaves the call with the last
        // arguments that did. The raw text is still reported, so the owner can run
        // parseArguments() on it and see the problem.
        if (const QJsonObject *object = std::get_if<QJsonObject>(&parsed)) {
            JobMCPCall mcp = *m_inputs.action.call->asMCP();
            mcp.arguments = *object;
            m_inputs.action.call = JobCall(mcp);
        }
    }
    changed(false);
}

void JobActionCallFields::chooseServer(const QString &name)
{
    m_serverProblem.reset();
    // The counter goes up before the early returns, so even clearing the server makes an earlier
    // choice that is still waiting give up.
    const quint64 choice = ++m_serverChoice;
    if (name.isEmpty()) {
        if (m_inputs.action.call && m_inputs.action.call->asMCP()) {
            JobMCPCall mcp = *m_inputs.action.call->asMCP();
            mcp.server.clear();
            // The settings go together with the name; left behind, they would describe a server
            // the call no longer uses.
            mcp.serverSettings.reset();
            m_inputs.action.call = JobCall(mcp);
        }
        changed(true);
        return;
    }
    if (!m_servers)
        return;
    // The task isn't awaited. QCoro starts it at once and lets it run on after the returned object
    // is gone, so it may outlive this view and gets a guarded pointer instead of this.
    chooseServerTask(QPointer<JobActionCallFields>(this), name, choice);
}

// The name is taken by value because the coroutine can resume after the caller's string is gone.
// Up to the first co_await it runs inside chooseServer(), which has already checked m_servers.
QCoro::Task<> JobActionCallFields::chooseServerTask(QPointer<JobActionCallFields> self, QString name, quint64 choice)
{
    std::optional<QString> path;
    const auto entry = self->m_servers->constFind(name);
    const std::optional<QString> command =
        entry != self->m_servers->cend() ? entry->trimmedCommand() : std::optional<QString>();
    // PATH matters only for a command without a leading slash: "npx" needs it, while
    // "/usr/local/bin/npx" or an entry with no command skips the read.
    if (command && !command->isEmpty() && !command->startsWith(u'/')) {
        path = self->m_inputs.loginPath;
        // A PATH the view already holds is used as it is; the environment is loaded only when
        // there is none.
        if (!path && self->m_services.loadEnvironment) {
            QCoro::Task<std::optional<JobEnvironment>> reading = self->m_services.loadEnvironment();
            const std::optional<JobEnvironment> environment = co_await std::move(reading);
            // The view may have been destroyed during the wait, so self must be tested before any
            // member is touched again.
            if (!self)
                co_return;
            if (environment && environment->contains(QStringLiteral("PATH")))
                path = environment->value(QStringLiteral("PATH"));
        }
    }
    // A later choice replaced this one while it waited.
    if (!self || choice != self->m_serverChoice || !self->m_servers)
        co_return;
    const std::variant<JobMCPServer, JobMCPServerError> result =
        UserMCPServers::fromUserServer(name, *self->m_servers, path);
    // The action is left as it was, so the rows are rebuilt to show the problem without calling
    // onChanged. The picker returns to the server the call had before.
    if (const JobMCPServerError *error = std::get_if<JobMCPServerError>(&result)) {
        self->m_serverProblem = error->message();
        self->rebuild();
        co_return;
    }
    // The user may have switched to Command during the wait. chooseForm() doesn't raise the choice
    // counter, so this check is what keeps the result from replacing a command call.
    if (!self->m_inputs.action.call || !self->m_inputs.action.call->asMCP())
        co_return;
    JobMCPCall mcp = *self->m_inputs.action.call->asMCP();
    // Name and settings are stored in one step, so the owner is never handed a new name with the
    // previous server's settings.
    mcp.server = name;
    mcp.serverSettings = std::get<JobMCPServer>(result);
    self->m_inputs.action.call = JobCall(mcp);
    self->changed(true);
}

// Returns null when there is nothing to show yet: no example item, no call, an MCP call without
// server or tool, or no calls service. Otherwise the widget comes back without a parent, and
// rebuild() puts it into a SheetField.
QWidget *JobActionCallFields::preview()
{
    const JobAction &action = m_inputs.action;
    if (!m_inputs.exampleItem || !action.call)
        return nullptr;
    const JobItem &item = *m_inputs.exampleItem;
    const JobMCPCall *mcp = action.call->asMCP();
    const JobCommandCall *command = action.call->asCommand();
    if (mcp && (mcp->server.isEmpty() || mcp->tool.isEmpty()))
        return nullptr;
    QString draft = item.editedText.value_or(item.text.value_or(QString()));
    if (draft.isEmpty())
        draft = QStringLiteral("The draft's text");
    // The draft is passed only to a call that takes it: an MCP call whose arguments use the text,
    // or a command with a text input. Otherwise the text stays unset, which differs from an empty
    // draft.
    std::optional<QString> text;
    if (mcp && usesText(*mcp))
        text = draft;
    if (command && command->textInput)
        text = draft;
    if (!m_services.calls)
        return nullptr;
    const std::variant<QStringList, JobCallError> lines =
        m_services.calls->previewCall(action, m_inputs.job, item, text);
    // An error takes the place of the whole box, as a single red label.
    if (const JobCallError *error = std::get_if<JobCallError>(&lines))
        return fieldText(m_theme, error->message, systemFont(12),
                         [](const Theme &t) { return t.fixed(FixedColor::dangerRed); });
    auto *box = new PreviewBox(m_theme);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(8, 8, 8, 8);
    stack->setSpacing(1);
    const QFont mono = systemFont(12, QFont::Normal, true);
    const QStringList &list = std::get<QStringList>(lines);
    for (int i = 0; i < list.size(); ++i) {
        // The first line stands out and stays unwrapped; the lines after it are indented by two
        // spaces to read as its continuation.
        auto *line = fieldText(m_theme, i == 0 ? list.at(i) : QStringLiteral("  ") + list.at(i), mono,
                               i == 0 ? ThemedLabel::ColorRole([](const Theme &t) { return t.textStrong(); })
                                      : ThemedLabel::ColorRole([](const Theme &t) { return t.text(); }));
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (i == 0)
            line->setWrapping(false);
        else
            line->setMaximumHeight(QFontMetrics(mono).lineSpacing() * 3 + 2);
        stack->addWidget(line);
    }
    // Standard input isn't one of the arguments, so its use is stated on a line of its own.
    if (command && command->textInput == JobCallTextInput::stdin)
        stack->addWidget(fieldText(m_theme, QStringLiteral("Text goes in on standard input"), systemFont(12),
                                   [](const Theme &t) { return t.textTertiary(); }));
    return box;
}

void JobActionCallFields::rebuild()
{
    // A rebuild can start inside a signal from one of these widgets, such as a click on a remove
    // button. The widgets are therefore discarded later, while the layout items, which takeAt()
    // hands over, are deleted right away.
    while (QLayoutItem *child = m_column->takeAt(0)) {
        if (QWidget *widget = child->widget())
            discardWidgetLater(widget);
        delete child;
    }
    Theme &theme = m_theme;
    const JobAction &action = m_inputs.action;
    const bool isMCP = action.call && action.call->asMCP();
    // The forms travel through the picker as integers and are cast back in the handler. With no
    // call set, the picker shows Command.
    auto *form = new SettingsMenuPicker(
        theme, {QVariant(int(JobCall::Form::command)), QVariant(int(JobCall::Form::mcp))},
        QVariant(int(isMCP ? JobCall::Form::mcp : JobCall::Form::command)), [](const QVariant &value) {
            return value.toInt() == int(JobCall::Form::mcp) ? QStringLiteral("MCP Tool") : QStringLiteral("Command");
        });
    connect(form, &SettingsMenuPicker::selectionChanged, this,
            [this](const QVariant &value) { chooseForm(JobCall::Form(value.toInt())); });
    m_column->addWidget(new SheetField(theme, QStringLiteral("Call"),
                                       QStringLiteral("What Bramblet runs once when you press Make Call in the Approve "
                                                      "row. Nothing the agent writes can change the program or add "
                                                      "arguments."),
                                       std::nullopt, form));
    // Without a call there is nothing to edit, so the form picker is the only row.
    if (!action.call)
        return;
    const QString example = m_inputs.exampleItem
        ? QStringLiteral("The call as it would run on \"") + m_inputs.exampleItem->title + QStringLiteral("\".")
        : QStringLiteral("The job has no open items to show the call on yet.");
    const QString placeholders = placeholderList(action, m_inputs.job);
    if (const JobMCPCall *mcp = action.call->asMCP()) {
        // The servers are read once, when MCP rows are first shown, and reused by later rebuilds.
        // A failed read counts as well, so this view doesn't try again.
        if (!m_serversRead) {
            m_servers = m_services.loadServers ? m_services.loadServers()
                                               : UserMCPServers::load(UserMCPServers::claudeConfigPath());
            m_serversRead = true;
        }
        auto *server = new QWidget;
        auto *serverStack = new QVBoxLayout(server);
        serverStack->setContentsMargins(0, 0, 0, 0);
        serverStack->setSpacing(6);
        if (!m_servers) {
            serverStack->addWidget(
                fieldText(theme, QStringLiteral("Bramblet couldn't read the MCP servers in ~/.claude.json"),
                          systemFont(12), [](const Theme &t) { return t.fixed(FixedColor::dangerRed); }));
        } else {
            QList<QVariant> options;
            for (const QString &name : serverOptions(m_servers, mcp->server))
                options << QVariant(name);
            auto *picker = new SettingsMenuPicker(theme, options, QVariant(mcp->server), [](const QVariant &value) {
                const QString name = value.toString();
                return name.isEmpty() ? QStringLiteral("Choose a server") : name;
            });
            connect(picker, &SettingsMenuPicker::selectionChanged, this,
                    [this](const QVariant &value) { chooseServer(value.toString()); });
            serverStack->addWidget(picker, 0, Qt::AlignLeft);
        }
        // Saved settings are shown only if they carry the name of the server the call uses.
        if (mcp->serverSettings && mcp->serverSettings->name == mcp->server) {
            auto *line = fieldText(theme, savedServerLine(*mcp->serverSettings), systemFont(12, QFont::Normal, true),
                                   [](const Theme &t) { return t.textTertiary(); });
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->setMaximumHeight(QFontMetrics(systemFont(12, QFont::Normal, true)).lineSpacing() * 2 + 2);
            serverStack->addWidget(line);
        }
        // The error from the latest choice takes precedence over the check of the saved settings;
        // chooseServer() clears it when the next choice starts.
        if (const std::optional<QString> problem =
                m_serverProblem ? m_serverProblem : savedServerProblem(m_servers, *mcp))
            serverStack->addWidget(fieldText(theme, *problem, systemFont(12),
                                             [](const Theme &t) { return t.fixed(FixedColor::dangerRed); }));
        m_column->addWidget(new SheetField(
            theme, QStringLiteral("Server"),
            QStringLiteral("An MCP server from your user settings in ~/.claude.json. Bramblet saves its program, "
                           "arguments, variable names and address with the action, and refuses the call when they "
                           "change. It starts or calls the server itself, with the server's variables and headers from "
                           "~/.claude.json."),
            std::nullopt, server));
        auto *tool = new SettingsTextField(theme, QStringLiteral("update_issue"), mcp->tool, true);
        // Connected after the field has received its text, so filling it isn't taken for an edit.
        connect(tool, &SettingsTextField::textChanged, this, &JobActionCallFields::setTool);
        // The hint follows the chosen server: "tracker" gives mcp__tracker__, and with no server
        // yet the word "server" fills the gap.
        m_column->addWidget(new SheetField(theme, QStringLiteral("Tool"),
                                           QStringLiteral("The tool's name on the server, without the mcp__") +
                                               (mcp->server.isEmpty() ? QStringLiteral("server") : mcp->server) +
                                               QStringLiteral("__ prefix."),
                                           std::nullopt, tool));
        // The editor gets the typed text and not the call's parsed arguments, so unfinished JSON
        // survives a rebuild.
        auto *arguments = new SettingsTextEditor(theme, m_inputs.argumentsText, 72);
        connect(arguments, &SettingsTextEditor::textChanged, this, &JobActionCallFields::setArgumentsText);
        QString detail = QStringLiteral("A JSON object. A string value that is exactly ") + placeholders +
            QStringLiteral(" is filled from the item.");
        if (action.kind == JobActionKind::run)
            detail += QStringLiteral(" The draft's text goes in through a {text} value.");
        m_column->addWidget(new SheetField(theme, QStringLiteral("Arguments"), detail, std::nullopt, arguments));
        m_column->addWidget(
            new SheetField(theme, QStringLiteral("On an example item"), example, std::nullopt, preview()));
        return;
    }
    // This refers to the call inside m_inputs, which the setters replace. It is fine for building
    // the rows, but the handlers below must not capture it; they hold an index or go through a
    // setter.
    const JobCommandCall &command = *action.call->asCommand();
    auto *program = new QWidget;
    auto *programStack = new QVBoxLayout(program);
    programStack->setContentsMargins(0, 0, 0, 0);
    programStack->setSpacing(6);
    auto *programField = new SettingsTextField(theme, QStringLiteral("sentry-cli"), m_inputs.programText, true);
    programStack->addWidget(programField);
    auto *status = new ThemedLabel(theme, {}, systemFont(12), [](const Theme &t) { return t.textTertiary(); });
    status->setTextFormat(Qt::PlainText);
    status->setWrapping(true);
    programStack->addWidget(status);
    // Shared by the first build and each keystroke. Typing doesn't rebuild the rows, so the status
    // line has to be updated in place. The label sits in the same container as the field that
    // triggers it.
    const auto showStatus = [this, status] {
        const std::optional<ProgramCheck> check =
            programProblem(m_inputs.programText, m_inputs.loginPath, m_inputs.loginRead, m_inputs.workspaceFolders);
        // No verdict means the login PATH is still being read; setLogin() rebuilds the rows once
        // it arrives.
        if (!check) {
            status->setFont(systemFont(12));
            status->setColorRole([](const Theme &t) { return t.textTertiary(); });
            status->setText(QStringLiteral("Looking up ") + trimmedBlanks(m_inputs.programText) +
                            QStringLiteral(" on your login PATH"));
        } else if (check->kind == ProgramCheck::Kind::problem) {
            status->setFont(systemFont(12));
            status->setColorRole([](const Theme &t) { return t.fixed(FixedColor::dangerRed); });
            status->setText(check->text);
        } else {
            status->setFont(systemFont(12, QFont::Normal, true));
            status->setColorRole([](const Theme &t) { return t.textSecondary(); });
            status->setText(check->text);
            status->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
    };
    showStatus();
    // The order matters: showStatus() reads programText from m_inputs, which setProgramText() has
    // just stored.
    connect(programField, &SettingsTextField::textChanged, this, [this, showStatus](const QString &text) {
        setProgramText(text);
        showStatus();
    });
    m_column->addWidget(new SheetField(theme, QStringLiteral("Program"),
                                       QStringLiteral("A name is looked up on your login PATH and the full path is "
                                                      "saved. A program inside a workspace folder is refused."),
                                       std::nullopt, program));
    auto *arguments = new QWidget;
    auto *argumentStack = new QVBoxLayout(arguments);
    argumentStack->setContentsMargins(0, 0, 0, 0);
    argumentStack->setSpacing(6);
    for (int i = 0; i < command.arguments.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *field =
            new SettingsTextField(theme, QStringLiteral("Argument %1").arg(i + 1), command.arguments.at(i), true);
        // The position is captured by value and stays right while the list keeps its length.
        // Adding or removing an argument rebuilds the rows with new positions.
        connect(field, &SettingsTextField::textChanged, this, [this, i](const QString &text) { setArgument(i, text); });
        row->addWidget(field, 1);
        auto *remove =
            new ChromeIconButton(theme, QStringLiteral("minus.circle"), QStringLiteral("Remove this argument"));
        connect(remove, &QAbstractButton::clicked, this, [this, i] { removeArgument(i); });
        row->addWidget(remove);
        argumentStack->addLayout(row);
    }
    QPushButton *add = SettingsButtonStyle::makeButton(theme, QStringLiteral("Add Argument"));
    connect(add, &QPushButton::clicked, this, &JobActionCallFields::addArgument);
    argumentStack->addWidget(add, 0, Qt::AlignLeft);
    m_column->addWidget(new SheetField(theme, QStringLiteral("Arguments"),
                                       QStringLiteral("One entry per argument, passed as written, with no shell. An "
                                                      "entry that is exactly ") +
                                           placeholders + QStringLiteral(" is filled from the item."),
                                       std::nullopt, arguments));
    if (action.kind == JobActionKind::run) {
        // The picker needs a plain value for "no text", so -1 stands for an unset input and the
        // handler below turns negative values back into none. The enum's own values must therefore
        // stay at zero or above.
        const auto inputValue = [](std::optional<JobCallTextInput> input) {
            return QVariant(input ? int(*input) : -1);
        };
        auto *text = new SettingsMenuPicker(
            theme, {QVariant(-1), QVariant(int(JobCallTextInput::stdin)), QVariant(int(JobCallTextInput::argument))},
            inputValue(command.textInput), [](const QVariant &value) {
                switch (value.toInt()) {
                case int(JobCallTextInput::stdin):
                    return QStringLiteral("On standard input");
                case int(JobCallTextInput::argument):
                    return QStringLiteral("As the {text} argument");
                }
                return QStringLiteral("The call takes no text");
            });
        connect(text, &SettingsMenuPicker::selectionChanged, this, [this](const QVariant &value) {
            const int v = value.toInt();
            setTextInput(v < 0 ? std::nullopt : std::optional<JobCallTextInput>(JobCallTextInput(v)));
        });
        m_column->addWidget(new SheetField(theme, QStringLiteral("Text"),
                                           QStringLiteral("The draft's text, exactly as the box shows it when you "
                                                          "press Approve."),
                                           std::nullopt, text));
    }
    // Shows the text as typed; the action holds only the trimmed, non-empty names.
    auto *environment = new SettingsTextEditor(theme, m_inputs.environmentText, 44);
    connect(environment, &SettingsTextEditor::textChanged, this, &JobActionCallFields::setEnvironmentText);
    m_column->addWidget(new SheetField(
        theme, QStringLiteral("Environment"),
        QStringLiteral("Names of variables the program gets from your login environment, one per line, such as "
                       "SENTRY_AUTH_TOKEN. Bramblet shows the names, never the values. The program also gets HOME, "
                       "USER, LOGNAME, SHELL, LANG, TMPDIR and your login PATH."),
        std::nullopt, environment));
    m_column->addWidget(new SheetField(theme, QStringLiteral("On an example item"), example, std::nullopt, preview()));
}

} // namespace bramblet

/*
 * Edits a job's list of shell commands and the two choices that go with it, without keeping a copy
 * of its own: the job is read through the host's `job` function and changes go back through its
 * setters. A signal from a control reads the job again, applies one of the pure list edits in
 * `jobcommands` and passes the result to `write`, which stores it and calls `refresh`. `refresh`
 * renews the validation message on each call but builds the command rows again only when
 * `m_builtCount` no longer matches the number of commands. Setting `m_builtCount` to -1 is how the
 * other methods force that build.
 */
#include "job_views/JobCommandsField.h"

#include "job_views/JobFormParts.h"
#include "jobs/JobValidation.h"
#include "ui/ChromeIconButton.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsStepper.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SheetText.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// The list's frame: a 1-pixel rectangle in the theme's hairline colour.
class JobCommandsFieldFrame : public QWidget {
public:
    explicit JobCommandsFieldFrame(Theme &theme)
        : m_theme(theme)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The colour is read from the theme at each paint, so the frame takes on a changed theme
        // with its next repaint and keeps no colour of its own.
        QPainter painter(this);
        paintRoundedFrame(painter, rect(), 0, Qt::transparent, m_theme.hairline());
    }

private:
    Theme &m_theme;
};

} // namespace

namespace jobcommands {

QString agentStartTitle(JobAgentStart start)
{
    // The switch names each start without a default, so the compiler can warn when a new value is
    // added to the enum. The empty string after it serves a number that matches none of them,
    // which is possible because the menu casts plain integers back to the enum.
    switch (start) {
    case JobAgentStart::always:
        return QStringLiteral("Always");
    case JobAgentStart::whenOutput:
        return QStringLiteral("When there is output");
    case JobAgentStart::manually:
        return QStringLiteral("Manually");
    case JobAgentStart::never:
        return QStringLiteral("Never");
    }
    return {};
}

QString agentStartDetail(JobAgentStart start)
{
    // These sentences appear under the menu for the start that is chosen now. The text is fixed
    // when the row is built, so a new choice needs the row built again to show its own sentence.
    switch (start) {
    case JobAgentStart::always:
        return QStringLiteral("The agent runs after the commands, with their output in its prompt.");
    case JobAgentStart::whenOutput:
        return QStringLiteral("The agent runs only when a command printed something or failed. Otherwise the run "
                              "ends without the agent.");
    case JobAgentStart::manually:
        return QStringLiteral("The run waits on the job's page with the output. You start the agent with Run Agent, "
                              "or dismiss the run.");
    case JobAgentStart::never:
        return QStringLiteral("Bramblet runs the commands only. The run's result is their output.");
    }
    return {};
}

QString commandFailureTitle(JobCommandFailure failure)
{
    // A two-way choice: a value other than `stop` reads as passing the error on. A third kind of
    // failure handling would need its own branch here and in `commandFailureDetail`, or both would
    // describe it as the second.
    return failure == JobCommandFailure::stop ? QStringLiteral("Stop the run")
                                              : QStringLiteral("Pass the error to the agent");
}

QString commandFailureDetail(JobCommandFailure failure)
{
    return failure == JobCommandFailure::stop
        ? QStringLiteral("Bramblet ends the run as failed, and the agent doesn't start. Later commands don't "
                         "run.")
        : QStringLiteral("Bramblet runs the remaining commands, and the agent reads the exit code and output "
                         "of the failed command.");
}

QList<JobShellCommand> added(QList<JobShellCommand> commands)
{
    // At the limit the list comes back unchanged. The Add Command button is disabled by the same
    // comparison, so this check covers a click that arrives after the list has grown since the
    // button was built. The new command has an empty label and text, no working directory and the
    // default time limit.
    if (commands.size() < maxJobCommands)
        commands.append(JobShellCommand{QString(), QString(), std::nullopt, newCommandMinutes});
    return commands;
}

QList<JobShellCommand> moved(QList<JobShellCommand> commands, int from, int to)
{
    // The two items trade places, which equals a move only for neighbours, and the arrow buttons
    // ask for nothing else. With A, B, C, from 2 to 1 gives A, C, B, but from 2 to 0 would give C,
    // B, A and not C, A, B. Position -1 or one past the end leaves the list as it was.
    if (from >= 0 && to >= 0 && from < commands.size() && to < commands.size())
        commands.swapItemsAt(from, to);
    return commands;
}

QList<JobShellCommand> removed(QList<JobShellCommand> commands, int position)
{
    // The bounds check has to come first because `removeAt` requires a valid index. A late click
    // on a row whose command is already gone therefore changes nothing.
    if (position >= 0 && position < commands.size())
        commands.removeAt(position);
    return commands;
}

QList<JobShellCommand> withField(QList<JobShellCommand> commands, int position,
                                 const std::function<void(JobShellCommand &)> &write)
{
    // `write` gets a reference into this function's own copy of the list, so the caller's list
    // stays as it was and only the returned one carries the change. The callback runs before the
    // function returns, which is why callers may capture their signal arguments by reference.
    if (position >= 0 && position < commands.size())
        write(commands[position]);
    return commands;
}

std::optional<QString> workingDirectoryFromText(const QString &text)
{
    // One character other than a space or tab is enough to keep the text, and it is then returned
    // whole, with its outer spaces. So " src" stays " src", while an empty text or one of two
    // spaces ends the loop and gives no directory.
    for (const QChar c : text) {
        if (c != u' ' && c != u'\t')
            return text;
    }
    return std::nullopt;
}

} // namespace jobcommands

JobCommandsField::JobCommandsField(Theme &theme, Host host, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_host(std::move(host))
    , m_rows(new JobFormBox(0))
    , m_problem(new JobFormBox(4))
    , m_after(new JobFormBox(0))
{
    // The three boxes sit in one column for the life of the field, and later updates replace only
    // what is inside them. That keeps the message between the command list and the controls below
    // it, whichever box was rebuilt last.
    auto *control = new QWidget;
    auto *column = new QVBoxLayout(control);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(m_rows);
    column->addWidget(m_problem);
    column->addWidget(m_after);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SheetField(
        theme, QStringLiteral("Commands"),
        QStringLiteral("Shell commands Bramblet runs before the agent. Their output goes into the prompt."),
        QStringLiteral("Bramblet runs the commands in order, in your login shell with your environment and no "
                       "sandbox, and adds each command's output to the end of the prompt under the command's label."),
        control));
    // The first fill. `m_builtCount` is still -1, which no list size equals, so this call builds
    // the rows even for a job without commands. It calls `m_host.job`, so the host's functions
    // must be set before the field is constructed.
    refresh();
}

// `reshaped` tells whether positions may now mean other commands. Typing passes false, so the rows
// stay in place and the editor in use isn't replaced under the cursor. Adding, moving and removing
// pass true.
void JobCommandsField::write(QList<JobShellCommand> commands, bool reshaped)
{
    m_host.setCommands(std::move(commands));
    // The size alone would miss a move: swapping two of three commands leaves three, and the rows
    // would go on showing the old order. With -1 the comparison in `refresh` fails whatever the
    // size is. This has to happen before `refresh` is called.
    if (reshaped)
        m_builtCount = -1;
    refresh();
}

void JobCommandsField::refresh()
{
    // The job is read back from the host and not taken from the list just written, so the message
    // below describes what the host holds now.
    const Job job = m_host.job();
    if (m_builtCount != job.commands.size())
        buildRows();
    Theme &theme = m_theme;
    // The message has its own box so that it can follow each keystroke without touching the rows.
    // A valid list leaves the box empty.
    m_problem->rebuild([&theme, job](QVBoxLayout *rows) {
        if (const std::optional<QString> problem = validateCommands(job.commands))
            rows->addWidget(new SheetMessage(theme, *problem, true));
    });
}

void JobCommandsField::buildRows()
{
    const Job job = m_host.job();
    // Recorded from the same job the rows are made from, so a following `refresh` with an equal
    // count leaves them alone.
    m_builtCount = int(job.commands.size());
    Theme &theme = m_theme;
    m_rows->rebuild([this, &theme, job](QVBoxLayout *rows) {
        if (job.commands.isEmpty())
            return;
        auto *frame = new JobCommandsFieldFrame(theme);
        frame->setObjectName(QStringLiteral("jobCommandList"));
        auto *list = new QVBoxLayout(frame);
        // The 1-pixel margin keeps the blocks off the frame's line. Child widgets are painted over
        // their parent and would otherwise cover it.
        list->setContentsMargins(1, 1, 1, 1);
        list->setSpacing(0);
        for (int position = 0; position < job.commands.size(); ++position) {
            const JobShellCommand &command = job.commands[position];
            // The separator goes before every block but the first, so three commands get two lines
            // and none doubles the frame at the top or bottom.
            if (position > 0) {
                auto *line = new ThemeFill(theme, [](const Theme &t) { return t.hairline(); });
                line->setFixedHeight(1);
                list->addWidget(line);
            }
            auto *block = new QWidget;
            auto *blockColumn = new QVBoxLayout(block);
            blockColumn->setContentsMargins(10, 10, 10, 10);
            blockColumn->setSpacing(6);
            auto *header = new QHBoxLayout;
            header->setSpacing(8);
            // People see numbers from 1, while the object names and the handlers use the position
            // from 0: the row numbered 2 has the label field `jobCommandLabel:1`.
            ThemedLabel *number = jobNoteLabel(theme, QString::number(position + 1));
            number->setWrapping(false);
            number->setFixedWidth(16);
            header->addWidget(number);
            auto *label =
                new SettingsTextField(theme, QStringLiteral("Label, such as Sync Search Console"), command.label);
            label->setObjectName(QStringLiteral("jobCommandLabel:%1").arg(position));
            // The handler keeps only the position and asks the host for the list when the signal
            // comes. The `job` captured for building would be stale by then: writing it back would
            // undo what was typed into other fields since the rows were built.
            connect(label, &SettingsTextField::textChanged, this, [this, position](const QString &text) {
                write(jobcommands::withField(m_host.job().commands, position,
                                             [&text](JobShellCommand &c) { c.label = text; }),
                      false);
            });
            header->addWidget(label, 1);
            auto *minutes = new SettingsStepper(theme, command.timeoutMinutes, 1, 240, 5, QStringLiteral("min"));
            minutes->setToolTip(QStringLiteral("Bramblet stops the command after this many minutes"));
            connect(minutes, &SettingsStepper::valueChanged, this, [this, position](qint64 value) {
                write(jobcommands::withField(m_host.job().commands, position,
                                             [value](JobShellCommand &c) { c.timeoutMinutes = value; }),
                      false);
            });
            header->addWidget(minutes);
            auto *up = new ChromeIconButton(theme, QStringLiteral("arrow.up"),
                                            QStringLiteral("Run this command one place earlier"));
            // The ends of the list have no neighbour to trade with. With three commands, row 0
            // can't go up and row 2 can't go down, since 2 + 1 is not less than 3.
            up->setEnabled(position > 0);
            connect(up, &QAbstractButton::clicked, this, [this, position] {
                write(jobcommands::moved(m_host.job().commands, position, position - 1), true);
            });
            header->addWidget(up);
            auto *down = new ChromeIconButton(theme, QStringLiteral("arrow.down"),
                                              QStringLiteral("Run this command one place later"));
            down->setEnabled(position + 1 < job.commands.size());
            connect(down, &QAbstractButton::clicked, this, [this, position] {
                write(jobcommands::moved(m_host.job().commands, position, position + 1), true);
            });
            header->addWidget(down);
            QPushButton *remove = SettingsButtonStyle::makeButton(theme, QStringLiteral("Remove"));
            remove->setObjectName(QStringLiteral("jobCommandRemove:%1").arg(position));
            remove->setToolTip(QStringLiteral("Removes this command from the job"));
            connect(remove, &QPushButton::clicked, this,
                    [this, position] { write(jobcommands::removed(m_host.job().commands, position), true); });
            header->addWidget(remove);
            blockColumn->addLayout(header);
            auto *text = jobTextEditor(theme, command.command, 44);
            text->setObjectName(QStringLiteral("jobCommandText:%1").arg(position));
            // The indent of 24 is the number's width of 16 plus the header's spacing of 8, so the
            // command text and the folder line up with the label field above. A change to either
            // of those numbers needs the same change here and for the folder.
            text->setContentsMargins(24, 0, 0, 0);
            connect(text, &SettingsTextEditor::textChanged, this, [this, position](const QString &value) {
                write(jobcommands::withField(m_host.job().commands, position,
                                             [&value](JobShellCommand &c) { c.command = value; }),
                      false);
            });
            blockColumn->addWidget(text);
            auto *folder = new SettingsTextField(
                theme, QStringLiteral("Working directory (empty = the job's folder, or a path relative to it)"),
                command.workingDirectory.value_or(QString()), true);
            folder->setContentsMargins(24, 0, 0, 0);
            connect(folder, &SettingsTextField::textChanged, this, [this, position](const QString &value) {
                write(jobcommands::withField(m_host.job().commands, position,
                                             [&value](JobShellCommand &c) {
                                                 c.workingDirectory = jobcommands::workingDirectoryFromText(value);
                                             }),
                      false);
            });
            blockColumn->addWidget(folder);
            list->addWidget(block);
        }
        rows->addWidget(frame);
    });
    // Built together with the rows because it depends on the count too: the Add button is disabled
    // at the limit, and the two menus appear only once there is a command for them to apply to.
    m_after->rebuild([this, &theme, job](QVBoxLayout *rows) {
        QPushButton *add = SettingsButtonStyle::makeButton(theme, QStringLiteral("Add Command"));
        add->setObjectName(QStringLiteral("jobAddCommand"));
        add->setToolTip(QStringLiteral("Adds a command that runs before the agent"));
        add->setEnabled(job.commands.size() < maxJobCommands);
        connect(add, &QPushButton::clicked, this, [this] { write(jobcommands::added(m_host.job().commands), true); });
        rows->addWidget(add, 0, Qt::AlignLeft);
        if (job.commands.isEmpty())
            return;
        QList<QVariant> starts;
        // The menu carries its values as integers inside `QVariant`, so each start is cast to
        // `int` here and back to the enum in the title function and the handler. The order of this
        // list is the order handed to the menu.
        for (JobAgentStart start :
             {JobAgentStart::always, JobAgentStart::whenOutput, JobAgentStart::manually, JobAgentStart::never})
            starts.append(int(start));
        auto *start = new SettingsMenuPicker(theme, starts, int(job.agentStart), [](const QVariant &value) {
            return jobcommands::agentStartTitle(JobAgentStart(value.toInt()));
        });
        start->setObjectName(QStringLiteral("jobAgentStart"));
        connect(start, &SettingsMenuPicker::selectionChanged, this, [this](const QVariant &value) {
            m_host.setAgentStart(JobAgentStart(value.toInt()));
            // The number of commands hasn't changed, so without the reset `refresh` would keep the
            // old explanation under the menu. The choice isn't part of the command list, which is
            // why it goes to its own setter and not through `write`.
            m_builtCount = -1;
            refresh();
        });
        auto *failure = new SettingsMenuPicker(
            theme, {int(JobCommandFailure::stop), int(JobCommandFailure::passToAgent)}, int(job.commandFailure),
            [](const QVariant &value) { return jobcommands::commandFailureTitle(JobCommandFailure(value.toInt())); });
        failure->setObjectName(QStringLiteral("jobCommandFailure"));
        connect(failure, &SettingsMenuPicker::selectionChanged, this, [this](const QVariant &value) {
            m_host.setCommandFailure(JobCommandFailure(value.toInt()));
            // Forces the build for the same reason as the menu beside it: the sentence from
            // `commandFailureDetail` is set when the `SheetField` is made.
            m_builtCount = -1;
            refresh();
        });
        auto *pair = new QWidget;
        auto *pairLayout = new QHBoxLayout(pair);
        pairLayout->setContentsMargins(0, 4, 0, 0);
        pairLayout->setSpacing(14);
        pairLayout->addWidget(new SheetField(theme, QStringLiteral("When the agent runs"),
                                             jobcommands::agentStartDetail(job.agentStart), std::nullopt, start),
                              1, Qt::AlignTop);
        pairLayout->addWidget(new SheetField(theme, QStringLiteral("When a command fails"),
                                             jobcommands::commandFailureDetail(job.commandFailure), std::nullopt,
                                             failure),
                              1, Qt::AlignTop);
        rows->addWidget(pair);
    });
}

} // namespace bramblet

/*
 * Draws a JobMCPServerChoice as a form field and sends clicks back to it. The widgets hold no
 * state of their own: a click calls the choice, its changed() signal runs redraw(), and the body
 * is rebuilt from what the choice now says. The user's servers are read when the field is on
 * screen and the harness takes a chosen set, from showEvent() or from redraw().
 */
#include "job_views/JobMCPServerField.h"

#include "job_views/JobFormParts.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SheetField.h"
#include "ui/SheetText.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

JobMCPServerField::JobMCPServerField(Theme &theme, JobMCPServerChoice *choice, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_choice(choice)
    , m_body(new JobFormBox(0, this))
{
    // The field takes ownership of the choice, so the caller must not delete it or share it with
    // another field.
    choice->setParent(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);
    connect(choice, &JobMCPServerChoice::changed, this, &JobMCPServerField::redraw);
    // The field isn't visible yet, so this first drawing doesn't read the user's settings.
    redraw();
}

void JobMCPServerField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loading emits changed(), which redraws the field with the names found. Later shows find the
    // choice loaded and do nothing.
    if (m_choice->namesServers())
        m_choice->loadUserServers();
}

void JobMCPServerField::redraw()
{
    Theme &theme = m_theme;
    JobMCPServerChoice *choice = m_choice;
    // The load emits changed(), so a nested redraw() runs to its end before this one goes on. It
    // stops there because the choice already counts as loaded.
    if (choice->namesServers() && isVisible())
        choice->loadUserServers(); // a harness change brings the list form on screen
    m_body->rebuild([&theme, choice, this](QVBoxLayout *rows) {
        auto *control = new QWidget;
        auto *column = new QVBoxLayout(control);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        if (!choice->namesServers()) {
            if (choice->offersEveryServer()) {
                QPushButton *every = SettingsButtonStyle::makeButton(theme, QStringLiteral("Use Every Server"));
                every->setObjectName(QStringLiteral("useEveryServer"));
                // The handlers use the choice as context and capture its pointer, not the
                // controls, which the resulting redraw replaces.
                connect(every, &QPushButton::clicked, choice,
                        [choice] { choice->setChoice(JobMCPServerChoice::Choice::all); });
                column->addWidget(every, 0, Qt::AlignLeft);
            }
        } else {
            if (choice->showsChoice()) {
                // 0 stands for every server and 1 for the named ones; the title function and the
                // handler below must agree on this.
                auto *picker = new SettingsMenuPicker(
                    theme, {QVariant(0), QVariant(1)}, QVariant(choice->choice() == JobMCPServerChoice::Choice::named),
                    [](const QVariant &value) {
                        return JobMCPServerChoice::choiceTitle(value.toInt() ? JobMCPServerChoice::Choice::named
                                                                             : JobMCPServerChoice::Choice::all);
                    });
                picker->setObjectName(QStringLiteral("mcpChoice"));
                connect(picker, &SettingsMenuPicker::selectionChanged, choice, [choice](const QVariant &value) {
                    choice->setChoice(value.toInt() ? JobMCPServerChoice::Choice::named
                                                    : JobMCPServerChoice::Choice::all);
                });
                column->addWidget(picker, 0, Qt::AlignLeft);
            }
            if (choice->showsList()) {
                // The rows below are drawn even after a message, since saved servers can be listed
                // when the settings couldn't be read.
                if (const auto message = choice->listMessage()) {
                    if (message->second)
                        column->addWidget(new SheetMessage(theme, message->first, true));
                    else
                        column->addWidget(jobNoteLabel(theme, message->first));
                }
                for (const QString &name : choice->serverNames()) {
                    const std::optional<JobMCPServer> saved = choice->savedServer(name);
                    auto *row = new QWidget;
                    auto *rowColumn = new QVBoxLayout(row);
                    rowColumn->setContentsMargins(0, 0, 0, 0);
                    rowColumn->setSpacing(2);
                    // The tick follows the saved list, not the click. While a check is waiting, a
                    // redrawn box is unchecked, and it becomes checked once the server is saved.
                    QCheckBox *box = jobCheckBox(theme, name, saved.has_value());
                    box->setObjectName(QStringLiteral("mcpServer:") + name);
                    // Connected after the box has its initial state, so drawing a saved server
                    // doesn't count as a toggle and start a check.
                    connect(box, &QCheckBox::toggled, choice,
                            [choice, name](bool checked) { choice->setServer(name, checked); });
                    rowColumn->addWidget(box);
                    if (saved) {
                        auto *line = new JobMiddleCutText(theme, JobMCPServerChoice::savedServerLine(*saved),
                                                          systemFont(12, QFont::Normal, true));
                        line->setObjectName(QStringLiteral("mcpServerLine:") + name);
                        line->setContentsMargins(20, 0, 0, 0);
                        rowColumn->addWidget(line);
                        // Only a saved server can have this warning, as it compares the snapshot
                        // with the current definition.
                        if (const std::optional<QString> problem = choice->savedServerProblem(*saved)) {
                            auto *warning = new SheetMessage(theme, *problem, true);
                            warning->setContentsMargins(20, 0, 0, 0);
                            rowColumn->addWidget(warning);
                        }
                    }
                    column->addWidget(row);
                }
            }
            // There is one problem for the whole field, from a failed check, so it stands below
            // the rows. The next toggle of any server clears it.
            if (choice->problem())
                column->addWidget(new SheetMessage(theme, *choice->problem(), true));
        }
        // Made anew on each rebuild, so the explanation follows the harness, worktree and choice,
        // and an m_field pointer taken earlier is no longer the current one.
        m_field = new SheetField(theme, QStringLiteral("MCP servers"), choice->detail(), std::nullopt, control);
        rows->addWidget(m_field);
    });
}

} // namespace bramblet

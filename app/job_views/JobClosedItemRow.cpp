/*
 * Builds two kinds of row for a job's earlier items: one for an item with its status, summary and
 * reopening, one for a run whose agent hasn't been started. Both constructors lay their texts,
 * buttons and an optional error into the column that rowFrame returns, and the static functions
 * supply the wording and symbol names from the item or run alone. The rows are filled once and
 * have no update method, so showing a changed item or run takes a new row. Clicks go to the
 * callbacks passed in, and an empty callback makes its button do nothing.
 */
#include "job_views/JobClosedItemRow.h"

#include "agents/HarnessRegistry.h"
#include "job_views/JobItemReviewKit.h"
#include "jobs/JobTexts.h"
#include "ui/FixedColor.h"
#include "ui/HoverCursor.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

ThemedLabel *rowText(Theme &theme, const QString &text, const QFont &font, ThemedLabel::ColorRole color,
                     bool selectable)
{
    auto *label = new ThemedLabel(theme, text, font, std::move(color));
    // Titles and errors are data, and QLabel's automatic format would treat text that looks like
    // markup as rich text. Plain text shows a title such as "<b>x</b>" letter by letter.
    label->setTextFormat(Qt::PlainText);
    label->setWrapping(true);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton *rowButton(Theme &theme, const QString &title, const QString &tooltip, bool prominent = false)
{
    QPushButton *button = SettingsButtonStyle::makeButton(theme, title, prominent);
    button->setToolTip(tooltip);
    setHoverCursor(button);
    return button;
}

// The frame both rows share: the status symbol beside a column of texts.
QVBoxLayout *rowFrame(QWidget *row, Theme &theme, const QString &symbol, ThemedLabel::ColorRole tint)
{
    // Passing the row to the layout installs it there, so the row must not have a layout yet. The
    // symbol and whatever is later added to the column become children of the row and are deleted
    // with it.
    auto *frame = new QHBoxLayout(row);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(8);
    auto *mark = new SymbolView(theme, symbol, 11, std::move(tint));
    frame->addWidget(mark, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    // The stretch of 1 gives the column the width the symbol leaves, which is where the wrapping
    // texts get their room.
    frame->addLayout(column, 1);
    return column;
}

ThemedLabel *errorText(Theme &theme, const QString &text)
{
    return rowText(
        theme, text, systemFont(13), [](const Theme &t) { return t.fixed(FixedColor::dangerRed); }, false);
}

} // namespace

QString JobClosedItemRow::kindWord(JobItemType type)
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a type is added. The empty string after the switch is reached only by a value without a
    // case.
    switch (type) {
    case JobItemType::note:
        return QStringLiteral("Note");
    case JobItemType::diff:
        return QStringLiteral("Diff");
    case JobItemType::draft:
        return QStringLiteral("Draft");
    case JobItemType::images:
        return QStringLiteral("Images");
    case JobItemType::question:
        return QStringLiteral("Question");
    case JobItemType::check:
        return QStringLiteral("Check");
    }
    return {};
}

QString JobClosedItemRow::summary(const JobItem &item, const QDateTime &now)
{
    // The time shown is that of the decision, and the last update counts only without one. An item
    // decided at 09:05 and updated at 11:00 shows 09:05.
    const QDateTime date = item.decision ? item.decision->date : item.updatedAt;
    return kindWord(item.type) + QStringLiteral(" \u00B7 ") + item.outcomeText() + QStringLiteral(" \u00B7 ") +
        relativeJobDateText(date, now);
}

QString JobClosedItemRow::symbolFor(JobItemStatus status)
{
    // Open statuses have symbols too, so the function gives a name for each listed status, not
    // only for done and dismissed. The constructor's colour switch lists the same statuses and
    // needs the same additions.
    switch (status) {
    case JobItemStatus::new_:
        return QStringLiteral("circle.fill");
    case JobItemStatus::running:
        return QStringLiteral("play.circle.fill");
    case JobItemStatus::waiting:
        return QStringLiteral("exclamationmark.circle.fill");
    case JobItemStatus::done:
        return QStringLiteral("checkmark.circle.fill");
    case JobItemStatus::dismissed:
        return QStringLiteral("xmark.circle");
    }
    return {};
}

JobClosedItemRow::JobClosedItemRow(Theme &theme, const JobItem &item, std::optional<QString> error,
                                   std::function<void()> onReopen, std::function<void()> onShowRun,
                                   const QDateTime &now, QWidget *parent)
    : QWidget(parent)
{
    const JobItemStatus status = item.status;
    // The colour function is kept by the symbol beyond this constructor, so it captures a copy of
    // the status and not the item, which is only a reference here. It takes the theme as an
    // argument and so can be asked again for another theme's colour.
    QVBoxLayout *column = rowFrame(this, theme, symbolFor(status), [status](const Theme &t) {
        switch (status) {
        case JobItemStatus::new_:
        case JobItemStatus::running:
            return t.accent();
        case JobItemStatus::waiting:
            return t.fixed(FixedColor::warningOrange);
        case JobItemStatus::done:
            return t.fixed(FixedColor::successGreen);
        case JobItemStatus::dismissed:
            break;
        }
        return t.textSecondary();
    });
    m_title = rowText(
        theme, item.title, systemFont(16, QFont::DemiBold), [](const Theme &t) { return t.textStrong(); }, true);
    column->addWidget(m_title);
    m_summary = rowText(
        theme, summary(item, now), systemFont(13), [](const Theme &t) { return t.textSecondary(); }, true);
    column->addWidget(m_summary);
    // Most of the row is fixed, but this line exists only when the item has a text for it;
    // otherwise m_refiled stays null and takes no space.
    if (const std::optional<QString> refiled = item.refiledText()) {
        m_refiled = rowText(
            theme, *refiled, systemFont(13), [](const Theme &t) { return t.textSecondary(); }, false);
        column->addWidget(m_refiled);
    }
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(6);
    m_reopen = rowButton(theme, QStringLiteral("Reopen"), QStringLiteral("Opens the item again, without the decision"));
    m_showRun = rowButton(theme, QStringLiteral("Show Run"), QStringLiteral("Shows the run that filed the item last"));
    // The callback is copied into the connection because the parameter ends with the constructor.
    // It is tested at the click, since calling an empty std::function throws.
    connect(m_reopen, &QPushButton::clicked, this, [onReopen] {
        if (onReopen)
            onReopen();
    });
    connect(m_showRun, &QPushButton::clicked, this, [onShowRun] {
        if (onShowRun)
            onShowRun();
    });
    buttons->addWidget(m_reopen);
    buttons->addWidget(m_showRun);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // Without an error no label is made and errorLabel() returns null, so callers must test it.
    if (error) {
        m_error = errorText(theme, *error);
        column->addWidget(m_error);
    }
}

QString JobAgentWaitingRow::ranText(const JobRun &run, const QDateTime &now)
{
    // The scheduled time wins over the real start: a run due at 09:00 that started at 09:03 counts
    // from 09:00. A run with no scheduled time uses its start.
    return QStringLiteral("Commands ran \u00B7 ") + relativeJobDateText(run.scheduledFor.value_or(run.startedAt), now);
}

QString JobAgentWaitingRow::runAgentTooltip(const JobRun &run)
{
    // A harness the registry has no definition for is named by its id, so the tooltip still says
    // what would start.
    const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(run.harness.id());
    const QString name = definition ? definition->name : run.harness.id();
    return QStringLiteral("Starts ") + name + QStringLiteral(" with the output of the commands in its prompt");
}

QString JobAgentWaitingRow::dismissHelp()
{
    return QStringLiteral("Dismiss ends this run without starting the agent. The commands' output stays in the run, "
                          "and the run no longer waits for you. Run Agent can't start the agent for this run "
                          "afterwards. The job's next runs start as usual.");
}

QString JobAgentWaitingRow::symbolFor(JobRunOutcome outcome)
{
    // The names here and the tints in the constructor are chosen separately, so a new outcome
    // needs a look at both. This switch has no default and yields an empty name for a value
    // without a case.
    switch (outcome) {
    case JobRunOutcome::ok:
        return QStringLiteral("checkmark.circle.fill");
    case JobRunOutcome::attention:
        return QStringLiteral("exclamationmark.circle.fill");
    case JobRunOutcome::failed:
        return QStringLiteral("xmark.octagon.fill");
    case JobRunOutcome::running:
        return QStringLiteral("play.circle.fill");
    case JobRunOutcome::queued:
        return QStringLiteral("clock");
    case JobRunOutcome::skipped:
        return QStringLiteral("forward.end.circle");
    case JobRunOutcome::stopped:
        return QStringLiteral("stop.circle");
    }
    return {};
}

JobAgentWaitingRow::JobAgentWaitingRow(Theme &theme, const JobRun &run, std::optional<QString> error, Actions actions,
                                       const QDateTime &now, QWidget *parent)
    : QWidget(parent)
{
    // The outcome is worked out once, so the symbol and its colour can't come from different
    // answers, and the colour function keeps this copy instead of the run.
    const JobRunOutcome outcome = run.outcome();
    QVBoxLayout *column = rowFrame(this, theme, symbolFor(outcome), [outcome](const Theme &t) {
        switch (outcome) {
        case JobRunOutcome::ok:
            return t.fixed(FixedColor::successGreen);
        case JobRunOutcome::attention:
            return t.fixed(FixedColor::warningOrange);
        case JobRunOutcome::failed:
            return t.fixed(FixedColor::dangerRed);
        case JobRunOutcome::running:
            return t.accent();
        // Queued, skipped and stopped end up here and get the secondary text colour. Because of
        // the default, a new outcome does so too, without a compiler warning.
        default:
            break;
        }
        return t.textSecondary();
    });
    column->addWidget(rowText(
        theme, run.statusText(), systemFont(16, QFont::DemiBold), [](const Theme &t) { return t.textStrong(); }, true));
    column->addWidget(rowText(
        theme, ranText(run, now), systemFont(13), [](const Theme &t) { return t.textSecondary(); }, false));
    // Two things leave the results out: no function passed, or a function that returns null for
    // this run. A widget it does return is handed to the layout, which makes it a child of this
    // row.
    if (actions.commandResults)
        if (QWidget *results = actions.commandResults(run))
            column->addWidget(results);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 2, 0, 0);
    buttons->setSpacing(6);
    m_runAgent = rowButton(theme, QStringLiteral("Run Agent"), runAgentTooltip(run), true);
    m_showRun = rowButton(theme, QStringLiteral("Show Run"), QStringLiteral("Shows the run"));
    m_dismiss = rowButton(theme, QStringLiteral("Dismiss"), QStringLiteral("Ends this run without the agent"));
    // Each connection keeps its own copy of the action, because the actions parameter is gone once
    // the constructor ends. The button must exist before it is passed here, so the three are made
    // first.
    const auto forward = [this](QPushButton *button, std::function<void()> action) {
        connect(button, &QPushButton::clicked, this, [action] {
            if (action)
                action();
        });
    };
    forward(m_runAgent, actions.onRunAgent);
    forward(m_showRun, actions.onOpenRun);
    forward(m_dismiss, actions.onDismiss);
    buttons->addWidget(m_runAgent);
    buttons->addWidget(m_showRun);
    buttons->addWidget(m_dismiss);
    // The button's tooltip is only a short line; the help button carries the full text on what
    // Dismiss means for this run and the next ones.
    buttons->addWidget(new JobHelpButton(theme, dismissHelp(), QStringLiteral("Dismiss")));
    buttons->addStretch(1);
    column->addLayout(buttons);
    // The error comes last in the column, below the buttons whose action failed. As in the other
    // row, m_error stays null without one.
    if (error) {
        m_error = errorText(theme, *error);
        column->addWidget(m_error);
    }
}

} // namespace bramblet

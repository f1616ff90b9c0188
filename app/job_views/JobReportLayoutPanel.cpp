/*
 * Offers to save a run's report layout for every later run of the job, or to remove the saved one,
 * as a panel, a pair of buttons or menu entries. Each form compares the layout derived from the
 * run's items with the job's saved one and shows only the commands that would apply. A click saves
 * through one shared function, after which the two widgets build themselves again from the job as
 * it then is. Menu entries are not rebuilt.
 */
#include "job_views/JobReportLayoutPanel.h"

#include "jobs/JobReportLayoutRules.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

const QString kUseLayoutTitle = QStringLiteral("Use This Layout for Every Run");
const QString kRemoveLayoutTitle = QStringLiteral("Remove Saved Layout");
const QString kSavedLayoutNote =
    QStringLiteral("Every later run must fill the saved layout until you remove the layout.");
const QString kNewLayoutNote =
    QStringLiteral("Every later run must fill these same blocks in this order. An agent can also set the layout with "
                   "create_job or update_job, and you confirm that change in Review.");

// One row of the list: the entry's name, and its kind on the right, over a hairline.
QWidget *layoutEntryRow(Theme &theme, const reportlayout::Entry &entry)
{
    auto *row = new ThemeFill(theme, [](const Theme &) { return QColor(Qt::transparent); });
    row->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(12);
    auto *name = new ThemedLabel(theme, entry.name, systemFont(13), [](const Theme &t) { return t.text(); });
    auto *kind =
        new ThemedLabel(theme, entry.kindLabel, systemFont(13), [](const Theme &t) { return t.textSecondary(); });
    layout->addWidget(name);
    // The stretch takes up the spare width and so pushes the kind to the right edge.
    layout->addStretch(1);
    layout->addWidget(kind);
    return row;
}

QPushButton *layoutCommandButton(Theme &theme, const QString &title, bool prominent)
{
    QPushButton *button = SettingsButtonStyle::makeButton(theme, title, prominent, false);
    setHoverCursor(button);
    return button;
}

} // namespace

// Reads the job at each call and keeps nothing, so a caller sees a layout saved or removed
// elsewhere as soon as it asks again.
JobReportLayoutOffer JobReportLayoutOffer::of(const JobReportEnvironment &environment,
                                              const QList<JobResultItem> &items)
{
    return {environment.currentJob().output.reportLayout, reportlayout::fromItems(items)};
}

void saveReportLayout(const JobReportEnvironment &environment, const std::optional<JobReportLayout> &layout)
{
    // The job is fetched at the moment of saving and only its layout is replaced. Changes made to
    // the job since the view was built are therefore kept.
    Job job = environment.currentJob();
    job.output.reportLayout = layout;
    // Without this function nothing is saved, and the caller isn't told.
    if (environment.updateJobKeepingApproval)
        environment.updateJobKeepingApproval(job);
}

JobReportLayoutPanel::JobReportLayoutPanel(const JobReportEnvironment &environment, const QList<JobResultItem> &items,
                                           QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_items(items)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The theme must be set in the environment: it is used here and in refresh() without a check.
    environment.theme->repaintOnChange(this);
    refresh();
}

// Throws away the old content and builds it anew. It runs in the constructor and after either
// command, and the texts and button pointers are reset first so that none of them outlives its
// content.
void JobReportLayoutPanel::refresh()
{
    if (m_body) {
        layout()->removeWidget(m_body);
        m_body->hide();
        // This can run inside the click of a button within the old body, so the body must not be
        // deleted on the spot. It is hidden because it would stay visible until the event loop
        // deletes it.
        m_body->deleteLater();
        m_body = nullptr;
    }
    m_use = m_remove = nullptr;
    m_rowTexts.clear();
    m_noteText.clear();
    const JobReportLayoutOffer offer = JobReportLayoutOffer::of(m_environment, m_items);
    // With neither a saved nor a derived layout the panel has no content, margins or frame, and so
    // takes up no room.
    m_empty = !offer.saved && !offer.derived;
    if (m_empty) {
        layout()->setContentsMargins(0, 0, 0, 0);
        updateGeometry();
        update();
        return;
    }
    Theme &theme = *m_environment.theme;
    layout()->setContentsMargins(14, 14, 14, 14);
    m_body = new QWidget;
    auto *stack = new QVBoxLayout(m_body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(new ThemedLabel(theme, m_environment.currentJob().name, systemFont(13, QFont::DemiBold),
                                     [](const Theme &t) { return t.textSecondary(); }));

    auto *list = new QVBoxLayout;
    list->setSpacing(0);
    // The run's own layout is listed when there is one, even if another is saved, since that is
    // what the first button would save. The saved one is listed only when the run yields none. One
    // of them exists here, as the empty case has returned.
    for (const reportlayout::Entry &entry : reportlayout::entries(offer.derived ? *offer.derived : *offer.saved)) {
        list->addWidget(layoutEntryRow(theme, entry));
        m_rowTexts << entry.name + QStringLiteral(" | ") + entry.kindLabel;
    }
    stack->addLayout(list);

    auto *commands = new QHBoxLayout;
    commands->setSpacing(8);
    // With nothing saved only this button appears; with a different layout saved both do; with the
    // same one saved, or none derived from the run, only the remove button does.
    if (offer.offersUse()) {
        m_use = layoutCommandButton(theme, kUseLayoutTitle, true);
        // The click saves the layout that was listed, not one derived again later.
        const std::optional<JobReportLayout> derived = offer.derived;
        connect(m_use, &QPushButton::clicked, this, [this, derived] {
            saveReportLayout(m_environment, derived);
            refresh();
        });
        commands->addWidget(m_use);
    }
    if (offer.offersRemove()) {
        m_remove = layoutCommandButton(theme, kRemoveLayoutTitle, false);
        connect(m_remove, &QPushButton::clicked, this, [this] {
            saveReportLayout(m_environment, std::nullopt);
            refresh();
        });
        commands->addWidget(m_remove);
    }
    commands->addStretch(1);
    stack->addLayout(commands);

    // The note depends on whether a layout is saved, not on which layout is listed above.
    m_noteText = offer.saved ? kSavedLayoutNote : kNewLayoutNote;
    auto *note = new ThemedLabel(theme, m_noteText, systemFont(13), [](const Theme &t) { return t.textSecondary(); });
    note->setWrapping(true);
    stack->addWidget(note);
    layout()->addWidget(m_body);
    // The new content may need another height, so the surrounding layout has to ask for it again.
    updateGeometry();
    update();
}

void JobReportLayoutPanel::paintEvent(QPaintEvent *)
{
    if (m_empty)
        return;
    QPainter p(this);
    paintRoundedFrame(p, QRectF(rect()), 0, Qt::transparent, m_environment.theme->hairline());
}

JobReportLayoutCommands::JobReportLayoutCommands(const JobReportEnvironment &environment,
                                                 const QList<JobResultItem> &items, QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_items(items)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    refresh();
}

QString JobReportLayoutCommands::helpText(const QString &note, const JobReportLayout &layout)
{
    // The empty first entry becomes a line break at the start: a layout of two entries gives four
    // lines, the first of them blank.
    QStringList lines{QString(), note};
    for (const reportlayout::Entry &entry : reportlayout::entries(layout))
        lines << entry.name + QStringLiteral(": ") + entry.kindLabel;
    return lines.join(QLatin1Char('\n'));
}

void JobReportLayoutCommands::addTo(QMenu &menu, const JobReportEnvironment &environment,
                                    const QList<JobResultItem> &items)
{
    const JobReportLayoutOffer offer = JobReportLayoutOffer::of(environment, items);
    // A QMenu doesn't show the tooltips of its actions unless told to, and the help text would be
    // lost. The setting is left alone when no command is added.
    if (offer.offersUse() || offer.offersRemove())
        menu.setToolTipsVisible(true);
    if (offer.offersUse()) {
        QAction *use = menu.addAction(kUseLayoutTitle);
        // offersUse() is true only when a derived layout exists, so it can be dereferenced;
        // offersRemove() vouches for the saved one in the same way.
        use->setToolTip(helpText(kNewLayoutNote, *offer.derived));
        // The handler holds copies of the environment and the layout, because this function has
        // returned by the time of the click. With the menu as context, the connection ends when
        // the menu is destroyed.
        QObject::connect(use, &QAction::triggered, &menu,
                         [environment, derived = offer.derived] { saveReportLayout(environment, derived); });
    }
    if (offer.offersRemove()) {
        QAction *remove = menu.addAction(kRemoveLayoutTitle);
        remove->setToolTip(helpText(kSavedLayoutNote, *offer.saved));
        QObject::connect(remove, &QAction::triggered, &menu,
                         [environment] { saveReportLayout(environment, std::nullopt); });
    }
}

// Replaces both buttons by those that apply now; on the first call there are none to take away.
void JobReportLayoutCommands::refresh()
{
    for (QPushButton *old : {m_use, m_remove}) {
        if (!old)
            continue;
        layout()->removeWidget(old);
        old->hide();
        // Deleted later because the click being handled may come from this very button.
        old->deleteLater();
    }
    m_use = m_remove = nullptr;
    const JobReportLayoutOffer offer = JobReportLayoutOffer::of(m_environment, m_items);
    if (offer.offersUse()) {
        m_use = new QPushButton(kUseLayoutTitle);
        m_use->setToolTip(helpText(kNewLayoutNote, *offer.derived));
        const std::optional<JobReportLayout> derived = offer.derived;
        connect(m_use, &QPushButton::clicked, this, [this, derived] {
            saveReportLayout(m_environment, derived);
            refresh();
        });
        layout()->addWidget(m_use);
    }
    // Added second, so the remove button stands below the use button when both are shown.
    if (offer.offersRemove()) {
        m_remove = new QPushButton(kRemoveLayoutTitle);
        m_remove->setToolTip(helpText(kSavedLayoutNote, *offer.saved));
        connect(m_remove, &QPushButton::clicked, this, [this] {
            saveReportLayout(m_environment, std::nullopt);
            refresh();
        });
        layout()->addWidget(m_remove);
    }
}

} // namespace bramblet

/*
 * Shows the results of a run's commands as rows that open to their output. setRun matches the rows
 * to the results by position, updateRow redraws one row and brings its panel in line with its open
 * state, and loadPanel reads the output files and fills the panel. Which rows are open is kept in
 * the page store under the run's id, not in the widgets, so toggle changes the store first and
 * then calls updateRow. A panel exists but stays hidden while its files are read, and panelLoaded
 * is emitted once it is shown. The theme in the context must be set and outlive the view.
 */
#include "job_views/JobCommandResultsView.h"

#include "job_runner/JobChildProcess.h"
#include "job_runner/JobRunner.h"
#include "job_views/JobRunPageModel.h"
#include "job_views/JobRunPageParts.h"
#include "job_views/JobRunPageStore.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace bramblet {

namespace {

// The header line of a command row: the whole line takes clicks and Space or Return.
class JobCommandRowHeader : public QAbstractButton {
public:
    JobCommandRowHeader(Theme &theme, QWidget *parent)
        : QAbstractButton(parent)
        , m_theme(theme)
    {
        // Tab reaches the header but a mouse click doesn't give it the focus.
        setFocusPolicy(Qt::TabFocus);
        setHoverCursor(this);
        theme.repaintOnChange(this);
    }
    // The size comes from the layout with the chevron, symbol and texts, which setRun installs
    // after the header is made. Until then the size is invalid, which Qt reads as no hint.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    // QAbstractButton leaves painting to its subclasses, so this override is required. The child
    // widgets draw the content; only the focus ring is drawn here, inset by 1 pixel on each side:
    // a 300 by 32 header gets a 298 by 30 ring.
    void paintEvent(QPaintEvent *) override
    {
        if (showsFocusRing(this)) {
            QPainter p(this);
            paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 4, m_theme.accent());
        }
    }

private:
    Theme &m_theme;
};

// The list's 1-pixel hairline border, inside its bounds, square.
class JobCommandListFrame : public QWidget {
public:
    JobCommandListFrame(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintRoundedFrame(p, QRectF(rect()), 0, Qt::transparent, m_theme.hairline());
    }

private:
    Theme &m_theme;
};

// Both files are read in one piece of work, and this carries the two results together to the
// function that builds the panel.
struct JobCommandFiles {
    FileHead out;
    FileHead err;
};

} // namespace

// The widgets of one row and the result they show. The view owns the record, while the widgets
// belong to their Qt parents: rule and box to the list, the others to the box or its header. rule
// is null for the first row, and panel is null while the row is closed.
struct JobCommandResultsView::Row {
    QWidget *rule = nullptr;
    QWidget *box = nullptr;
    JobCommandRowHeader *header = nullptr;
    SymbolView *chevron = nullptr;
    SymbolView *symbol = nullptr;
    ThemedLabel *label = nullptr;
    ThemedLabel *status = nullptr;
    QWidget *panel = nullptr;
    JobCommandResult result;
};

JobCommandResultsView::JobCommandResultsView(JobRunPageContext context, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
{
    Theme &theme = *m_context.theme;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(jobPlainLabel(theme, QStringLiteral("Commands"), systemFont(13, QFont::DemiBold),
                                    &Theme::textSecondary, false, this));
    auto *frame = new JobCommandListFrame(theme, this);
    auto *frameLayout = new QVBoxLayout(frame);
    // The 1-pixel margin keeps the rows off the border that the frame paints along its own edge.
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->setSpacing(0);
    m_list = frameLayout;
    layout->addWidget(frame);
}

JobCommandResultsView::~JobCommandResultsView()
{
    // The rows' widgets are children and go with the view; the records of them are ours.
    qDeleteAll(m_rows);
}

QString JobCommandResultsView::outputFile(const QString &runFolder, int index, bool standardError)
{
    // The index counts from 0 but the file names count from 1: index 0 in folder "/r" gives
    // "/r/commands/1.stdout.txt", and with standardError "/r/commands/1.stderr.txt".
    return runFolder + QStringLiteral("/commands/") + QString::number(index + 1) +
        (standardError ? QStringLiteral(".stderr.txt") : QStringLiteral(".stdout.txt"));
}

void JobCommandResultsView::setRun(const JobRun &run, const std::optional<JobCommandProgress> &progress)
{
    Theme &theme = *m_context.theme;
    // The ids must be compared before m_run is overwritten in the next line, or a change of run
    // would go unnoticed and rows of the old run would be kept.
    const bool sameRun = run.id == m_run.id;
    m_run = run;
    // The folder has to be set before any row is updated, because updating an open row can start
    // loadPanel, which builds its file paths from it.
    m_runFolder = m_context.runner ? m_context.runner->runFolder(run.jobId, run.id) : QString();
    const QList<JobCommandResult> results = run.commandResults.value_or(QList<JobCommandResult>());
    if (!sameRun) {
        for (Row *row : m_rows) {
            // The first row has no rule, and deleting null does nothing. Deleting the box takes
            // the header, the texts and an open panel with it, so only the record is left to
            // delete.
            delete row->rule;
            delete row->box;
            delete row;
        }
        m_rows.clear();
    }
    // Surplus rows go from the end, so the remaining ones keep their positions. Afterwards there
    // are no more rows than results, which the loops below rely on.
    while (m_rows.size() > results.size()) {
        Row *row = m_rows.takeLast();
        delete row->rule;
        delete row->box;
        delete row;
    }
    auto makeRule = [&](QWidget *parent) {
        auto *rule = new ThemeFill(
            theme, [](const Theme &t) { return t.hairline(); }, false, parent);
        rule->setFixedHeight(1);
        return rule;
    };
    QWidget *listWidget = m_list->parentWidget();
    // Only the missing rows are made. With two rows and three results just the row at index 2 is
    // added, and open panels above it are left alone.
    for (int i = int(m_rows.size()); i < results.size(); ++i) {
        auto *row = new Row;
        if (i > 0) {
            row->rule = makeRule(listWidget);
            // The progress rule and progress row are the last two entries of the layout, and new
            // rows go before them. With one box and the progress pair there are 3 entries, so the
            // new rule goes to 1; then there are 4, and the new box goes to 2.
            m_list->insertWidget(m_list->count() - (m_progressRow ? 2 : 0), row->rule);
        }
        row->box = new QWidget(listWidget);
        auto *boxLayout = new QVBoxLayout(row->box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->setSpacing(0);
        row->header = new JobCommandRowHeader(theme, row->box);
        auto *line = new QHBoxLayout(row->header);
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(7);
        row->chevron = new SymbolView(
            theme, QStringLiteral("chevron.right"), 9, [](const Theme &t) { return t.textSecondary(); }, row->header);
        row->chevron->setFixedSize(10, 14);
        // The symbol and both texts start empty here; updateRow fills them from the result later
        // in the same setRun.
        row->symbol = new SymbolView(theme, QString(), 11, {}, row->header);
        row->symbol->setFixedSize(14, 14);
        row->label =
            jobPlainLabel(theme, QString(), systemFont(13, QFont::Medium), &Theme::textStrong, false, row->header);
        // A label with no text interaction doesn't keep mouse presses for selecting text, so they
        // reach the header and a click on the text opens the row as well.
        row->label->setTextInteractionFlags(Qt::NoTextInteraction);
        row->status = jobPlainLabel(theme, QString(), systemFont(13), &Theme::textSecondary, false, row->header);
        row->status->setTextInteractionFlags(Qt::NoTextInteraction);
        line->addWidget(row->chevron);
        line->addWidget(row->symbol);
        // Ignoring the label's own width keeps a long command label from widening the page. It
        // gets what the status leaves over, but at least 40 pixels.
        row->label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row->label->setMinimumWidth(40);
        line->addWidget(row->label, 1);
        line->addSpacing(8);
        line->addWidget(row->status);
        boxLayout->addWidget(row->header);
        // The index is fixed when the row is made. It stays right because rows are added and
        // removed only at the end or all cleared together; inserting one in between would make
        // clicks open the wrong row.
        const int index = i;
        connect(row->header, &QAbstractButton::clicked, this, [this, index] { toggle(index); });
        m_list->insertWidget(m_list->count() - (m_progressRow ? 2 : 0), row->box);
        m_rows.append(row);
    }
    for (int i = 0; i < results.size(); ++i) {
        // The comparison must come before the new result is stored. A panel's texts are built from
        // the result it was loaded with, so an open panel of a changed result is loaded again;
        // unchanged rows keep theirs and don't read the files anew.
        const bool changed = !(m_rows[i]->result == results[i]);
        m_rows[i]->result = results[i];
        updateRow(i);
        if (changed && m_rows[i]->panel) {
            loadPanel(i);
        }
    }

    const bool showsProgress = jobCommandShowsProgressRow(results.size(), progress);
    if (showsProgress && !m_progressRow) {
        // The pair is made once and then kept, with only its text changing. Both widgets must be
        // the last in the layout, as the insert positions above count back over exactly two
        // entries.
        m_progressRule = makeRule(listWidget);
        m_progressRow = new QWidget(listWidget);
        auto *line = new QHBoxLayout(m_progressRow);
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(7);
        auto *spinner = new SymbolView(
            theme, QStringLiteral("hourglass"), 10, [](const Theme &t) { return t.textSecondary(); }, m_progressRow);
        spinner->setFixedSize(10, 14);
        m_progressLabel = jobPlainLabel(theme, QString(), systemFont(13), &Theme::textSecondary, false, m_progressRow);
        line->addWidget(spinner);
        line->addWidget(m_progressLabel, 1);
        m_list->addWidget(m_progressRule);
        m_list->addWidget(m_progressRow);
    } else if (!showsProgress && m_progressRow) {
        // The label is a child of the progress row and goes with it. All three pointers are
        // cleared, since the insert positions, hasProgressRow and progressText test them.
        delete m_progressRule;
        delete m_progressRow;
        m_progressRule = nullptr;
        m_progressRow = nullptr;
        m_progressLabel = nullptr;
    }
    if (m_progressRow) {
        // With no finished command above it, the progress row is the first in the list and needs
        // no line.
        m_progressRule->setVisible(!results.isEmpty());
        // The progress row exists here only if jobCommandShowsProgressRow returned true, and
        // progress is then read without a test. That function must therefore return true only when
        // a progress is present.
        m_progressLabel->setText(progress->text());
    }
}

void JobCommandResultsView::updateRow(int index)
{
    Row *row = m_rows[index];
    const JobCommandRowLook look = jobCommandRowLook(row->result);
    // Asking the store and not the widgets lets rows that are made anew for a run come back open.
    const bool open = m_context.pageStore().run(m_run.id).openCommandRows.contains(index);
    row->chevron->setName(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    row->symbol->setName(look.symbol);
    // The tone is copied because the colour function is kept by the symbol after look is gone.
    const JobCommandTone tone = look.symbolTone;
    row->symbol->setColorRole([tone](const Theme &t) { return jobCommandToneColor(t, tone); });
    row->label->setText(row->result.label);
    row->status->setText(look.statusText);
    if (look.statusIsError) {
        row->status->setColorRole([](const Theme &) { return jobPageErrorRed(); });
    } else {
        row->status->setColorRole([](const Theme &t) { return t.textSecondary(); });
    }
    row->header->setToolTip((open ? QStringLiteral("Hide the output of ") : QStringLiteral("Show the output of ")) +
                            row->result.label);
    // A panel that is still being read already counts as present, so another setRun doesn't start
    // a second read here. Closing deletes the panel, so opening the row again reads the files
    // afresh.
    if (open && !row->panel) {
        loadPanel(index);
    } else if (!open && row->panel) {
        delete row->panel;
        row->panel = nullptr;
    }
}

void JobCommandResultsView::toggle(int index)
{
    m_context.pageStore().updateRun(m_run.id, [index](JobRunViewState &state) {
        // remove() tells whether the index was in the set, so one call both tests and closes. With
        // rows 0 and 2 open, toggling 2 leaves 0; toggling it again puts 2 back.
        if (!state.openCommandRows.remove(index)) {
            state.openCommandRows.insert(index);
        }
    });
    updateRow(index);
}

void JobCommandResultsView::loadPanel(int index)
{
    Row *row = m_rows[index];
    Theme &theme = *m_context.theme;
    // Loading replaces the panel, so this also serves as a reload when the result has changed. On
    // the first opening the pointer is null and nothing is deleted.
    delete row->panel;
    row->panel = new QWidget(row->box);
    // The empty panel stays hidden until its texts are in, and outputPanel takes a hidden panel as
    // not loaded yet.
    row->panel->hide();
    static_cast<QVBoxLayout *>(row->box->layout())->addWidget(row->panel);
    // The paths and the result are copied now, so the read and the panel text belong together even
    // if setRun changes the row in the meantime.
    const QString outPath = outputFile(m_runFolder, index, false);
    const QString errPath = outputFile(m_runFolder, index, true);
    const JobCommandResult result = row->result;
    QPointer<QWidget> panel(row->panel);
    QPointer<JobCommandResultsView> self(this);
    JobRunPageContext context = m_context;
    // The read captures only the two paths, by value, and touches neither the view nor its
    // widgets. Qt allows widgets only on the GUI thread, so building them is left to the second
    // function below.
    auto read = [outPath, errPath] {
        return JobCommandFiles{readFileHead(outPath, jobCommandOutputReadLimit),
                               readFileHead(errPath, jobCommandOutputReadLimit)};
    };
    runJobPageWork(
        row->panel, read,
        [panel, self, index, result, outPath, errPath, context, &theme](const JobCommandFiles &files) {
            auto *layout = new QVBoxLayout(panel);
            layout->setContentsMargins(12, 0, 12, 10);
            layout->setSpacing(6);
            auto *command = jobPlainLabel(theme, QStringLiteral("$ ") + result.command,
                                          systemFont(13, QFont::Normal, true), &Theme::textSecondary, true, panel);
            layout->addWidget(command);
            layout->addWidget(jobPlainLabel(theme, QStringLiteral("in ") + result.folder, systemFont(13),
                                            &Theme::textSecondary, true, panel));
            // This helper captures by reference and may be used only inside the surrounding
            // function. The click handler in it lives longer and therefore takes its own copies of
            // the context and the path.
            auto addSection = [&](const QString &title, const FileHead &head, const QString &path) {
                auto *section = new QWidget(panel);
                auto *column = new QVBoxLayout(section);
                column->setContentsMargins(0, 0, 0, 0);
                column->setSpacing(3);
                auto *header = new QHBoxLayout;
                header->setSpacing(8);
                header->addWidget(jobPlainLabel(theme, title, systemFont(13, QFont::DemiBold), &Theme::textSecondary,
                                                false, section));
                header->addStretch(1);
                if (head.truncated) {
                    // The size is fixed text here, while the read uses jobCommandOutputReadLimit;
                    // changing the limit means changing this text too.
                    header->addWidget(jobPlainLabel(theme, QStringLiteral("First 64 KB"), systemFont(13),
                                                    &Theme::textSecondary, false, section));
                    QPushButton *reveal =
                        jobPageButton(theme, QStringLiteral("Show in File Manager"), false, true, section);
                    reveal->setToolTip(jobCommandRevealTooltip(QFileInfo(path).fileName(), title, result.label));
                    QObject::connect(reveal, &QAbstractButton::clicked, section, [context, path] {
                        if (context.revealFile) {
                            context.revealFile(path);
                        }
                    });
                    header->addWidget(reveal);
                }
                column->addLayout(header);
                column->addWidget(jobTextBlock(theme, jobCommandShownOutput(head.text), false, section));
                layout->addWidget(section);
            };
            // Standard output has its section even when it is empty, so an opened row shows
            // something for a silent command. Standard error appears only when there is text.
            addSection(QStringLiteral("Standard output"), files.out, outPath);
            if (!files.err.text.isEmpty()) {
                addSection(QStringLiteral("Standard error"), files.err, errPath);
            }
            // The panel is shown before the signal, so a listener that calls outputPanel gets it
            // and not null. The view is reached through a guarded pointer, which is null once the
            // view has been deleted.
            panel->show();
            if (self) {
                emit self->panelLoaded(index);
            }
        });
}

bool JobCommandResultsView::hasProgressRow() const
{
    return m_progressRow != nullptr;
}

QString JobCommandResultsView::progressText() const
{
    return m_progressLabel ? m_progressLabel->text() : QString();
}

QAbstractButton *JobCommandResultsView::rowButton(int index) const
{
    // Only the upper end is checked: an index past the last row gives null, and callers must pass
    // 0 or more. The same holds for outputPanel and rowStatusText.
    return index < m_rows.size() ? m_rows[index]->header : nullptr;
}

QWidget *JobCommandResultsView::outputPanel(int index) const
{
    // isHidden() tells whether the panel itself is hidden, not whether it is on screen, so a
    // loaded panel is returned even while the page around it isn't shown.
    if (index >= m_rows.size() || !m_rows[index]->panel || m_rows[index]->panel->isHidden()) {
        return nullptr;
    }
    return m_rows[index]->panel;
}

QString JobCommandResultsView::rowStatusText(int index) const
{
    return index < m_rows.size() ? m_rows[index]->status->text() : QString();
}

} // namespace bramblet

/*
 * Shows one run of a job as a column of sections, or as its output view in place of that column.
 * The constructor builds each section widget once, hidden, and then connects the runner's and page
 * store's signals; most of these lead to refresh(), which takes the newest copy of the run, works
 * out which sections apply, rebuilds those and hides the rest. Item, activity and clock events
 * take shorter paths that touch just the rows or the running line. View state such as the open
 * output or a failed agent start lives in the page store, so clicks write there and the page
 * follows. Section keys remember what was last drawn, so that unchanged sections keep their
 * widgets.
 */
#include "job_views/JobRunView.h"

#include "job_runner/JobRunner.h"
#include "job_runner/JobRunnerErrors.h"
#include "job_views/JobCommandResultsView.h"
#include "job_views/JobDenialRow.h"
#include "job_views/JobDetailsDisclosure.h"
#include "job_views/JobFiguresStrip.h"
#include "job_views/JobFormParts.h"
#include "job_views/JobItemReviewHooks.h"
#include "job_views/JobItemReviewKit.h"
#include "job_views/JobOutputView.h"
#include "job_views/JobPageKit.h"
#include "job_views/JobReportEnvironment.h"
#include "job_views/JobResultItemRow.h"
#include "job_views/JobRunCommands.h"
#include "job_views/JobRunPageParts.h"
#include "job_views/JobRunPageStore.h"
#include "jobs/JobFiles.h"
#include "jobs/JobRunDetails.h"
#include "jobs/JobState.h"
#include "jobs/JobTexts.h"
#include "ui/FlowLayout.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/MarkdownText.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace bramblet {

namespace {

constexpr int kRunPageWidth = 720;

// The newest activity lines of a running agent, each on one line cut at its end, on the control
// colour. Painted, so that a publication costs one repaint however long the lines are.
class JobActivityBox : public QWidget {
public:
    explicit JobActivityBox(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        setFont(systemFont(13, QFont::Normal, true));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        theme.repaintOnChange(this);
    }
    void setLines(const QStringList &lines)
    {
        // The running line is updated each second while its clock runs, mostly with the same
        // lines, so an equal list ends here without a repaint.
        if (lines == m_lines) {
            return;
        }
        // The height depends on the number of lines and not on their text, so the surrounding
        // layout is asked to measure again only when that number changes.
        const bool resized = lines.size() != m_lines.size();
        m_lines = lines;
        if (resized) {
            updateGeometry();
        }
        update();
    }
    const QStringList &lines() const { return m_lines; }
    // The vertical policy is Fixed, so this hint is the real height: 10 px above and below, plus 3
    // px between lines. With a line height of 16, three lines give 20 + 48 + 6 = 74. The max keeps
    // an empty list at 20 instead of 17.
    QSize sizeHint() const override
    {
        const int lineHeight = qCeil(QFontMetricsF(font()).height());
        const int count = int(m_lines.size());
        return {200, 20 + count * lineHeight + std::max(0, count - 1) * 3};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_theme.control());
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        const QFontMetricsF metrics(font());
        // Rounded up in the same way as in sizeHint(), and advanced by the same 3 px gap, so the
        // last line ends exactly at the bottom inset.
        const qreal lineHeight = qCeil(metrics.height());
        p.setPen(m_theme.textSecondary());
        qreal y = 10;
        const qreal width = this->width() - 20;
        for (const QString &line : m_lines) {
            p.drawText(QRectF(10, y, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       metrics.elidedText(line, Qt::ElideRight, width));
            y += lineHeight + 3;
        }
    }

private:
    Theme &m_theme;
    QStringList m_lines;
};

// One text given with the run: its title and ": " in semibold, then the text, at most two lines
// wrapped at spaces or anywhere in a long word and cut at the end; selectable.
class JobGivenTextRow : public QWidget {
public:
    JobGivenTextRow(Theme &theme, const QString &title, const QString &text, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
        , m_title(title)
        , m_text(text)
        , m_edit(new QTextEdit(this))
    {
        m_edit->setReadOnly(true);
        m_edit->setFrameShape(QFrame::NoFrame);
        m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // The measuring documents made in heightForWidth() and lineCount() have no margin either.
        // A margin here would make the shown text wrap earlier than the measured text and spill
        // past the computed height.
        m_edit->document()->setDocumentMargin(0);
        m_edit->setFont(systemFont(13));
        m_edit->document()->setDefaultFont(m_edit->font());
        // Neither the viewport nor the edit paints a background, and the Base colour below is
        // transparent, so the page shows through behind the text.
        m_edit->viewport()->setAutoFillBackground(false);
        m_edit->setAutoFillBackground(false);
        m_edit->setContextMenuPolicy(Qt::NoContextMenu);
        theme.follow(this, [this] {
            QPalette palette = m_edit->palette();
            palette.setColor(QPalette::Text, m_theme.textSecondary());
            palette.setColor(QPalette::Base, Qt::transparent);
            m_edit->setPalette(palette);
        });
        // The row's height follows from its width, and a layout asks heightForWidth() only when
        // the size policy says so.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // Fills the document before the first resize, for the same width that sizeHint() assumes.
        // resizeEvent() fits it again to the real width.
        fit(320);
    }

    // The edit covers the whole row and its viewport is the widget under the pointer, so the
    // tooltip is set there as well as on the row.
    void setExplanation(const QString &explanation)
    {
        setToolTip(explanation);
        m_edit->viewport()->setToolTip(explanation);
    }
    bool hasHeightForWidth() const override { return true; }
    // Measures in a throwaway document, so a layout trying several widths does not disturb the
    // shown text. The width is held at 1 or more because a QTextDocument takes a text width of -1
    // to mean no wrapping at all.
    int heightForWidth(int width) const override
    {
        QTextDocument document;
        fill(document, fittedLength(qMax(1, width)));
        document.setTextWidth(qMax(1, width));
        return qCeil(document.size().height());
    }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }
    QSize minimumSizeHint() const override { return {40, QFontMetrics(m_edit->font()).height()}; }

protected:
    // The edit has no layout of its own, so it is placed by hand over the full row. The text is
    // then cut anew, because a wider row may hold more of it.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_edit->setGeometry(rect());
        fit(width());
    }

private:
    static constexpr int maxLines = 2;

    // Writes the title and the first "kept" characters into a document. Both the measuring
    // documents and the visible one are filled here, so a length that was measured to fit looks
    // the same when shown.
    void fill(QTextDocument &document, qsizetype kept) const
    {
        document.setDocumentMargin(0);
        document.setDefaultFont(m_edit->font());
        QTextOption option = document.defaultTextOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document.setDefaultTextOption(option);
        document.clear();
        QTextCursor cursor(&document);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::DemiBold);
        cursor.insertText(m_title + QStringLiteral(": "), bold);
        // The ellipsis appears only when something was left out. Trimming first keeps a space from
        // standing before it: "hello world" cut at 6 becomes "hello…", not "hello …".
        QString text = m_text.left(kept);
        if (kept < m_text.size()) {
            text = text.trimmed() + QChar(0x2026);
        }
        // The empty format is given explicitly because the cursor would otherwise go on with the
        // semibold format of the title.
        cursor.insertText(text, QTextCharFormat());
    }
    // Counts the lines the row would take at this width. A line break in the text starts a new
    // block, so the lines of each block are added up, and a block without laid-out lines still
    // counts as one.
    int lineCount(qsizetype kept, int width) const
    {
        QTextDocument document;
        fill(document, kept);
        document.setTextWidth(width);
        // The size is asked for its side effect: it makes the layout finish, so that the line
        // counts read below are there.
        document.documentLayout()->documentSize();
        int lines = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            lines += qMax(1, block.layout()->lineCount());
        }
        return lines;
    }
    // The most characters of the text that keep the row within its lines at this width.
    qsizetype fittedLength(int width) const
    {
        if (lineCount(m_text.size(), width) <= maxLines) {
            return m_text.size();
        }
        // Binary search for the longest cut that fits, with one full layout per step. The whole
        // text is already known not to fit, hence size - 1 as the upper end. With 100 characters
        // of which 37 fit, the tries are 50, 25, 37, 43, 40 and 38, and low ends at 37. If the
        // title alone overfills the row, the result is 0.
        qsizetype low = 0;
        qsizetype high = m_text.size() - 1;
        while (low < high) {
            // Rounding up is what ends the search: with low 0 and high 1 the middle is 1, while
            // rounding down would give 0 and set low to 0 again forever.
            const qsizetype middle = (low + high + 1) / 2;
            if (lineCount(middle, width) <= maxLines) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        return low;
    }
    // Refills the visible document only when the cut moves. A resize that leaves the cut alone
    // therefore keeps the user's selection, and updateGeometry() is not called again and again by
    // the resizes it causes itself.
    void fit(int width)
    {
        const qsizetype kept = fittedLength(qMax(1, width));
        if (kept == m_kept) {
            return;
        }
        m_kept = kept;
        fill(*m_edit->document(), kept);
        updateGeometry();
    }

    Theme &m_theme;
    QString m_title;
    QString m_text;
    QTextEdit *m_edit;
    // A fitted length is 0 or more, so -1 makes the first fit() fill the document even when the
    // text is empty.
    qsizetype m_kept = -1;
};

// Makes a widget with a vertical layout without margins. The widget owns the layout; layoutOut
// merely hands back a typed pointer for callers that go on adding rows.
QWidget *jobColumn(QWidget *parent, int spacing, QVBoxLayout **layoutOut = nullptr)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    if (layoutOut) {
        *layoutOut = layout;
    }
    return widget;
}

// Widgets leave at once but are deleted later: a section may be rebuilt from inside a click on
// one of its own buttons (an allowed tool saves the job, a checked item leaves its group).
void clearJobLayout(QLayout *layout)
{
    // takeAt() hands the item over, so it is deleted here. Deleting a widget's item leaves the
    // widget alone, which is why that is handled apart; for a nested layout the item is the layout
    // itself, so its content must be cleared before the delete.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Until the event loop deletes it, the widget is still a child of the section and
            // would stay visible under the new content.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clearJobLayout(inner);
        }
        delete item;
    }
}

// Turns a JSON value into text that can be compared as part of a section key. QJsonDocument takes
// only an object or an array at the top, so the value is wrapped: 5 becomes {"v":5}. Object keys
// come out sorted, so equal values give equal text.
QString jobJsonKey(const QJsonValue &value)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("v"), value}}).toJson(QJsonDocument::Compact));
}

QString jobPrettyJson(const QJsonValue &value)
{
    // Sorted keys come from QJsonObject itself.
    if (value.isObject()) {
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented)).trimmed();
    }
    if (value.isArray()) {
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented)).trimmed();
    }
    // A plain value can't be a document by itself, so it goes through a one-element array whose
    // brackets are cut off again: [5] has 3 characters, and mid(1, 1) leaves 5. Strings keep their
    // quotes and escapes this way.
    const QString wrapped = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

JobRunView::JobRunView(JobRunPageContext context, Job job, JobRun run, Options options, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_job(std::move(job))
    , m_run(std::move(run))
    , m_options(std::move(options))
{
    // The returned value is not used; the call is made for what it does to the context. It has to
    // come first, because the code below uses m_context.store without checking it.
    m_context.pageStore();
    // The sections must exist before any signal is connected, since the slots write straight into
    // their widgets. The refresh() at the end of the constructor then gives them their first
    // content.
    build();
    JobRunner *runner = m_context.runner;
    if (runner) {
        connect(runner, &JobRunner::runsChanged, this, [this](const QUuid &jobId) {
            if (jobId == m_run.jobId) {
                refresh();
            }
        });
        // A changed item touches the rows and the action box, not the run itself, so this skips
        // the full refresh.
        connect(runner, &JobRunner::itemsChanged, this, [this](const QUuid &jobId) {
            if (jobId == m_run.jobId) {
                updateItems();
            }
        });
        // Activity concerns the running line alone, and that line exists on screen only while its
        // section is listed. Everything else on the page is left as it is.
        connect(runner, &JobRunner::activityChanged, this, [this](const QUuid &runId) {
            if (runId == m_run.id && m_sections.contains(JobRunSection::runningLine)) {
                updateRunningLine(liveRun());
            }
        });
        connect(runner, &JobRunner::commandProgressChanged, this, [this](const QUuid &runId) {
            if (runId == m_run.id) {
                refresh();
            }
        });
        // This signal is taken without a run or job id, so there is nothing to filter by and the
        // page refreshes each time.
        connect(runner, &JobRunner::activeRunsChanged, this, [this] { refresh(); });
        // Whether the conversation can be opened comes from a worker reading the agent's files.
        connect(&runner->conversationAnswers(), &JobConversationAnswers::answerArrived, this,
                [this](const QString &, const QString &sessionId) {
                    if (liveRun().sessionId == sessionId) {
                        refresh();
                    }
                });
    }
    connect(m_context.store.get(), &JobRunPageStore::runStateChanged, this, [this](const QUuid &runId) {
        if (runId == m_run.id) {
            refresh();
        }
    });
    refresh();
}

JobRunView::~JobRunView() = default;

// Gives the runner's present copy of the run. m_run is the copy handed over at construction and
// serves for its ids, and as the fallback when there is no runner or the runner no longer knows
// the run.
JobRun JobRunView::liveRun() const
{
    if (m_context.runner) {
        if (std::optional<JobRun> live = m_context.runner->runWithId(m_run.id)) {
            return *live;
        }
    }
    return m_run;
}

// Gives the job as it is stored now, so a changed schedule, layout or approval is seen. Without a
// lookup, or when the job is no longer found, the job given at construction stands in.
Job JobRunView::currentJob() const
{
    if (m_context.jobWithId) {
        if (std::optional<Job> job = m_context.jobWithId(m_job.id)) {
            return *job;
        }
    }
    return m_job;
}

// Empty means that no command progress is recorded for the run, or that there is no runner.
// refresh() uses this to choose sections, and updateRunningLine() to decide whether the clock has
// to tick.
std::optional<JobCommandProgress> JobRunView::progressOf(const JobRun &run) const
{
    if (!m_context.runner) {
        return std::nullopt;
    }
    const auto &progress = m_context.runner->commandProgress();
    const auto it = progress.constFind(run.id);
    return it == progress.cend() ? std::nullopt : std::optional<JobCommandProgress>(*it);
}

// Builds the view for use inside a job's page. The context comes by value, so the scroll function
// and the review hooks are put into this view's own copy before it moves into the constructor.
JobRunView *JobRunView::forJobPage(JobRunPageContext context, const Job &job, const JobRun &run,
                                   const JobPagesContext::RunPageOptions &given, QWidget *parent)
{
    Options options;
    options.showsOpenInSidebar = given.showsOpenInSidebar;
    options.onShowRun = given.onShowRun;
    options.runDetailsShown = given.runDetailsShown;
    options.onHideDetails = given.onHideDetails;
    // Set before the review is put in: its item list takes the context as it is then.
    context.scrollPageTo = given.scrollTo;
    installItemReview(context);
    return new JobRunView(std::move(context), job, run, std::move(options), parent);
}

// With a value, the caller decides whether the run details are shown; without one, the section is
// listed and the page store remembers whether it is open.
void JobRunView::setRunDetailsShown(std::optional<bool> shown)
{
    m_options.runDetailsShown = shown;
    refresh();
}

bool JobRunView::showsOutput() const
{
    return m_context.store->run(m_run.id).showsOutput;
}

// Only writes the flag. The switch between page and output happens in refresh(), which reads the
// flag from the store and is connected to the store's change signal.
void JobRunView::setShowsOutput(bool shows)
{
    m_context.store->updateRun(m_run.id, [shows](JobRunViewState &state) { state.showsOutput = shows; });
}

// Lays out the parts that last as long as the page. The section column sits at index 0 of the
// stack, and refresh() relies on that when it leaves the output view.
void JobRunView::build()
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    auto *holder = new QWidget(this);
    auto *holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    m_page = jobColumn(holder, 14, &m_column);
    // The column takes all the width up to this limit. Beyond it, the spacer added after it takes
    // the rest, which keeps the column at the leading edge.
    m_page->setMaximumWidth(kRunPageWidth);
    holderLayout->addWidget(m_page, 1);
    holderLayout->addStretch(0);
    m_stack->addWidget(holder);
    // Every section is made once, in page order, and shown while its condition holds.
    for (int i = int(JobRunSection::compactStatus); i <= int(JobRunSection::details); ++i) {
        // The cast relies on the enumerators being consecutive, with compactStatus first and
        // details last. One declared outside that range would get no widget and could not be
        // shown.
        const auto section = JobRunSection(i);
        QWidget *widget = makeSection(section);
        widget->hide();
        m_column->addWidget(widget);
        m_sectionWidgets.insert(section, widget);
    }
    m_column->addStretch(1);
    // The timer is only prepared here. updateRunningLine() starts and stops it, and refresh()
    // stops it when the running line is not among the sections.
    m_clock = new QTimer(this);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, [this] { updateRunningLine(liveRun()); });
}

// Makes the widget of one section, once. Sections with a fixed set of controls are built in full
// here, and their parts kept in members for the update methods to write to; the others start as
// empty columns that rebuildSection() fills from data.
QWidget *JobRunView::makeSection(JobRunSection section)
{
    Theme &theme = *m_context.theme;
    QVBoxLayout *layout = nullptr;
    switch (section) {
    case JobRunSection::compactStatus: {
        auto *line = new QWidget(m_page);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(7);
        auto *symbol = new SymbolView(theme, QString(), 12, {}, line);
        symbol->setFixedSize(16, 16);
        m_compactSymbol = symbol;
        m_compactName = jobPlainLabel(theme, QString(), systemFont(13, QFont::DemiBold), &Theme::text, false, line);
        m_compactText = jobPlainLabel(theme, QString(), systemFont(13), &Theme::text, true, line);
        row->addWidget(symbol, 0, Qt::AlignTop);
        row->addWidget(m_compactName, 0, Qt::AlignTop);
        row->addWidget(m_compactText, 1);
        return line;
    }
    case JobRunSection::fullHeader: {
        QWidget *header = jobColumn(m_page, 5, &layout);
        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(7);
        auto *symbol = new SymbolView(theme, QString(), 13, {}, header);
        symbol->setFixedSize(18, 22);
        m_headerSymbol = symbol;
        m_headerTitle =
            jobPlainLabel(theme, QString(), systemFont(17, QFont::DemiBold), &Theme::textStrong, true, header);
        titleRow->addWidget(symbol, 0, Qt::AlignTop);
        titleRow->addWidget(m_headerTitle, 1);
        layout->addLayout(titleRow);
        auto *detailRow = new QHBoxLayout;
        detailRow->setSpacing(0);
        m_headerActionName =
            jobPlainLabel(theme, QString(), systemFont(13, QFont::DemiBold), &Theme::text, false, header);
        m_headerDetail = jobPlainLabel(theme, QString(), systemFont(13), &Theme::textSecondary, true, header);
        detailRow->addWidget(m_headerActionName, 0, Qt::AlignTop);
        detailRow->addWidget(m_headerDetail, 1);
        layout->addLayout(detailRow);
        m_confirmation = jobPlainLabel(theme, QString(), systemFont(13), &Theme::textSecondary, true, header);
        layout->addWidget(m_confirmation);
        auto *links = new QWidget(header);
        auto *flow = new FlowLayout(links, 2);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const JobRunLink link : {JobRunLink::changes, JobRunLink::openConversation, JobRunLink::review}) {
            const QString title = link == JobRunLink::changes ? QStringLiteral("Changes")
                : link == JobRunLink::review                  ? QStringLiteral("Review")
                                                              : QStringLiteral("Open Conversation");
            QPushButton *button = jobPageButton(theme, title, false, true, links);
            // The clicked signal doesn't tell which keys are held, so the Alt key is read at the
            // moment of the click and passed on to activate().
            connect(button, &QAbstractButton::clicked, this, [this, link] {
                activate(link, QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
            });
            flow->addWidget(button);
            m_linkButtons.insert(link, button);
        }
        m_more = new JobMoreButton(
            theme, QStringLiteral("More for this run"), 22,
            [this](QMenu &menu) {
                // The entries come from linkRow() each time this callback runs, so they match the
                // run at that moment and not at the time the button was made.
                for (const JobRunButton &entry : linkRow().menu) {
                    QAction *action = menu.addAction(entry.title);
                    action->setEnabled(entry.enabled);
                    // The action outlives the row it is made from, so its handler captures a copy
                    // of the link and not the entry.
                    const JobRunLink link = entry.link;
                    connect(action, &QAction::triggered, this, [this, link] {
                        activate(link, QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
                    });
                }
            },
            links);
        flow->addWidget(m_more);
        layout->addWidget(links);
        return header;
    }
    case JobRunSection::commands:
        m_commands = new JobCommandResultsView(m_context, m_page);
        return m_commands;
    case JobRunSection::agentStep: {
        QWidget *step = jobColumn(m_page, 6, &layout);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        m_runAgentButton = jobPageButton(theme, QStringLiteral("Run Agent"), true, false, step);
        connect(m_runAgentButton, &QAbstractButton::clicked, this, &JobRunView::runAgent);
        QPushButton *dismiss = jobPageButton(theme, QStringLiteral("Dismiss"), false, false, step);
        dismiss->setToolTip(QStringLiteral("Ends this run without the agent"));
        connect(dismiss, &QAbstractButton::clicked, this, [this] {
            if (m_context.runner) {
                m_context.runner->dismissAgentStep(m_run.id);
            }
        });
        auto *help = new JobHelpButton(
            theme,
            QStringLiteral("Dismiss ends this run without starting the agent. The commands' output stays in the run, "
                           "and the run no longer waits for you. Run Agent can't start the agent for this run "
                           "afterwards. The job's next runs start as usual."),
            QStringLiteral("Dismiss"), std::nullopt, step);
        help->setObjectName(QStringLiteral("jobRunAgentStepHelp"));
        row->addWidget(m_runAgentButton);
        row->addWidget(dismiss);
        row->addWidget(help);
        row->addStretch(1);
        layout->addLayout(row);
        m_runAgentError = jobPlainLabel(theme, QString(), systemFont(13), &Theme::textSecondary, true, step);
        m_runAgentError->setColorRole([](const Theme &) { return jobPageErrorRed(); });
        layout->addWidget(m_runAgentError);
        return step;
    }
    case JobRunSection::runningLine: {
        QWidget *running = jobColumn(m_page, 8, &layout);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        m_runningText = jobPlainLabel(theme, QString(), systemFont(13), &Theme::textSecondary, false, running);
        // With the Ignored policy the width of the text sets no minimum for the row. A long
        // command text then gives way, instead of pushing Stop off the page or widening it.
        m_runningText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_stop = jobPageButton(theme, QStringLiteral("Stop"), false, false, running);
        setHoverCursor(m_stop, Qt::ArrowCursor);
        connect(m_stop, &QAbstractButton::clicked, this, [this] {
            if (m_context.runner) {
                m_context.runner->stopRun(m_run.id, JobRunState::stopped);
            }
        });
        row->addWidget(m_runningText, 1);
        row->addWidget(m_stop);
        layout->addLayout(row);
        m_activity = new JobActivityBox(theme, running);
        layout->addWidget(m_activity);
        return running;
    }
    default:
        // An empty column for a section filled from data. The number is the gap between its rows:
        // 0 for result rows, 3 for the warning lists, 4 for data, 14 for given texts and 6 for the
        // rest.
        return jobColumn(m_page,
                         section == JobRunSection::deniedTools || section == JobRunSection::testDenials ? 6
                             : section == JobRunSection::data                                           ? 4
                             : section == JobRunSection::givenTexts                                     ? 14
                             : section == JobRunSection::resultItems                                    ? 0
                             : section == JobRunSection::droppedActions || section == JobRunSection::itemProblems ||
                                 section == JobRunSection::memoryProblems
                             ? 3
                             : 6);
    }
}

// Collects what decides which links and buttons the run gets. A missing callback counts as "can't
// open", and a git answer that is not there yet counts as "not in a repository", so the links may
// change on a later refresh.
JobRunLinkFacts JobRunView::linkFacts(const JobRun &run) const
{
    const bool canOpen = m_context.canOpenRunConversation && m_context.canOpenRunConversation(run);
    const bool inGitRepo =
        m_context.store->folderInGitRepo(run.id, run.folder, run.state == JobRunState::skipped).value_or(false);
    JobRunLinkFacts facts =
        jobRunLinkFacts(run, inGitRepo, canOpen, jobRunWorktreeProblem(run), m_options.showsOpenInSidebar);
    // Approval is looked up only for a run that needs confirmation, and against the job as it is
    // stored now, not as it was when the run started.
    if (facts.needsConfirmation && m_context.approvalStatus) {
        facts.isApproved = m_context.approvalStatus(currentJob()).isApproved();
    }
    return facts;
}

JobRunLinkRow JobRunView::linkRow() const
{
    const JobRun run = liveRun();
    return jobRunLinkRow(run, linkFacts(run), m_context.nameOfHarness(run.harness.id()));
}

// Returns the button only if the current link row shows it. isHidden() tells whether the button
// itself was hidden, so the answer is right even while the page is not on screen, where
// isVisible() would be false.
QPushButton *JobRunView::linkButton(JobRunLink link) const
{
    QPushButton *button = m_linkButtons.value(link);
    return button && !button->isHidden() ? button : nullptr;
}

// Reads the end of the run's stderr file through runJobPageWork() and keeps the hint lines it
// gives. A result already in the store is used again, and the flag holds this page to one request,
// although refresh() comes here repeatedly while the answer is pending.
void JobRunView::loadCodexHint(const JobRun &run)
{
    if (m_codexRequested || m_context.store->codexHint(run.id) || !m_context.runner) {
        return;
    }
    m_codexRequested = true;
    const QString path = m_context.runner->runFolder(run.jobId, run.id) + QStringLiteral("/stderr.txt");
    JobRunPageStore *store = m_context.store.get();
    // The two functions hold the path, the store and the run's id but not this page, so the page
    // may be deleted while the file is being read. A file that can't be read counts as an empty
    // text.
    runJobPageWork(
        store,
        [path] { return jobCodexHintLines(jobfiles::readFileTail(path, jobCodexHintReadLimit).value_or(QString())); },
        [store, runId = run.id](const QStringList &lines) { store->setCodexHint(runId, lines); });
}

// Brings the page in line with the run, and may be called at any time and as often as needed. The
// order matters: the hint and the facts must be known before the sections are chosen, and
// m_sections must be stored before updated() tells others to look at the page.
void JobRunView::refresh()
{
    const JobRun run = liveRun();
    const JobRunViewState &state = m_context.store->run(run.id);

    if (state.showsOutput) {
        // The output view is made when it is first needed and dropped when left, so a run whose
        // output is not open carries no cost for it.
        if (!m_output) {
            m_output = new JobOutputView(m_context, run, this);
            connect(m_output, &JobOutputView::back, this, [this] { setShowsOutput(false); });
            m_stack->addWidget(m_output);
        }
        m_stack->setCurrentWidget(m_output);
    } else {
        m_stack->setCurrentIndex(0);
        if (m_output) {
            // Leaving can be started by the view's own back signal, so it may still be running
            // code at this point and must not be deleted at once.
            m_output->deleteLater();
            m_output = nullptr;
        }
    }

    // A state change while the page is shown marks a finished run seen.
    if (m_shownState && *m_shownState != run.state && m_context.runner) {
        m_context.runner->markRunSeen(run.id);
    }
    // The first refresh finds this empty, so opening the page alone does not take the branch
    // above; only a state that differs from the one shown before does.
    m_shownState = run.state;

    // Covers a finished Codex run that lists no denials. Codex doesn't report these separately, so
    // the hint lines from its error output are the remaining sign that something was refused.
    const bool codexCandidate =
        run.harness.id() == QLatin1String("codex") && run.state == JobRunState::finished && run.denials.isEmpty();
    if (codexCandidate) {
        loadCodexHint(run);
    }
    // Null until an answer has been stored, while an empty list means the file was read and gave
    // no lines. Both leave the hint section without lines below.
    const QStringList *codexLines = m_context.store->codexHint(run.id);

    JobRunPageFacts facts;
    facts.embedded = isEmbedded();
    facts.hasCommandProgress = progressOf(run).has_value();
    facts.hasGivenTexts = !JobRunGivenText::forRun(run).isEmpty();
    facts.codexHintHasLines = codexLines && !codexLines->isEmpty();
    facts.detailsShown = m_options.runDetailsShown.value_or(true);
    // An action run has a box to show when its item can still be found, or when the run itself
    // carries the typed input. If the item has been removed and there is no input, there is
    // nothing to put in it.
    if (run.isActionRun()) {
        const std::optional<JobItem> item =
            run.itemId && m_context.runner ? m_context.runner->itemWithId(run.jobId, *run.itemId) : std::nullopt;
        facts.hasActionBox = item || run.actionInput;
    }
    const QList<JobRunSection> sections = jobRunSections(run, facts);

    // Compares the whole run with the one last drawn. Together with the section comparison below
    // it limits updated() to real changes, so a refresh that finds the same run and the same
    // sections emits nothing.
    const bool runChanged = !m_shownRun || !(*m_shownRun == run);
    m_shownRun = run;
    for (auto it = m_sectionWidgets.cbegin(); it != m_sectionWidgets.cend(); ++it) {
        const bool shown = sections.contains(it.key());
        // A section is filled before it becomes visible, so old content does not flash up.
        // Sections that don't apply keep their old widgets and key, and are compared again when
        // they return.
        if (shown) {
            rebuildSection(it.key(), run);
        }
        it.value()->setVisible(shown);
    }
    const bool sectionsChanged = sections != m_sections;
    m_sections = sections;
    if (sections.contains(JobRunSection::runningLine)) {
        // Done here because rebuildSection() leaves the running line alone. This call also decides
        // whether the clock runs.
        updateRunningLine(run);
    } else {
        m_clock->stop();
    }
    if (runChanged || sectionsChanged) {
        emit updated();
    }
}

// Brings one section up to date. Several cases read optional parts of the run, such as its result,
// its automatic starts or the Codex hint, without a check, so a section may be asked for only
// while its condition in jobRunSections() holds.
void JobRunView::rebuildSection(JobRunSection section, const JobRun &run)
{
    Theme &theme = *m_context.theme;
    QWidget *widget = m_sectionWidgets.value(section);
    auto *layout = qobject_cast<QVBoxLayout *>(widget->layout());
    const Job job = currentJob();
    // Sections rebuilt from data keep a key of what they show and are rebuilt only when it changes.
    auto rebuildWhen = [&](const QString &key, const std::function<void()> &fill) {
        // The count check matters on the first build: a missing key reads as an empty string,
        // which would equal the key of, say, an empty summary and leave the section unfilled.
        if (m_sectionKeys.value(section) == key && layout->count() > 0) {
            return;
        }
        m_sectionKeys.insert(section, key);
        clearJobLayout(layout);
        fill();
    };
    const std::optional<JobResult> &result = run.result;
    switch (section) {
    case JobRunSection::compactStatus:
        updateCompact(run);
        break;
    case JobRunSection::fullHeader:
        updateHeader(run);
        break;
    case JobRunSection::commands:
        m_commands->setRun(run, progressOf(run));
        break;
    case JobRunSection::agentStep:
        updateAgentStep(run);
        break;
    case JobRunSection::runningLine:
        break;
    case JobRunSection::testDenials:
    case JobRunSection::deniedTools: {
        QString key = QString::number(run.denials.size()) + enumText(run.trigger) +
            job.launch.toJson().value(QStringLiteral("values")).toString();
        for (const JobDenial &denial : run.denials) {
            key += denial.toolName + denial.input.value_or(QString());
        }
        // Schedule and accepted count belong to the job, not to the run, yet the rows and the
        // sentence above them depend on the job. Having both in the key rebuilds the section after
        // a change there; -1 keeps "no count" apart from a count of 0.
        key += QString::number(job.isScheduleOn) + QString::number(job.acceptedDenialCount.value_or(-1));
        rebuildWhen(key, [&] {
            const QString agent = m_context.nameOfHarness(run.harness.id());
            layout->addWidget(jobPlainLabel(theme, jobRunDeniedToolsHeading(run, agent),
                                            systemFont(13, QFont::DemiBold), &Theme::textSecondary, true, widget));
            if (const std::optional<QString> sentence = jobRunScheduleDenialText(job)) {
                layout->addWidget(jobPlainLabel(theme, *sentence, systemFont(13), &Theme::textSecondary, true, widget));
            }
            for (const JobDenial &denial : run.denials) {
                layout->addWidget(
                    new JobDenialRow(m_context, denial, job, run.actionId, run.folder, m_options.onAllow, widget));
            }
        });
        // Runs on each refresh, also when the key did not change, so that the rows can follow what
        // the key doesn't cover.
        for (JobDenialRow *row : widget->findChildren<JobDenialRow *>()) {
            row->refresh();
        }
        break;
    }
    case JobRunSection::actionBox: {
        const std::optional<JobItem> item =
            run.itemId && m_context.runner ? m_context.runner->itemWithId(run.jobId, *run.itemId) : std::nullopt;
        std::optional<JobRun> filing;
        // Looks up the run that last filed the item. If that is the run on this page, it is left
        // out, because the link would lead back to where the user already is.
        if (item && item->lastRunId != run.id && m_context.runner) {
            filing = m_context.runner->runWithId(item->lastRunId);
        }
        // The stored item goes before the input kept with the run, since its title and fields are
        // the current ones. The input serves when there is no item, as for a run started from
        // typed fields.
        const QString title = item ? item->title : run.actionInput ? run.actionInput->title : QString();
        const QMap<QString, QString> fields = item ? item->fields
            : run.actionInput                      ? run.actionInput->fields
                                                   : QMap<QString, QString>();
        QString key = title + QString::number(run.itemId.has_value()) +
            (item ? item->note.value_or(QString()) + QString::number(int(item->status)) : QString()) +
            (filing ? filing->id.toString() : QString());
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            // The separator keeps a name and its value apart in the key; without it "ab" with "c"
            // and "a" with "bc" would look the same and the box would not be rebuilt.
            key += it.key() + u'\x1f' + it.value();
        }
        rebuildWhen(key, [&] {
            auto *box = new ThemeFill(
                theme, [](const Theme &t) { return t.control(); }, false, widget);
            auto *column = new QVBoxLayout(box);
            column->setContentsMargins(12, 10, 12, 10);
            column->setSpacing(7);
            column->addWidget(jobPlainLabel(theme, run.itemId ? QStringLiteral("ITEM") : QStringLiteral("TYPED FIELDS"),
                                            systemFont(12, QFont::DemiBold), &Theme::textTertiary, false, box));
            // The title is Markdown from the agent or the item: a link in it opens only by the job's link rule.
            const JobReportEnvironment environment = m_context.reportEnvironment(job);
            // The environment is captured by value, so the link rule stays usable for as long as
            // the text lives, after this method has returned.
            auto opens = [environment](const QUrl &url) { return environment.allowsLink(url); };
            auto open = [openLink = m_context.openLink](const QUrl &url) {
                if (openLink) {
                    openLink(url.toString());
                }
            };
            auto *titleText = new MarkdownText(theme, title, 16, QFont::DemiBold, std::nullopt, opens, open, box);
            titleText->setColorRole([](const Theme &t) { return t.textStrong(); });
            titleText->setObjectName(QStringLiteral("jobActionInputTitle"));
            column->addWidget(titleText);
            if (!fields.isEmpty()) {
                auto *chips = new QWidget(box);
                auto *flow = new FlowLayout(chips, 5);
                // QMap keeps its keys in plain text order.
                for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
                    const QString chipText = it.key() + QStringLiteral("  ") + it.value();
                    ThemedLabel *chip = jobPlainLabel(theme, QString(), systemFont(11, QFont::Normal, true),
                                                      &Theme::textSecondary, false, chips);
                    // Cut in the middle at 320 px, so that the start of the name and the end of
                    // the value both stay readable. The tooltip below carries the full text.
                    chip->setText(QFontMetricsF(chip->font()).elidedText(chipText, Qt::ElideMiddle, 320));
                    chip->setBackground([](const Theme &t) { return t.pane(); }, 4);
                    chip->setContentsMargins(6, 2, 6, 2);
                    chip->setToolTip(it.key() + QStringLiteral(": ") + it.value());
                    flow->addWidget(chip);
                }
                column->addWidget(chips);
            }
            if (item && item->note && !item->note->isEmpty()) {
                ThemedLabel *note = jobPlainLabel(theme, *item->note, systemFont(13), &Theme::textSecondary, true, box);
                if (item->status == JobItemStatus::waiting) {
                    note->setColorRole([](const Theme &t) { return jobRunToneColor(t, JobRunTone::orange); });
                }
                column->addWidget(note);
            }
            if (filing) {
                // The scheduled time goes first, so a run that started late is named by the time
                // it was meant for. A run without one is named by its start.
                const QDateTime when = filing->scheduledFor.value_or(filing->startedAt);
                QPushButton *show = jobAccentTextButton(theme,
                                                        QStringLiteral("Show the run that filed it · ") +
                                                            relativeJobDateText(when, QDateTime::currentDateTime()),
                                                        13, box);
                show->setToolTip(QStringLiteral("Show the run that filed this item last"));
                // The ids are copied because "filing" is a local of this call and is gone by the
                // time the button is clicked.
                const QUuid jobId = filing->jobId;
                const QUuid runId = filing->id;
                connect(show, &QAbstractButton::clicked, this, [this, jobId, runId] {
                    if (m_context.showRun) {
                        m_context.showRun(jobId, runId);
                    }
                });
                column->addWidget(show, 0, Qt::AlignLeft);
            }
            layout->addWidget(box);
        });
        break;
    }
    case JobRunSection::givenTexts: {
        const QList<JobRunGivenText> texts = JobRunGivenText::forRun(run);
        QString key;
        for (const JobRunGivenText &text : texts) {
            // One separator stands between title and text and another ends the pair, so moving
            // words from one text to the next changes the key.
            key += text.title + u'\x1f' + text.text + u'\x1e';
        }
        rebuildWhen(key, [&] {
            for (const JobRunGivenText &text : texts) {
                auto *row = new JobGivenTextRow(theme, text.title, text.text, widget);
                row->setObjectName(QStringLiteral("jobRunGivenText"));
                row->setExplanation(text.explanation);
                layout->addWidget(row);
            }
        });
        break;
    }
    case JobRunSection::itemList: {
        // The key is a constant, so the list is made once and stays through later refreshes, with
        // whatever the user has opened in it. It gets the job and run as they are at that first
        // build.
        rebuildWhen(QStringLiteral("list"), [&] {
            if (m_context.makeItemList) {
                std::function<void(const QUuid &)> onShowRun = m_options.onShowRun;
                if (QWidget *list = m_context.makeItemList(m_job, run, onShowRun, widget)) {
                    layout->addWidget(list);
                    return;
                }
            }
            // Without this widget the layout could be empty, and rebuildWhen() would then clear
            // the section on each refresh and take the rows added by updateResultRows() with it.
            layout->addWidget(new QWidget(widget)); // holds the place of the rows below
        });
        updateResultRows(run);
        break;
    }
    case JobRunSection::summary: {
        const QString summary = result->summary.value_or(QString());
        rebuildWhen(summary, [&] {
            const JobReportEnvironment environment = m_context.reportEnvironment(job);
            auto opens = [environment](const QUrl &url) { return environment.allowsLink(url); };
            auto open = [openLink = m_context.openLink](const QUrl &url) {
                if (openLink) {
                    openLink(url.toString());
                }
            };
            // Two lines while closed; a longer summary opens behind "Show more".
            auto *text = new JobItemDetailText(theme, summary, 2, opens, open, std::nullopt, widget);
            text->setColorRole([](const Theme &t) { return t.text(); });
            text->setObjectName(QStringLiteral("jobRunSummary"));
            layout->addWidget(text);
        });
        break;
    }
    case JobRunSection::figures: {
        // The layout panel in the strip offers what the job's saved layout leaves to offer: a layout
        // saved or removed elsewhere (the run's menu, the API) builds the strip again.
        QString key = jobJsonKey(result->toJson().value(QStringLiteral("items")));
        if (job.output.reportLayout) {
            key += jobJsonKey(job.output.reportLayout->toJson());
        }
        rebuildWhen(key, [&] {
            // The strip gets two lists: the items without a key as its rows, and the full list of
            // result items beside them.
            QList<JobResultItem> rows;
            for (const JobResultItem &item : result->items) {
                if (!item.key) {
                    rows.append(item);
                }
            }
            layout->addWidget(new JobFiguresStrip(m_context.reportEnvironment(job), rows, result->items,
                                                  !isEmbedded() && !run.isActionRun(), widget));
        });
        break;
    }
    case JobRunSection::resultItems:
        updateResultRows(run);
        break;
    case JobRunSection::droppedActions:
    case JobRunSection::itemProblems:
    case JobRunSection::memoryProblems: {
        QStringList texts;
        // The three kinds of warning share one look. Dropped actions are stored as bare names and
        // get their sentence here; the other two lists already hold full texts.
        if (section == JobRunSection::droppedActions) {
            for (const QString &name : run.droppedActions.value_or(QStringList())) {
                texts.append(QStringLiteral("The agent named an action this job doesn't have: '") + name +
                             QStringLiteral("'"));
            }
        } else {
            texts = (section == JobRunSection::itemProblems ? run.itemProblems : run.memoryProblems)
                        .value_or(QStringList());
        }
        rebuildWhen(texts.join(u'\x1e'), [&] {
            for (const QString &text : texts) {
                layout->addWidget(jobWarningRow(theme, text, widget));
            }
        });
        break;
    }
    case JobRunSection::automaticStarts: {
        const QString text = automaticStartsSummaryLines(*run.automaticStarts).join(u'\n');
        rebuildWhen(text, [&] { layout->addWidget(jobTextBlock(theme, text, false, widget)); });
        break;
    }
    case JobRunSection::errorText: {
        const JobRunErrorText error = *jobRunErrorText(run);
        rebuildWhen(error.text + QString::number(error.flagged),
                    [&] { layout->addWidget(jobTextBlock(theme, error.text, error.flagged, widget)); });
        break;
    }
    case JobRunSection::finalMessage: {
        const QString message = run.finalMessage.value_or(QString());
        rebuildWhen(message, [&] {
            const JobReportEnvironment environment = m_context.reportEnvironment(job);
            auto opens = [environment](const QUrl &url) { return environment.allowsLink(url); };
            auto open = [openLink = m_context.openLink](const QUrl &url) {
                if (openLink) {
                    openLink(url.toString());
                }
            };
            layout->addWidget(new MarkdownText(theme, message, 15, QFont::Normal, std::nullopt, opens, open, widget));
        });
        break;
    }
    case JobRunSection::codexHint: {
        const QStringList lines = *m_context.store->codexHint(run.id);
        // The button is offered for runs of the job itself and not for action runs, and not while
        // the job's sheet is open. The answer is part of the key, so the button comes or goes on
        // the next refresh after that changes.
        const bool offersSandbox = !run.actionId && !(m_context.isJobSheetOpen && m_context.isJobSheetOpen());
        rebuildWhen(lines.join(u'\n') + QString::number(offersSandbox), [&] {
            layout->addWidget(jobTextBlock(theme, lines.join(u'\n'), false, widget));
            layout->addWidget(jobPlainLabel(theme,
                                            QStringLiteral("Codex doesn't report denied actions separately. Read the "
                                                           "result and adjust the sandbox setting."),
                                            systemFont(13), &Theme::textSecondary, true, widget));
            if (offersSandbox) {
                QPushButton *change = jobPageButton(theme, QStringLiteral("Change Sandbox…"), false, false, widget);
                change->setToolTip(QStringLiteral("Opens the job with Advanced open at the Sandbox setting"));
                connect(change, &QAbstractButton::clicked, this, [this] {
                    if (m_context.editJobSandbox) {
                        m_context.editJobSandbox(m_job.id);
                    }
                });
                layout->addWidget(change, 0, Qt::AlignLeft);
            }
        });
        break;
    }
    case JobRunSection::data: {
        // The formatted text serves both as the key and as what is shown, so the block is rebuilt
        // exactly when its visible text differs.
        const QString text = jobPrettyJson(*result->data);
        rebuildWhen(text, [&] {
            layout->addWidget(jobPlainLabel(theme, QStringLiteral("Data"), systemFont(13, QFont::DemiBold),
                                            &Theme::textSecondary, false, widget));
            layout->addWidget(jobTextBlock(theme, text, false, widget));
        });
        break;
    }
    case JobRunSection::details: {
        // Tells who controls the details. If the caller gave a value, the section is open whenever
        // it is shown; otherwise the flag in the page store decides between open and closed.
        const bool given = m_options.runDetailsShown.has_value();
        const bool factsShown = given || m_context.store->run(run.id).showsTechnicalFacts;
        const QList<std::pair<QString, QString>> rows = runTechnicalRows(run);
        // On an embedded page the result's data is put inside the details. A JSON null counts as
        // no data, so it brings up no heading.
        const bool dataInside = isEmbedded() && result && result->data && !result->data->isNull();
        QString key = QString::number(factsShown) + QString::number(dataInside);
        for (const auto &[label, value] : rows) {
            key += label + u'\x1f' + value;
        }
        if (dataInside) {
            key += jobJsonKey(*result->data);
        }
        rebuildWhen(key, [&] {
            auto *content = jobColumn(widget, 4);
            auto *grid = new QGridLayout;
            grid->setContentsMargins(15, 0, 0, 0);
            grid->setHorizontalSpacing(12);
            grid->setVerticalSpacing(4);
            int line = 0;
            for (const auto &[label, value] : rows) {
                grid->addWidget(jobPlainLabel(theme, label, systemFont(13), &Theme::textSecondary, false, content),
                                line, 0, Qt::AlignTop | Qt::AlignLeft);
                // A command or a path wraps anywhere in a long word, so none of it runs past the page.
                auto *text = new JobCodeText(theme, value, {13, false, &Theme::textSecondary}, content);
                text->setObjectName(QStringLiteral("jobRunFactValue"));
                grid->addWidget(text, line, 1);
                ++line;
            }
            grid->setColumnStretch(1, 1);
            // QLayout itself can't take a nested layout, but jobColumn() always makes a
            // QVBoxLayout, so the cast holds.
            static_cast<QVBoxLayout *>(content->layout())->addLayout(grid);
            if (dataInside) {
                auto *data = jobColumn(content, 4);
                data->setContentsMargins(15, 4, 0, 0);
                data->layout()->addWidget(jobPlainLabel(theme, QStringLiteral("Data"), systemFont(13, QFont::DemiBold),
                                                        &Theme::textSecondary, false, data));
                data->layout()->addWidget(jobTextBlock(theme, jobPrettyJson(*result->data), false, data));
                content->layout()->addWidget(data);
            }
            auto *disclosure = new JobDetailsDisclosure(
                theme, isEmbedded() ? QStringLiteral("Run details") : QStringLiteral("Details"), content, widget);
            disclosure->setOpen(factsShown);
            // The text is chosen at build time. It stays right because factsShown is part of the
            // key, so opening or closing builds a new disclosure.
            disclosure->titleButton()->setToolTip(
                factsShown ? QStringLiteral("Hide the run's session ID, exit code, command, tokens and cost")
                           : QStringLiteral("Show the run's session ID, exit code, command, tokens and cost"));
            // The click has two paths. When the caller controls the details, they are hidden, the
            // caller is told and the page refreshes; otherwise the stored flag is flipped and the
            // store's signal brings the refresh. Either may rebuild this section from within its
            // own button's click, which the delayed delete in clearJobLayout() allows for.
            connect(disclosure->titleButton(), &QAbstractButton::clicked, this, [this, given] {
                if (given) {
                    m_options.runDetailsShown = false;
                    if (m_options.onHideDetails) {
                        m_options.onHideDetails();
                    }
                    refresh();
                    return;
                }
                m_context.store->updateRun(
                    m_run.id, [](JobRunViewState &state) { state.showsTechnicalFacts = !state.showsTechnicalFacts; });
            });
            widget->setObjectName(QStringLiteral("jobRunDetails"));
            layout->addWidget(disclosure);
        });
        break;
    }
    }
}

void JobRunView::updateCompact(const JobRun &run)
{
    const JobRunStatusLook look = jobRunStatusLook(run.outcome());
    // The member has a base type; the cast relies on makeSection() having put a SymbolView there.
    auto *symbol = static_cast<SymbolView *>(m_compactSymbol);
    symbol->setName(look.symbol);
    const JobRunTone tone = look.tone;
    // The tone is captured by value, because the colour is asked for again after this method, and
    // its local look, are gone.
    symbol->setColorRole([tone](const Theme &t) { return jobRunToneColor(t, tone); });
    const QString name = jobRunActionName(currentJob(), run);
    m_compactName->setText(name.isEmpty() ? QString() : name + QStringLiteral(" · "));
    // An empty name hides the label as a whole, so the row leaves no gap before the status text.
    m_compactName->setVisible(!name.isEmpty());
    m_compactText->setText(run.statusText());
}

// Writes the run's state into the header made by makeSection(). Nothing is rebuilt here: the
// labels and link buttons stay the same objects, and just their text, tooltip, enabled state and
// visibility change.
void JobRunView::updateHeader(const JobRun &run)
{
    const JobRunStatusLook look = jobRunStatusLook(run.outcome());
    auto *symbol = static_cast<SymbolView *>(m_headerSymbol);
    symbol->setName(look.symbol);
    const JobRunTone tone = look.tone;
    symbol->setColorRole([tone](const Theme &t) { return jobRunToneColor(t, tone); });
    m_headerTitle->setText(run.statusText());
    const QString name = jobRunActionName(currentJob(), run);
    m_headerActionName->setText(name.isEmpty() ? QString() : name + QStringLiteral(" · "));
    m_headerActionName->setVisible(!name.isEmpty());
    // The line is worked out against the present time and the clock does not come here, so
    // relative times in it move on with a refresh.
    m_headerDetail->setText(runDetailLine(run, QDateTime::currentDateTime()));

    const JobRunLinkFacts facts = linkFacts(run);
    std::optional<QString> confirmation;
    if (facts.needsConfirmation && m_context.approvalStatus) {
        confirmation = jobRunConfirmationText(m_context.approvalStatus(currentJob()));
    }
    m_confirmation->setText(confirmation.value_or(QString()));
    m_confirmation->setVisible(confirmation.has_value());

    // Built from the run and facts already at hand rather than through linkRow(), so the buttons
    // and the confirmation text describe the same moment.
    const JobRunLinkRow row = jobRunLinkRow(run, facts, m_context.nameOfHarness(run.harness.id()));
    for (auto it = m_linkButtons.cbegin(); it != m_linkButtons.cend(); ++it) {
        const auto found = std::find_if(row.buttons.cbegin(), row.buttons.cend(),
                                        [&](const JobRunButton &button) { return button.link == it.key(); });
        // A link that the row doesn't list is hidden, not just disabled, and the flow layout
        // closes the gap. linkButton() relies on this to tell which links are offered.
        it.value()->setVisible(found != row.buttons.cend());
        if (found != row.buttons.cend()) {
            it.value()->setEnabled(found->enabled);
            it.value()->setToolTip(found->tooltip);
        }
    }
    m_more->setVisible(row.showsMenu);
}

// The error comes from the page store, where runAgent() leaves it, so it is still there when the
// page is closed and opened again, and goes away after a start that succeeds.
void JobRunView::updateAgentStep(const JobRun &run)
{
    const std::optional<QString> &error = m_context.store->run(run.id).runAgentError;
    m_runAgentError->setText(error.value_or(QString()));
    m_runAgentError->setVisible(error.has_value());
    m_runAgentButton->setToolTip(QStringLiteral("Starts ") + m_context.nameOfHarness(run.harness.id()) +
                                 QStringLiteral(" with the output of the commands in its prompt"));
}

// Sets the line's text, the clock and the activity box. It is called by refresh(), by the runner's
// activity signal and by the clock itself, so it has to stay cheap and may run at any rate.
void JobRunView::updateRunningLine(const JobRun &run)
{
    if (!m_runningText) {
        return;
    }
    const std::optional<JobCommandProgress> progress = progressOf(run);
    m_runningText->setText(jobRunRunningText(run, progress, QDateTime::currentDateTime()));
    // Only the running time counts up; the other texts change when the runner publishes.
    const bool counts = run.state != JobRunState::queued && !progress;
    // Starting an active QTimer begins its interval anew. Without this check, activity arriving
    // more than once a second would keep putting off the tick and the running time would stand
    // still.
    if (counts && !m_clock->isActive()) {
        m_clock->start();
    } else if (!counts) {
        m_clock->stop();
    }
    QStringList lines;
    // An activity function in the context goes before the runner's own record, so a page can be
    // fed from another source.
    if (m_context.activity) {
        lines = jobRunActivityLines(m_context.activity(run.id));
    } else if (m_context.runner) {
        lines = jobRunActivityLines(m_context.runner->activity().value(run.id));
    }
    static_cast<JobActivityBox *>(m_activity)->setLines(lines);
    // The box is 20 px high even without lines, so it is hidden rather than left as an empty
    // strip.
    m_activity->setVisible(!lines.isEmpty());
}

QString JobRunView::runningText() const
{
    return m_runningText ? m_runningText->text() : QString();
}

QStringList JobRunView::activityLinesShown() const
{
    return m_activity && !m_activity->isHidden() ? static_cast<JobActivityBox *>(m_activity)->lines() : QStringList();
}

QList<JobResultItemRow *> JobRunView::resultRows() const
{
    return m_rows;
}

// Fills three lists whose entries belong together by index: the items, their stored counterparts,
// and whether each waits for the user. The order is computed as a list of indexes, so the lists
// themselves are not sorted and an index still tells an item's place in the result.
void JobRunView::updateResultRows(const JobRun &run)
{
    // The rows of the run's result on a standalone page; an embedded page without the review
    // kit's list shows the items the run filed.
    const bool embedded = isEmbedded();
    // The review kit's list shows these items itself, so rows added here would show them twice.
    if (embedded && m_context.makeItemList) {
        return;
    }
    QWidget *widget = m_sectionWidgets.value(embedded ? JobRunSection::itemList : JobRunSection::resultItems);
    QList<JobResultItem> items;
    QList<std::optional<JobItem>> lasting;
    QList<bool> waits;
    const Job job = currentJob();
    if (embedded) {
        // The items the run filed, also while it runs, as the runner holds them.
        if (m_context.runner) {
            for (const JobItem &item : m_context.runner->itemsForJob(run.jobId)) {
                // An item belongs to the run that filed it last. One that a later run has filed
                // again therefore leaves this list.
                if (item.lastRunId == run.id) {
                    items.append(jobResultItemFromItem(item));
                    waits.append(item.needsUserAction(job));
                    lasting.append(item);
                }
            }
        }
    } else {
        items = run.result ? run.result->items : QList<JobResultItem>();
        for (const JobResultItem &item : items) {
            // A result item without an id, or whose stored item is gone, has no counterpart; it
            // then counts as not waiting and its row gets an empty lasting item.
            std::optional<JobItem> stored =
                item.itemId && m_context.runner ? m_context.runner->itemWithId(run.jobId, *item.itemId) : std::nullopt;
            waits.append(stored && stored->needsUserAction(job));
            lasting.append(std::move(stored));
        }
    }
    const QList<int> order = jobResultRowOrder(waits);
    QStringList keys;
    for (const int index : order) {
        // A row is known by its item's id, or by its index in the result if it has none. With an
        // item A at 0 and one without id at 1, the order 1, 0 gives the keys "1" and A.
        keys.append(items[index].itemId ? items[index].itemId->toString() : QString::number(index));
    }
    // A changed set or order of rows replaces them all. If the keys are the same, the widgets
    // stay, so a row the user is working in isn't lost when an item changes.
    if (keys != m_rowKeys) {
        for (JobResultItemRow *row : m_rows) {
            // The rows are taken out one by one and not with clearJobLayout(), because on an
            // embedded page the same layout also holds the placeholder widget.
            widget->layout()->removeWidget(row);
            row->hide();
            row->deleteLater();
        }
        m_rows.clear();
        m_rowKeys = keys;
        const bool only = jobResultRowsAreOnly(items);
        for (const int index : order) {
            JobResultItemRow::Given given{items[index], lasting[index], run, job, {}, only, {}};
            if (!items[index].itemId) {
                // An item without an id has nothing lasting to be known by, so the run's id and
                // the index form a key such as "<run id>/2". The run's id keeps it apart from the
                // same index in another run.
                given.rowKey = run.id.toString(QUuid::WithoutBraces) + u'/' + QString::number(index);
            }
            auto *row = new JobResultItemRow(m_context, given, widget);
            widget->layout()->addWidget(row);
            m_rows.append(row);
        }
        return;
    }
    // Equal keys mean that m_rows has one row per entry of "order", in the same sequence, so i
    // fits both. A kept row is given just its stored item anew.
    for (int i = 0; i < order.size(); ++i) {
        m_rows[i]->setLastingItem(lasting[order[i]]);
    }
}

// The short path for changed items: no new choice of sections, just those already shown that
// depend on items. The action box still goes through its key, so an item it doesn't show causes no
// rebuild.
void JobRunView::updateItems()
{
    const JobRun run = liveRun();
    if (m_sections.contains(JobRunSection::resultItems) || m_sections.contains(JobRunSection::itemList)) {
        updateResultRows(run);
    }
    if (m_sections.contains(JobRunSection::actionBox)) {
        rebuildSection(JobRunSection::actionBox, run);
    }
}

// Starts the agent for a run whose commands are done, or asks for a review first if the job isn't
// approved. Failures are not returned but written to the page store, from where updateAgentStep()
// shows them.
void JobRunView::runAgent()
{
    const JobRun run = liveRun();
    std::shared_ptr<JobRunPageStore> store = m_context.store;
    // Unlike currentJob(), this does not fall back to the copy held by the page: a job that can no
    // longer be found must not start an agent, so the run gets an error text instead.
    const std::optional<Job> job = m_context.jobWithId ? m_context.jobWithId(run.jobId) : std::nullopt;
    if (!job) {
        store->updateRun(run.id, [](JobRunViewState &state) {
            state.runAgentError = JobRunner::RunAgentError(JobRunner::RunAgentError::Kind::jobMissing).description();
        });
        return;
    }
    // The start holds the runner and the store, never this page.
    auto start = [runner = m_context.runner, store, runId = run.id] {
        // Checked when the function runs, which may be long after the click if a review comes
        // first.
        if (!runner || !store) {
            return;
        }
        try {
            runner->runAgent(runId);
            // Clears the error of an earlier try. This line is reached only if runAgent() did not
            // throw.
            store->updateRun(runId, [](JobRunViewState &state) { state.runAgentError.reset(); });
        } catch (const std::exception &error) {
            const QString text = errorDescription(error);
            store->updateRun(runId, [&](JobRunViewState &state) { state.runAgentError = text; });
        }
    };
    // Without a way to ask for the approval, the job counts as not approved, so the agent is not
    // started directly.
    const JobApprovalStatus status =
        m_context.approvalStatus ? m_context.approvalStatus(*job) : JobApprovalStatus::notApproved();
    if (status.isApproved()) {
        start();
        return;
    }
    if (m_context.requestReview) {
        // The start function goes along with the request, so that the review can lead on to the
        // start. If there is no way to request a review, the click does nothing.
        m_context.requestReview(job->id, JobReviewFollowUp(JobReviewFollowUp::Kind::runAgent), start);
    }
}

// Carries out a link for both the header buttons and the menu. It takes the run afresh, because
// the click may come long after the button or menu entry was made.
void JobRunView::activate(JobRunLink link, bool altHeld)
{
    const JobRun run = liveRun();
    switch (link) {
    case JobRunLink::openConversation:
        if (m_context.runner) {
            // Marked before the conversation opens, and also when no function to open it is set.
            m_context.runner->markRunSeen(run.id);
        }
        if (m_context.openRunConversation) {
            m_context.openRunConversation(run, altHeld);
        }
        break;
    case JobRunLink::showOutput:
        setShowsOutput(true);
        break;
    case JobRunLink::changes:
        openJobRunChanges(m_context, run);
        break;
    case JobRunLink::openInSidebar:
        if (m_context.openRunInSidebar) {
            m_context.openRunInSidebar(currentJob(), run);
        }
        break;
    case JobRunLink::review:
        if (m_context.requestReview) {
            // No follow-up and an empty function are passed, so this review stands alone and,
            // unlike the one asked for in runAgent(), starts nothing afterwards.
            m_context.requestReview(m_job.id, std::nullopt, {});
        }
        break;
    }
}

} // namespace bramblet

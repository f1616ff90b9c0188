/*
 * Shows the text output of one run, either as readable lines or raw. load() takes it from the page
 * store or has it read in the background and stored there; both ways end in show(), which keeps
 * the text and calls fill(). The Raw switch only calls fill() again, so changing the form reads no
 * files.
 */
#include "job_views/JobOutputView.h"

#include "job_runner/JobRunner.h"
#include "job_views/JobRunPageParts.h"
#include "job_views/JobRunPageStore.h"
#include "jobs/JobFiles.h"
#include "ui/SettingsSwitch.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "ui/logs/LogTextView.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace bramblet {

namespace {

// Gives one row per line, since an element can hold several. "a\nb\n" splits into "a", "b" and an
// empty piece, which is dropped, leaving two rows. An empty element is a single piece and stays as
// one blank row.
std::vector<LogTextView::Line> jobOutputRows(const QStringList &elements, const QColor &color)
{
    std::vector<LogTextView::Line> rows;
    rows.reserve(size_t(elements.size()));
    for (const QString &element : elements) {
        QStringList pieces = element.split(u'\n');
        // A text that ends its last line shows no empty row after it.
        if (pieces.size() > 1 && pieces.last().isEmpty()) {
            pieces.removeLast();
        }
        for (const QString &piece : pieces) {
            LogTextView::Line line;
            line.content = piece;
            line.spans.push_back({0, int(piece.size()), color, false, -1});
            rows.push_back(std::move(line));
        }
    }
    return rows;
}

} // namespace

JobOutputView::JobOutputView(JobRunPageContext context, const JobRun &run, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_run(run)
{
    Theme &theme = *m_context.theme;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_back = jobPageButton(theme, QStringLiteral("Back"), false, false, this);
    connect(m_back, &QAbstractButton::clicked, this, &JobOutputView::back);
    header->addWidget(m_back);
    header->addStretch(1);
    m_raw = new SettingsSwitch(theme, false, this);
    m_raw->setAccessibleName(QStringLiteral("Raw"));
    auto *rawLabel = jobPlainLabel(theme, QStringLiteral("Raw"), systemFont(12), &Theme::text, false, this);
    rawLabel->setBuddy(m_raw);
    header->addWidget(rawLabel);
    header->addWidget(m_raw);
    layout->addLayout(header);

    m_text = new LogTextView(this);
    m_text->setFonts({systemFont(12, QFont::Normal, true), systemFont(12, QFont::DemiBold, true),
                      systemFont(12, QFont::Normal, true)});
    m_text->setColors(theme.pane(), theme.selection(), theme.selection(), theme.selection());
    m_text->setMinimumHeight(360);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_text, 1);
    connect(m_raw, &QAbstractButton::toggled, this, [this] { fill(); });
    // With a stored output this emits loaded() inside the constructor, before a caller can connect
    // to it, so callers need to check isLoaded() as well.
    load();
}

bool JobOutputView::showsRaw() const
{
    return m_raw->isOn();
}

void JobOutputView::setShowsRaw(bool raw)
{
    m_raw->setOn(raw);
}

// Takes off one line feed at most, so a blank last row still shows in the result.
QString JobOutputView::shownText() const
{
    QString text = m_text->text();
    if (text.endsWith(u'\n')) {
        text.chop(1);
    }
    return text;
}

// A file that can't be read counts as empty. The error output goes only into the readable lines;
// the raw text comes from the events alone.
JobOutputText JobOutputView::readOutput(const QString &runFolder, JobEventFormat format)
{
    const QString events = jobfiles::readFileTail(runFolder + QStringLiteral("/events.jsonl"), jobOutputEventsReadLimit)
                               .value_or(QString());
    const QString stderrText =
        jobfiles::readFileTail(runFolder + QStringLiteral("/stderr.txt"), jobOutputStderrReadLimit).value_or(QString());
    return {jobOutputLines(events, stderrText, format), jobOutputRawText(events)};
}

void JobOutputView::load()
{
    JobRunPageStore &store = m_context.pageStore();
    if (const JobOutputText *cached = store.output(m_run.id)) {
        show(*cached);
        return;
    }
    const QString folder = m_context.runner ? m_context.runner->runFolder(m_run.jobId, m_run.id) : QString();
    // Worked out here so that the background work gets plain copies and touches neither the view
    // nor the runner.
    const JobEventFormat format = jobOutputFormatForHarness(m_run.harness.id());
    // The store keeps what was read even when this view is gone by then.
    runJobPageWork(
        &store, [folder, format] { return readOutput(folder, format); },
        [view = QPointer<JobOutputView>(this), store = &store, runId = m_run.id](const JobOutputText &text) {
            // Stored before the view shows it, so whoever reacts to loaded() finds the output in
            // the store.
            store->setOutput(runId, text);
            if (view) {
                view->show(text);
            }
        });
}

void JobOutputView::show(const JobOutputText &text)
{
    m_output = text;
    // Must be set before fill(), which does nothing until then. The signal comes last, so its
    // receivers can already read shownText().
    m_loaded = true;
    fill();
    emit loaded();
}

void JobOutputView::fill()
{
    // The switch can be used before the output is there; show() calls fill() later, which then
    // reads the switch as it stands.
    if (!m_loaded) {
        return;
    }
    // appendLines() adds to what is there, so the other form has to go first.
    m_text->clear();
    const QColor color = m_context.theme->textSecondary();
    m_text->appendLines(jobOutputRows(showsRaw() ? QStringList{m_output.raw} : m_output.lines, color));
}

} // namespace bramblet

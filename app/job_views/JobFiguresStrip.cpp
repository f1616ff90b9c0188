/*
 * Turns the blocks and texts of a run's result rows into one featured block and a disclosure with
 * the rest. summarize reads the rows first and decides which block is featured and whether
 * anything is left over; the constructor stores that answer and builds the widgets from it.
 * makeDetails uses the same answer to leave the featured block out, so it isn't shown twice. The
 * widgets are built once, in the constructor, and the strip has no method to take new rows.
 */
#include "job_views/JobFiguresStrip.h"

#include "job_views/JobDetailsDisclosure.h"
#include "job_views/JobReportBlockView.h"
#include "job_views/JobReportLayoutPanel.h"
#include "jobs/JobReportLayoutRules.h"
#include "ui/FlowLayout.h"
#include "ui/MarkdownText.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QVBoxLayout>

namespace bramblet {

namespace {

const QString kFiguresMissing(QChar(0x2014));

// The colour is a function of the theme rather than a fixed colour, so the label can ask for it
// again when the theme changes.
ThemedLabel *figuresText(Theme &theme, const QString &text, const QFont &font, ThemedLabel::ColorRole color)
{
    auto *label = new ThemedLabel(theme, text, font, std::move(color));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QWidget *figuresMetricView(Theme &theme, const JobReportBlock::Metric &metric,
                           const std::optional<QString> &previousLabel)
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(
        figuresText(theme, metric.label, systemFont(12), [](const Theme &t) { return t.textSecondary(); }));
    // A number wins over a text value, and format and currency apply only to the number. With
    // neither, the dash is shown, so the figure keeps its line.
    const QString value = metric.value ? reportvalue::displayText(*metric.value, metric.format, metric.currency)
                                       : metric.valueText.value_or(kFiguresMissing);
    layout->addWidget(figuresText(theme, value, reportDigitsFont(22, QFont::DemiBold),
                                  [](const Theme &t) { return t.textStrong(); }));
    if (const std::optional<QString> line = JobFigures::changeLine(metric)) {
        // changeLine gives a text only when metric.change() has a value, which is what allows the
        // dereference here.
        const JobReportTone tone = metric.change()->tone;
        const QFont font = reportDigitsFont(12, tone == JobReportTone::neutral ? QFont::Normal : QFont::DemiBold);
        // The tone is captured by value because the label keeps this function after the view has
        // been built.
        layout->addWidget(figuresText(theme, *line, font, [tone](const Theme &t) {
            switch (tone) {
            case JobReportTone::good:
                return reportGoodColor(t.isLight());
            case JobReportTone::bad:
                return reportBadColor(t.isLight());
            case JobReportTone::neutral:
                break;
            }
            // A neutral change leaves the switch and gets the ordinary text colour, to go with its
            // normal weight above.
            return t.text();
        }));
    }
    view->setToolTip(JobFigures::tooltip(metric, previousLabel));
    return view;
}

// Folds an empty text into no text, so callers have a single case to test.
std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> JobFigures::changeLine(const JobReportBlock::Metric &metric)
{
    const std::optional<JobReportChange> change = metric.change();
    if (!change)
        return std::nullopt;
    // A direction that is neither up nor down gets the level arrow, so a change with the text "0%"
    // reads "→ 0%".
    const QChar arrow = change->direction == JobReportChange::Direction::up ? QChar(0x2191)
        : change->direction == JobReportChange::Direction::down             ? QChar(0x2193)
                                                                            : QChar(0x2192);
    return QString(arrow) + QLatin1Char(' ') + change->text;
}

// With the label "Visits", the previous label "Last week" and a previous value displayed as 1200,
// this gives "Visits. Last week: 1200". Without a previous value the previous label isn't used at
// all.
QString JobFigures::tooltip(const JobReportBlock::Metric &metric, const std::optional<QString> &previousLabel)
{
    if (!metric.previous)
        return metric.label;
    return metric.label + QStringLiteral(". ") + previousLabel.value_or(QStringLiteral("Previous")) +
        QStringLiteral(": ") + reportvalue::displayText(*metric.previous, metric.format, metric.currency);
}

JobFigures::JobFigures(Theme &theme, const std::optional<QString> &title, const JobReportBlock::Numbers &numbers,
                       const std::optional<QString> &source, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (title)
        layout->addWidget(figuresText(theme, *title, systemFont(12), [](const Theme &t) { return t.textSecondary(); }));
    // The flow layout is made without a parent because addLayout below hands it to the column.
    auto *flow = new FlowLayout(nullptr, 20);
    for (const JobReportBlock::Metric &metric : numbers.metrics) {
        QWidget *view = figuresMetricView(theme, metric, numbers.previousLabel);
        m_metrics.append(view);
        flow->addWidget(view);
    }
    layout->addLayout(flow);
    if (source)
        layout->addWidget(figuresText(theme, QStringLiteral("Source: ") + *source, systemFont(12),
                                      [](const Theme &t) { return t.textTertiary(); }));
}

// Counts the blocks of all rows but keeps only the first one. For rows with 0, 2 and 1 blocks, the
// featured row is 1 and the count is 3, so hasMoreBlocks is true; a single block in all gives
// false.
JobFiguresStrip::Summary JobFiguresStrip::summarize(const JobReportEnvironment &environment,
                                                    const QList<JobResultItem> &rows, const QList<JobResultItem> &items,
                                                    bool showsLayout)
{
    Summary summary;
    qsizetype blockCount = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QList<JobReportBlock> blocks = JobReportBlock::readList(rows.at(i).blocks);
        blockCount += blocks.size();
        // Only the first row with a readable block gets here; for later rows the index is already
        // set and their blocks are just counted.
        if (!summary.featuredRowIndex && !blocks.isEmpty()) {
            summary.featuredRowIndex = i;
            summary.featuredBlock = blocks.first();
        }
    }
    summary.hasMoreBlocks = summary.featuredBlock ? blockCount > 1 : blockCount > 0;
    // A layout can be shown when the job has one stored or when one can be read from the items;
    // the items are looked at only if the job has none.
    if (showsLayout)
        summary.canShowLayout =
            environment.currentJob().output.reportLayout.has_value() || reportlayout::fromItems(items).has_value();
    // A title or detail in one row is enough to need the disclosure, even if the report has no
    // blocks.
    const bool rowHasText = std::any_of(rows.begin(), rows.end(), [](const JobResultItem &row) {
        return !row.title.isEmpty() || nonEmpty(row.detail);
    });
    summary.hasDetails = rowHasText || summary.hasMoreBlocks || summary.canShowLayout;
    return summary;
}

// The environment and the summary are set before the body runs, and makeDetails depends on both.
JobFiguresStrip::JobFiguresStrip(const JobReportEnvironment &environment, const QList<JobResultItem> &rows,
                                 const QList<JobResultItem> &items, bool showsLayout, QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_summary(summarize(environment, rows, items, showsLayout))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // With nothing to show, the strip hides itself and builds no parts, so featured() and
    // disclosure() stay null and callers have to allow for that.
    if (!m_summary.featuredBlock && !m_summary.hasDetails) {
        setVisible(false);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        return;
    }
    if (const std::optional<JobReportBlock> &block = m_summary.featuredBlock) {
        // Only a numbers block gets the large figures; other content goes to the general block
        // view.
        if (const auto *numbers = std::get_if<JobReportBlock::Numbers>(&block->content))
            m_featured = new JobFigures(*environment.theme, block->title, *numbers, block->source);
        else
            m_featured = new JobReportBlockView(environment, *block);
        layout->addWidget(m_featured);
    }
    if (m_summary.hasDetails) {
        // The title promises figures only if further blocks exist; with just texts or a layout it
        // is "More". The details are built here, even though the disclosure starts closed.
        m_disclosure = new JobDetailsDisclosure(
            *environment.theme, m_summary.hasMoreBlocks ? QStringLiteral("More figures") : QStringLiteral("More"),
            makeDetails(rows, items, showsLayout));
        layout->addWidget(m_disclosure);
    }
    // Given more height than its parts need (a short run page in a tall window), the strip keeps
    // them at their heights and leaves the rest below, instead of opening gaps inside the texts.
    layout->addStretch(1);
}

QWidget *JobFiguresStrip::makeDetails(const QList<JobResultItem> &rows, const QList<JobResultItem> &items,
                                      bool showsLayout)
{
    Theme &theme = *m_environment.theme;
    // The link handlers hold their own copy of the environment, so they don't reach back into the
    // strip.
    const JobReportEnvironment links = m_environment;
    const auto opensLink = [links](const QUrl &url) { return links.allowsLink(url); };
    const auto openLink = [links](const QUrl &url) {
        // openLink may be unset, in which case a click on a link does nothing.
        if (links.openLink)
            links.openLink(url.toString());
    };
    auto *details = new QWidget;
    auto *stack = new QVBoxLayout(details);
    stack->setContentsMargins(16, 6, 0, 0);
    stack->setSpacing(16);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const JobResultItem &row = rows.at(i);
        auto *rowStack = new QVBoxLayout;
        rowStack->setSpacing(8);
        // Colours by role, so a theme switch repaints the titles and details in the new theme.
        const auto secondary = [](const Theme &t) { return t.textSecondary(); };
        if (!row.title.isEmpty()) {
            auto *title = new MarkdownText(theme, row.title, 13, QFont::DemiBold, std::nullopt, opensLink, openLink);
            title->setColorRole(secondary);
            rowStack->addWidget(title);
        }
        if (const std::optional<QString> detail = nonEmpty(row.detail)) {
            auto *text = new MarkdownText(theme, *detail, 15, QFont::Normal, std::nullopt, opensLink, openLink);
            text->setColorRole(secondary);
            rowStack->addWidget(text);
        }
        // The blocks are read again because the summary keeps only the featured one.
        QList<JobReportBlock> blocks = JobReportBlock::readList(row.blocks);
        // The optional index equals i only if it is set and holds this row, so just that row loses
        // its first block: with blocks A and B, A is already shown above and B remains.
        if (m_summary.featuredRowIndex == i && !blocks.isEmpty())
            blocks.removeFirst();
        for (const JobReportBlock &block : blocks)
            rowStack->addWidget(new JobReportBlockView(m_environment, block));
        // Happens for a row without texts whose only block is the featured one. The layout has no
        // parent yet, so it must be deleted here; otherwise addLayout takes it over.
        if (rowStack->count() == 0) {
            delete rowStack;
            continue;
        }
        stack->addLayout(rowStack);
    }
    if (showsLayout)
        stack->addWidget(new JobReportLayoutPanel(m_environment, items));
    return details;
}

} // namespace bramblet

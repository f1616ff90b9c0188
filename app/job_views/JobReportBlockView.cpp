/*
 * Turns report blocks into widgets and stacks them in a column. JobReportBlocksView reads the
 * list, builds a JobReportBlockView for each block up to a limit and leaves the rest to a button
 * that calls showAll(). Each block view frames the widget from makeContent with an optional title
 * above and source below. In the column, a block's layout position equals its index in m_blocks,
 * and m_views grows in the same order.
 */
#include "job_views/JobReportBlockView.h"

#include "job_views/JobReportChartView.h"
#include "job_views/JobReportFactsView.h"
#include "job_views/JobReportGrid.h"
#include "job_views/JobReportNumbersView.h"
#include "job_views/JobReportQuoteView.h"
#include "job_views/JobReportTableView.h"
#include "ui/MarkdownText.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

ThemedLabel *blockSecondaryText(Theme &theme, const QString &text)
{
    auto *label = new ThemedLabel(theme, text, systemFont(13), [](const Theme &t) { return t.textSecondary(); });
    label->setWrapping(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Tries the kinds of content one after another and returns a widget without a parent, which the
// caller's layout takes over. environment.theme must not be null.
QWidget *JobReportBlockView::makeContent(const JobReportEnvironment &environment, const JobReportBlock &block)
{
    Theme &theme = *environment.theme;
    if (const auto *numbers = std::get_if<JobReportBlock::Numbers>(&block.content))
        return new JobReportNumbersView(theme, *numbers);
    if (const auto *chart = std::get_if<JobReportBlock::Chart>(&block.content))
        return new JobReportChartView(theme, *chart);
    if (const auto *table = std::get_if<JobReportBlock::Table>(&block.content))
        return new JobReportTableView(environment, *table);
    if (const auto *quote = std::get_if<JobReportBlock::Quote>(&block.content))
        return new JobReportQuoteView(theme, *quote);
    if (const auto *facts = std::get_if<JobReportBlock::Facts>(&block.content))
        return new JobReportFactsView(theme, facts->facts);
    if (const auto *text = std::get_if<JobReportBlock::Text>(&block.content)) {
        // The copy lets both callbacks outlive the environment reference passed in, as they run
        // when a link is checked or clicked.
        const JobReportEnvironment links = environment;
        return new MarkdownText(
            theme, text->text, 15, QFont::Normal, std::nullopt,
            [links](const QUrl &url) { return links.allowsLink(url); },
            [links](const QUrl &url) {
                if (links.openLink)
                    links.openLink(url.toString());
            });
    }
    // Whatever was not matched above must be Unreadable, since std::get throws for any other kind.
    // A new kind of content therefore needs its own branch before this line.
    const auto &unreadable = std::get<JobReportBlock::Unreadable>(block.content);
    auto *label = new ThemedLabel(theme, unreadable.text, systemFont(13, QFont::Normal, true),
                                  [](const Theme &t) { return t.text(); });
    label->setWrapping(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

JobReportBlockView::JobReportBlockView(const JobReportEnvironment &environment, const JobReportBlock &block,
                                       QWidget *parent)
    : QWidget(parent)
    , m_content(makeContent(environment, block))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (block.title) {
        m_title = blockSecondaryText(*environment.theme, *block.title);
        layout->addWidget(m_title);
    }
    layout->addWidget(m_content);
    if (block.source) {
        m_source = blockSecondaryText(*environment.theme, QStringLiteral("Source: ") + *block.source);
        layout->addWidget(m_source);
    }
}

JobReportBlocksView::JobReportBlocksView(const JobReportEnvironment &environment,
                                         const std::optional<QList<QJsonValue>> &blocks, QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_blocks(JobReportBlock::readList(blocks))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 2, 0, 0);
    m_layout->setSpacing(16);
    // Only the first blocks are built at the start. If the limit were 20, a list of 25 would show
    // 20 and a button reading "Show All 25 Blocks".
    const qsizetype shown = m_blocks.size() <= shownBlockLimit ? m_blocks.size() : shownBlockLimit;
    addBlocks(0, shown);
    if (shown < m_blocks.size()) {
        m_showAllButton = new JobReportShowAllButton(
            *environment.theme, QStringLiteral("Show All %1 Blocks").arg(m_blocks.size()), [this] { showAll(); });
        m_layout->addWidget(m_showAllButton, 0, Qt::AlignLeft);
    }
    // The stretch takes the spare height, so a short report stays at the top.
    m_layout->addStretch(1);
}

void JobReportBlocksView::showAll()
{
    if (m_showsAll)
        return;
    m_showsAll = true;
    if (m_showAllButton) {
        // The button has to leave the layout first, so that the stretch moves into its position
        // and the new views go in before it.
        m_layout->removeWidget(m_showAllButton);
        m_showAllButton->hide();
        // This runs from the button's own click, so deleting it directly would destroy an object
        // still in use; hiding it covers the time until then.
        m_showAllButton->deleteLater();
        m_showAllButton = nullptr;
    }
    // m_views.size() is the number already built and so the index of the first block still to
    // come.
    addBlocks(m_views.size(), m_blocks.size());
}

void JobReportBlocksView::addBlocks(qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        auto *view = new JobReportBlockView(m_environment, m_blocks.at(i));
        m_views.append(view);
        // Inserting at the block's own index puts it after the earlier blocks and ahead of the
        // closing stretch, where appending would land below it.
        m_layout->insertWidget(int(i), view);
    }
}

} // namespace bramblet

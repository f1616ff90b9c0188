/*
 * Turns the voice history into a scrolling page of tiles, bar sections, projects and details.
 * refresh() builds one VoiceSummary from the manager's history, hands it to the two lasting
 * sections and calls arrange(), which throws the old page away and builds a new one from that
 * summary. A history change or a new day leads to refresh(), while crossing the width limit only
 * repeats arrange() with the figures already there. m_stale links these paths: while it is set,
 * nothing is laid out until the pane is shown.
 */
#include "voice_views/VoiceAnalytics.h"

#include "metrics/UsageStatistics.h"
#include "ui/Theme.h"
#include "ui/UsageSmallViews.h"
#include "voice/VoiceInputManager.h"
#include "voice_views/VoiceHourSection.h"
#include "voice_views/VoiceMonthSection.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// Shown in a details row when there is nothing to average over.
const QString kVoiceNoValue = QStringLiteral("\u2014");

// One project's key and count, in the form projectRows() passes to UsageRankedList::makeRows.
struct VoiceProjectItem {
    QString key;
    qint64 value = 0;
};

// Lays `widgets` out side by side (or stacked) with 1-pixel lines between them.
QWidget *voiceDividedBox(Theme &theme, Qt::Orientation orientation, const QList<QWidget *> &widgets,
                         const QList<int> &stretches = {})
{
    // Created without a parent, so the caller has to place it in a layout or give it one. The
    // widgets become its children as they are added.
    auto *box = new QWidget;
    QBoxLayout *lay = orientation == Qt::Horizontal ? static_cast<QBoxLayout *>(new QHBoxLayout(box))
                                                    : static_cast<QBoxLayout *>(new QVBoxLayout(box));
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        if (i > 0)
            lay->addWidget(makeUsageSeparator(theme, orientation == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal));
        if (orientation == Qt::Horizontal) {
            // With the Ignored policy a widget's own size hint has no say in its width, so the
            // stretch factors alone divide the row and a long text can't widen its column.
            widgets[i]->setMinimumWidth(0);
            widgets[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        }
        // A widget without an entry in `stretches` gets factor 1, so leaving the list out makes
        // equal shares.
        lay->addWidget(widgets[i], stretches.value(i, 1));
    }
    return box;
}

} // namespace

VoiceAnalytics::VoiceAnalytics(Theme &theme, VoiceInputManager &manager, ProjectName projectName,
                               std::function<QDateTime()> now, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_theme(theme)
    , m_manager(manager)
    , m_projectName(std::move(projectName))
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("VoiceAnalytics"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    page->addWidget(m_scroll);
    // The sections start as children of the pane and not of the page, since the page is replaced
    // at each arrange() and they are not.
    m_month = new VoiceMonthSection(theme, this);
    m_hour = new VoiceHourSection(theme, this);
    // Built when first shown: a hidden pane only notes that its figures are out of date.
    connect(&manager.history(), &VoiceHistoryStore::changed, this, [this] {
        if (isVisible())
            refresh();
        else
            m_stale = true;
    });
}

// The time is read once, so the summary and m_builtOn agree even if midnight passes meanwhile. The
// summary must be in place before arrange(), because the tiles, projects and details are built
// from it.
void VoiceAnalytics::refresh()
{
    const VoiceHistoryStore &history = m_manager.history();
    const QDateTime now = m_now();
    m_summary = VoiceSummary::build(history.stats(), history.history(), history.pendingTranscriptions().size(), now);
    m_builtOn = now.toLocalTime().date();
    m_stale = false;
    m_month->setSummary(m_summary);
    m_hour->setSummary(m_summary);
    arrange();
}

void VoiceAnalytics::showEvent(QShowEvent *event)
{
    ThemeFill::showEvent(event);
    // Anew when the history changed while hidden, or the day (and so maybe the month) has turned.
    if (m_stale || m_now().toLocalTime().date() != m_builtOn)
        refresh();
}

QList<UsageRankedList::Row> VoiceAnalytics::projectRows(const VoiceSummary &summary, const ProjectName &projectName)
{
    QList<VoiceProjectItem> items;
    for (const auto &[key, count] : summary.projects)
        items.append({key, count});
    return UsageRankedList::makeRows(items, QStringLiteral("Other"), [&](const QString &key) -> std::optional<QString> {
        // The lookup comes first, so a project's current name wins over the stored one. An empty
        // lookup function is allowed and counts as finding nothing.
        if (std::optional<QString> name = projectName ? projectName(key) : std::nullopt)
            return name;
        const auto stored = summary.projectNames.constFind(key);
        if (stored != summary.projectNames.cend())
            return *stored;
        // No name at all leaves it to makeRows to group the project with the other nameless ones.
        return std::nullopt;
    });
}

// Averages with no records behind them give a dash, which also keeps the division below from
// running with a zero count: 30 seconds over 12 records reads "2.5s", none reads as a dash.
QList<std::pair<QString, QString>> VoiceAnalytics::detailRows(const VoiceSummary &s)
{
    const VoiceStats &stats = s.stats;
    const std::optional<qint64> average = s.averageRecordingSeconds();
    QList<std::pair<QString, QString>> rows{
        {QStringLiteral("Today"), formatUsageCount(s.todayCount)},
        {QStringLiteral("Days used, last 30"), formatUsageCount(s.activeDaysLast30)},
        {QStringLiteral("Average recording"), average ? formatUsageDuration(*average) : kVoiceNoValue},
        {QStringLiteral("Average transcribing time"),
         stats.totalRecords < 1 ? kVoiceNoValue
                                : QString::asprintf("%.1fs", stats.totalProcessingTime / double(stats.totalRecords))},
        {QStringLiteral("Failed, all time"), formatUsageCount(stats.failedRecords)},
        {QStringLiteral("Waiting for a retry"), formatUsageCount(s.pendingCount)},
    };
    // The cost rows appear only once something has cost money. A month without an entry then
    // counts as zero.
    if (stats.totalCostUSD > 0) {
        rows.append({QStringLiteral("Cost this month"), formatUsageDollars(s.thisMonth ? s.thisMonth->costUSD : 0.0)});
        rows.append({QStringLiteral("Total cost"), formatUsageDollars(stats.totalCostUSD)});
    }
    return rows;
}

QWidget *VoiceAnalytics::makeTiles()
{
    const VoiceSummary &s = m_summary;
    const VoiceStats &stats = s.stats;
    auto *transcriptions = new UsageSummaryCell(m_theme, QStringLiteral("Transcriptions"));
    QList<double> trend;
    // A month without statistics adds a zero instead of being skipped, so the trend keeps one
    // point for each month.
    for (const VoiceSummary::Month &month : s.months)
        trend.append(month.stat ? double(month.stat->records) : 0.0);
    transcriptions->setContent(formatUsageCount(stats.totalRecords),
                               stats.totalRecords < 1
                                   ? QStringLiteral("None yet")
                                   : QString::number(s.successRate()) + QStringLiteral("% succeeded"),
                               trend);
    auto *words = new UsageSummaryCell(m_theme, QStringLiteral("Words"));
    // Only successful transcriptions divide the words: 900 words from 30 successes among 40
    // records give 30, not 22.5.
    const double perTranscription =
        stats.successfulRecords < 1 ? 0 : double(stats.totalWordCount) / double(stats.successfulRecords);
    words->setContent(formatUsageCount(stats.totalWordCount),
                      formatUsageRoundedCount(perTranscription) + QStringLiteral(" per transcription"));
    auto *recorded = new UsageSummaryCell(m_theme, QStringLiteral("Recorded"));
    const std::optional<qint64> wpm = s.wordsPerMinute();
    recorded->setContent(formatUsageDuration(qint64(stats.totalRecordingTime)),
                         wpm ? QString::number(*wpm) + QStringLiteral(" words a minute")
                             : QStringLiteral("No recordings yet"));
    auto *month = new UsageSummaryCell(m_theme, QStringLiteral("This month"));
    month->setContent(formatUsageCount(s.thisMonth ? s.thisMonth->records : 0),
                      formatUsageCount(s.thisMonth ? s.thisMonth->wordCount : 0) + QStringLiteral(" words"));
    if (m_wide)
        return voiceDividedBox(m_theme, Qt::Horizontal, {transcriptions, words, recorded, month});
    // Narrow, two rows are stacked, each divided on its own, which gives two by two tiles.
    return voiceDividedBox(m_theme, Qt::Vertical,
                           {voiceDividedBox(m_theme, Qt::Horizontal, {transcriptions, words}),
                            voiceDividedBox(m_theme, Qt::Horizontal, {recorded, month})});
}

QWidget *VoiceAnalytics::makeProjectsAndDetails()
{
    // The colour function captures the theme itself and not this pane, so it depends on the
    // theme's lifetime alone.
    auto *projects = new UsageRankedList(m_theme, QStringLiteral("Projects"), QStringLiteral("transcriptions"),
                                         QStringLiteral("No transcriptions in a project yet."),
                                         projectRows(m_summary, m_projectName),
                                         [&theme = m_theme](const QString &) { return theme.accent(); });
    projects->setObjectName(QStringLiteral("voiceProjects"));
    auto *details = new QWidget;
    details->setObjectName(QStringLiteral("voiceDetails"));
    auto *stack = new QVBoxLayout(details);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(new UsageSectionHeader(m_theme, QStringLiteral("Details")));
    auto *facts = new QVBoxLayout;
    facts->setContentsMargins(0, 0, 0, 10);
    facts->setSpacing(0);
    for (const auto &[label, value] : detailRows(m_summary))
        facts->addWidget(new UsageFactRow(m_theme, label, value));
    stack->addLayout(facts);
    stack->addStretch(1);
    if (!m_wide)
        return voiceDividedBox(m_theme, Qt::Vertical, {projects, details});
    // Top-aligned side by side; the details take what the projects leave.
    QWidget *row = voiceDividedBox(m_theme, Qt::Horizontal, {projects, details}, {1, 1});
    // The cast holds because voiceDividedBox() always installs a QBoxLayout.
    auto *lay = static_cast<QBoxLayout *>(row->layout());
    lay->setAlignment(projects, Qt::AlignTop);
    return row;
}

// The order matters: both sections must be out of the old page before it is deleted, or they would
// be deleted with it as its children. On the first call m_content is null and the delete does
// nothing.
void VoiceAnalytics::arrange()
{
    // The two sections keep their state (metric, hovered bar): they move into the new content.
    m_month->setParent(this);
    m_hour->setParent(this);
    // Changing the parent hides a widget, but on the first call the parent is already this pane
    // and setParent changes nothing, so both are hidden explicitly.
    m_month->hide();
    m_hour->hide();
    // Read before the page is replaced, since setWidget() puts the scroll bars back to the start.
    // A rebuild while the user reads further down would otherwise jump to the top.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    delete m_content;

    auto *content = new ThemeFill(m_theme, [](const Theme &t) { return t.pane(); });
    content->setObjectName(QStringLiteral("voiceAnalyticsContent"));
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (QWidget *part :
         {makeTiles(), static_cast<QWidget *>(m_month), static_cast<QWidget *>(m_hour), makeProjectsAndDetails()}) {
        stack->addWidget(part);
        stack->addWidget(makeUsageSeparator(m_theme, Qt::Horizontal));
    }
    stack->addStretch(1);
    // A widget hidden explicitly stays hidden when its parent is shown, so the sections need their
    // own show() in the new page.
    m_month->show();
    m_hour->show();
    m_content = content;
    // The scroll area takes ownership of the page; m_content only remembers it for the next
    // arrange().
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

void VoiceAnalytics::resizeEvent(QResizeEvent *event)
{
    ThemeFill::resizeEvent(event);
    const bool wide = width() >= wideWidth;
    // Only crossing the limit rebuilds the page: going from 700 to 719 pixels does nothing, from
    // 719 to 720 lays it out wide.
    if (wide != m_wide) {
        m_wide = wide;
        if (!m_stale) // else the figures are laid out when they are worked out
            arrange();
    }
}

} // namespace bramblet

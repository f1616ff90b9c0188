/*
 * Shows the saved transcriptions as 24 bars, one for each hour, under a header with a one-line
 * read-out. New figures come in through setSummary(), and refresh() turns them into chart data and
 * sets the read-out and its tooltip. Between summaries the chart's hover signal rewrites the
 * read-out from the summary kept here. The chart owns the hovered index, and readoutText() asks it
 * each time.
 */
#include "voice_views/VoiceHourSection.h"

#include "metrics/UsageStatistics.h"
#include "ui/ThemedLabel.h"
#include "ui/UsageSmallViews.h"
#include "voice_views/VoiceBarChart.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

VoiceHourSection::VoiceHourSection(Theme &theme, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("VoiceHourSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(0);
    auto *header = new UsageSectionHeader(theme, QStringLiteral("By hour of day"));
    m_readout = makeUsageReadout(theme, QString());
    m_readout->setObjectName(QStringLiteral("voiceHourReadout"));
    header->trailingLayout()->addWidget(m_readout);
    column->addWidget(header);

    m_chart = new VoiceBarChart(theme, {});
    m_chart->setFixedHeight(chartHeight);
    auto *chartBox = new QVBoxLayout;
    chartBox->setContentsMargins(14, 8, 14, 12);
    chartBox->addWidget(m_chart);
    column->addLayout(chartBox);
    connect(m_chart, &VoiceBarChart::hoveredChanged, this, [this] { m_readout->setText(readoutText()); });
    // Comes last, since refresh() uses both the read-out and the chart; the default summary draws
    // 24 empty hours.
    refresh();
}

void VoiceHourSection::setSummary(const VoiceSummary &summary)
{
    m_summary = summary;
    refresh();
}

void VoiceHourSection::refresh()
{
    VoiceBarChart::Data data;
    qint64 largest = 0;
    for (qint64 count : std::as_const(m_summary.recordsPerHour)) {
        data.values.append(double(count));
        largest = std::max(largest, count);
    }
    data.ticks = usageAxisTicks(true, double(largest), 4).ticks;
    data.labelledIndexes = {0, 6, 12, 18};
    data.label = [](int hour) { return QString::asprintf("%02d", hour); };
    data.axisValue = [](double value) { return formatUsageRoundedCount(value); };
    data.accessibilityName = QStringLiteral("Transcriptions per hour of the day");
    // The chart takes its data before the read-out is written, because readoutText() asks it for
    // the hovered bar.
    m_chart->setData(std::move(data));
    m_readout->setText(readoutText());
    m_readout->setToolTip(QStringLiteral("From the ") + formatUsageCount(qint64(m_summary.savedCount)) +
                          QStringLiteral(" transcriptions still saved"));
}

QString VoiceHourSection::readoutText() const
{
    const std::optional<int> hovered = m_chart->hovered();
    // The index belongs to the chart, so it is checked against the list before use; hour 9 with 12
    // records reads "09:00: 12 transcriptions".
    if (hovered && *hovered >= 0 && *hovered < m_summary.recordsPerHour.size()) {
        return QString::asprintf("%02d:00: ", *hovered) + formatUsageCount(qint64(m_summary.recordsPerHour[*hovered])) +
            QStringLiteral(" transcriptions");
    }
    if (const std::optional<int> busiest = m_summary.busiestHour())
        return QString::asprintf("Most at %02d:00", *busiest);
    return QStringLiteral("No transcriptions saved");
}

} // namespace bramblet

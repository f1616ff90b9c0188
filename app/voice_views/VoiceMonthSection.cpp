/*
 * Draws up to twelve months as bars of one chosen metric and keeps the picker, the bars and the
 * read-out in step. setSummary() and setMetric() both end in refresh(), which first settles the
 * offered metrics and the chosen one, then builds the chart data, then writes the read-out.
 * Hovering a bar rewrites the read-out only. The free functions turn a month into a bar value and
 * a value into text; bars and read-out share the first, so their units agree.
 */
#include "voice_views/VoiceMonthSection.h"

#include "metrics/UsageStatistics.h"
#include "ui/SettingsSegmentedPicker.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "ui/UsageSmallViews.h"
#include "voice_views/VoiceBarChart.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace bramblet {

EnumNames<VoiceMonthMetric> enumNames(VoiceMonthMetric)
{
    static constexpr EnumName<VoiceMonthMetric> names[] = {{VoiceMonthMetric::transcriptions, "Transcriptions"},
                                                           {VoiceMonthMetric::words, "Words"},
                                                           {VoiceMonthMetric::recorded, "Recorded"},
                                                           {VoiceMonthMetric::cost, "Cost"}};
    return names;
}

namespace {

// The read-out gives way first when the header is too narrow for it, the title and the picker:
// it ends in an ellipsis and shows whole in its tooltip.
class VoiceMonthReadout : public ThemedLabel {
public:
    explicit VoiceMonthReadout(Theme &theme)
        : ThemedLabel(theme, QString(), systemFont(12), [](const Theme &t) { return t.textSecondary(); })
    {
        setMinimumWidth(0);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    // Cuts the text to the present width at once, then asks the layout for a new width; if that
    // changes, resizeEvent() cuts it again from the full text.
    void setFullText(const QString &text)
    {
        m_full = text;
        fit();
        updateGeometry();
    }
    const QString &fullText() const { return m_full; }

    // Measured from the full text, not the shown one: a hint taken from the cut text would keep
    // the label narrow after the header had grown. It also means that fit(), which changes only
    // the shown text, leaves the wanted width as it was.
    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(m_full) + 1, ThemedLabel::sizeHint().height()};
    }
    // A width of 0 lets the layout squeeze the read-out below its text.
    QSize minimumSizeHint() const override { return {0, ThemedLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        ThemedLabel::resizeEvent(event);
        fit();
    }

private:
    void fit()
    {
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(width(), 1));
        setText(shown);
        setToolTip(shown == m_full ? QString() : m_full);
    }

    QString m_full;
};

} // namespace

QString voiceMonthValueText(VoiceMonthMetric metric, double value)
{
    switch (metric) {
    case VoiceMonthMetric::transcriptions:
        return formatUsageRoundedCount(value) + QStringLiteral(" transcriptions");
    case VoiceMonthMetric::words:
        return formatUsageRoundedCount(value) + QStringLiteral(" words");
    case VoiceMonthMetric::recorded:
        // Hours back to whole seconds: 5,400 s recorded is a bar of 1.5, which gives 5,400 again.
        // Rounding absorbs the error of the division, which truncation could turn into a second
        // less.
        return formatUsageDuration(qint64(std::round(value * 3600)));
    case VoiceMonthMetric::cost:
        break;
    }
    return formatUsageDollars(value);
}

QString voiceMonthAxisText(VoiceMonthMetric metric, double value)
{
    switch (metric) {
    case VoiceMonthMetric::transcriptions:
    case VoiceMonthMetric::words:
        return formatUsageRoundedCount(value);
    case VoiceMonthMetric::recorded:
        return QString::number(qint64(std::round(value))) + u'h';
    case VoiceMonthMetric::cost:
        break;
    }
    return formatUsageDollars(value);
}

double voiceMonthBarValue(VoiceMonthMetric metric, const std::optional<VoiceStats::MonthlyVoiceStat> &stat)
{
    if (!stat)
        return 0;
    switch (metric) {
    case VoiceMonthMetric::transcriptions:
        return double(stat->records);
    case VoiceMonthMetric::words:
        return double(stat->wordCount);
    case VoiceMonthMetric::recorded:
        return stat->recordingTime / 3600.0;
    case VoiceMonthMetric::cost:
        break;
    }
    return stat->costUSD;
}

VoiceMonthSection::VoiceMonthSection(Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("VoiceMonthSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(0);
    auto *header = new UsageSectionHeader(theme, QStringLiteral("By month"));
    m_trailing = header->trailingLayout();
    // Holds the title at its full width, so a narrow header takes the room from the read-out.
    header->titleLabel()->setMinimumWidth(header->titleLabel()->sizeHint().width());
    m_readout = new VoiceMonthReadout(theme);
    m_readout->setObjectName(QStringLiteral("voiceMonthReadout"));
    m_trailing->addWidget(m_readout);
    column->addWidget(header);

    m_chart = new VoiceBarChart(theme, {});
    m_chart->setFixedHeight(chartHeight);
    auto *chartBox = new QVBoxLayout;
    chartBox->setContentsMargins(14, 8, 14, 12);
    chartBox->addWidget(m_chart);
    column->addLayout(chartBox);
    connect(m_chart, &VoiceBarChart::hoveredChanged, this, &VoiceMonthSection::showReadout);
    // Builds the first picker too, so m_trailing and the chart must be set by now.
    refresh();
}

void VoiceMonthSection::setSummary(const VoiceSummary &summary)
{
    m_summary = summary;
    refresh();
}

void VoiceMonthSection::setMetric(VoiceMonthMetric metric)
{
    // The second test would also end the round if the picker reported a selection that offer() has
    // just given it.
    if (!m_offered.contains(metric) || metric == m_metric)
        return;
    m_metric = metric;
    refresh();
}

void VoiceMonthSection::offer(QList<VoiceMonthMetric> metrics)
{
    if (!metrics.contains(m_metric))
        m_metric = VoiceMonthMetric::transcriptions;
    // A metric picked by the person arrives here with an unchanged list, so the picker is kept;
    // deleting it below would destroy it while it is still emitting selectionChanged.
    if (metrics == m_offered && m_picker) {
        m_picker->setSelection(QVariant::fromValue(int(m_metric)));
        return;
    }
    m_offered = std::move(metrics);
    delete m_picker;
    QList<QVariant> options;
    for (VoiceMonthMetric metric : std::as_const(m_offered))
        options.append(QVariant::fromValue(int(metric)));
    m_picker = new SettingsSegmentedPicker(m_theme, options, QVariant::fromValue(int(m_metric)),
                                           [](const QVariant &v) { return enumText(VoiceMonthMetric(v.toInt())); });
    m_picker->setObjectName(QStringLiteral("voiceMonthMetric"));
    m_picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_picker, &SettingsSegmentedPicker::selectionChanged, this,
            [this](const QVariant &v) { setMetric(VoiceMonthMetric(v.toInt())); });
    m_trailing->addWidget(m_picker);
}

void VoiceMonthSection::refresh()
{
    QList<VoiceMonthMetric> metrics{VoiceMonthMetric::transcriptions, VoiceMonthMetric::words,
                                    VoiceMonthMetric::recorded};
    // Goes by the overall total, not by the months shown, so Cost can be offered while its bars
    // are all 0.
    if (m_summary.stats.totalCostUSD > 0)
        metrics.append(VoiceMonthMetric::cost);
    offer(std::move(metrics));

    VoiceBarChart::Data data;
    double largest = 0;
    for (const VoiceSummary::Month &month : std::as_const(m_summary.months)) {
        const double value = voiceMonthBarValue(m_metric, month.stat);
        data.values.append(value);
        largest = std::max(largest, value);
    }
    const bool cost = m_metric == VoiceMonthMetric::cost;
    data.ticks = usageAxisTicks(!cost, largest, cost ? 0.04 : 4).ticks;
    for (int i = 0; i < data.values.size(); ++i)
        data.labelledIndexes.append(i);
    // The label function keeps its own copy of the months, so the labels match the bars they were
    // made with. value() gives a default month for an index out of range instead of failing.
    const QList<VoiceSummary::Month> months = m_summary.months;
    data.label = [months](int index) { return QLocale().toString(months.value(index).date, QStringLiteral("MMM")); };
    data.axisValue = [metric = m_metric](double value) { return voiceMonthAxisText(metric, value); };
    data.accessibilityName = enumText(m_metric) + QStringLiteral(" per month");
    m_chart->setData(std::move(data));
    showReadout();
}

void VoiceMonthSection::showReadout()
{
    // The cast holds because the constructor creates m_readout as a VoiceMonthReadout; the header
    // knows only its base, as the class is local to this file.
    static_cast<VoiceMonthReadout *>(m_readout)->setFullText(readoutText());
}

QString VoiceMonthSection::readoutText() const
{
    const std::optional<int> hovered = m_chart->hovered();
    if (hovered && *hovered >= 0 && *hovered < m_summary.months.size()) {
        const VoiceSummary::Month &month = m_summary.months[*hovered];
        return QLocale().toString(month.date, QStringLiteral("MMM yyyy")) + QStringLiteral(": ") +
            voiceMonthValueText(m_metric, voiceMonthBarValue(m_metric, month.stat));
    }
    // Months without statistics add 0. Hours are summed before they become a duration, so 0.5 and
    // 1.25 give 1.75 hours, 6,300 s.
    double sum = 0;
    for (const VoiceSummary::Month &month : m_summary.months)
        sum += voiceMonthBarValue(m_metric, month.stat);
    return voiceMonthValueText(m_metric, sum) + QStringLiteral(" in 12 months");
}

} // namespace bramblet

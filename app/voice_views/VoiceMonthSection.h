#pragma once

// "By month" of the voice statistics: the last twelve months as bars of one metric the person
// picks (transcriptions, words, hours recorded, and cost once anything has cost), with a read-out
// of the hovered month or of the twelve months' sum. The metric and the hovered bar stay while new
// figures come in; "Cost" is offered only while some cost is recorded, and a chosen cost falls
// back to transcriptions when it goes.

#include "model/EnumText.h"
#include "voice_views/VoiceSummary.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace bramblet {

class SettingsSegmentedPicker;
class Theme;
class ThemedLabel;
class VoiceBarChart;

enum class VoiceMonthMetric { transcriptions, words, recorded, cost };
EnumNames<VoiceMonthMetric> enumNames(VoiceMonthMetric);

// The read-out of a bar's value: "1,234 transcriptions", "56 words", "1.5h", "$0.25".
QString voiceMonthValueText(VoiceMonthMetric metric, double value);
// The value axis: "1,234", "3h", "$0.04".
QString voiceMonthAxisText(VoiceMonthMetric metric, double value);
// A month's bar: its records, words, hours recorded or cost; 0 without statistics.
double voiceMonthBarValue(VoiceMonthMetric metric, const std::optional<VoiceStats::MonthlyVoiceStat> &stat);

class VoiceMonthSection : public QWidget {
    Q_OBJECT

public:
    VoiceMonthSection(Theme &theme, QWidget *parent = nullptr);

    void setSummary(const VoiceSummary &summary);
    VoiceMonthMetric metric() const { return m_metric; }
    void setMetric(VoiceMonthMetric metric);
    QList<VoiceMonthMetric> offeredMetrics() const { return m_offered; }

    QString readoutText() const;
    VoiceBarChart *chart() const { return m_chart; }

    static constexpr int chartHeight = 170;

private:
    void refresh();
    void showReadout();
    void offer(QList<VoiceMonthMetric> metrics);

    Theme &m_theme;
    VoiceSummary m_summary;
    VoiceMonthMetric m_metric = VoiceMonthMetric::transcriptions;
    QList<VoiceMonthMetric> m_offered;
    QHBoxLayout *m_trailing;
    ThemedLabel *m_readout; // ends in an ellipsis when the header is narrow
    SettingsSegmentedPicker *m_picker = nullptr;
    VoiceBarChart *m_chart;
};

} // namespace bramblet

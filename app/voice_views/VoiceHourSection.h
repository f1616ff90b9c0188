#pragma once

// "By hour of day" of the voice statistics: the saved records by the hour they were made, with a
// read-out of the hovered hour or of the busiest one. Only records still in the history count, so
// the read-out's tooltip says how many those are. The hovered bar stays while new figures come in.

#include "voice_views/VoiceSummary.h"

#include <QString>
#include <QWidget>

namespace bramblet {

class Theme;
class ThemedLabel;
class VoiceBarChart;

class VoiceHourSection : public QWidget {
    Q_OBJECT

public:
    VoiceHourSection(Theme &theme, QWidget *parent = nullptr);

    void setSummary(const VoiceSummary &summary);

    QString readoutText() const;
    ThemedLabel *readout() const { return m_readout; }
    VoiceBarChart *chart() const { return m_chart; }

    static constexpr int chartHeight = 130;

private:
    void refresh();

    VoiceSummary m_summary;
    ThemedLabel *m_readout;
    VoiceBarChart *m_chart;
};

} // namespace bramblet

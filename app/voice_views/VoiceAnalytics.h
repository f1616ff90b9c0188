#pragma once

// The statistics beside the dictation history: four tiles (transcriptions, words, time recorded,
// this month), the months and the hours of the day as bars, the projects dictated in and a column
// of further facts. Everything is worked out from the manager's statistics and history when the
// pane is first shown, at each change while it is shown, and on showing again after a change or
// once the day has turned, with the time of that moment, so "Today" and the months roll over by
// themselves; a hidden pane works nothing out. From 720 pixels of width the tiles stand in
// one row and the projects beside the details; narrower, two rows of two tiles and the projects
// above the details.

#include "ui/ThemeFill.h"
#include "ui/UsageRankedList.h"
#include "voice_views/VoiceSummary.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace bramblet {

class Theme;
class VoiceHourSection;
class VoiceInputManager;
class VoiceMonthSection;

class VoiceAnalytics : public ThemeFill {
    Q_OBJECT

public:
    using ProjectName = std::function<std::optional<QString>(const QString &projectKey)>;

    VoiceAnalytics(Theme &theme, VoiceInputManager &manager, ProjectName projectName,
                   std::function<QDateTime()> now = {}, QWidget *parent = nullptr);

    const VoiceSummary &summary() const { return m_summary; }
    bool isWide() const { return m_wide; }
    VoiceMonthSection *monthSection() const { return m_month; }
    VoiceHourSection *hourSection() const { return m_hour; }
    // Works the figures out again and shows them.
    void refresh();

    // The projects list: named by the lookup, else by the name the statistics kept; the eight
    // largest, then "Other" for the rest and another "Other" for projects no name is known of.
    static QList<UsageRankedList::Row> projectRows(const VoiceSummary &summary, const ProjectName &projectName);
    // The label and value of each line of the details column.
    static QList<std::pair<QString, QString>> detailRows(const VoiceSummary &summary);

    static constexpr int wideWidth = 720;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeTiles();
    QWidget *makeProjectsAndDetails();
    void arrange();

    Theme &m_theme;
    VoiceInputManager &m_manager;
    ProjectName m_projectName;
    std::function<QDateTime()> m_now;
    VoiceSummary m_summary;
    // The history changed since the figures were worked out (or they never were).
    bool m_stale = true;
    QDate m_builtOn; // the day the figures were worked out on
    bool m_wide = false;
    QScrollArea *m_scroll;
    QWidget *m_content = nullptr;
    VoiceMonthSection *m_month;
    VoiceHourSection *m_hour;
};

} // namespace bramblet

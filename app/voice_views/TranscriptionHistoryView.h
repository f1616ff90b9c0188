#pragma once

// The dashboard's Voice tab: the dictation history list and its statistics on the pane colour.
// From 1120 pixels of width they stand side by side, the list at half the width up to 680
// pixels; narrower, the list sits above the statistics, which take 46% of the height and at least
// 320 pixels. The project-name lookup (a project key to the service's current name) names the
// statistics' projects.

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;

namespace bramblet {

class Theme;
class VoiceAnalytics;
class VoiceInputManager;
class VoiceTranscriptList;

class TranscriptionHistoryView : public QWidget {
    Q_OBJECT

public:
    using ProjectName = std::function<std::optional<QString>(const QString &projectKey)>;

    TranscriptionHistoryView(Theme &theme, VoiceInputManager &manager, ProjectName projectName,
                             std::function<QDateTime()> now = {}, QWidget *parent = nullptr);

    VoiceTranscriptList *list() const { return m_list; }
    VoiceAnalytics *analytics() const { return m_analytics; }
    // As laid out at the last resize.
    bool isSideBySide() const;

    static constexpr int sideBySideWidth = 1120;
    static constexpr int widestList = 680;
    static constexpr int lowestAnalytics = 320;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();

    Theme &m_theme;
    VoiceTranscriptList *m_list;
    VoiceAnalytics *m_analytics;
    QWidget *m_betweenColumns;
    QWidget *m_betweenRows;
    QBoxLayout *m_box;
};

} // namespace bramblet

#pragma once

// The dictation history list: a filter by outcome (All, Successful, Failed, Pending, each with its
// count under the current search), a search over the text, the project and the error, and one
// row per transcription, newest first. Only the first 50 rows are built; scrolling to the end
// builds 50 more, and a new search or filter starts again at 50. A row shows the project, a
// Pending or Failed badge, the length, words and cost, and its age, which gives way to Copy,
// Retry (a failed one whose recording is still there) and Delete under the pointer; a click on
// the text shows all of it. Every change goes through the manager; the list follows its history.

#include "model/TranscriptionRecord.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace bramblet {

class SettingsSegmentedPicker;
class Theme;
class ThemedLabel;
class VoiceInputManager;

class VoiceTranscriptList : public QWidget {
    Q_OBJECT

public:
    enum class Filter { all, successful, failed, pending };
    static bool includes(Filter filter, const TranscriptionRecord &record);
    static QString filterName(Filter filter);
    // Plain substring after lower-casing, over text, project name and error message.
    static QList<TranscriptionRecord> searched(const QList<TranscriptionRecord> &history, const QString &search);

    // "1:15  ·  1,234 words  ·  $0.0076"
    static QString detailLine(const TranscriptionRecord &record);
    // "%d:%02d" of whole seconds.
    static QString durationText(double seconds);
    // "5 min. ago", "2 hr. ago", "3 days ago", "now".
    static QString ageText(const QDateTime &timestamp, const QDateTime &now);

    VoiceTranscriptList(Theme &theme, VoiceInputManager &manager, QWidget *parent = nullptr);

    QString searchText() const;
    void setSearchText(const QString &text);
    Filter filter() const { return m_filter; }
    void setFilter(Filter filter);
    int displayedCount() const { return m_displayed; }
    // Builds the next 50 (what reaching the end of the list does).
    void showMore();

    QList<TranscriptionRecord> visibleRecords() const;
    QString filterLabel(Filter filter) const;
    // The rows built now, and the empty state's lines (empty while rows show).
    QList<QWidget *> rows() const { return m_rows; }
    QStringList emptyTexts() const;
    QScrollArea *scrollArea() const { return m_scroll; }

    static constexpr int pageSize = 50;

private:
    void rebuild();
    QWidget *makeRow(const TranscriptionRecord &record);

    Theme &m_theme;
    VoiceInputManager &m_manager;
    Filter m_filter = Filter::all;
    int m_displayed = pageSize;
    SettingsSegmentedPicker *m_picker = nullptr;
    QLineEdit *m_search = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column;
    QVBoxLayout *m_columnLayout;
    QWidget *m_empty;
    ThemedLabel *m_emptyTitle;
    ThemedLabel *m_emptyHint;
    QList<QWidget *> m_rows;
};

} // namespace bramblet

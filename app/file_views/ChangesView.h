#pragma once

// A change review tab: the comparison (uncommitted, or since the base branch) with its totals, and
// one row per changed file with its status letter, path and line counts; a click opens the file's
// diff under its row. The review does the git work; shown, the view has it read and watch the
// folder, hidden it stops it. A file's diff is read only while its row is open.

#include "model/GitFileChange.h"
#include "ui/ThemeFill.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>

class QScrollArea;
class QVBoxLayout;

namespace bramblet {

class ChangesReview;
class DrawerScrollTracker;
class FileDrawerStore;
class SettingsSegmentedPicker;
class Theme;
class ThemedLabel;

class ChangesView : public ThemeFill {
    Q_OBJECT

public:
    ChangesView(Theme &theme, FileDrawerStore &store, ChangesReview *review, QWidget *parent = nullptr);
    ~ChangesView() override;

    // "+3 −1" as drawn: a side whose count is 0 is left out.
    static QString lineCountsText(qint64 added, qint64 removed);
    // What the content says instead of the list, or empty when the list shows.
    QString message() const;
    QWidget *list() const { return m_list; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The copy of an open file's header held at the top while its diff scrolls under it; none
    // while every header in view is in its own place.
    QWidget *pinnedHeader() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Section {
        QPointer<QWidget> row;
        QPointer<QWidget> body;
        GitFileChange change;
        QString fullPath;
    };
    void rebuild();
    void loadExpandedDiffs();
    void updatePinnedHeader();
    void openChangedFile(const QString &path);

    Theme &m_theme;
    FileDrawerStore &m_store;
    QPointer<ChangesReview> m_review;
    QWidget *m_header = nullptr;
    ThemedLabel *m_title = nullptr;
    SettingsSegmentedPicker *m_picker = nullptr;
    ThemedLabel *m_message = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QString m_signature;
    // The generation and comparison each open file's diff was last asked for.
    QHash<QString, QString> m_loadedFor;
    QSet<QObject *> m_followed;
    QList<Section> m_sections;
    QPointer<QWidget> m_pinned;
    QPointer<DrawerScrollTracker> m_tracker;
    QString m_pinnedPath;
    // Folds of each file's diff the reader opened, by comparison and path.
    QHash<QString, QSet<int>> m_openedFolds;
};

} // namespace bramblet

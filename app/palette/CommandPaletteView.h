#pragma once

// The command palette: a 640-wide panel 110 px below the top of the window, over the dimmed
// window the host draws. A search field (its four keys, the group tag and the selected view's tag),
// the list of visible items in sections, and a footer of key hints. The palette keeps its own view
// state for one showing (query, selection, group filter, focused project, file results); the host
// throws it away when it closes. Model changes are coalesced into one refresh per loop turn; the
// file search runs off the GUI thread after the query rests for 300 ms, and a result that arrives
// for another query is dropped.

#include "palette/CommandPaletteCatalogue.h"
#include "palette/CommandPaletteExecutor.h"

#include <QFutureWatcher>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLineEdit;
class QListView;
class QTimer;

namespace bramblet {

class AppState;
class PaletteFiles;
class PaletteListModel;
class Theme;

namespace palette {

// The verb of the return key's hint for the selected item (none: "run").
QString returnKeyVerb(const CommandPaletteItem *selected);
// Section headers counted at the first item and at every change of group.
int estimatedListHeight(const QList<CommandPaletteItem> &items);
// The run of the title set in bold: the first case-free occurrence of the query trimmed of
// spaces and tabs; none when the trimmed query is empty or does not occur as one piece.
std::optional<std::pair<qsizetype, qsizetype>> highlightedRange(const QString &title, const QString &query);
// The symbol a row draws for its item.
QString iconName(const CommandPaletteItem &item);

} // namespace palette

class CommandPaletteView : public QWidget {
    Q_OBJECT

public:
    struct Sources {
        std::shared_ptr<CommandPaletteActions> actions;
        const PaletteWorktrees *worktrees = nullptr; // none: no worktree items
        const PaletteJobs *jobs = nullptr;           // none: no jobs group
        PaletteFiles *files = nullptr;               // none: no file group
        // Objects whose signals mean "the model changed" (the worktree store, the job records...).
        QList<QPair<QObject *, const char *>> changeSignals;
    };

    static constexpr int kPanelWidth = 640;
    static constexpr int kMaxListHeight = 420;
    static constexpr int kTopInset = 110;
    static constexpr int kFileSearchDelayMs = 300;

    CommandPaletteView(AppState &state, Theme &theme, Sources sources, QWidget *parent = nullptr);
    ~CommandPaletteView() override;

    // View state, for tests and the window description.
    const QList<CommandPaletteItem> &items() const { return m_items; }
    const QMap<QString, QString> &lastRunTexts() const { return m_lastRunTexts; }
    int selectedIndex() const { return m_selectedIndex; }
    std::optional<CommandPaletteGroup> groupFilter() const { return m_groupFilter; }
    std::optional<QUuid> focusedProjectId() const { return m_focusedProjectId; }
    const QList<CommandPaletteItem> &fileItems() const { return m_fileItems; }
    QString query() const;
    int refreshCount() const { return m_refreshCount; }
    int fileSearchCount() const { return m_fileSearchCount; }
    QLineEdit *searchField() const { return m_field; }
    QListView *listView() const { return m_list; }
    QWidget *panel() const { return m_panel; }
    QString emptyText() const;
    QString footerText() const;
    // The ordering line as the footer last drew it; empty when it had no room for all of it.
    const QString &rankedLineShown() const { return m_rankedShown; }
    QString viewTagText() const;

    void setQuery(const QString &query);
    void moveSelection(int step);
    void cycleGroupFilter();
    void runSelectedItem(bool commandHeld);
    void runItemAt(int index, bool commandHeld);
    void setSelectedIndex(int index);

public slots:
    // One refresh on a later loop turn, however many changes come before it.
    void scheduleItemsUpdate();

signals:
    void itemsRefreshed();
    void fileItemsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refreshItems();
    void queryDidChange();
    void updateFileItems(int delayMs);
    void refreshIndexedFiles();
    void startFileSearch(int generation, int delayMs);
    QList<CommandPaletteItem> recentFileItems() const;
    void updateChrome();
    void placePanel();
    QColor itemColor(const CommandPaletteItem &item) const;
    friend class PaletteRowDelegate;

    AppState &m_state;
    Theme &m_theme;
    Sources m_sources;

    QWidget *m_panel = nullptr;
    QWidget *m_header = nullptr;
    QLineEdit *m_field = nullptr;
    QWidget *m_tags = nullptr;
    QListView *m_list = nullptr;
    PaletteListModel *m_model = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_footer = nullptr;

    std::optional<QUuid> m_focusedProjectId;
    int m_selectedIndex = 0;
    std::optional<CommandPaletteGroup> m_groupFilter;
    QList<IndexedFile> m_indexedFiles;
    QList<CommandPaletteItem> m_fileItems;
    QList<CommandPaletteItem> m_items;
    QMap<QString, QString> m_lastRunTexts;
    bool m_updateScheduled = false;
    int m_searchGeneration = 0;
    QTimer *m_searchDelay = nullptr;
    int m_refreshCount = 0;
    int m_fileSearchCount = 0;
    QPoint m_lastPointer;
    bool m_appeared = false;
    QString m_rankedShown;
};

} // namespace bramblet

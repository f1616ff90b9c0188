#pragma once

// The result items on a run's page: one row per open item of the run (rows that are figures, not
// items, are left out) and per item earlier runs of the job filed that is still open, in a fixed
// order: questions first, then this run's items that need the person, then this run's other rows,
// then the other earlier items. The list owns the keyboard: the arrows move a selection, Return or
// Space opens and closes the selected row, Escape closes the open row and E checks off the selected
// item. It shares that state with its rows through a JobItemListContext.
//
// What is listed is worked out afresh from the run, the runner's published items and the time
// (JobItemListModel, plain functions); the widget keeps the rows it made, keyed by item, and
// updates them in place when the runner publishes.

#include "jobs/JobItem.h"
#include "jobs/JobResult.h"
#include "jobs/JobRun.h"
#include "model/Job.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace bramblet {

class JobRunner;
class Theme;

// One listed row.
struct JobItemListEntry {
    JobResultItem row;              // for an earlier item: the row form of the item
    std::optional<JobItem> lasting; // the stored item the row stands for, when the runner has it
    std::optional<JobRun> filedBy;  // this run for its own rows; the item's last run for earlier ones
    bool isEarlier = false;
    int index = 0;

    // The row's item id, else the lasting item's, else "row-" and the index.
    QString id() const;
    // The row's item id, else the lasting item's id; none without either.
    std::optional<QUuid> itemId() const;
    bool operator==(const JobItemListEntry &) const = default;
};

// A request from the keyboard to check an item off; the token tells two presses on one item apart.
struct JobItemCheckRequest {
    QUuid itemId;
    int token = 0;
    bool operator==(const JobItemCheckRequest &) const = default;
};

// What the list decides from, so that the decisions run over plain values in tests.
struct JobItemListSource {
    std::function<std::optional<JobItem>(const QUuid &jobId, const QUuid &itemId)> itemWithId;
    std::function<std::optional<JobRun>(const QUuid &runId)> runWithId;
    // Every item the runner holds for the job, in any order.
    std::function<QList<JobItem>(const QUuid &jobId)> itemsForJob;

    static JobItemListSource of(const JobRunner &runner);
};

namespace JobItemListModel {

// The row that stands for an item in a list: the item's content, state todo, no fields or parent.
JobResultItem rowForItem(const JobItem &item);
// The ids the run names: the item it was started for and every row's item.
QSet<QUuid> shownItemIds(const JobRun &run);
// The job's open items of an inbox group, except those the run names and those snoozed past now;
// by group (questions, drafts, run agent, changes, failures, new), oldest first within one.
QList<JobItem> lastingItems(const Job &job, const JobRun &run, const JobItemListSource &source, const QDateTime &now);
QList<JobItemListEntry> entries(const Job &job, const JobRun &run, const JobItemListSource &source,
                                const QDateTime &now);
// The next scheduled run shown after "All clear.": only for a job whose schedule is on, not
// manual, that runs on this computer, while jobs are not paused.
std::optional<QDateTime> nextRunDate(const Job &job, bool runsHere, bool jobsPaused, const QDateTime &now);
// "All clear." and, with a date, "  Next run Fri 18 Dec 09:00." in the user's locale.
QString allClearText(const std::optional<QDateTime> &nextRun);
// Whether the "All clear." line shows for a list without entries.
bool showsAllClear(const JobRun &run);

// The keyboard state the list keeps.
struct KeyState {
    std::optional<QUuid> openId;
    std::optional<QUuid> keyboardId;
    std::optional<JobItemCheckRequest> checkRequest;
    int checkToken = 0;
    bool operator==(const KeyState &) const = default;
};

struct KeyPress {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
    bool isEditingText = false; // a text field inside the list has the keyboard
    bool isAutoRepeat = false;
};

struct KeyOutcome {
    bool handled = false;
    std::optional<QUuid> scrollTo; // set when the selection was (re)set
};

// Acts on a key press over the item ids in list order; ignored keys go on to the views around.
KeyOutcome handleKey(KeyState &state, const QList<QUuid> &itemIds, const KeyPress &press);

} // namespace JobItemListModel

// What the list shares with its rows.
class JobItemListContext : public QObject {
    Q_OBJECT

public:
    explicit JobItemListContext(QObject *parent = nullptr)
        : QObject(parent)
    {}

    std::optional<QUuid> openId() const { return m_state.openId; }
    // Opens the row of the item (closing any other), or closes every row with none.
    void setOpenId(const std::optional<QUuid> &id);
    // The selection while the list has the keyboard; none otherwise.
    std::optional<QUuid> keyboardId() const { return m_hasFocus ? m_state.keyboardId : std::nullopt; }
    std::optional<JobItemCheckRequest> checkRequest() const { return m_state.checkRequest; }
    // A row calls it when its header is clicked: the item becomes the selection and the list takes
    // the keyboard.
    void select(const QUuid &itemId);

    const JobItemListModel::KeyState &state() const { return m_state; }

signals:
    void openIdChanged();
    void keyboardIdChanged();
    void checkRequested(const JobItemCheckRequest &request);
    void selectRequested(const QUuid &itemId);

private:
    friend class JobItemList;
    JobItemListModel::KeyState m_state;
    bool m_hasFocus = false;
};

class JobItemList : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // Builds the row of an entry. The row reads the context for its open state, highlight and
        // check requests, and updates itself on the runner's signals; the list calls `update` on
        // it when the entry changed. Empty: a plain row with the title.
        std::function<QWidget *(const JobItemListEntry &entry, JobItemListContext *context)> rowFactory;
        std::function<void(QWidget *row, const JobItemListEntry &entry)> updateRow;
        // The view of the job's closed, snoozed and waiting things below the rows; empty: none.
        std::function<QWidget *()> earlierItemsFactory;
        std::function<void(const QUuid &runId)> onShowRun;
        // Scrolls the page so the row of the item is visible; empty: keyboard moves don't scroll.
        std::function<void(const QUuid &itemId)> scrollTo;
        std::function<bool()> jobsArePaused;
        std::function<bool(const Job &job)> runsHere;
        std::function<QDateTime()> clock;
    };

    JobItemList(Theme &theme, JobRunner &runner, Job job, JobRun run, Options options, QWidget *parent = nullptr);

    void setJobAndRun(const Job &job, const JobRun &run);
    // Works the entries out again and updates the rows in place.
    void refresh();

    const QList<JobItemListEntry> &entries() const { return m_entries; }
    JobItemListContext *context() const { return m_context; }
    // The row widget of an entry id, if listed.
    QWidget *rowFor(const QString &entryId) const { return m_rows.value(entryId); }
    QLabel *allClearLabel() const { return m_allClear; }
    // The run of an earlier entry's item: the action run it waits on, else the run that filed it.
    void showRun(const JobItemListEntry &entry);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QDateTime now() const;
    QWidget *makeRow(const JobItemListEntry &entry);

    Theme &m_theme;
    QPointer<JobRunner> m_runner;
    Job m_job;
    JobRun m_run;
    Options m_options;
    JobItemListContext *m_context;
    QVBoxLayout *m_rowsLayout;
    QLabel *m_allClear;
    QWidget *m_earlier = nullptr;
    QList<JobItemListEntry> m_entries;
    QHash<QString, QWidget *> m_rows;
};

} // namespace bramblet

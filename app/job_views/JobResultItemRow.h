#pragma once

// One result item: a header line (check circle, title, type tag) that opens to the item's details,
// the review boxes of its kind, the one primary action and the row's last error. The row keeps its
// view state in the page store under its key, updates in place when the runner publishes the item,
// and starts everything through the runner, asking for the job's review first when the job is not
// confirmed on this computer. The title and every other text an agent filed is plain text.

#include "job_views/JobItemClosing.h"
#include "job_views/JobItemRowModel.h"
#include "job_views/JobRunPageContext.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVariantAnimation;
class QVBoxLayout;

namespace bramblet {

class JobDetailsDisclosure;
class ThemedLabel;

class JobResultItemRow : public QWidget {
    Q_OBJECT

public:
    struct Given {
        JobResultItem item;
        std::optional<JobItem> lastingItem;
        std::optional<JobRun> run;
        Job job;
        std::function<void()> onShowRun; // shows the run that filed the item; none on the run page
        bool isOnlyRow = false;
        // The key of the row's view state; empty: the filed item's id, else the run and title.
        QString rowKey;
    };

    // What an item list shares with its rows: which row is open (one at a time), the keyboard's
    // selection and the selecting click. The list calls listChanged() when either changes and
    // check() for a check request naming the row's item.
    struct ListHooks {
        std::function<std::optional<QUuid>()> openId;
        std::function<void(const std::optional<QUuid> &id)> setOpenId;
        std::function<std::optional<QUuid>()> keyboardId;
        std::function<void(const QUuid &itemId)> select;
    };

    JobResultItemRow(JobRunPageContext context, Given given, QWidget *parent = nullptr);

    // Puts the row under an item list; a row without an item id keeps its own open state.
    void setList(ListHooks hooks);
    void listChanged();
    bool isKeyboardSelected() const;

    // The item as the runner holds it now; the row redraws in place.
    void setLastingItem(const std::optional<JobItem> &item);

    QString rowKey() const { return m_key; }
    bool isOpen() const;
    void setOpen(bool open);
    void toggleOpen();
    // The check circle's action: marks a checkable item done (at once under reduced motion,
    // otherwise after the check mark shows).
    void check();

    JobItemRowFacts facts() const;
    QAbstractButton *checkCircle() const { return m_circle; }
    QWidget *header() const { return m_header; }
    ThemedLabel *titleLabel() const { return m_title; }
    QPushButton *primaryButton() const { return m_primary; }
    ThemedLabel *errorLabel() const { return m_error; }
    QWidget *details() const { return m_details; }
    // The "Details" section, when the item has details; the text of what comes next.
    JobDetailsDisclosure *detailsSection() const { return m_detailsSection; }
    QWidget *nextText() const { return m_nextText; }
    // Whether the details are opening or closing now.
    bool isAnimatingDetails() const { return !m_detailsAnimation.isNull(); }

    // The "More for this item" entries as the row offers them now, and choosing one.
    QList<JobRowMenuEntry> menuEntries() const;
    void choose(const JobRowMenuEntry &entry);
    // The button of the action bar; for an open change, the one after its diff buttons.
    QAbstractButton *moreButton() const { return m_more; }
    QAbstractButton *diffMoreButton() const { return m_diffMore; }
    // Opens the reason box for rejecting or dismissing the item, closing the snooze box and a call
    // chosen in the row.
    void beginClosing(JobItemClosing closing);

    // Marks the item done through the runner; a refusal becomes the row's error in the store.
    static void markDone(QPointer<JobRunner> runner, std::shared_ptr<JobRunPageStore> store, QString rowKey,
                         QUuid jobId, QUuid itemId);
    // Starts the named action on the item, or asks for the job's review first.
    void startAction(const QString &actionName, const std::optional<QString> &note);

    // The reason box's Reject or Dismiss: closes the item as it is in the runner now, or shows why
    // not. A diff item's rejection goes to the runner's worktree rejection. Holds the store and the
    // runner, never the row.
    static void confirmClosing(QPointer<JobRunner> runner, std::shared_ptr<JobRunPageStore> store, QString rowKey,
                               JobItem item, JobItemClosing closing);
    QWidget *closingBox() const { return m_closingBox; }
    QWidget *snoozeBox() const { return m_snoozeBox; }
    ThemedLabel *runningLabel() const { return m_running; }
    ThemedLabel *statusLabel() const { return m_status; }
    // How far the title's strike line is drawn, 0 to 1.
    qreal strikeProgress() const;

    // The note form of a run action, in a popover under the primary button; Run starts the action
    // with the note.
    void openNoteForm(const QString &actionName);

signals:
    void openChanged(bool open);

private:
    // Whether the application's jobs focus names this row's item; the row opens when it comes to be.
    bool isJobsFocus() const;
    void setJobsFocus(bool focused);
    void refreshChosenCall(const JobItemRowFacts &rowFacts);
    void refreshClosingBox(const JobItemRowFacts &rowFacts);
    void refreshSnoozeBox(const JobItemRowFacts &rowFacts);
    // Shows or hides the details; a change the person asked for eases over 0.15 s (the details
    // grow from no height and fade in, or the reverse), at once under reduced motion.
    void showDetails(bool open);
    // The "Details" disclosure: report blocks, the detail as Markdown, the path and a link that
    // doesn't open; made again when what it shows changes, keeping whether it is open.
    void refreshDetailsSection(const JobItemRowFacts &rowFacts);
    QWidget *makeDetailsContent(const JobItemRowFacts &rowFacts);
    void refresh();
    JobRowMenuFacts menuFacts(bool forMenu) const;
    QAbstractButton *makeMoreButton(QWidget *parent);
    void primaryClicked();
    void copyAndMarkDone();

    JobRunPageContext m_context;
    Given m_given;
    QString m_key;
    bool m_jobsFocus = false;
    std::optional<ListHooks> m_list;
    std::optional<bool> m_lastOpensByDefault;
    QWidget *m_header = nullptr;
    QAbstractButton *m_circle = nullptr;
    ThemedLabel *m_title = nullptr;
    ThemedLabel *m_tag = nullptr;
    QWidget *m_details = nullptr;
    std::optional<bool> m_detailsOpen; // as drawn; none before the first refresh
    QPointer<QVariantAnimation> m_detailsAnimation;
    QWidget *m_nextText = nullptr;
    QVBoxLayout *m_detailsSlot = nullptr;
    QPointer<JobDetailsDisclosure> m_detailsSection;
    std::optional<JobItemRowFacts> m_builtDetailsFor;
    ThemedLabel *m_status = nullptr;
    QWidget *m_boxesAbove = nullptr;
    QWidget *m_boxes = nullptr;
    QVBoxLayout *m_chosenCallSlot = nullptr;
    QPointer<QWidget> m_chosenCall;
    std::optional<QUuid> m_builtCallActionId;
    QPushButton *m_primary = nullptr;
    QAbstractButton *m_more = nullptr;
    QPointer<QAbstractButton> m_diffMore;
    ThemedLabel *m_running = nullptr;
    QVBoxLayout *m_boxSlot = nullptr;
    QPointer<QWidget> m_closingBox;
    std::optional<std::pair<QUuid, JobItemClosing>> m_builtClosing;
    QPointer<QWidget> m_snoozeBox;
    QWidget *m_strike = nullptr;
    ThemedLabel *m_error = nullptr;
    QPointer<QWidget> m_notePopover;
};

} // namespace bramblet

/*
 * Shows the changed files of a git review as a scrolling list and opens a file's diff under its
 * header row. The constructor builds the fixed widgets once; after that the review's changed
 * signal runs rebuild(), which refreshes the header, picks message or list, and remakes the rows
 * when their signature differs. Expanded flags, diffs and failures live in ChangedFileState
 * objects, so a click flips a flag there and the view follows through the state's signal.
 * rebuild() ends by placing the pinned header and asking for the diffs of open rows.
 */
#include "file_views/ChangesView.h"

#include "drawer/FileDrawerStore.h"
#include "file_views/DrawerScrollTracker.h"
#include "file_views/FileMenuItems.h"
#include "model/GuideTask.h"
#include "model/Paths.h"
#include "ui/ElidedName.h"
#include "ui/FileDiffLines.h"
#include "ui/FixedColor.h"
#include "ui/HoverFlag.h"
#include "ui/SettingsSegmentedPicker.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "worktrees/ChangesReview.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

enum class ChangeColor { green, red, amber };

// The shade depends on whether the theme is light, so callers keep the enum and turn it into a
// colour while painting.
QColor changeColor(ChangeColor colour, bool light)
{
    switch (colour) {
    case ChangeColor::green:
        return fixedColor(FixedColor::additionGreen, light);
    case ChangeColor::red:
        return fixedColor(FixedColor::removalRed, light);
    // Amber leaves the switch and is returned after it, so the function returns a colour on every
    // path, also for a value outside the enumerators.
    case ChangeColor::amber:
        break;
    }
    return fixedColor(FixedColor::warningAmber, light);
}

struct StatusLook {
    QChar letter;
    ChangeColor colour;
    const char *name;
};

// Renamed, copied and type-changed files share amber with modified ones, so the letter is what
// tells them apart. Untracked files take the return after the switch and share green with added
// ones.
StatusLook statusLook(GitFileChange::Status status)
{
    switch (status) {
    case GitFileChange::Status::added:
        return {u'A', ChangeColor::green, "Added"};
    case GitFileChange::Status::modified:
        return {u'M', ChangeColor::amber, "Modified"};
    case GitFileChange::Status::deleted:
        return {u'D', ChangeColor::red, "Deleted"};
    case GitFileChange::Status::renamed:
        return {u'R', ChangeColor::amber, "Renamed"};
    case GitFileChange::Status::copied:
        return {u'C', ChangeColor::amber, "Copied"};
    case GitFileChange::Status::typeChanged:
        return {u'T', ChangeColor::amber, "Type changed"};
    case GitFileChange::Status::untracked:
        break;
    }
    return {u'U', ChangeColor::green, "New file, not tracked by git yet"};
}

// Draws "+N" in green and "−N" in red, right-aligned in `area`; gives the width used.
int paintCounts(QPainter &p, const QRect &area, qint64 added, qint64 removed, bool light)
{
    p.setFont(systemFont(12, QFont::Normal, true));
    const QFontMetrics metrics(p.font());
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 below. With right at 99
    // and a text 14 wide, the text fills 86 to 99 and right moves to 79, which leaves six free
    // pixels before the next count.
    int right = area.right();
    int used = 0;
    const auto draw = [&](const QString &text, ChangeColor colour) {
        const int width = metrics.horizontalAdvance(text);
        p.setPen(changeColor(colour, light));
        p.drawText(QRect(right - width + 1, area.top(), width, area.height()), Qt::AlignVCenter, text);
        right -= width + 6;
        used += width + 6;
    };
    // The removed count goes first because drawing runs from right to left; on screen the pair
    // reads "+3 −1". A count of 0 draws nothing and takes no width.
    if (removed > 0)
        draw(QStringLiteral("\u2212") + QString::number(removed), ChangeColor::red);
    if (added > 0)
        draw(QStringLiteral("+") + QString::number(added), ChangeColor::green);
    // The gap beside each text is included: texts 14 and 21 wide give 14 + 6 + 21 + 6 = 47, so a
    // caller can place its next item directly against the result.
    return used;
}

// The totals of the header.
class LineCounts : public QWidget {
public:
    explicit LineCounts(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        theme.repaintOnChange(this);
    }
    void set(qint64 added, qint64 removed)
    {
        m_added = added;
        m_removed = removed;
        // New counts can make the text wider or narrower, so the layout has to ask for the size
        // hint again; a repaint alone would keep the old width.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        // Measures the text with a space between the counts and adds 6. paintCounts() puts a gap
        // of 6 there instead of the space, so the hint has room for both texts and the gap. The
        // font must stay the one paintCounts() sets.
        return {QFontMetrics(systemFont(12, QFont::Normal, true))
                        .horizontalAdvance(ChangesView::lineCountsText(m_added, m_removed)) +
                    6,
                20};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintCounts(p, rect(), m_added, m_removed, m_theme.isLight());
    }

private:
    Theme &m_theme;
    qint64 m_added = 0;
    qint64 m_removed = 0;
};

// A file's header row: chevron, status letter, path, counts and the open button.
class ChangedFileRow : public QWidget {
public:
    // The row copies the change but holds the state through a QPointer. If the state is destroyed
    // first, or none is given, the row paints as collapsed and a click outside the open button
    // does nothing.
    ChangedFileRow(Theme &theme, GitFileChange change, QString fullPath, ChangedFileState *state,
                   std::function<void()> open, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
        , m_change(std::move(change))
        , m_fullPath(std::move(fullPath))
        , m_state(state)
        , m_open(std::move(open))
    {
        setFixedHeight(28);
        // Without tracking, move events arrive only while a mouse button is held, and the tooltip
        // could not change over the open button.
        setMouseTracking(true);
        setCursor(Qt::PointingHandCursor);
        setToolTip(m_change.path);
        setObjectName(QStringLiteral("changedFile"));
        setAccessibleName(m_change.path);
        theme.repaintOnChange(this);
    }
    // A deleted file has nothing on disk to open. Painting, tooltip, click and context menu all
    // ask here, so the button and its actions come and go together.
    bool canOpen() const { return m_change.status != GitFileChange::Status::deleted; }
    // Worked out from the current size and shared by painting and hit testing, so the two cannot
    // drift apart. In a row 400 wide and 28 high the button is 14 by 14 at x 372, y 7.
    QRect openRect() const { return QRect(width() - 14 - 14, (height() - 14) / 2, 14, 14); }

protected:
    void mouseMoveEvent(QMouseEvent *event) override
    {
        setToolTip(canOpen() && openRect().contains(event->position().toPoint())
                       ? QStringLiteral("Open ") + m_change.path
                       : m_change.path);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The action waits for the release, so dragging out of the row before letting go cancels
        // the click.
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return;
        // Tested before the toggle and left with a return, so opening the file does not also fold
        // or unfold its diff.
        if (canOpen() && openRect().contains(event->position().toPoint())) {
            m_open();
            return;
        }
        if (m_state)
            m_state->setExpanded(!m_state->isExpanded());
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (!canOpen())
            return;
        QMenu menu(this);
        menu.addAction(QStringLiteral("Open"), this, [this] { m_open(); });
        menu.addSeparator();
        // The shared menu items get the full path, while the label and tooltip show the change's
        // own path.
        FileMenuItems::add(menu, {m_fullPath});
        menu.exec(event->globalPos());
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), m_hover->isHovered() ? m_theme.control() : m_theme.viewRow());
        p.fillRect(QRect(0, height() - 1, width(), 1), m_theme.hairline());
        const bool light = m_theme.isLight();
        // x grows from the left and right shrinks from the other side as parts are placed; the
        // path gets what remains between them. The chevron covers 14 to 24, so the status letter
        // starts at 14 + 10 + 8 = 32.
        int x = 14;
        const bool expanded = m_state && m_state->isExpanded();
        SymbolIcon::paint(p, QRectF(x, (height() - 10) / 2.0, 10, 10),
                          expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                          m_theme.textTertiary());
        x += 10 + 8;
        const StatusLook look = statusLook(m_change.status);
        p.setFont(systemFont(12, QFont::DemiBold, true));
        p.setPen(changeColor(look.colour, light));
        const int letterWidth = QFontMetrics(p.font()).horizontalAdvance(look.letter);
        p.drawText(QRect(x, 0, letterWidth, height()), Qt::AlignVCenter, QString(look.letter));
        x += letterWidth + 8;
        int right = width() - 14;
        if (canOpen()) {
            SymbolIcon::paint(p, QRectF(openRect()), QStringLiteral("doc.text"),
                              m_hover->isHovered() ? m_theme.textSecondary() : m_theme.textTertiary());
            right = openRect().left() - 8;
        }
        // Unset counts are taken as 0, so a file without line counts draws none and its path gets
        // that room.
        const int counts = paintCounts(p, QRect(x, 0, right - x, height()), m_change.addedLines.value_or(0),
                                       m_change.removedLines.value_or(0), light);
        right -= counts + 4;
        // A change with an original path shows both names, as in "old.cpp → new.cpp". The tooltip
        // and the accessible name keep the current path alone.
        const QString path =
            m_change.originalPath ? *m_change.originalPath + QStringLiteral(" \u2192 ") + m_change.path : m_change.path;
        p.setFont(systemFont(12));
        p.setPen(m_theme.text());
        // Cut on the left, so the file name at the end of a long path stays readable. The width is
        // held at 0 or more because in a narrow pane right can fall below x.
        p.drawText(QRect(x, 0, std::max(0, right - x), height()), Qt::AlignVCenter,
                   elidedName(QFontMetrics(p.font()), path, Qt::ElideLeft, std::max(0, right - x)));
    }

private:
    Theme &m_theme;
    GitFileChange m_change;
    QString m_fullPath;
    QPointer<ChangedFileState> m_state;
    std::function<void()> m_open;
    HoverFlag *m_hover = new HoverFlag(this);
};

ThemedLabel *bodyMessage(Theme &theme, const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(
        theme, text, systemFont(12), [](const Theme &t) { return t.textTertiary(); }, parent);
    // The left margin of 32 puts the text under the status letter of the row above, which starts
    // at 14 + 10 + 8.
    label->setContentsMargins(32, 8, 32, 8);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// The review is kept in a QPointer, which reads null once the review is destroyed; the callbacks
// set up here test it before use, because the view can still be alive then.
ChangesView::ChangesView(Theme &theme, FileDrawerStore &store, ChangesReview *review, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_theme(theme)
    , m_store(store)
    , m_review(review)
{
    setObjectName(QStringLiteral("changesView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new ThemeFill(
        theme, [](const Theme &t) { return t.pane(); }, false, this);
    header->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    m_header = header;
    m_header->setFixedHeight(37);
    auto *row = new QHBoxLayout(m_header);
    // The bottom margin of 1 keeps the header's content off the hairline drawn along that edge.
    row->setContentsMargins(14, 0, 14, 1);
    row->setSpacing(10);
    m_title = new ThemedLabel(
        theme, {}, systemFont(12, QFont::Medium), [](const Theme &t) { return t.textSecondary(); }, m_header);
    row->addWidget(m_title);
    // Option 0 is the uncommitted comparison and option 1 the one since the base. The labels are
    // made from the current snapshot whenever the picker asks, as in "Since main (4)", so new
    // counts need no new options.
    m_picker = new SettingsSegmentedPicker(
        theme, {QVariant(0), QVariant(1)}, QVariant(0),
        [this](const QVariant &option) {
            if (!m_review)
                return QString();
            const ChangesReview::Snapshot &snapshot = m_review->snapshot();
            return option.toInt() == 0 ? QStringLiteral("Uncommitted (%1)").arg(snapshot.uncommitted.size())
                                       : QStringLiteral("Since %1 (%2)")
                                             .arg(snapshot.baseName.value_or(QString()))
                                             .arg(snapshot.sinceBase.size());
        },
        m_header);
    // The choice is only handed on: the view does not switch by itself, as rebuild() reads the
    // comparison back from the review.
    connect(m_picker, &SettingsSegmentedPicker::selectionChanged, this, [this](const QVariant &option) {
        if (m_review)
            m_review->setComparison(option.toInt() == 0 ? ChangesReview::Comparison::uncommitted
                                                        : ChangesReview::Comparison::sinceBase);
    });
    row->addWidget(m_picker);
    row->addStretch(1);
    auto *totals = new LineCounts(theme, m_header);
    row->addWidget(totals);
    column->addWidget(m_header);

    // The message and the scroll area both sit in the column with stretch 1. rebuild() shows one
    // and hides the other, so the visible one fills the space under the header.
    m_message = new ThemedLabel(
        theme, {}, systemFont(12), [](const Theme &t) { return t.textTertiary(); }, this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setContentsMargins(24, 24, 24, 24);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_message, 1);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list's ground, the pane colour down to the bottom of the tab.
    m_list = new ThemeFill(
        theme, [](const Theme &t) { return t.pane(); }, false, m_scroll);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_scroll->setWidget(m_list);
    column->addWidget(m_scroll, 1);

    // The pinned header depends on the scroll offset, on where the rows lie and on the viewport's
    // width. Scrolling is handled here; the two event filters below catch layout and size changes
    // that come without a scroll.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updatePinnedHeader(); });
    m_list->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);
    connect(review, &ChangesReview::changed, this, [this, totals] {
        // The sums are taken over the shown changes, so they follow the chosen comparison. Files
        // without counts add 0.
        rebuild();
        qint64 added = 0, removed = 0;
        if (m_review) {
            for (const GitFileChange &change : m_review->shownChanges()) {
                added += change.addedLines.value_or(0);
                removed += change.removedLines.value_or(0);
            }
        }
        totals->set(added, removed);
    });
    // Fills the title and the message now, so they are not blank until the review sends its first
    // signal.
    rebuild();
}

ChangesView::~ChangesView()
{
    // Needed besides hideEvent(): once this destructor has run, a hide during the base class's
    // destruction no longer reaches the override, and the review would not be told to stop.
    if (m_review)
        m_review->stop();
}

QString ChangesView::lineCountsText(qint64 added, qint64 removed)
{
    // For example 3 and 1 give "+3 −1", 0 and 1 give "−1", and 0 and 0 give an empty string.
    QStringList parts;
    if (added > 0)
        parts.append(QStringLiteral("+") + QString::number(added));
    if (removed > 0)
        parts.append(QStringLiteral("\u2212") + QString::number(removed));
    return parts.join(u' ');
}

QString ChangesView::message() const
{
    if (!m_review)
        return {};
    // The order of the tests matters. A failure is shown even when nothing has loaded yet, and the
    // loading text comes before the list is looked at, so a review not yet read is not reported as
    // having no changes.
    const ChangesReview::Snapshot &snapshot = m_review->snapshot();
    if (snapshot.failure)
        return *snapshot.failure;
    if (!m_review->hasLoaded())
        return QStringLiteral("Reading changes\u2026");
    if (!m_review->shownChanges().isEmpty())
        return {};
    if (m_review->comparison() == ChangesReview::Comparison::sinceBase)
        return m_review->title() + QStringLiteral(" has no changes since ") +
            snapshot.baseName.value_or(QStringLiteral("the default branch")) + u'.';
    return m_review->title() + QStringLiteral(" has no uncommitted changes.");
}

void ChangesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_review)
        m_review->refresh();
    // Back where the list was left, once it is long enough; remembered as it scrolls.
    if (m_tracker == nullptr && m_review)
        m_tracker =
            new DrawerScrollTracker(QStringLiteral("changes:") + m_review->folder(), m_store, m_scroll, {}, this);
}

void ChangesView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_review)
        m_review->stop();
    // Deleting the tracker makes the QPointer read null, which is what showEvent() tests before it
    // makes a new one for the next time the tab is shown.
    delete m_tracker.data();
}

void ChangesView::rebuild()
{
    if (!m_review)
        return;
    const ChangesReview::Snapshot &snapshot = m_review->snapshot();
    // The title: a job's commit, the comparison choice, or the uncommitted count.
    const bool job = snapshot.jobWorktree.has_value();
    // The picker needs a base to compare with and is left out for a job. One of picker and title
    // is visible at a time: without a base name, the title "Uncommitted (3)" stands alone.
    const bool choice = !job && snapshot.baseName.has_value();
    m_picker->setVisible(choice);
    m_title->setVisible(!choice);
    if (job) {
        m_title->setText(QStringLiteral("Bramblet's commit against the base (%1)").arg(snapshot.sinceBase.size()));
        m_title->setToolTip(QStringLiteral("The run's changes as Bramblet committed them when the run ended. Changes "
                                           "made in the folder after that aren't shown."));
    } else {
        m_title->setText(QStringLiteral("Uncommitted (%1)").arg(snapshot.uncommitted.size()));
        m_title->setToolTip({});
    }
    m_picker->setSelection(QVariant(m_review->comparison() == ChangesReview::Comparison::uncommitted ? 0 : 1));
    // The labels carry counts from the snapshot, so their width and text can change while the
    // selection stays the same.
    m_picker->updateGeometry();
    m_picker->update();

    // Like the title above, the message is set before the signature test, so both stay current
    // even when the rows are kept.
    const QString text = message();
    m_message->setVisible(!text.isEmpty());
    m_message->setText(text);
    m_scroll->setVisible(text.isEmpty());

    // The rows, rebuilt when the list or a file's state changed.
    const QList<GitFileChange> changes = m_review->shownChanges();
    // Holds what decides the look of the rows: an open file with its diff read adds "a.cpp+d_", a
    // closed one without a diff "a.cpp-__". When a diff arrives, "+__" becomes "+d_" and the rows
    // are remade with the lines in place of the waiting text. New counts or a new status show in
    // the rows once the generation moves on.
    QString signature = QString::number(m_review->generation()) + u'/' + QString::number(int(m_review->comparison()));
    for (const GitFileChange &change : changes) {
        ChangedFileState *state = m_review->fileState(change);
        signature += u'\n' + change.path + (state->isExpanded() ? u'+' : u'-') + (state->diff() ? u'd' : u'_') +
            (state->failure() ? u'f' : u'_');
    }
    if (signature == m_signature)
        return;
    m_signature = signature;
    // Read before the rows are taken out, because a shorter list can pull the scroll bar's value
    // down.
    const int scroll = m_scroll->verticalScrollBar()->value();
    m_sections.clear();
    // The pinned row holds a copy of an old change. updatePinnedHeader() keeps it as long as the
    // path matches, so it must go here or it would show stale counts and status.
    delete m_pinned.data();
    m_pinnedPath.clear();
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString folder = m_review->folder();
    for (const GitFileChange &change : changes) {
        ChangedFileState *state = m_review->fileState(change);
        const QString full = paths::join(folder, change.path);
        // The full path is captured by value, since the row and its callback live on after this
        // pass of the loop.
        auto *row = new ChangedFileRow(
            m_theme, change, full, state, [this, full] { openChangedFile(full); }, m_list);
        // A state can outlast many rebuilds, so it is connected once and remembered. Without this
        // set each rebuild would add another connection, and one click would then queue several
        // rebuilds.
        if (!m_followed.contains(state)) {
            m_followed.insert(state);
            // The address is forgotten when the state dies; otherwise a later state created at the
            // same address would be taken as already followed and its changes missed.
            connect(state, &QObject::destroyed, this, [this, state] { m_followed.remove(state); });
            connect(state, &ChangedFileState::changed, this, [this] {
                // Rebuilt after the click that changed it has finished.
                QTimer::singleShot(0, this, [this] { rebuild(); });
            });
        }
        m_rows->addWidget(row);
        m_sections.append({row, nullptr, change, full});
        // A closed file keeps a section without a body, which updatePinnedHeader() skips.
        if (!state->isExpanded())
            continue;
        // The first case that fits wins. A failure comes before the rest; missing counts mean
        // binary unless the change is marked uncounted, and an uncounted file goes on to the
        // waiting text or its diff. The last case is a diff that has been read and holds no lines.
        QWidget *body = nullptr;
        if (state->failure()) {
            body = bodyMessage(m_theme, *state->failure(), m_list);
        } else if (!change.addedLines && !change.removedLines && !change.isUncounted) {
            body = bodyMessage(
                m_theme, QStringLiteral("Git treats this file as binary, so there are no lines to show."), m_list);
        } else if (!state->diff()) {
            body = bodyMessage(m_theme, QStringLiteral("Reading the diff\u2026"), m_list);
        } else if (!state->diff()->lines.isEmpty()) {
            auto *lines = new FileDiffLines(m_theme, m_list);
            // Folds opened stay open while the review lives, also when the rows are rebuilt.
            const QString foldKey = QString::number(int(m_review->comparison())) + u'/' + change.path;
            for (int start : m_openedFolds.value(foldKey))
                lines->openFold(start);
            lines->setDiff(*state->diff());
            // Connected after the stored folds have been opened again, so replaying them cannot
            // write back into m_openedFolds. The key has no generation in it, which lets an opened
            // fold carry over when the folder is read again.
            connect(lines, &FileDiffLines::foldOpened, this,
                    [this, foldKey](int start) { m_openedFolds[foldKey].insert(start); });
            body = lines;
        } else {
            body = bodyMessage(m_theme,
                               change.status == GitFileChange::Status::modified
                                   ? QStringLiteral("The file's mode changed and no lines did.")
                                   : QStringLiteral("The file has no lines."),
                               m_list);
        }
        m_rows->addWidget(body);
        m_sections.last().body = body;
    }
    // Takes up the free height under a short list, so the rows stay packed at the top.
    m_rows->addStretch(1);
    // Lays the rows out now instead of on a later event, because updatePinnedHeader() reads the
    // positions of rows and bodies below.
    m_rows->activate();
    // A position still to be restored is the tracker's to set.
    if (m_tracker == nullptr || !m_tracker->pendingOffset())
        m_scroll->verticalScrollBar()->setValue(scroll);
    updatePinnedHeader();
    // Sits behind the signature test, which is enough: opening a file, changing the comparison or
    // a new generation each alters the signature and so gets here.
    loadExpandedDiffs();
}

void ChangesView::openChangedFile(const QString &path)
{
    m_store.openFile(path);
    // Both callbacks are optional and skipped when unset; the file is opened either way.
    if (m_store.completeGuideTask)
        m_store.completeGuideTask(GuideTask::openFile);
    if (m_store.featureUsed)
        m_store.featureUsed(QStringLiteral("fileDrawer"), QStringLiteral("ui"));
}

bool ChangesView::eventFilter(QObject *watched, QEvent *event)
{
    // Put off by one turn of the event loop, because a filter runs before the watched widget
    // handles the event, when its rows can still have their old geometry.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] { updatePinnedHeader(); });
    return QWidget::eventFilter(watched, event);
}

QWidget *ChangesView::pinnedHeader() const
{
    // isVisible() is also false while a parent is hidden, so a pinned row in a hidden tab is not
    // reported.
    return m_pinned != nullptr && m_pinned->isVisible() ? m_pinned.data() : nullptr;
}

void ChangesView::updatePinnedHeader()
{
    // The header of the open file whose diff runs under the top edge stays there, until the next
    // file's header pushes it up.
    const int top = m_scroll->verticalScrollBar()->value();
    const Section *pinned = nullptr;
    int bottom = 0;
    // Sections run from top to bottom, so the search ends at the first row at or below the top
    // edge. A row exactly at the edge is in its own place: at offset 0 the first row has y 0 and
    // nothing is pinned.
    for (const Section &section : std::as_const(m_sections)) {
        if (section.row == nullptr || section.row->y() >= top)
            break;
        if (section.body == nullptr)
            continue;
        // QRect::bottom() is the last pixel line inside the body, so + 1 gives the first one below
        // it.
        const int end = section.body->geometry().bottom() + 1;
        if (top < end) {
            pinned = &section;
            bottom = end;
            break;
        }
    }
    if (pinned == nullptr || !m_scroll->isVisible()) {
        delete m_pinned.data();
        m_pinnedPath.clear();
        return;
    }
    // While the same file stays pinned its widget is kept, so scrolling through one diff only
    // moves it.
    if (m_pinned == nullptr || m_pinnedPath != pinned->change.path) {
        delete m_pinned.data();
        const QString full = pinned->fullPath;
        // Takes the same ChangedFileState as the row in the list, so a click on either folds the
        // same file. Its parent is the viewport and not the list, so it does not scroll away with
        // the rows.
        auto *row = new ChangedFileRow(
            m_theme, pinned->change, full, m_review ? m_review->fileState(pinned->change) : nullptr,
            [this, full] { openChangedFile(full); }, m_scroll->viewport());
        row->setObjectName(QStringLiteral("pinnedChangedFile"));
        m_pinned = row;
        m_pinnedPath = pinned->change.path;
        row->show();
    }
    const int height = m_pinned->height();
    // At 0 while the body still reaches past the pinned row, negative near its end. With the body
    // ending at 256, an offset of 240 and a height of 28, y is 256 - 240 - 28 = -12, and the next
    // file's header appears to push it up.
    m_pinned->setGeometry(0, std::min(0, bottom - top - height), m_scroll->viewport()->width(), height);
    // The list shares the viewport as its parent, so the pinned row has to be lifted above it.
    m_pinned->raise();
}

void ChangesView::loadExpandedDiffs()
{
    if (!m_review)
        return;
    // Generation and comparison go into the key, so an open file is asked for again after either
    // changes, and not on the rebuilds in between.
    const QString key = QString::number(m_review->generation()) + u'/' + QString::number(int(m_review->comparison()));
    for (const GitFileChange &change : m_review->shownChanges()) {
        ChangedFileState *state = m_review->fileState(change);
        const QString fileKey = key + u'/' + change.path;
        if (!state->isExpanded()) {
            // Forgotten when the row is closed, so opening it again asks for the diff again.
            m_loadedFor.remove(fileKey);
            continue;
        }
        if (m_loadedFor.contains(fileKey))
            continue;
        // Noted before the load starts, so a rebuild set off by the state changing meanwhile does
        // not ask a second time.
        m_loadedFor.insert(fileKey, key);
        // The callback is empty because the view picks up the result from the file state, whose
        // changed signal queues a rebuild.
        QCoro::connect(m_review->loadDiff(change), this, [] {});
    }
}

} // namespace bramblet

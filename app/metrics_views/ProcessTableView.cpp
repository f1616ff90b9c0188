/*
 * Paints the process list and its sortable header by hand, and turns clicks into callbacks. One
 * function lays out the columns for header, rows and hit tests, which keeps the three aligned.
 * setState delivers a complete state; while the pointer is over the rows, their order is frozen
 * and ended processes keep their place, so that nothing moves under the cursor. A click is
 * remembered as a row id and a part of the row at the press, and compared with the same at the
 * release. The actions usually lead back into setState, so the release handler works on a copy of
 * the row.
 */
#include "metrics_views/ProcessTableView.h"

#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QCursor>
#include <QFontMetrics>
#include <QHash>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace bramblet {

namespace {

QColor hexColor(const char *text)
{
    return Theme::toColor(HexColor::fromHex(QString::fromLatin1(text)));
}

// Shares its light shade with adaptiveLightRed; the two differ on dark themes.
QColor adaptiveRed(const Theme &theme)
{
    return hexColor(theme.isLight() ? "B91C1C" : "EF4444");
}

QColor adaptiveLightRed(const Theme &theme)
{
    return hexColor(theme.isLight() ? "B91C1C" : "F87171");
}

// Tests the higher limit first: 130 gives red, 55 amber and 12 the normal text colour. For a group
// row the value is the sum over the group, so several moderate processes can turn it red together.
QColor cpuColor(const Theme &theme, double cpu)
{
    if (cpu >= 100)
        return adaptiveRed(theme);
    if (cpu >= 40)
        return hexColor("F59E0B");
    return theme.text();
}

// Kinds without a badge colour of their own take the secondary text colour.
QColor kindColor(const Theme &theme, ProcessKind kind)
{
    if (const std::optional<HexColor> color = processKindBadgeColor(kind))
        return Theme::toColor(*color);
    return theme.textSecondary();
}

// Processes in the tree and those the program started share the green. External ones leave the
// switch and get the grey after it.
QColor ownershipColor(ProcessOwnership ownership)
{
    switch (ownership) {
    case ProcessOwnership::inTree:
    case ProcessOwnership::started:
        return hexColor("34D399");
    case ProcessOwnership::suspectedOrphan:
        return hexColor("F59E0B");
    case ProcessOwnership::external:
        break;
    }
    return hexColor("9CA3AF");
}

// The measurements of one badge size. Width and painting both work from the same style, so the
// room reserved for a badge matches what is drawn.
struct BadgeStyle {
    QFont font;
    // Padding on each side of the text, so it counts twice in the width; the vertical padding
    // counts twice in the height.
    int horizontal;
    int vertical;
    // Opacity of the capsule, from 0 to 1; the text on it is drawn in the full colour.
    qreal fill;
};

BadgeStyle classificationBadge()
{
    return {systemFont(10, QFont::DemiBold), 8, 4, 0.18};
}

BadgeStyle smallBadge()
{
    return {systemFont(9, QFont::Bold), 7, 3, 0.16};
}

int badgeWidth(const BadgeStyle &style, const QString &text)
{
    // Rounds up so the text is not squeezed: 40.2 pixels of text with a padding of 8 give 41 + 16
    // = 57.
    return int(std::ceil(QFontMetricsF(style.font).horizontalAdvance(text))) + 2 * style.horizontal;
}

// A capsule with the text in `color` on `color` at the style's opacity; returns its width.
int paintBadge(QPainter &painter, int x, int centreY, const BadgeStyle &style, const QString &text, const QColor &color)
{
    const QFontMetrics metrics(style.font);
    const int width = badgeWidth(style, text);
    const int height = metrics.height() + 2 * style.vertical;
    // Centred on centreY: text 12 pixels high with a padding of 4 makes a height of 20, from 10
    // above to 10 below. Half the height as radius rounds the ends fully.
    const QRectF capsule(x, centreY - height / 2.0, width, height);
    QColor fill = color;
    fill.setAlphaF(float(style.fill));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(capsule, height / 2.0, height / 2.0);
    painter.setFont(style.font);
    painter.setPen(color);
    painter.drawText(capsule, Qt::AlignCenter, text);
    return width;
}

void paintText(QPainter &painter, const QRect &rect, const QFont &font, const QColor &color, const QString &text,
               Qt::Alignment alignment, Qt::TextElideMode elide = Qt::ElideRight)
{
    painter.setFont(font);
    painter.setPen(color);
    // Elides to the width of the rectangle with the same font that is painted; with ElideNone the
    // text stays whole. The painter keeps this font and pen afterwards.
    const QString shown = QFontMetrics(font).elidedText(text, elide, rect.width());
    painter.drawText(rect, int(alignment | Qt::AlignVCenter), shown);
}

QFont monoFont(QFont::Weight weight = QFont::Normal)
{
    return systemFont(11, weight, true);
}

QString keepRunningTitle()
{
    return QStringLiteral("Keep Running");
}

int keepRunningWidth()
{
    // Measured in the font that paintButton uses for the title, plus 12 pixels on each side. A
    // change of font there has to be made here too.
    return int(std::ceil(QFontMetricsF(systemFont(12, QFont::Medium)).horizontalAdvance(keepRunningTitle()))) + 24;
}

// Painting and hit testing both ask this, so the button can be clicked exactly where it is drawn.
// Group rows have none, and neither has a device the program did not start.
bool showsKeepRunning(const ProcessListRow &row)
{
    return row.kind != ProcessListRow::Kind::group && row.entry.device &&
        row.entry.ownership == ProcessOwnership::started;
}

} // namespace

// Returns nine cells in a fixed order: the seven fixed columns, then command, then action.
// paintRow addresses them by index and the header pairs them with the sort columns, so a new
// column has to be added in all three places.
QList<QRect> ProcessTableColumns::cells(int width, int top, int height)
{
    const int fixed[] = {pid, kind, ownership, cpu, memory, elapsed, project};
    QList<QRect> cells;
    int x = inset;
    for (int w : fixed) {
        cells << QRect(x, top, w, height);
        // Each column starts one spacing after the previous one. With an inset of 10, a spacing of
        // 8 and widths of 60 and 70, the first three would start at 10, 78 and 156.
        x += w + spacing;
    }
    // The command takes what the others leave. At width 1000 with x at 600, inset 10, action 90
    // and spacing 8 that is 292, so the action column runs from 900 to 990 and the inset remains.
    // Below the minimum the command stops shrinking and the cells extend past the width.
    const int command = std::max(commandMinimum, width - inset - action - spacing - x);
    cells << QRect(x, top, command, height);
    x += command + spacing;
    cells << QRect(x, top, action, height);
    return cells;
}

// ---- Header

ProcessTableHeader::ProcessTableHeader(Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
{
    // Without tracking, move events arrive just while a button is held, and the cursor would not
    // change over the titles.
    setMouseTracking(true);
    connect(&theme, &Theme::changed, this, qOverload<>(&QWidget::update));
}

QString ProcessTableHeader::title(ProcessSortColumn column)
{
    switch (column) {
    case ProcessSortColumn::pid:
        return QStringLiteral("PID");
    case ProcessSortColumn::kind:
        return QStringLiteral("Type");
    case ProcessSortColumn::ownership:
        return QStringLiteral("Ownership");
    case ProcessSortColumn::cpu:
        return QStringLiteral("CPU%");
    case ProcessSortColumn::memory:
        return QStringLiteral("Memory");
    case ProcessSortColumn::elapsed:
        return QStringLiteral("Elapsed");
    case ProcessSortColumn::project:
        return QStringLiteral("Project");
    case ProcessSortColumn::command:
        break;
    }
    return QStringLiteral("Command");
}

// Stores what the arrow shows and sorts nothing; the rows come already ordered in the table's
// snapshot.
void ProcessTableHeader::setSort(ProcessSortColumn column, ProcessSortDirection direction)
{
    m_column = column;
    m_direction = direction;
    update();
}

QSize ProcessTableHeader::sizeHint() const
{
    // The height follows the title font plus 16 pixels. The owner fixes the header to it, so the
    // width is no more than a suggestion.
    return {800, QFontMetrics(systemFont(12, QFont::Medium)).height() + 16};
}

// Takes the width the table gives to its scroll bar. With a header of 1000 and an inset of 14, the
// columns are laid out in 986, like the rows below.
void ProcessTableHeader::setTrailingInset(int inset)
{
    if (inset == m_trailingInset)
        return;
    m_trailingInset = inset;
    update();
}

QList<QRect> ProcessTableHeader::titleRects() const
{
    QList<QRect> cells = ProcessTableColumns::cells(width() - m_trailingInset, 0, height());
    cells.removeLast(); // the action column does not sort
    return cells;
}

void ProcessTableHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), m_theme.paneHeader());
    const QList<QRect> cells = ProcessTableColumns::cells(width() - m_trailingInset, 0, height());
    const QFont font = systemFont(12, QFont::Medium);
    const QFontMetrics metrics(font);
    // Title i stands in cell i, so the enum's order must be the column order of
    // ProcessTableColumns::cells.
    const auto columns = enumCases<ProcessSortColumn>();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const ProcessSortColumn column = columns[i];
        const bool active = column == m_column;
        const QColor color = active ? m_theme.textStrong() : m_theme.textSecondary();
        const QString text = title(column);
        const int textWidth = metrics.horizontalAdvance(text);
        // A gap of 4 and an arrow of 9 pixels. It counts in the position below, so the title of a
        // right-aligned column moves left when its arrow appears.
        const int arrow = active ? 4 + 9 : 0;
        const bool trailing = column == ProcessSortColumn::cpu || column == ProcessSortColumn::memory;
        // QRect::right() is the last pixel inside, hence the + 1. For a cell from 300 with width
        // 60 and a text of 30, the active title starts at 360 - 30 - 13 = 317 and its arrow ends
        // at 360.
        int x = trailing ? cells[i].right() + 1 - textWidth - arrow : cells[i].left();
        // One pixel wider than measured, so that the title is not elided.
        paintText(painter, QRect(x, 0, textWidth + 1, height()), font, color, text, Qt::AlignLeft);
        if (active) {
            x += textWidth + 4;
            SymbolIcon::paint(painter, QRectF(x, height() / 2.0 - 4.5, 9, 9),
                              m_direction == ProcessSortDirection::descending ? QStringLiteral("arrow.down")
                                                                              : QStringLiteral("arrow.up"),
                              color);
        }
    }
    // Painted outside the loop, as the action column has no sort column to go with it.
    paintText(painter, cells.last(), font, m_theme.textSecondary(), QStringLiteral("Action"), Qt::AlignRight);
}

void ProcessTableHeader::mouseMoveEvent(QMouseEvent *event)
{
    const QList<QRect> rects = titleRects();
    const bool over = std::any_of(rects.cbegin(), rects.cend(),
                                  [&](const QRect &r) { return r.contains(event->position().toPoint()); });
    // The hand appears over the same rectangles that react to a click.
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ProcessTableHeader::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QList<QRect> rects = titleRects();
    const auto columns = enumCases<ProcessSortColumn>();
    // Bounded by both lists, so cells and sort columns are paired without running past either. A
    // release between two titles matches no rectangle and does nothing.
    for (qsizetype i = 0; i < rects.size() && i < columns.size(); ++i) {
        if (rects[i].contains(event->position().toPoint())) {
            emit sortColumnChosen(columns[i]);
            return;
        }
    }
}

// ---- Rows

ProcessTableView::ProcessTableView(Theme &theme, Actions actions, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_theme(theme)
    , m_actions(std::move(actions))
{
    setFrameShape(QFrame::NoFrame);
    // Shown only when the rows overflow, so rows and separators reach the card's edge otherwise.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    // The card behind the table paints the background and has to show through.
    viewport()->setAutoFillBackground(false);
    // One step of the scroll bar moves by one row with its separator.
    verticalScrollBar()->setSingleStep(rowHeight + separator);
    // Connected to the viewport, since that is where the rows are painted.
    connect(&theme, &Theme::changed, viewport(), qOverload<>(&QWidget::update));
}

void ProcessTableView::setState(ProcessTableState state)
{
    // Taken out before the new state overwrites it: the merge below needs the rows in the order
    // the user sees now.
    const QList<ProcessListRow> shown = std::move(m_state.snapshot.visibleRows);
    m_state = std::move(state);
    // The true order is kept next to the shown one, for setPointerInside to restore when the
    // pointer leaves.
    m_latestRows = m_state.snapshot.visibleRows;
    if (m_pointerInside && !m_takesNextOrder) {
        // Keep each row that is still listed where it is, with its new figures; leave an ended
        // process in its place; add new rows at the end.
        QHash<QString, qsizetype> latest;
        // Maps ids to positions, so each shown row is found without searching the new list again.
        for (qsizetype i = 0; i < m_latestRows.size(); ++i)
            latest.insert(m_latestRows[i].id(), i);
        QList<ProcessListRow> rows;
        QSet<QString> placed;
        QSet<QString> gone;
        // Suppose A, B, C are shown and the new snapshot holds C, A, D. The result is A, B, C, D
        // with B marked as gone, and C, A, D once the pointer leaves. B stays marked in later
        // updates too, and becomes a normal row again if its id returns.
        for (const ProcessListRow &row : shown) {
            const QString id = row.id();
            if (const auto found = latest.constFind(id); found != latest.cend()) {
                rows << m_latestRows[*found];
                placed.insert(id);
            } else {
                rows << row;
                gone.insert(id);
            }
        }
        for (const ProcessListRow &row : std::as_const(m_latestRows)) {
            if (!placed.contains(row.id()))
                rows << row;
        }
        m_state.snapshot.visibleRows = std::move(rows);
        m_goneRowIds = std::move(gone);
    } else {
        // The snapshot's own rows are shown as they came, so none of them has ended.
        m_goneRowIds.clear();
    }
    // After the merge, because kept rows of ended processes also add to the height.
    updateScrollRange();
    viewport()->update();
}

void ProcessTableView::setPointerInside(bool inside)
{
    if (m_pointerInside == inside)
        return;
    m_pointerInside = inside;
    // Entering changes no rows; it just makes the next setState keep their order. On leaving there
    // is nothing to repaint if the shown rows already equal the latest ones.
    if (inside || (m_goneRowIds.isEmpty() && m_state.snapshot.visibleRows == m_latestRows))
        return;
    m_state.snapshot.visibleRows = m_latestRows;
    m_goneRowIds.clear();
    updateScrollRange();
    viewport()->update();
}

void ProcessTableView::updateScrollRange()
{
    // The 4 are 2 pixels above the first row and 2 below the last; rowRect and rowAt count with
    // the same 2. If a row with its separator took 31 pixels, ten rows would make 314, and a
    // viewport of 200 would scroll from 0 to 114.
    const int content = int(m_state.snapshot.visibleRows.size()) * (rowHeight + separator) + 4;
    verticalScrollBar()->setPageStep(viewport()->height());
    const bool overflows = content > viewport()->height();
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    const int reserve = overflows ? verticalScrollBar()->sizeHint().width() : 0;
    // Signals on a change alone. Showing the scroll bar resizes the viewport, which comes back
    // here through resizeEvent and then finds the width unchanged.
    if (reserve != m_scrollBarWidth) {
        m_scrollBarWidth = reserve;
        emit scrollBarWidthChanged(reserve);
    }
}

void ProcessTableView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

QRect ProcessTableView::rowRect(qsizetype row) const
{
    // Converts a row index to viewport coordinates. With 31 pixels per row and a scroll value of
    // 40, row 2 starts at 2 + 62 - 40 = 24; rows scrolled out above get a negative top.
    return QRect(0, 2 + int(row) * (rowHeight + separator) - verticalScrollBar()->value(), viewport()->width(),
                 rowHeight);
}

qsizetype ProcessTableView::rowAt(int y) const
{
    const int content = y + verticalScrollBar()->value() - 2;
    // Tested before the division, which rounds towards zero and would count the pixels above the
    // first row as row 0.
    if (content < 0)
        return -1;
    // The inverse of rowRect: y 24 at scroll value 40 gives 62 / 31 = 2. The separator belongs to
    // the row above it, and -1 stands for no row.
    const qsizetype row = content / (rowHeight + separator);
    return row < m_state.snapshot.visibleRows.size() ? row : -1;
}

// The button fills the width of the action cell and is centred in height. paintRow works out the
// same rectangle, and the two must stay equal for clicks to land on the painted button.
QRect ProcessTableView::actionRect(qsizetype row) const
{
    const QRect rect = rowRect(row);
    const QRect cell = ProcessTableColumns::cells(rect.width(), rect.top(), rect.height()).last();
    return QRect(cell.left(), cell.center().y() - SettingsButtonStyle::height / 2, cell.width(),
                 SettingsButtonStyle::height);
}

QRect ProcessTableView::keepRunningRect(qsizetype row) const
{
    // A row without the button gets an empty rectangle, which contains no point, so callers can
    // test contains() directly.
    if (row < 0 || row >= m_state.snapshot.visibleRows.size() || !showsKeepRunning(m_state.snapshot.visibleRows[row]))
        return {};
    const QRect action = actionRect(row);
    const int width = keepRunningWidth();
    return QRect(action.left() - ProcessTableColumns::spacing - width, action.top(), width, action.height());
}

QRect ProcessTableView::disclosureRect(qsizetype row) const
{
    const QRect rect = rowRect(row);
    // The whole PID cell opens and closes a group, not just the small chevron in it.
    return ProcessTableColumns::cells(rect.width(), rect.top(), rect.height()).first();
}

// A group stands for its root process, so the button on a group row acts on the root. The
// reference points into the row passed in and is valid as long as that row is.
const ProcessInspectorEntry &ProcessTableView::actionEntry(const ProcessListRow &row) const
{
    return row.kind == ProcessListRow::Kind::group ? row.group.rootEntry : row.entry;
}

bool ProcessTableView::canAct(const ProcessInspectorEntry &entry) const
{
    return entry.isKillAllowed && !m_state.terminatingPids.contains(entry.pid);
}

QString ProcessTableView::actionHelp(const ProcessInspectorEntry &entry) const
{
    // A reason against ending the process comes first, so a disabled button explains itself.
    if (entry.killRestrictionReason)
        return *entry.killRestrictionReason;
    if (!entry.device)
        return QStringLiteral("Terminate this process");
    return QStringLiteral("Shut down ") + entry.device->name;
}

void ProcessTableView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<ProcessListRow> &rows = m_state.snapshot.visibleRows;
    if (rows.isEmpty()) {
        paintEmptyState(painter);
        return;
    }
    // Starts at the row under the top edge. rowAt gives -1 when the edge lies in the margin above
    // the first row, which the maximum turns into 0.
    const qsizetype first = std::max<qsizetype>(0, rowAt(0));
    for (qsizetype i = first; i < rows.size(); ++i) {
        const QRect rect = rowRect(i);
        // The rows run downwards, so the first one below the viewport ends the painting.
        if (rect.top() > viewport()->height())
            break;
        // Saved and restored around each row, so the faded opacity of an ended process does not
        // carry over to the next row or to the separator.
        painter.save();
        if (isGone(rows[i]))
            painter.setOpacity(0.45);
        paintRow(painter, rows[i], rect);
        painter.restore();
        paintHairline(painter, QRectF(0, rect.bottom() + 1, rect.width(), 1), m_theme.hairline());
    }
}

void ProcessTableView::paintEmptyState(QPainter &painter) const
{
    const QFont font = systemFont(13, QFont::Medium);
    const int textHeight = QFontMetrics(font).height();
    // Icon, gap and text as one block in the middle. At a height of 260 with text of 16 the block
    // is 50, its top is at 105 and the text starts 34 lower, at 139.
    const int total = 24 + 10 + textHeight;
    const int top = (viewport()->height() - total) / 2;
    SymbolIcon::paint(painter, QRectF(viewport()->width() / 2.0 - 12, top, 24, 24), QStringLiteral("tray"),
                      m_theme.textTertiary());
    paintText(painter, QRect(0, top + 34, viewport()->width(), textHeight), font, m_theme.textSecondary(),
              QStringLiteral("No processes match the current filters."), Qt::AlignHCenter);
}

void ProcessTableView::paintRow(QPainter &painter, const ProcessListRow &row, const QRect &rect) const
{
    const bool group = row.kind == ProcessListRow::Kind::group;
    // Both comparisons are against an optional, so without a selection no row matches.
    const bool selected = group ? m_state.selectedGroupId == row.group.id
                                : m_state.selectedPid == std::optional<std::int32_t>(row.entry.pid);
    if (selected)
        painter.fillRect(rect, m_theme.selection());
    const QList<QRect> cells = ProcessTableColumns::cells(rect.width(), rect.top(), rect.height());
    const int centre = rect.center().y();
    const ProcessInspectorEntry &entry = actionEntry(row);

    // PID, with the chevron of a group or the arrow of a child.
    QRect pidCell = cells[0];
    if (group || row.kind == ProcessListRow::Kind::child) {
        // A group is open when the user expanded it or when the snapshot opened it by itself; the
        // chevron does not tell the two apart.
        const bool expanded = m_state.expandedGroupIds.contains(row.group.id) ||
            m_state.snapshot.autoExpandedGroupIds.contains(row.group.id);
        const QString symbol = !group ? QStringLiteral("arrow.turn.down.right")
            : expanded                ? QStringLiteral("chevron.down")
                                      : QStringLiteral("chevron.right");
        SymbolIcon::paint(painter, QRectF(pidCell.left() + 1, centre - 5, 10, 10), symbol,
                          group ? m_theme.textSecondary() : m_theme.textFaint());
        // The symbol and its gap take 18 pixels off the left; the right edge stays where it was.
        pidCell.setLeft(pidCell.left() + 12 + 6);
    }
    // Never cut: a seven-digit pid after a chevron may reach into the spacing.
    pidCell.setWidth(std::max(pidCell.width(), QFontMetrics(monoFont()).horizontalAdvance(QString::number(entry.pid))));
    paintText(painter, pidCell, monoFont(), m_theme.text(), QString::number(entry.pid), Qt::AlignLeft, Qt::ElideNone);

    // Badges.
    const ProcessKind kind = group ? ProcessKind::projectProcess : row.entry.kind;
    if (group)
        paintBadge(painter, cells[1].left(), centre, smallBadge(), QStringLiteral("Project"), hexColor("60A5FA"));
    else
        paintBadge(painter, cells[1].left(), centre, classificationBadge(), ProcessListModel::kindLabel(kind),
                   kindColor(m_theme, kind));
    // A group row carries a fixed type and ownership and does not show those of its root process.
    const ProcessOwnership ownership = group ? ProcessOwnership::inTree : row.entry.ownership;
    paintBadge(painter, cells[2].left(), centre, classificationBadge(), ProcessListModel::ownershipLabel(ownership),
               ownershipColor(ownership));

    // Figures.
    const double cpu = group ? row.group.aggregateCPU : row.entry.cpuPercent;
    const double rss = group ? row.group.aggregateRSS : row.entry.rssMB;
    paintText(painter, cells[3], monoFont(QFont::Medium), cpuColor(m_theme, cpu), QString::asprintf("%.1f", cpu),
              Qt::AlignRight);
    paintText(painter, cells[4], monoFont(), m_theme.text(), ProcessListModel::memoryText(rss), Qt::AlignRight);
    paintText(painter, cells[5], monoFont(), m_theme.textSecondary(), group ? row.group.elapsed : row.entry.elapsed,
              Qt::AlignLeft);
    paintText(painter, cells[6], systemFont(11), m_theme.text(),
              group ? row.group.projectName : ProcessListModel::projectLabel(row.entry, m_state.services),
              Qt::AlignLeft);

    // Command, with its notices; the "Keep Running" button takes its room from the end.
    QRect command = cells[7];
    const QRect keep = showsKeepRunning(row)
        ? QRect(cells[8].left() - ProcessTableColumns::spacing - keepRunningWidth(),
                centre - SettingsButtonStyle::height / 2, keepRunningWidth(), SettingsButtonStyle::height)
        : QRect();
    // QRect::right() counts the last pixel, hence the - 1. With the button at 700 and a spacing of
    // 8 the command ends at pixel 691, which leaves 692 to 699 free.
    if (keep.isValid())
        command.setRight(keep.left() - ProcessTableColumns::spacing - 1);
    int x = command.left();
    if (group) {
        QString workers;
        int badge = 0;
        if (!row.group.childEntries.isEmpty()) {
            workers = QStringLiteral("+%1 workers").arg(row.group.childEntries.size());
            // The badge and its gap of 8 are set aside before the text is cut, so the number of
            // workers stays visible. Of a cell 300 wide, a reserve of 70 leaves 230 for the
            // command.
            badge = badgeWidth(smallBadge(), workers) + 8;
        }
        const QFont font = monoFont();
        const QString text = QFontMetrics(font).elidedText(row.group.commandSummary, Qt::ElideMiddle,
                                                           std::max(0, command.width() - badge));
        const int textWidth = QFontMetrics(font).horizontalAdvance(text);
        paintText(painter, QRect(x, rect.top(), textWidth + 1, rect.height()), font, m_theme.textSecondary(), text,
                  Qt::AlignLeft);
        if (badge > 0)
            paintBadge(painter, x + textWidth + 8, centre, smallBadge(), workers, hexColor("60A5FA"));
    } else {
        // Each badge moves x on by its width and a gap of 6, so the command begins after those
        // that are present.
        if (row.entry.isDefunct)
            x += paintBadge(painter, x, centre, smallBadge(), QStringLiteral("Defunct"), hexColor("F59E0B")) + 6;
        if (row.entry.device) {
            if (const std::optional<QString> notice = row.entry.device->shutdownText(m_state.now))
                x += paintBadge(painter, x, centre, smallBadge(), *notice, hexColor("F59E0B")) + 6;
        }
        // The badges may use up the cell; the maximum keeps the width from going negative. Cutting
        // in the middle leaves the program at the start and the last arguments readable.
        paintText(painter, QRect(x, rect.top(), std::max(0, command.right() - x), rect.height()), monoFont(),
                  m_theme.textSecondary(), row.entry.command, Qt::AlignLeft, Qt::ElideMiddle);
    }

    // Buttons.
    const auto paintButton = [&](const QRect &button, const QString &title, const QColor &color, bool enabled) {
        // The faded look of a disabled button sets the opacity, which must not reach what is
        // painted after it.
        painter.save();
        if (!enabled)
            painter.setOpacity(0.45);
        paintRoundedFrame(painter, QRectF(button), SettingsButtonStyle::cornerRadius, m_theme.control(),
                          m_theme.hairline());
        paintText(painter, button, systemFont(12, QFont::Medium), color, title, Qt::AlignHCenter);
        painter.restore();
    };
    if (keep.isValid())
        paintButton(keep, keepRunningTitle(), m_theme.text(), true);
    const QRect action(cells[8].left(), centre - SettingsButtonStyle::height / 2, cells[8].width(),
                       SettingsButtonStyle::height);
    if (m_state.terminatingPids.contains(entry.pid)) {
        // Under way: a small spinner in place of the title.
        paintButton(action, QString(), m_theme.text(), false);
        QPen pen(m_theme.textSecondary(), 1.5);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock: the arc
        // starts at the top and covers 270 degrees, which leaves the upper right quarter open.
        painter.drawArc(QRectF(action.center().x() - 4, action.center().y() - 4, 8, 8), 90 * 16, 270 * 16);
    } else {
        // Enabled here means the same as in mouseReleaseEvent: canAct holds and the process has
        // not ended.
        paintButton(action, entry.device ? QStringLiteral("Shut Down") : QStringLiteral("Terminate"),
                    adaptiveLightRed(m_theme), canAct(entry) && !isGone(row));
    }
}

// Names what lies under a point by row id and part. The id stays with the process when rows move,
// which an index would not.
std::optional<ProcessTableView::Target> ProcessTableView::targetAt(const QPoint &at) const
{
    const qsizetype index = rowAt(at.y());
    if (index < 0)
        return std::nullopt;
    const ProcessListRow &row = m_state.snapshot.visibleRows[index];
    Target target{row.id(), Target::Part::row};
    if (actionRect(index).contains(at))
        target.part = Target::Part::action;
    else if (keepRunningRect(index).contains(at))
        target.part = Target::Part::keepRunning;
    else if (row.kind == ProcessListRow::Kind::group && disclosureRect(index).contains(at))
        target.part = Target::Part::disclosure;
    return target;
}

void ProcessTableView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Holds the row order from the press on, even if no Enter event came before it.
    setPointerInside(true);
    m_pressed = targetAt(event->position().toPoint());
}

void ProcessTableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    // Cleared at once, so that an early return below leaves no old press behind for the next
    // click.
    const std::optional<Target> pressed = std::exchange(m_pressed, std::nullopt);
    // viewportEvent ignores Leave while a button is held, so a release outside has to let go of
    // the frozen order here.
    if (!viewport()->rect().contains(at))
        setPointerInside(false);
    const std::optional<Target> target = targetAt(at);
    // A click is a press and a release on the same part of the same process: when the rows changed
    // between the two, nothing happens.
    if (!target || target != pressed)
        return;
    const qsizetype index = rowAt(at.y());
    // A copy, because the actions below usually end in setState, which replaces the list while the
    // entry is still in use.
    const ProcessListRow row = m_state.snapshot.visibleRows[index];
    // The row of an ended process can be seen but no longer clicked, as its pid is not in the
    // latest list.
    if (isGone(row))
        return;
    const ProcessInspectorEntry &entry = actionEntry(row);
    switch (target->part) {
    case Target::Part::action:
        if (canAct(entry) && m_actions.act)
            m_actions.act(entry);
        return;
    case Target::Part::keepRunning:
        if (m_actions.keepRunning)
            m_actions.keepRunning(entry);
        return;
    case Target::Part::disclosure:
        if (m_actions.toggleGroup) {
            // The user asked for the rows to change: the new rows come in the snapshot's order.
            m_takesNextOrder = true;
            // The flag has effect because the owner calls setState before this callback returns; a
            // later update would find it cleared and keep the old order again.
            m_actions.toggleGroup(row.group);
            m_takesNextOrder = false;
        }
        return;
    case Target::Part::row:
        break;
    }
    if (row.kind == ProcessListRow::Kind::group) {
        if (m_actions.selectGroup)
            m_actions.selectGroup(row.group);
        return;
    }
    if (m_actions.selectProcess)
        m_actions.selectProcess(row.entry);
}

bool ProcessTableView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Enter) {
        setPointerInside(true);
    } else if (event->type() == QEvent::Leave) {
        // While the button is held, the rows stay frozen even outside the viewport, so that the
        // press can still be matched; the release then decides.
        if (!m_pressed)
            setPointerInside(false);
    } else if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const qsizetype index = rowAt(help->pos().y());
        if (index >= 0) {
            const ProcessListRow &row = m_state.snapshot.visibleRows[index];
            const ProcessInspectorEntry &entry = actionEntry(row);
            // Checked before the buttons, so the tooltip of an ended process does not offer an
            // action that no longer works.
            if (isGone(row)) {
                QToolTip::showText(help->globalPos(), QStringLiteral("This process has ended."), viewport());
                return true;
            }
            if (actionRect(index).contains(help->pos())) {
                QToolTip::showText(help->globalPos(), actionHelp(entry), viewport());
                return true;
            }
            if (keepRunningRect(index).contains(help->pos()) && entry.device) {
                QToolTip::showText(help->globalPos(),
                                   QStringLiteral("Leave ") + entry.device->name +
                                       QStringLiteral(" running until you shut it down, also after Bramblet quits"),
                                   viewport());
                return true;
            }
        }
        // Between the buttons there is no help; this removes a tooltip left over from an earlier
        // position.
        QToolTip::hideText();
        return true;
    }
    // Enter and Leave are passed on as well, since the branches above only take note of them.
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace bramblet

/*
 * Measures and draws a grid of texts inside a scroll area. The body works out every column's
 * natural width, every row's place and which links become buttons once, in its constructor; a
 * later resize only shares out spare width and moves the child widgets. Painting, button placing
 * and hit testing all read the same column widths, row tops and row heights, so they agree on
 * where a cell is. Pointer moves put one selectable label over a text cell, and painting leaves
 * that cell out. The area's height depends on its width, because a scroll bar adds to it.
 */
#include "job_views/JobReportGrid.h"

#include "job_views/JobReportEnvironment.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QtMath>

namespace bramblet {

namespace {

// Space above and below each row's text, and once under the header's text. Layout, painting and
// hit testing all count with it, so it must change for all three together.
constexpr int kGridCellPadding = 6;
constexpr int kGridColumnSpacing = 16;

// Measures each line by itself and returns the widest, so a text with line breaks needs only the
// room of its longest line. Fractions are rounded up, since a column rounded down would be too
// narrow for its text. An empty text gives 0.
int oneLineWidth(const QFont &font, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, qCeil(QFontMetricsF(font).horizontalAdvance(line)));
    return widest;
}

} // namespace

JobReportLinkButton::JobReportLinkButton(Theme &theme, const QString &text, const QString &link, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
{
    setText(text);
    setToolTip(link);
    setFont(systemFont(14));
    // The button is reached with the Tab key but takes no focus from a click.
    setFocusPolicy(Qt::TabFocus);
    setHoverCursor(this);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    theme.repaintOnChange(this);
}

// Asks for the text's width up to 320, plus margins: a text 500 wide gets 320 and is cut when
// painted. The grid's constructor reads this for the column width, so it must hold before the
// button is ever shown.
QSize JobReportLinkButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const QMargins margins = contentsMargins();
    return {std::min(maximumWidth, qCeil(metrics.horizontalAdvance(text()))) + margins.left() + margins.right(),
            qCeil(metrics.height()) + margins.top() + margins.bottom()};
}

QSize JobReportLinkButton::minimumSizeHint() const
{
    return sizeHint();
}

void JobReportLinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(m_theme.accent());
    const QFontMetricsF metrics(font());
    const QRectF area = contentsRect();
    // The text is cut to the width the button really has, which may differ from its hint; a text
    // that fits comes back unchanged.
    const QString shown = metrics.elidedText(text(), Qt::ElideMiddle, area.width());
    p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (showsFocusRing(this))
        paintFocusRing(p, area, 3, m_theme.accent());
}

// The grid's painted body: header, rules and text cells drawn, link cells as buttons placed over
// their cells, and one selectable label over the text cell under the pointer.
class JobReportGridBody : public QWidget {
public:
    JobReportGridBody(Theme &theme, const QList<JobReportGridColumn> &columns,
                      const QList<QList<JobReportGridCell>> &rows, std::function<bool(const QString &)> opensLink,
                      std::function<void(const QString &)> onOpenLink);

    int naturalWidth() const { return m_naturalWidth; }
    int contentHeight() const { return m_height; }
    int rowCount() const { return int(m_rows.size()); }
    QStringList texts() const;
    QColor colorOf(const JobReportGridCell &cell) const
    {
        return cell.colorRole ? cell.colorRole(m_theme) : cell.color.value_or(m_theme.text());
    }
    // A row or column outside the grid yields a default cell, and so the theme's text colour,
    // instead of an out-of-range access.
    QColor cellColor(int row, int column) const { return colorOf(m_rows.value(row).value(column).given); }

    QSize sizeHint() const override { return {m_naturalWidth, m_height}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // A cell as given, plus what the constructor worked out for drawing it. Font and wrapping are
    // set for text cells only, as a link's button draws itself.
    struct Cell {
        JobReportGridCell given;
        QFont font;
        Qt::Alignment alignment;
        bool wraps = false;
        // Set only for a link that the job allows. Painting and hit testing skip such cells, and
        // placeButtons() handles no others. The body owns the button as its parent.
        JobReportLinkButton *button = nullptr;
    };

    // The place of a cell's text: its column, inside the row's padding.
    QRect cellRect(qsizetype row, qsizetype column) const;
    // Adds up the widths as they are now, so the result is out of date after the next resize and
    // shouldn't be kept.
    int columnLeft(qsizetype column) const;
    void placeButtons();
    void showSelectable(qsizetype row, qsizetype column);

    Theme &m_theme;
    QList<JobReportGridColumn> m_columns;
    // Filled in the constructor and not changed afterwards; the lists of row tops and heights run
    // parallel to it.
    QList<QList<Cell>> m_rows;
    QFont m_headerFont;
    QList<int> m_naturalWidths; // per column
    QList<int> m_widths;        // per column, with the extra width shared out
    QList<int> m_rowTops;       // top of each row's text, padding excluded
    QList<int> m_rowHeights;    // each row's text height
    int m_headerHeight = 0;
    int m_naturalWidth = 0;
    int m_height = 0;
    ThemedLabel *m_selectable = nullptr;
    // Row and column the selectable label stands on; -1 until the pointer first reaches a text
    // cell.
    std::pair<qsizetype, qsizetype> m_selectableCell{-1, -1};
};

JobReportGridBody::JobReportGridBody(Theme &theme, const QList<JobReportGridColumn> &columns,
                                     const QList<QList<JobReportGridCell>> &rows,
                                     std::function<bool(const QString &)> opensLink,
                                     std::function<void(const QString &)> onOpenLink)
    : m_theme(theme)
    , m_columns(columns)
    , m_headerFont(systemFont(13, QFont::DemiBold))
{
    setAutoFillBackground(false);
    // Without tracking, moves arrive only while a mouse button is held, and mouseMoveEvent()
    // ignores those, so no text would ever become selectable.
    setMouseTracking(true);
    theme.repaintOnChange(this);
    // At least one column is kept even with no titles and no rows, because resizeEvent() divides
    // by the number of columns.
    const qsizetype columnCount = std::max<qsizetype>(1, columns.size());
    qsizetype widest = columnCount;
    // A row may have more cells than there are titles. The surplus cells get columns of their own,
    // aligned left and without a title.
    for (const QList<JobReportGridCell> &row : rows)
        widest = std::max(widest, row.size());
    m_naturalWidths = QList<int>(widest, 0);
    for (qsizetype i = 0; i < columns.size(); ++i)
        m_naturalWidths[i] = oneLineWidth(m_headerFont, columns.at(i).title);
    m_headerHeight = qCeil(QFontMetricsF(m_headerFont).height()) + kGridCellPadding;

    // The same font that JobReportLinkButton sets for itself; the two must stay alike for the row
    // to be high enough for the button.
    const QFont linkFont = systemFont(14);
    const int linkHeight = qCeil(QFontMetricsF(linkFont).height());
    // One font per weight, shared by all text cells of that weight, so that a long table doesn't
    // build a font for every cell.
    QHash<int, QFont> fonts;
    // Rows begin below the header's rule, which is one pixel high.
    int top = m_headerHeight + 1;
    m_rows.reserve(rows.size());
    for (const QList<JobReportGridCell> &given : rows) {
        QList<Cell> row;
        row.reserve(given.size());
        int height = 0;
        for (qsizetype i = 0; i < given.size(); ++i) {
            Cell cell;
            cell.given = given.at(i);
            const bool right = i < columns.size() && columns.at(i).isRightAligned;
            cell.alignment = (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
            // The job is asked here, once for each link, and the answer stays for the life of the
            // grid. With no opensLink function every link is drawn as plain text.
            if (cell.given.link && opensLink && opensLink(*cell.given.link)) {
                cell.button = new JobReportLinkButton(theme, cell.given.text, *cell.given.link, this);
                // The link is copied into the handler, which runs long after this loop's cell is
                // gone.
                const QString link = *cell.given.link;
                QObject::connect(cell.button, &QAbstractButton::clicked, this, [onOpenLink, link] {
                    if (onOpenLink)
                        onOpenLink(link);
                });
                m_naturalWidths[i] = std::max(m_naturalWidths[i], cell.button->sizeHint().width());
                height = std::max(height, linkHeight);
            } else {
                const int weight = int(cell.given.weight);
                if (!fonts.contains(weight))
                    fonts.insert(weight, reportDigitsFont(14, cell.given.weight));
                cell.font = fonts.value(weight);
                const QFontMetricsF metrics(cell.font);
                const int lineWidth = oneLineWidth(cell.font, cell.given.text);
                int textHeight;
                // Only a text longer than a cell wraps, within the cell's most.
                if (lineWidth > JobReportGrid::maximumCellWidth) {
                    cell.wraps = true;
                    // Height of the text wrapped at 320, in a rectangle high enough never to limit
                    // it. Resizing doesn't measure again: a column holding such a text is never
                    // narrower than 320, so the text can't need more lines than were counted here.
                    textHeight = qCeil(metrics
                                           .boundingRect(QRectF(0, 0, JobReportGrid::maximumCellWidth, 1e6),
                                                         Qt::TextWordWrap | int(cell.alignment), cell.given.text)
                                           .height());
                    m_naturalWidths[i] = std::max(m_naturalWidths[i], int(JobReportGrid::maximumCellWidth));
                } else {
                    // Short texts break only at their own line breaks: "a", a break and "b" make
                    // two lines, so twice the font's height. An empty text still counts as one
                    // line.
                    textHeight = qCeil(metrics.height() * (cell.given.text.count(QLatin1Char('\n')) + 1));
                    m_naturalWidths[i] = std::max(m_naturalWidths[i], lineWidth);
                }
                height = std::max(height, textHeight);
            }
            row.append(cell);
        }
        // A row without cells would otherwise have no text height; it gets that of one line.
        if (given.isEmpty())
            height = qCeil(QFontMetricsF(reportDigitsFont(14)).height());
        m_rowTops.append(top + kGridCellPadding);
        m_rowHeights.append(height);
        // Padding above and below, plus one pixel for the rule under the row. With top at 23 and a
        // text height of 17, the text starts at 29, the rule lies at 52 and the next row begins at
        // 53.
        top += height + 2 * kGridCellPadding + 1;
        m_rows.append(row);
    }
    m_height = top;
    m_naturalWidth = 0;
    for (int width : std::as_const(m_naturalWidths))
        m_naturalWidth += width;
    // Gaps lie only between columns: widths of 100, 320 and 60 make 480 plus two gaps of 16, so
    // 512.
    m_naturalWidth += kGridColumnSpacing * int(m_naturalWidths.size() - 1);
    m_widths = m_naturalWidths;
    // The scroll area resizes this body to its viewport but not below this minimum. That is what
    // makes a narrow grid scroll instead of squeezing its columns.
    setMinimumSize(m_naturalWidth, m_height);
}

QStringList JobReportGridBody::texts() const
{
    QStringList all;
    for (const JobReportGridColumn &column : m_columns)
        all.append(column.title);
    for (const QList<Cell> &row : m_rows)
        for (const Cell &cell : row)
            all.append(cell.given.text);
    return all;
}

int JobReportGridBody::columnLeft(qsizetype column) const
{
    int left = 0;
    for (qsizetype i = 0; i < column; ++i)
        left += m_widths.at(i) + kGridColumnSpacing;
    return left;
}

QRect JobReportGridBody::cellRect(qsizetype row, qsizetype column) const
{
    return {columnLeft(column), m_rowTops.at(row), m_widths.at(column), m_rowHeights.at(row)};
}

// Starts from the natural widths each time, so extra width from an earlier size doesn't add up.
// The buttons and the label are placed after that, since cellRect() reads the new widths.
void JobReportGridBody::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A grid given more than it needs shares the rest out among its columns.
    const int extra = std::max(0, width() - m_naturalWidth);
    const qsizetype count = m_naturalWidths.size();
    m_widths = m_naturalWidths;
    // The remainder goes to the first columns, one pixel each, so nothing is lost to rounding: 11
    // extra over 3 columns adds 4, 4 and 3.
    for (qsizetype i = 0; i < count; ++i)
        m_widths[i] += int(extra / count) + (i < extra % count ? 1 : 0);
    placeButtons();
    if (m_selectable && m_selectableCell.first >= 0)
        m_selectable->setGeometry(cellRect(m_selectableCell.first, m_selectableCell.second));
}

void JobReportGridBody::placeButtons()
{
    for (qsizetype r = 0; r < m_rows.size(); ++r) {
        for (qsizetype c = 0; c < m_rows.at(r).size(); ++c) {
            JobReportLinkButton *button = m_rows.at(r).at(c).button;
            if (!button)
                continue;
            const QRect cell = cellRect(r, c);
            const QSize hint = button->sizeHint();
            const int w = std::min(hint.width(), cell.width());
            // QRect's right() is the last pixel inside the rectangle, hence the 1 added before the
            // width is taken off.
            const int x = (m_rows.at(r).at(c).alignment & Qt::AlignRight) ? cell.right() + 1 - w : cell.left();
            button->setGeometry(x, cell.top() + (cell.height() - hint.height()) / 2, w, hint.height());
        }
    }
}

void JobReportGridBody::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QRect exposed = event->rect();
    // The rules run across the whole body, even where its columns end earlier.
    const int total = std::max(width(), m_naturalWidth);
    p.setFont(m_headerFont);
    p.setPen(m_theme.textSecondary());
    const QFontMetricsF headerMetrics(m_headerFont);
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const QRect place(columnLeft(i), 0, m_widths.value(i), m_headerHeight - kGridCellPadding);
        const Qt::Alignment alignment =
            (m_columns.at(i).isRightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        p.drawText(place, int(alignment) | Qt::TextSingleLine,
                   headerMetrics.elidedText(m_columns.at(i).title, Qt::ElideRight, place.width()));
    }
    p.fillRect(QRect(0, m_headerHeight, total, 1), m_theme.textFaint());
    const QColor hairline = m_theme.hairline();
    for (qsizetype r = 0; r < m_rows.size(); ++r) {
        const int rowTop = m_rowTops.at(r) - kGridCellPadding;
        const int rowBottom = m_rowTops.at(r) + m_rowHeights.at(r) + kGridCellPadding;
        // Rows outside the area to repaint are skipped, which keeps scrolling and small updates of
        // a long table cheap.
        if (rowBottom < exposed.top() || rowTop > exposed.bottom())
            continue;
        for (qsizetype c = 0; c < m_rows.at(r).size(); ++c) {
            const Cell &cell = m_rows.at(r).at(c);
            // A button draws its own text, and so does the label on the cell it covers; painting
            // here too would draw the text twice.
            if (cell.button || (m_selectable && m_selectable->isVisible() && m_selectableCell == std::pair(r, c)))
                continue;
            p.setFont(cell.font);
            p.setPen(colorOf(cell.given));
            // These are the flags the height was measured with in the constructor, so the lines
            // break as they were counted.
            p.drawText(cellRect(r, c), int(cell.alignment) | (cell.wraps ? Qt::TextWordWrap : 0), cell.given.text);
        }
        p.fillRect(QRect(0, rowBottom, total, 1), hairline);
    }
}

// Finds the text cell under the pointer by row, then by column. Over a gap between columns, a link
// or a row's missing cells nothing changes, and the label stays where it was.
void JobReportGridBody::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    // While a button is held the user may be dragging out a selection, so the label mustn't move.
    if (event->buttons() != Qt::NoButton)
        return;
    const QPoint at = event->position().toPoint();
    for (qsizetype r = 0; r < m_rows.size(); ++r) {
        if (at.y() < m_rowTops.at(r) - kGridCellPadding ||
            at.y() > m_rowTops.at(r) + m_rowHeights.at(r) + kGridCellPadding)
            continue;
        for (qsizetype c = 0; c < m_rows.at(r).size(); ++c) {
            const QRect place = cellRect(r, c);
            if (at.x() >= place.left() && at.x() <= place.right() && !m_rows.at(r).at(c).button)
                showSelectable(r, c);
        }
        return;
    }
}

void JobReportGridBody::showSelectable(qsizetype row, qsizetype column)
{
    if (m_selectableCell == std::pair(row, column))
        return;
    // A selection the user made stays until the pointer takes another cell with nothing selected.
    if (m_selectable && m_selectable->hasSelectedText())
        return;
    const Cell &cell = m_rows.at(row).at(column);
    // The label is made on the first hover and then reused for every cell. The font and colour
    // given here are replaced below.
    if (!m_selectable) {
        m_selectable = new ThemedLabel(
            m_theme, QString(), cell.font, [](const Theme &t) { return t.text(); }, this);
        m_selectable->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Plain text keeps markup in a cell literal, as the painted text shows it.
        m_selectable->setTextFormat(Qt::PlainText);
    }
    // The colour function gets its own copy of the cell, as it outlives this call and is run with
    // whatever theme is current.
    const JobReportGridCell given = cell.given;
    m_selectable->setFont(cell.font);
    m_selectable->setColorRole(
        [given](const Theme &t) { return given.colorRole ? given.colorRole(t) : given.color.value_or(t.text()); });
    m_selectable->setWordWrap(cell.wraps);
    m_selectable->setAlignment(cell.alignment);
    m_selectable->setText(cell.given.text);
    m_selectableCell = {row, column};
    m_selectable->setGeometry(cellRect(row, column));
    m_selectable->show();
    // Repaints the body so that the cell the label left is drawn again and the new one no longer
    // is.
    update();
}

// The body is created without a parent; setWidget() below hands it to the scroll area.
JobReportGrid::JobReportGrid(Theme &theme, const QList<JobReportGridColumn> &columns,
                             const QList<QList<JobReportGridCell>> &rows,
                             std::function<bool(const QString &)> opensLink,
                             std::function<void(const QString &)> onOpenLink, QWidget *parent)
    : QScrollArea(parent)
    , m_body(new JobReportGridBody(theme, columns, rows, std::move(opensLink), std::move(onOpenLink)))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The grid is made as high as its content, so the page scrolls vertically and the grid
    // doesn't.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setWidget(m_body);
    // setWidget() turns the body's background on; the grid draws on the page's own background.
    m_body->setAutoFillBackground(false);
}

QWidget *JobReportGrid::body() const
{
    return m_body;
}

int JobReportGrid::rowCount() const
{
    return m_body->rowCount();
}

QStringList JobReportGrid::texts() const
{
    return m_body->texts();
}

QColor JobReportGrid::cellColor(int row, int column) const
{
    return m_body->cellColor(row, column);
}

int JobReportGrid::naturalWidth() const
{
    return m_body->naturalWidth();
}

bool JobReportGrid::scrolls() const
{
    return naturalWidth() > width();
}

// The height is fixed, and a fixed height is taken from the size hint: it follows the width the
// grid has, so a scrolling grid makes room for its scroll bar.
QSize JobReportGrid::sizeHint() const
{
    // Before the grid is shown or resized, width() is only a default that says nothing about the
    // page, so the natural width stands in for it and no scroll bar is counted.
    return {naturalWidth(), heightForWidth(isVisible() || testAttribute(Qt::WA_Resized) ? width() : naturalWidth())};
}

QSize JobReportGrid::minimumSizeHint() const
{
    // A minimum width of 0 lets the page make the grid narrower than its columns, and it then
    // scrolls.
    return {0, sizeHint().height()};
}

int JobReportGrid::heightForWidth(int width) const
{
    // With a natural width of 512, a body 300 high and a bar of 12, a width of 400 gives 312 and a
    // width of 600 gives 300.
    const int bar = naturalWidth() > width ? horizontalScrollBar()->sizeHint().height() : 0;
    return m_body->contentHeight() + bar;
}

void JobReportGrid::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    const int wanted = heightForWidth(event->size().width());
    // The layout is asked again only when the height is wrong for the new width; once they agree,
    // resizing causes no further layout passes.
    if (wanted != height())
        updateGeometry();
}

JobReportShowAllButton::JobReportShowAllButton(Theme &theme, const QString &title, std::function<void()> action,
                                               QWidget *parent)
    : QPushButton(title, parent)
{
    new SettingsButtonStyle(this, theme, false, true);
    setHoverCursor(this);
    connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
        // An empty action leaves the click without effect.
        if (action)
            action();
    });
}

} // namespace bramblet

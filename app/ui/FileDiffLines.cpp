/*
 * Turns a line diff into painted rows whose text can be selected and copied. `rows()` derives the
 * row list from the diff and the opened folds, and `relayout()` stores it along with the top of
 * each row. Painting, hit testing and the height all read those two lists, so a change to the
 * diff, the folds or the row heights has to go through `relayout()`. A pointer position becomes a
 * row and then a line and column of the diff; the selection runs between two such places, which
 * stay valid when a fold opens because they don't count rows.
 */
#include "ui/FileDiffLines.h"
#include "ui/ThemeFill.h"

#include "ui/HoverCursor.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

namespace {

QFont diffLineFont()
{
    return systemFont(12, QFont::Normal, true);
}

// Whatever isn't added gets the red, so callers have to deal with kept lines themselves.
QColor markColour(LineDiff::Kind kind, bool light)
{
    if (kind == LineDiff::Kind::added)
        return light ? QColor(0x02, 0x68, 0x4A) : QColor(0x34, 0xD3, 0x99);
    return light ? QColor(0xB9, 0x1C, 0x1C) : QColor(0xF8, 0x71, 0x71);
}

QColor rowTint(LineDiff::Kind kind, bool light)
{
    QColor tint = kind == LineDiff::Kind::added ? (light ? QColor(0x02, 0x68, 0x4A) : QColor(0x10, 0xB9, 0x81))
                                                : (light ? QColor(0xB9, 0x1C, 0x1C) : QColor(0xEF, 0x44, 0x44));
    tint.setAlphaF(0.14);
    return tint;
}

// Together these put the text at x 30, the indent that `paintEvent` writes out as a number for
// fold rows; change both together.
constexpr int kDiffMarkLeft = 14;
constexpr int kDiffMarkWidth = 10;
constexpr int kDiffMarkGap = 6;

} // namespace

std::vector<FileDiffLines::Row> FileDiffLines::rows(const LineDiff &diff, const QSet<int> &openedFolds)
{
    const int n = int(diff.lines.size());
    std::vector<Row> result;
    if (n == 0)
        return result;
    std::vector<char> visible(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        if (diff.lines.at(i).kind == LineDiff::Kind::kept)
            continue;
        for (int j = std::max(0, i - context); j <= std::min(n - 1, i + context); ++j)
            visible[size_t(j)] = 1;
    }
    int i = 0;
    while (i < n) {
        if (visible[size_t(i)]) {
            result.push_back({Row::Kind::line, i, i + 1});
            ++i;
            continue;
        }
        const int start = i;
        while (i < n && !visible[size_t(i)])
            ++i;
        // A single hidden line costs as much room as its fold would: it is shown.
        if (i - start == 1 || openedFolds.contains(start)) {
            for (int k = start; k < i; ++k)
                result.push_back({Row::Kind::line, k, k + 1});
        } else {
            result.push_back({Row::Kind::fold, start, i});
        }
    }
    return result;
}

QString FileDiffLines::foldText(int count)
{
    return QString::number(count) + QStringLiteral(" unchanged lines");
}

FileDiffLines::FileDiffLines(Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("fileDiffLines"));
    // Without tracking, moves arrive only while a button is held, and folds couldn't react to
    // hovering.
    setMouseTracking(true);
    // A click has to give focus, or the copy and select-all keys wouldn't arrive here.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    theme.repaintOnChange(this);
}

void FileDiffLines::setDiff(const LineDiff &diff)
{
    m_diff = diff;
    // The selection points into the old diff's lines, so it is dropped. Opened folds are kept and
    // apply again wherever a hidden run of the new diff starts at the same line.
    m_anchor.reset();
    m_caret.reset();
    relayout();
}

// May be called before `setDiff`: the line is remembered and takes effect once a hidden run starts
// there. A repeated call does nothing and emits nothing.
void FileDiffLines::openFold(int start)
{
    if (m_opened.contains(start))
        return;
    m_opened.insert(start);
    // Opening a fold shifts the indexes of the rows after it, so the hovered index no longer
    // holds.
    m_hoveredFold = -1;
    relayout();
    emit foldOpened(start);
}

int FileDiffLines::lineHeight() const
{
    // The 2 extra pixels are the one above and the one below that `paintEvent` takes off the
    // text's rectangle.
    return QFontMetrics(diffLineFont()).height() + 2;
}

int FileDiffLines::foldHeight() const
{
    return QFontMetrics(systemFont(12)).height() + 8;
}

int FileDiffLines::textLeft() const
{
    return kDiffMarkLeft + kDiffMarkWidth + kDiffMarkGap;
}

void FileDiffLines::relayout()
{
    m_rows = rows(m_diff, m_opened);
    m_tops.clear();
    m_tops.reserve(m_rows.size() + 1);
    const int line = lineHeight();
    const int fold = foldHeight();
    int y = 0;
    for (const Row &row : m_rows) {
        m_tops.push_back(y);
        y += row.kind == Row::Kind::line ? line : fold;
    }
    m_tops.push_back(y);
    setFixedHeight(y);
    updateGeometry();
    update();
}

QSize FileDiffLines::sizeHint() const
{
    return {200, m_tops.empty() ? 0 : m_tops.back()};
}

QRect FileDiffLines::rowRect(int index) const
{
    if (index < 0 || size_t(index) >= m_rows.size())
        return {};
    return QRect(0, m_tops[size_t(index)], width(), m_tops[size_t(index) + 1] - m_tops[size_t(index)]);
}

int FileDiffLines::rowAt(int y) const
{
    // The check for no rows comes first because `m_tops` is empty until the first `relayout()`,
    // and `back()` needs an entry.
    if (m_rows.empty() || y < 0 || y >= m_tops.back())
        return -1;
    // Finds the first top below y and steps back one. With tops 0, 18, 42 and the end 60, y 20
    // finds 42 at index 2 and gives row 1. The end is left out of the search, as it isn't a row.
    const auto it = std::upper_bound(m_tops.begin(), m_tops.end() - 1, y);
    return int(it - m_tops.begin()) - 1;
}

void FileDiffLines::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const bool light = m_theme.isLight();
    const QFont lineFont = diffLineFont();
    const QFontMetrics metrics(lineFont);
    // Painting starts at the row under the top of the exposed area and stops at the first row
    // below it, so a long diff costs no more than what is in view.
    const int first = std::max(0, rowAt(event->rect().top()));
    // Places compare by line, then by column, so a selection dragged upwards is put in order here.
    const Place from = m_anchor && m_caret ? std::min(*m_anchor, *m_caret) : Place{};
    const Place to = m_anchor && m_caret ? std::max(*m_anchor, *m_caret) : Place{};
    const bool selecting = m_anchor && m_caret && from != to;
    QColor selection = m_theme.selection();
    for (size_t i = size_t(first); i < m_rows.size() && m_tops[i] <= event->rect().bottom(); ++i) {
        const Row &row = m_rows[i];
        const QRect area = rowRect(int(i));
        if (row.kind == Row::Kind::fold) {
            QColor ground = m_theme.control();
            ground.setAlphaF(ground.alphaF() * 0.5);
            p.fillRect(area, int(i) == m_hoveredFold ? m_theme.control() : ground);
            p.setFont(systemFont(12));
            p.setPen(m_theme.textTertiary());
            p.drawText(area.adjusted(30, 0, -30, 0), Qt::AlignVCenter | Qt::AlignLeft, foldText(row.end - row.start));
            continue;
        }
        const LineDiff::Line &line = m_diff.lines.at(row.start);
        if (line.kind != LineDiff::Kind::kept)
            p.fillRect(area, rowTint(line.kind, light));
        p.setFont(lineFont);
        const QRect text = area.adjusted(textLeft(), 1, -14, -1);
        if (selecting && row.start >= from.line && row.start <= to.line) {
            const int a = row.start == from.line ? from.column : 0;
            const int b = row.start == to.line ? to.column : int(line.text.size()) + 1;
            const int x0 = text.left() + metrics.horizontalAdvance(line.text.left(a));
            const int x1 =
                b > line.text.size() ? area.right() - 14 : text.left() + metrics.horizontalAdvance(line.text.left(b));
            p.fillRect(QRect(x0, area.top(), std::max(0, x1 - x0), area.height()), selection);
        }
        QString mark = QStringLiteral(" ");
        if (line.kind == LineDiff::Kind::added)
            mark = QStringLiteral("+");
        else if (line.kind == LineDiff::Kind::removed)
            mark = QStringLiteral("\u2212");
        p.setPen(line.kind == LineDiff::Kind::kept ? m_theme.textFaint() : markColour(line.kind, light));
        p.drawText(QRect(kDiffMarkLeft, text.top(), kDiffMarkWidth, text.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   mark);
        p.setPen(line.kind == LineDiff::Kind::removed ? m_theme.textSecondary() : m_theme.text());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, line.text.isEmpty() ? QStringLiteral(" ") : line.text);
    }
}

FileDiffLines::Place FileDiffLines::placeAt(const QPoint &point) const
{
    // Clamped so that a drag beyond the widget sticks to its first or last row: with a height of
    // 60, y 75 counts as 59.
    int index = rowAt(std::clamp(point.y(), 0, std::max(0, (m_tops.empty() ? 0 : m_tops.back()) - 1)));
    if (index < 0)
        return {};
    // A fold holds no text: a place on it counts as the start of the line after it.
    while (size_t(index) < m_rows.size() && m_rows[size_t(index)].kind == Row::Kind::fold) {
        // A fold at the very end has no line after it, so the end of the line before it is taken.
        // If that fold is the only row, this is line -1 with column 0, since `value()` gives a
        // default line for an index out of range.
        if (size_t(index) + 1 == m_rows.size())
            return {m_rows[size_t(index)].start - 1,
                    int(m_diff.lines.value(m_rows[size_t(index)].start - 1).text.size())};
        ++index;
    }
    const int line = m_rows[size_t(index)].start;
    const QString &text = m_diff.lines.at(line).text;
    const QFontMetrics metrics(diffLineFont());
    const int x = point.x() - textLeft();
    int column = 0;
    // A point past the middle of a character falls after it. With characters 7 wide, x 10 gives
    // column 1 and x 11 gives column 2.
    while (column < text.size() &&
           metrics.horizontalAdvance(text.left(column)) + metrics.horizontalAdvance(text.at(column)) / 2 < x)
        ++column;
    return {line, column};
}

QString FileDiffLines::selectedText() const
{
    if (!m_anchor || !m_caret || *m_anchor == *m_caret)
        return {};
    const Place from = std::min(*m_anchor, *m_caret);
    const Place to = std::max(*m_anchor, *m_caret);
    QStringList parts;
    // Walks the lines of the diff, not the rows, so lines hidden in a closed fold between the two
    // ends are copied too. Starting at 0 skips a place on line -1.
    for (int line = std::max(0, from.line); line <= to.line && line < m_diff.lines.size(); ++line) {
        const QString &text = m_diff.lines.at(line).text;
        const int a = line == from.line ? from.column : 0;
        const int b = line == to.line ? to.column : int(text.size());
        parts.append(text.mid(a, b - a));
    }
    return parts.join(u'\n');
}

void FileDiffLines::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const int index = rowAt(event->position().toPoint().y());
    // A click on a fold leaves the selection as it was.
    if (index >= 0 && m_rows[size_t(index)].kind == Row::Kind::fold) {
        openFold(m_rows[size_t(index)].start);
        return;
    }
    m_anchor = placeAt(event->position().toPoint());
    m_caret = m_anchor;
    update();
}

void FileDiffLines::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (event->buttons() & Qt::LeftButton && m_anchor) {
        m_caret = placeAt(point);
        update();
        return;
    }
    const int index = rowAt(point.y());
    const int fold = index >= 0 && m_rows[size_t(index)].kind == Row::Kind::fold ? index : -1;
    if (fold != m_hoveredFold) {
        m_hoveredFold = fold;
        setCursor(fold >= 0 ? Qt::PointingHandCursor : Qt::IBeamCursor);
        setToolTip(fold >= 0 ? QStringLiteral("Show these lines") : QString());
        update();
    }
}

void FileDiffLines::mouseReleaseEvent(QMouseEvent *event)
{
    // Where the platform has a separate selection clipboard, the selected text goes there on
    // release; an empty selection doesn't overwrite it.
    if (event->button() == Qt::LeftButton && m_anchor && !selectedText().isEmpty() &&
        QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
    QWidget::mouseReleaseEvent(event);
}

void FileDiffLines::keyPressEvent(QKeyEvent *event)
{
    // With nothing selected the key goes on to the base class, so a parent may still use it.
    if (event->matches(QKeySequence::Copy) && !selectedText().isEmpty()) {
        QApplication::clipboard()->setText(selectedText());
        return;
    }
    if (event->matches(QKeySequence::SelectAll) && !m_diff.lines.isEmpty()) {
        m_anchor = Place{0, 0};
        m_caret = Place{int(m_diff.lines.size()) - 1, int(m_diff.lines.last().text.size())};
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FileDiffLines::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copy =
        menu.addAction(QStringLiteral("Copy"), this, [this] { QApplication::clipboard()->setText(selectedText()); });
    copy->setEnabled(!selectedText().isEmpty());
    menu.exec(event->globalPos());
}

void FileDiffLines::leaveEvent(QEvent *event)
{
    if (m_hoveredFold >= 0) {
        m_hoveredFold = -1;
        update();
    }
    QWidget::leaveEvent(event);
}

FileDiffView::FileDiffView(Theme &theme, QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("fileChanges"));
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, and its lines are cut at the right edge rather
    // than scrolled sideways.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *ground = new ThemeFill(
        theme, [](const Theme &t) { return t.pane(); }, false, this);
    auto *column = new QVBoxLayout(ground);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    m_lines = new FileDiffLines(theme, ground);
    column->addWidget(m_lines);
    // Takes up the spare height, so a short diff stays at the top.
    column->addStretch(1);
    setWidget(ground);
}

} // namespace bramblet

#pragma once

// A line diff drawn as monospaced rows: each changed line with its mark on a tinted row, three lines
// of context around every change, and every longer run of unchanged lines folded into one row that
// says how many it hides and opens them when clicked. Rows are painted, only those in view, and the
// text can be selected with the pointer and copied. `FileDiffView` puts it in a scroll area for a
// file tab; the change review stacks one per open file, and the job review one per changed long
// text. It lives in the kit so that both the drawer's views and the job pages can use it.

#include "model/LineDiff.h"

#include <QScrollArea>
#include <QSet>
#include <QWidget>

#include <optional>
#include <vector>

namespace bramblet {

class Theme;

class FileDiffLines : public QWidget {
    Q_OBJECT

public:
    // One row: a line of the diff by index, or a folded run of unchanged lines [start, end).
    struct Row {
        enum class Kind { line, fold };
        Kind kind = Kind::line;
        int start = 0;
        int end = 0; // one past the last line; for a line row, start + 1
        // Stable across changes: the line's index, or -start - 1 for a fold.
        int identity() const { return kind == Kind::line ? start : -start - 1; }
        bool operator==(const Row &) const = default;
    };

    static constexpr int context = 3;

    // The rows of a diff with some folds opened (by their first line), in line order.
    static std::vector<Row> rows(const LineDiff &diff, const QSet<int> &openedFolds);
    // "7 unchanged lines".
    static QString foldText(int count);

    FileDiffLines(Theme &theme, QWidget *parent = nullptr);

    void setDiff(const LineDiff &diff);
    const LineDiff &diff() const { return m_diff; }
    const QSet<int> &openedFolds() const { return m_opened; }
    void openFold(int start);
    const std::vector<Row> &currentRows() const { return m_rows; }
    // Where a row is drawn, in this widget's coordinates.
    QRect rowRect(int index) const;
    int lineHeight() const;
    int foldHeight() const;
    QString selectedText() const;

    QSize sizeHint() const override;

signals:
    // A fold was opened: the owner may keep the opened folds across rebuilds.
    void foldOpened(int start);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct Place {
        int line = -1; // index into the diff's lines
        int column = 0;
        auto operator<=>(const Place &) const = default;
    };
    void relayout();
    int rowAt(int y) const;
    Place placeAt(const QPoint &point) const;
    int textLeft() const;

    Theme &m_theme;
    LineDiff m_diff;
    QSet<int> m_opened;
    std::vector<Row> m_rows;
    std::vector<int> m_tops; // one per row, and the total height last
    int m_hoveredFold = -1;
    std::optional<Place> m_anchor;
    std::optional<Place> m_caret;
};

// A diff of a whole file in a scroll area of its own, on the pane's colour, 8 px above and below.
class FileDiffView : public QScrollArea {
    Q_OBJECT

public:
    explicit FileDiffView(Theme &theme, QWidget *parent = nullptr);
    void setDiff(const LineDiff &diff) { m_lines->setDiff(diff); }
    FileDiffLines *lines() const { return m_lines; }

private:
    FileDiffLines *m_lines;
};

} // namespace bramblet

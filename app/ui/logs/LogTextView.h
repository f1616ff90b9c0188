#pragma once

#include "model/LogPattern.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVarLengthArray>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace bramblet {

// The read-only, selectable text of a service's log, drawn by hand so that a log of a hundred
// thousand lines stays cheap: lines are stored already styled, wrapped by counting monospaced
// columns (never laid out as a whole document), and only the rows in view are painted. Appending
// costs the new lines only; dropping old lines from the front costs the dropped lines only.
//
// Each line is a time prefix in a smaller font and a content text in styled spans. Wrapped rows
// of a line hang under its content, so the times stay a clean column. Lines can be hidden by a
// filter and tinted by a log pattern; selection, copy and the context menu work on what is shown.
class LogTextView : public QAbstractScrollArea {
    Q_OBJECT

public:
    struct Span {
        int start = 0; // in UTF-16 units of the content
        int length = 0;
        QColor color;
        bool bold = false;
        int link = -1; // index into the line's links
    };
    struct PatternMark {
        LogPattern::Severity severity = LogPattern::Severity::info;
        int start = -1; // the matched piece of the content, when one can be told
        int length = 0;
    };
    struct Line {
        QUuid id;
        QString prefix;
        QColor prefixColor;
        QString content;
        std::vector<Span> spans;
        std::vector<QUrl> links;
        std::optional<PatternMark> pattern;
        int columns = 0;    // monospaced cells the content takes
        bool simple = true; // one cell per UTF-16 unit (ASCII and the like)
        // The rows the content took at the last wrap width it was wrapped at (0: none yet).
        mutable int wrapColumns = 0;
        mutable int wrapRows = 1;
    };
    // Where text sits: a line (by its sequence number) and a position in prefix + content.
    struct Position {
        std::uint64_t seq = 0;
        int offset = 0;
        bool operator==(const Position &) const = default;
    };

    struct Fonts {
        QFont regular;
        QFont bold;
        QFont prefix;
    };

    explicit LogTextView(QWidget *parent = nullptr);

    // Lines.
    void setFonts(const Fonts &fonts);
    const Fonts &fonts() const { return m_fonts; }
    // Appends lines at the end; returns the sequence number of the first one.
    std::uint64_t appendLines(std::vector<Line> lines);
    // Drops the `count` oldest lines.
    void removeLeadingLines(std::size_t count);
    void clear();
    std::size_t lineCount() const { return m_lines.size(); }
    std::uint64_t firstSeq() const { return m_firstSeq; }
    const Line *line(std::uint64_t seq) const;
    // The whole text, one line feed after every line, as a copy of everything would give it.
    QString text() const;

    // Colours of the surface.
    void setColors(const QColor &background, const QColor &selection, const QColor &filterMatch,
                   const QColor &revealHighlight);
    // The ring drawn while the view has focus that came from the keyboard.
    void setFocusRingColor(const QColor &accent) { m_focusRingColor = accent; }
    // Colours of pattern marks by severity.
    void setPatternColors(std::function<QColor(LogPattern::Severity)> colorOf);
    void setPatternMark(std::uint64_t seq, std::optional<PatternMark> mark);

    // Filtering: only lines whose prefix or content holds the text (any case) are shown.
    void setFilterText(const QString &text);
    QString filterText() const { return m_filter; }

    // Finding: every occurrence of the filter text in the shown lines, times included, in order.
    // A new text makes the newest occurrence the current one; next and previous move through them
    // (wrapping at either end) and bring the current one into view.
    int matchCount() const { return int(m_matches.size()); }
    // The current occurrence, from 0; -1 when there is none.
    int currentMatch() const { return m_currentMatch ? int(*m_currentMatch) : -1; }
    // Where it lies: its line and its offset in prefix + content.
    std::optional<Position> currentMatchPosition() const;
    void findNext();
    void findPrevious();
    std::size_t shownLineCount() const { return m_shown.size(); }
    bool isShown(std::uint64_t seq) const;

    // Scrolling and geometry, in viewport pixels.
    int lineHeight() const { return m_lineHeight; }
    qreal cellWidth() const { return m_cell; }
    // True when the end is at most 50 pixels below the visible area (or everything fits).
    bool isAtBottom() const;
    void scrollToBottom();
    void scrollToLine(std::uint64_t seq);
    // The rectangle of a line's rows, or of its first row's content from `start` for `length`
    // units; empty when the line is not shown.
    QRect lineRect(std::uint64_t seq) const;
    QRect contentRect(std::uint64_t seq, int start, int length) const;
    std::optional<Position> positionAt(QPoint viewportPoint) const;

    // A line painted with a fading highlight (revealing an entry): full strength, then fading to
    // nothing between `holdMs` and `holdMs + fadeMs`.
    void flashLine(std::uint64_t seq, int holdMs = 2000, int fadeMs = 500);
    bool isFlashing() const { return m_flash.has_value(); }

    // Wrapping: while held, size changes do not re-wrap; releasing re-wraps once and keeps the
    // end in view when it was.
    bool isSplitDragging = false;
    bool isLayoutActive = true;
    void updateWrapWidth();
    bool isWrapWidthHeld() const { return m_wrapHeld; }
    int wrapColumns(bool withErrorPrefix = false) const;

    // Selection.
    bool hasSelection() const { return m_anchor && m_cursor && !(*m_anchor == *m_cursor); }
    QString selectedText() const;
    void selectAll();
    void setSelection(Position anchor, Position cursor);
    void clearSelection();
    void copy() const;

    // Called with the selection, stripped of colour codes and surrounding white space, by the
    // menu item "Add Pattern from Selection".
    std::function<void(const QString &)> onAddPatternFromSelection;
    void addPatternFromSelection();
    // Called when a link is clicked.
    std::function<void(const QUrl &)> onLinkActivated;
    // The menu the context-menu event would show (for the view and its tests).
    QMenu *createContextMenu(QWidget *parent);

    // Drag scrolling: the speed for a pointer `overflow` pixels outside the visible rows,
    // `elapsed` seconds after scrolling began (negative overflow scrolls up).
    static double dragScrollSpeed(double overflow, double lineHeight, double elapsed);
    // Whether a selection drag outside the visible rows is scrolling the view.
    bool isDragScrolling() const { return m_dragScrollTimer.isActive(); }

signals:
    // The visible area moved or changed height (not when text was only added below it).
    void scrolled();
    // The occurrences of the filter text or the current one changed.
    void matchesChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void paintScrollBarTrack();
    struct Row {
        std::size_t shownIndex = 0;
        int rowInLine = 0;
    };
    // The first content unit of every row of a line (row 0 starts at 0).
    using RowStarts = QVarLengthArray<int, 8>;
    RowStarts rowStarts(const Line &line, int columns) const;
    int rowCount(const Line &line) const;
    // The rows a line takes now: one each until the view has its width.
    int rowsOf(const Line &line) const;
    int contentColumnsFor(const Line &line) const;
    qreal prefixWidth(const Line &line) const;
    qreal contentX(const Line &line) const;
    void measureLine(Line &line) const;
    void rebuildShown();
    void rewrap();
    void appendShown(std::uint64_t seq);
    void collectMatches(std::uint64_t seq, const Line &line);
    void moveToMatch(std::size_t index);
    void updateScrollRange();
    std::optional<Row> rowAt(qint64 row) const;
    qint64 totalRows() const;
    qint64 firstRowOf(std::size_t shownIndex) const { return m_rowStart[shownIndex] - m_rowBase; }
    std::size_t shownIndexOf(std::uint64_t seq) const; // npos when hidden
    const Line &lineAt(std::uint64_t seq) const { return m_lines[std::size_t(seq - m_firstSeq)]; }
    std::optional<int> linkAt(QPoint viewportPoint) const;
    std::pair<Position, Position> orderedSelection() const;
    int columnToOffset(const Line &line, int rowStart, int rowEnd, qreal x) const;
    void paintLine(QPainter &p, std::uint64_t seq, const Line &line, int firstRow, int lastRow, qreal top) const;
    void dragScrollTick();
    void selectWordAt(const Position &position);
    void publishSelection() const;

    Fonts m_fonts;
    qreal m_cell = 7;
    qreal m_prefixCell = 6;
    int m_lineHeight = 16;
    int m_ascent = 12;
    int m_prefixAscent = 11;
    static constexpr int margin = 8;

    std::deque<Line> m_lines;
    std::uint64_t m_firstSeq = 0;
    std::deque<std::uint64_t> m_shown; // shown lines, ascending
    std::deque<qint64> m_rowStart;     // first row of each shown line, offset by m_rowBase
    qint64 m_rowBase = 0;
    qint64 m_rowEnd = 0; // one past the last row, offset by m_rowBase
    QString m_filter;
    std::deque<Position> m_matches; // each as long as the filter text
    std::optional<std::size_t> m_currentMatch;

    int m_wrapWidth = 0; // pixels the rows may use, held while wrapping is held
    bool m_wrapHeld = false;
    // Shown once: before that the view has no real width, and lines are not wrapped.
    bool m_hasWidth = false;

    QColor m_background;
    QColor m_selectionColor;
    QColor m_filterMatchColor;
    QColor m_revealColor;
    QColor m_focusRingColor;
    std::function<QColor(LogPattern::Severity)> m_patternColor;

    std::optional<Position> m_anchor;
    std::optional<Position> m_cursor;
    bool m_selecting = false;
    std::optional<int> m_pressedLink;
    std::optional<std::uint64_t> m_pressedLinkSeq;
    QPoint m_pressPoint;
    QPoint m_lastMouse;

    QTimer m_dragScrollTimer;
    QElapsedTimer m_dragScrollClock;
    qint64 m_lastDragTickMs = 0;
    double m_dragScrollRemainder = 0;

    struct Flash {
        std::uint64_t seq;
        QElapsedTimer clock;
        int holdMs;
        int fadeMs;
    };
    std::optional<Flash> m_flash;
    QTimer m_flashTimer;
};

} // namespace bramblet

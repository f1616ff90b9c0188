#pragma once

// The Process Manager's table: a header row of sortable column titles and the scrolling rows of a
// content snapshot, painted rather than built from widgets (a few thousand rows redraw within a
// frame, and only the rows in view are drawn). Rows are process rows (a child row carries an arrow
// before its pid) and group rows with a chevron; each shows its badges, figures, command and an
// action button, and a started device also a "Keep Running" button. Clicks select rows, toggle
// groups and press the buttons; hovering a button shows its help text.
//
// A row never moves under the pointer: while the pointer is over the rows, a new snapshot updates
// the figures but keeps the order on screen, and a process that has ended stays in its place,
// dimmed and without an action, until the pointer leaves (then the snapshot's order comes back).
// A click acts only when it is pressed and released on the same button of the same process.

#include "processes/ProcessListModel.h"

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QRect>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

namespace bramblet {

class Theme;

// The nine columns, left to right, shared by the header and the rows.
struct ProcessTableColumns {
    static constexpr int inset = 12;
    static constexpr int spacing = 8;
    static constexpr int pid = 64;
    static constexpr int kind = 100;
    static constexpr int ownership = 100;
    static constexpr int cpu = 72;
    static constexpr int memory = 88;
    static constexpr int elapsed = 80;
    static constexpr int project = 150;
    static constexpr int commandMinimum = 120;
    static constexpr int action = 96;

    // The cell of each column in a row of this width (the command takes what is left).
    static QList<QRect> cells(int width, int top, int height);
};

// What the rows show besides the snapshot: the window's selection and the terminations under way.
struct ProcessTableState {
    ProcessManagerContentSnapshot snapshot;
    ProcessListServices services;
    std::optional<std::int32_t> selectedPid;
    std::optional<QString> selectedGroupId;
    QSet<QString> expandedGroupIds; // the user's; the snapshot's own are added when drawing
    QSet<std::int32_t> terminatingPids;
    QDateTime now;
};

class ProcessTableHeader : public QWidget {
    Q_OBJECT

public:
    ProcessTableHeader(Theme &theme, QWidget *parent = nullptr);

    void setSort(ProcessSortColumn column, ProcessSortDirection direction);
    // Where each sortable title sits, in column order.
    QList<QRect> titleRects() const;
    QSize sizeHint() const override;
    // The width the rows' scroll bar takes at the trailing end, so the titles stay over their columns.
    void setTrailingInset(int inset);

    static QString title(ProcessSortColumn column);

signals:
    void sortColumnChosen(ProcessSortColumn column);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    Theme &m_theme;
    ProcessSortColumn m_column = ProcessSortColumn::cpu;
    ProcessSortDirection m_direction = ProcessSortDirection::descending;
    int m_trailingInset = 0;
};

class ProcessTableView : public QAbstractScrollArea {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const ProcessInspectorEntry &)> selectProcess;
        std::function<void(const ProcessGroup &)> selectGroup;
        std::function<void(const ProcessGroup &)> toggleGroup;
        std::function<void(const ProcessInspectorEntry &)> act; // the action button, when it may act
        std::function<void(const ProcessInspectorEntry &)> keepRunning;
    };

    ProcessTableView(Theme &theme, Actions actions, QWidget *parent = nullptr);

    void setState(ProcessTableState state);
    // What is drawn: the state last set, its rows in the order on screen (see the class comment).
    const ProcessTableState &state() const { return m_state; }
    // Whether a row on screen stands for a process that the latest snapshot no longer lists.
    bool isGone(const ProcessListRow &row) const { return m_goneRowIds.contains(row.id()); }

    // Geometry in viewport coordinates, for tests and hit testing.
    QRect rowRect(qsizetype row) const;
    QRect actionRect(qsizetype row) const;
    QRect keepRunningRect(qsizetype row) const;
    QRect disclosureRect(qsizetype row) const;
    // The action button's help text and whether it may act, for a row's entry.
    QString actionHelp(const ProcessInspectorEntry &entry) const;
    bool canAct(const ProcessInspectorEntry &entry) const;

    static constexpr int rowHeight = 38; // 6 above and below a 26-pixel button
    static constexpr int separator = 1;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

signals:
    // The scroll bar came or went: the width it now takes from the rows (0 while hidden).
    void scrollBarWidthChanged(int width);

private:
    // What a press or a release at a point would act on: the row's identity and the part of it.
    struct Target {
        enum class Part { row, disclosure, action, keepRunning };
        QString rowId;
        Part part = Part::row;
        bool operator==(const Target &) const = default;
    };
    std::optional<Target> targetAt(const QPoint &at) const;
    // Lays the latest snapshot's rows out in the order on screen while the pointer holds it.
    void arrangeRows();
    void setPointerInside(bool inside);

    void updateScrollRange();
    int m_scrollBarWidth = 0;
    qsizetype rowAt(int y) const;
    const ProcessInspectorEntry &actionEntry(const ProcessListRow &row) const;
    void paintRow(QPainter &painter, const ProcessListRow &row, const QRect &rect) const;
    void paintEmptyState(QPainter &painter) const;

    Theme &m_theme;
    Actions m_actions;
    ProcessTableState m_state;
    QList<ProcessListRow> m_latestRows; // the snapshot's rows in the snapshot's order
    QSet<QString> m_goneRowIds;
    bool m_pointerInside = false;
    bool m_takesNextOrder = false;
    std::optional<Target> m_pressed;
};

} // namespace bramblet

/*
 * Builds a ranking section once, in the constructor: a header with the total, then a line and a
 * proportional bar for each ordinary row, or a short text when there are no rows. The static
 * functions prepare the data beforehand: foldRows() calls topRows() to sort and cut the list, then
 * adds the removed sum. Summary rows count towards the total but are left out of the scale, so a
 * big "Other" does not shrink the bars above it. The rows are fixed after construction; new
 * figures need a new widget.
 */
#include "ui/UsageRankedList.h"

#include "ui/MiddleElidedLabel.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "ui/UsageSmallViews.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

namespace {

// The 3-pixel bar under an ordinary row: the track in `control`, the fill from the leading edge, as
// long as the row's share of the largest value.
class RankedBar : public QWidget {
public:
    RankedBar(Theme &theme, double largest, qint64 value, QColor fill)
        : m_theme(theme)
        , m_largest(largest)
        , m_value(value)
        , m_fill(std::move(fill))
    {
        theme.repaintOnChange(this);
        setFixedHeight(3);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_theme.control());
        // With a track 200 wide and a largest value of 120, a value of 30 gives 50 pixels; zero
        // still gives a 1-pixel sliver.
        painter.fillRect(QRectF(0, 0, std::max(width() * double(m_value) / m_largest, 1.0), height()), m_fill);
    }

private:
    Theme &m_theme;
    double m_largest;
    qint64 m_value;
    QColor m_fill;
};

// The largest value of the ordinary rows, at least 1: what a full bar stands for.
double largestRankedValue(const QList<UsageRankedList::Row> &rows)
{
    qint64 largest = 0;
    bool any = false;
    for (const UsageRankedList::Row &r : rows) {
        if (r.isSummary)
            continue;
        // The first ordinary row replaces the starting zero, so the maximum comes from the rows
        // alone.
        largest = any ? std::max(largest, r.value) : r.value;
        any = true;
    }
    // The floor of 1 keeps the bar formula from dividing by zero when the values are all zero.
    return (!any || largest < 1) ? 1.0 : double(largest);
}

} // namespace

UsageRankedList::UsageRankedList(Theme &theme, const QString &title, const QString &unit, const QString &emptyText,
                                 QList<Row> rows, ColorOf color, QWidget *parent)
    : QWidget(parent)
    , m_rows(std::move(rows))
    , m_unit(unit)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new UsageSectionHeader(theme, title);
    column->addWidget(header);
    if (m_rows.isEmpty()) {
        auto *empty =
            new ThemedLabel(theme, emptyText, systemFont(12), [](const Theme &t) { return t.textTertiary(); });
        empty->setObjectName(QStringLiteral("usageRankedEmpty"));
        auto *box = new QVBoxLayout;
        box->setContentsMargins(14, 0, 14, 14);
        box->addWidget(empty);
        column->addLayout(box);
        column->addStretch(1);
        return;
    }
    header->trailingLayout()->addWidget(makeUsageReadout(theme, totalText()));
    auto *list = new QVBoxLayout;
    list->setContentsMargins(14, 2, 14, 14);
    list->setSpacing(8);
    const double largest = largestRankedValue(m_rows);
    for (const Row &row : m_rows) {
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto *label = new MiddleElidedLabel(
            theme, QString(), systemFont(12),
            row.isSummary ? ThemedLabel::ColorRole([](const Theme &t) { return t.textTertiary(); })
                          : ThemedLabel::ColorRole([](const Theme &t) { return t.text(); }));
        // With its size hint ignored, a long label is elided instead of pushing the value out of
        // the row.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setMinimumWidth(0);
        label->setFullText(row.label);
        label->setToolTip(row.label);
        line->addWidget(label, 1);
        line->addSpacing(0);
        auto *value = new ThemedLabel(theme, QLocale().toString(row.value), systemFont(12),
                                      [](const Theme &t) { return t.textSecondary(); });
        line->addWidget(value);
        auto *entry = new QVBoxLayout;
        entry->setContentsMargins(0, 0, 0, 0);
        entry->setSpacing(4);
        entry->addLayout(line);
        if (!row.isSummary)
            entry->addWidget(new RankedBar(theme, largest, row.value, color ? color(row.label) : theme.accent()));
        list->addLayout(entry);
    }
    // The row widgets were made without a parent; joining the column's layout makes them children
    // of this widget, which then deletes them.
    column->addLayout(list);
    column->addStretch(1);
}

QString UsageRankedList::totalText() const
{
    if (m_rows.isEmpty())
        return {};
    qint64 total = 0;
    for (const Row &row : m_rows)
        total += row.value;
    return QLocale().toString(total) + QLatin1Char(' ') + m_unit;
}

QList<UsageRankedList::Row> UsageRankedList::topRows(QList<Row> rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.value > b.value; });
    if (rows.size() <= keptRows)
        return rows;
    // Values 10 down to 1 keep 10 to 3, and 2 + 1 become an "Other" of 3.
    qint64 rest = 0;
    for (qsizetype i = keptRows; i < rows.size(); ++i)
        rest += rows[i].value;
    rows.resize(keptRows);
    // A remainder of zero adds no row, so cut rows worth nothing vanish.
    if (rest > 0)
        rows.append(Row{QStringLiteral("other"), QStringLiteral("Other"), rest, true});
    return rows;
}

QList<UsageRankedList::Row> UsageRankedList::foldRows(QList<Row> named, qint64 removed, const QString &removedLabel)
{
    // The removed sum is added after the cut, so it takes none of the eight places and may stand
    // below smaller values; the result has at most ten rows.
    QList<Row> rows = topRows(std::move(named));
    if (removed > 0)
        rows.append(Row{QStringLiteral("removed"), removedLabel, removed, true});
    return rows;
}

double UsageRankedList::barWidth(const QList<Row> &rows, const Row &row, double trackWidth)
{
    // Same formula as RankedBar's painting, so the two must change together.
    return std::max(trackWidth * double(row.value) / largestRankedValue(rows), 1.0);
}

} // namespace bramblet

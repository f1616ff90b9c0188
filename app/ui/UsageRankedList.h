#pragma once

// One ranking of a statistics page (agents, workspaces, services, the folders dictated in): a titled
// section whose header reads the sum of all values with the list's unit, and one line per entry
// with its label and value and, under each ordinary entry, a thin bar in proportion to the largest.
// `makeRows` names the ranked items (anything with a `key` and a `value`), folds the ones whose
// subject is gone into one row, keeps the eight largest and folds the rest into "Other".

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace bramblet {

class Theme;

class UsageRankedList : public QWidget {
    Q_OBJECT

public:
    struct Row {
        QString key;
        QString label;
        qint64 value = 0;
        bool isSummary = false;
        bool operator==(const Row &) const = default;
    };
    using ColorOf = std::function<QColor(const QString &label)>;

    UsageRankedList(Theme &theme, const QString &title, const QString &unit, const QString &emptyText, QList<Row> rows,
                    ColorOf color, QWidget *parent = nullptr);

    const QList<Row> &rows() const { return m_rows; }
    // The header's read-out ("1,234 events"); empty without rows.
    QString totalText() const;

    using LabelOf = std::function<std::optional<QString>(const QString &key)>;

    template<typename Items>
    static QList<Row> makeRows(const Items &items, const QString &removedLabel, const LabelOf &label)
    {
        QList<Row> named;
        qint64 removed = 0;
        for (const auto &item : items) {
            if (const std::optional<QString> name = label ? label(item.key) : std::nullopt)
                named.append(Row{item.key, *name, item.value, false});
            else
                removed += item.value;
        }
        return foldRows(std::move(named), removed, removedLabel);
    }
    // The top rows of `named`, then the row of the removed ones when there are any.
    static QList<Row> foldRows(QList<Row> named, qint64 removed, const QString &removedLabel);
    // Highest first, equal values in their order; the first eight, then "Other" with the rest.
    static QList<Row> topRows(QList<Row> rows);
    // The width of a row's bar in a track `trackWidth` wide.
    static double barWidth(const QList<Row> &rows, const Row &row, double trackWidth);

    static constexpr int keptRows = 8;

private:
    QList<Row> m_rows;
    QString m_unit;
};

} // namespace bramblet

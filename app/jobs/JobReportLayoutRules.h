#pragma once

// What a saved report layout does: the check of a layout an agent sends (the first problem as one
// sentence), the layout derived from the blocks of a run's items, the prompt section and the
// narrower "blocks" schema that hold later runs to it, and the lines that show it to the user. The
// record itself lives with the job (model/JobReportLayout.h); everything here is a pure function.

#include "jobs/JobReportBlock.h"
#include "model/JobReportLayout.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace bramblet {

struct JobItem;
struct JobResultItem;

namespace reportlayout {

inline constexpr int maximumBlocks = 24;

// One row of the list a view shows for a layout.
struct Entry {
    QString name;
    QString kindLabel;
    bool operator==(const Entry &) const = default;
};

// Either the cleaned layout or the first problem, worded for the agent.
struct Checked {
    std::optional<JobReportLayout> layout;
    QString problem;
};

Checked validate(const QJsonValue &value);

// The layout the items' readable blocks describe; absent when they have none.
std::optional<JobReportLayout> fromItems(const QList<JobResultItem> &items);
std::optional<JobReportLayout> fromItems(const QList<JobItem> &items);
// The same over the blocks of all items, in order.
std::optional<JobReportLayout> fromBlocks(const QList<QJsonValue> &blocks);
// `block` must be readable.
JobReportLayout::Block blockFromReportBlock(const JobReportBlock &block);

QString promptSection(const JobReportLayout &layout);
QString promptLine(const JobReportLayout::Block &block, int index);

QJsonObject schemaForBlocks(const JobReportLayout &layout);
// Absent for a block whose kind is none of the six.
std::optional<QJsonObject> blockSchema(const JobReportLayout::Block &block);
QJsonObject fixedStringSchema(const QString &value);

QList<Entry> entries(const JobReportLayout &layout);
QList<Entry> blockEntries(const JobReportLayout::Block &block);
QString summaryText(const JobReportLayout &layout);
QString summaryLine(const JobReportLayout::Block &block);

// A JSON string with its line breaks collapsed to single spaces and its spaces trimmed; absent for
// anything else or when nothing is left.
std::optional<QString> cleanText(const QJsonValue &value);
// Line breaks (CR LF counting as one) collapsed: the pieces joined by single spaces.
QString collapsedLineBreaks(const QString &text);

// A followed by the elements of B whose key is new; B itself when A is absent.
template<class T, class Key>
std::optional<QList<T>> appendingUnseen(const std::optional<QList<T>> &a, const std::optional<QList<T>> &b, Key key)
{
    if (!a)
        return b;
    QList<T> result = *a;
    if (!b)
        return result;
    QList<decltype(key(std::declval<const T &>()))> seen;
    for (const T &element : *a)
        seen.append(key(element));
    for (const T &element : *b) {
        auto k = key(element);
        if (seen.contains(k))
            continue;
        seen.append(k);
        result.append(element);
    }
    return result;
}

} // namespace reportlayout

} // namespace bramblet

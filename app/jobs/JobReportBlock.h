#pragma once

// Report blocks: the structured values (numbers compared with earlier ones, a chart, a table, a
// quote, facts, a text) an agent files with an item. Items keep their blocks as the JSON that was
// sent; everything that draws or writes them reads typed blocks again from that JSON here. Reading
// never fails: a block that does not read becomes an unreadable block holding the text of what was
// sent, so one malformed block never hides the others and the list keeps one block per element.

#include "jobs/JobReportChange.h"
#include "jobs/JobReportFormat.h"
#include "model/EnumText.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace bramblet {

enum class JobReportBlockKind { numbers, chart, table, quote, facts, text };
EnumNames<JobReportBlockKind> enumNames(JobReportBlockKind);

struct JobReportBlock {
    struct Metric {
        QString id;
        QString label;
        std::optional<double> value;
        std::optional<QString> valueText; // the agent's text when it held no number
        std::optional<double> previous;
        JobReportFormat format = JobReportFormat::number;
        std::optional<QString> currency; // as sent, trimmed; upper-cased only when formatted
        JobReportGoodWhen goodWhen = JobReportGoodWhen::neutral;

        std::optional<JobReportChange> change() const;
        bool operator==(const Metric &) const = default;
    };
    struct Numbers {
        std::optional<QString> currentLabel;
        std::optional<QString> previousLabel;
        QList<Metric> metrics;
        bool operator==(const Numbers &) const = default;
    };
    struct Point {
        QString label;
        double value = 0;
        bool operator==(const Point &) const = default;
    };
    struct Chart {
        static constexpr int shownPointLimit = 60;
        JobReportChartType type = JobReportChartType::bar;
        JobReportFormat format = JobReportFormat::number;
        std::optional<QString> currency;
        QList<Point> points;

        // The last 60 points, in order: what a chart draws.
        QList<Point> shownPoints() const;
        bool operator==(const Chart &) const = default;
    };
    struct Column {
        QString title;
        JobReportColumnType type = JobReportColumnType::text;
        std::optional<QString> currency;
        bool operator==(const Column &) const = default;
    };
    struct Cell {
        QString text;
        std::optional<QString> link; // link columns only: the whole link the text abbreviates

        static Cell make(const QJsonValue &value, JobReportColumnType type, const std::optional<QString> &currency);
        bool operator==(const Cell &) const = default;
    };
    struct Table {
        QList<Column> columns;
        QList<QList<Cell>> rows; // every row exactly as wide as the columns
        bool operator==(const Table &) const = default;
    };
    struct Quote {
        QString text;
        std::optional<QString> author;
        std::optional<QString> date; // already in its display form

        // "author, date", or the one that is present.
        static std::optional<QString> byline(const std::optional<QString> &author, const std::optional<QString> &date);
        bool operator==(const Quote &) const = default;
    };
    struct Fact {
        QString label;
        QString value;
        bool operator==(const Fact &) const = default;
    };
    struct Facts {
        QList<Fact> facts;
        bool operator==(const Facts &) const = default;
    };
    struct Text {
        QString text;
        bool operator==(const Text &) const = default;
    };
    struct Unreadable {
        QString text; // the text form of everything that was sent for the block
        bool operator==(const Unreadable &) const = default;
    };
    using Content = std::variant<Numbers, Chart, Table, Quote, Facts, Text, Unreadable>;

    std::optional<QString> title;
    std::optional<QString> source;
    Content content;

    // Nothing for an unreadable block.
    std::optional<JobReportBlockKind> kind() const;
    bool isReadable() const { return !std::holds_alternative<Unreadable>(content); }

    static JobReportBlock read(const QJsonValue &value);
    static QList<JobReportBlock> readList(const std::optional<QList<QJsonValue>> &blocks);

    // The block as lines of plain text; may be empty.
    static QString textForm(const JobReportBlock &block);
    // All blocks' texts separated by blank lines; absent when nothing is left.
    static std::optional<QString> plainText(const std::optional<QList<QJsonValue>> &blocks);

    // The display text of any JSON value: numbers formatted, objects as "key: value" lines.
    static QString jsonText(const QJsonValue &value);
    // "2025-03-07" and "2025-03-07T10:15:00Z" give "7 Mar 2025"; other texts come back unchanged.
    static QString dateText(const QString &text);

    // A copy with every text and object key passed through `transform`.
    static QJsonValue mapJSONStrings(const std::function<QString(const QString &)> &transform, const QJsonValue &value);
    // A block as sent, with control and bidirectional formatting characters left out of every text
    // and key: what filing keeps.
    static QJsonValue sanitizedBlocks(const QJsonValue &block);
    // A block as stored, as an action run's prompt shows it: every text and key passed through
    // `neutralize` (the prompt's marker neutralisation), so nothing inside poses as a marker.
    static QJsonValue promptJSON(const QJsonValue &block, const std::function<QString(const QString &)> &neutralize);

    bool operator==(const JobReportBlock &) const = default;
};

} // namespace bramblet

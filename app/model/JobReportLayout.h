#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace bramblet {

// A saved report layout: the blocks every later run of the job fills, in order.
struct JobReportLayout {
    struct Metric {
        QString id;
        QString label;
        bool operator==(const Metric &) const = default;
    };
    struct Column {
        QString title;
        QString type;
        bool operator==(const Column &) const = default;
    };
    struct Block {
        QString kind;
        std::optional<QString> title;
        std::optional<QString> chartType;
        std::optional<QList<Metric>> metrics;
        std::optional<QList<Column>> columns;
        bool operator==(const Block &) const = default;
    };

    QList<Block> blocks;

    // Strict: a missing required key or a wrong type throws; unknown keys are ignored.
    static JobReportLayout fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const JobReportLayout &) const = default;
};

} // namespace bramblet

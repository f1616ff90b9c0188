#pragma once

// The result object an agent run ends with, in the strict form kept in run files: the verdict, a
// title, the rows that become job items, free data and the memory writes for the next runs. Free
// JSON (data, report blocks, call arguments) is held as QJsonValue: null, booleans, numbers, texts,
// arrays and objects, compared by kind and content.

#include "model/EnumText.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace bramblet {

enum class JobResultStatus { ok, attention, failed };
EnumNames<JobResultStatus> enumNames(JobResultStatus);

enum class JobResultItemState { done, todo, failed, info };
EnumNames<JobResultItemState> enumNames(JobResultItemState);

enum class JobItemType { note, diff, draft, images, question, check };
EnumNames<JobItemType> enumNames(JobItemType);

// One named value of a row; a row's fields keep their order and a name may repeat.
struct JobResultField {
    QString name;
    QString value;

    static JobResultField fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobResultField &) const = default;
};

// One memory write of a result: no value asks to delete the key.
struct JobMemoryWrite {
    QString key;
    std::optional<QString> value;

    static JobMemoryWrite fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobMemoryWrite &) const = default;
};

// One row of a result; filing turns it into a job item or updates the item of the same key.
struct JobResultItem {
    QString title;
    std::optional<QString> detail;
    JobResultItemState state = JobResultItemState::info;
    std::optional<QString> url;
    std::optional<QString> path;
    std::optional<QString> key;
    JobItemType type = JobItemType::note;
    QStringList actions;
    QList<JobResultField> fields;
    std::optional<QString> text;
    QStringList paths;
    std::optional<QString> parentKey;
    std::optional<QUuid> itemId; // ours: the item the row was filed as, never an agent's
    std::optional<QString> next;
    std::optional<QList<QJsonValue>> blocks;

    // "next" and "blocks" of a wrong kind are dropped; anything else wrong fails the row.
    static JobResultItem fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobResultItem &) const = default;
};

struct JobResult {
    JobResultStatus status = JobResultStatus::ok;
    QString title;
    std::optional<QString> summary;
    QList<JobResultItem> items;
    std::optional<QJsonValue> data; // a JSON null under "data" reads as absent
    std::optional<QList<JobMemoryWrite>> memory;

    static JobResult fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobResult &) const = default;
};

} // namespace bramblet

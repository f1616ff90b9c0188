#pragma once

// What an action run and an answer run are given: a copy of the item as it was when the run
// started (later changes of the item do not reach the run), or the question and the answer.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace bramblet {

struct JobActionInput {
    // The item's parent, reduced to what the prompt shows of it.
    struct Parent {
        QString key;
        QString title;

        static Parent fromJson(const QJsonObject &object);
        QJsonObject toJson() const;
        bool operator==(const Parent &) const = default;
    };

    QString key;
    QString title;
    std::optional<QString> detail;
    std::optional<QString> url;
    QMap<QString, QString> fields; // written as an object, {} when empty
    std::optional<Parent> parent;
    std::optional<QString> next;
    std::optional<QList<QJsonValue>> blocks;

    static JobActionInput fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobActionInput &) const = default;
};

struct JobAnswerInput {
    QString questionTitle;
    std::optional<QString> questionText;
    QString answer;

    static JobAnswerInput fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobAnswerInput &) const = default;
};

} // namespace bramblet

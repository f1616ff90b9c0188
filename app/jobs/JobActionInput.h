#pragma once

// What an action run and an answer run are given: a copy of the item as it was when the run
// started (later changes of the item do not reach the run), or the question and the answer.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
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
    // The item for an action run's prompt: an ITEM block fenced with `tag` around one compact JSON
    // object (sorted keys), each text passed through `neutralize` first.
    QString promptJSON(const QString &tag, const std::function<QString(const QString &)> &neutralize) const;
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

// Outside text fenced for a prompt: "<<<NAME tag>>>", a line feed, the content, a line feed and
// "<<<END NAME tag>>>".
QString jobPromptBlock(const QString &name, const QString &tag, const QString &content);

} // namespace bramblet

#pragma once

// What one closing call of an item did: the program and arguments or the MCP tool and arguments it
// was given with placeholders filled, how it went and what came back. Kept on the item, in the
// item's file.

#include "model/EnumText.h"
#include "model/JobCall.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace bramblet {

struct JobCallRecord {
    enum class State { calling, succeeded, failed, unknown };

    QUuid actionId;
    QString actionName;
    QString program;
    QStringList arguments;
    QStringList environmentNames; // names only, never values
    std::optional<JobCallTextInput> textInput;
    std::optional<QString> server;
    std::optional<QString> tool;
    std::optional<QJsonObject> toolArguments;
    std::optional<QString> input;
    State state = State::calling;
    std::optional<int> exitCode;
    std::optional<QString> output;
    std::optional<QString> errorOutput;
    std::optional<QString> error;
    std::optional<int> pid;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;

    bool isMCPCall() const { return server && tool; }
    // The lines that show what the call ran.
    QStringList displayLines() const;
    // "MCP tool T on S", then one "key: value" line per argument in key order.
    static QStringList toolCallLines(const QString &server, const QString &tool, const QJsonObject &arguments);

    static JobCallRecord fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobCallRecord &) const = default;
};

EnumNames<JobCallRecord::State> enumNames(JobCallRecord::State);

} // namespace bramblet

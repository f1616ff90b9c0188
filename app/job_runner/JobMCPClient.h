#pragma once

// Calls one tool on one MCP server for an item's closing call, as a short session of its own:
// "initialize", the initialized notification, one "tools/call", and the end of the session, all
// within one time limit. The outcome tells a call that certainly did not run (failed) from one
// that may have run (unknown), so an item is neither closed twice nor marked done for nothing.
// Over standard input and output the server is a child of its own session whose pipes are read
// and written against the deadline on a worker thread; over HTTP each message is one POST through
// a network manager made for the call, with no cookies, no cache and no redirects followed, and
// event-stream answers read by hand.

#include "jobs/JobCallRecord.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

#include <sys/types.h>

namespace bramblet::JobMCPClient {

struct Outcome {
    JobCallRecord::State state = JobCallRecord::State::failed;
    QString response;
    QString errorOutput; // a stdio server's standard error, at most 65,536 bytes
    std::optional<QString> error;
    bool operator==(const Outcome &) const = default;
};

struct StdioCall {
    QString server;
    QString program;
    QStringList arguments;
    QMap<QString, QString> environment; // the program's whole environment
    QString workingDirectory;
    QString tool;
    QJsonObject toolArguments;
    QString folder; // receives "stderr"
    std::chrono::milliseconds timeout{60000};
    std::function<void(pid_t)> onStart; // called on the worker thread
};

struct HTTPCall {
    QString server;
    QUrl url;
    QMap<QString, QString> headers;
    QString tool;
    QJsonObject toolArguments;
    std::chrono::milliseconds timeout{60000};
};

// The calls copy what they are given before they first wait.
QCoro::Task<Outcome> callStdio(const StdioCall &call);
// The synchronous body of a stdio call, for a thread of its own.
Outcome runStdioCall(const StdioCall &call);
QCoro::Task<Outcome> callHTTP(const HTTPCall &call);

// Shared steps.
QJsonObject initializeRequest();
QJsonObject initializedNotification();
QJsonObject toolsCallRequest(const QString &tool, const QJsonObject &arguments);
// The answer to request `id`: no "method" and an integer-valued number "id".
bool isAnswerTo(const QJsonObject &message, int id);
Outcome outcomeOfAnswer(const QJsonObject &answer, const QString &server, const QString &tool);
QString resultText(const QJsonObject &result);
// An event-stream body's messages, in order.
QList<QJsonObject> eventStreamMessages(const QByteArray &body);
QList<QJsonObject> jsonMessages(const QByteArray &body);

} // namespace bramblet::JobMCPClient

#pragma once

// The answer of a service's log route, written straight from the log buffer's entries. On the GUI
// thread the route only takes the entries (shared copies of the buffer's two lists: no line is
// copied) and reads the query; filtering, the cut and the writing happen where the answer is
// sent. The bytes are those the tree writer gives for LogListResponse, exactly: clients compare
// them.

#include "processes/LogEntry.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>
#include <QUuid>

namespace bramblet::api {

struct LogAnswer {
    // The route's query parameters as the route reads them.
    struct Query {
        qint64 limit = 100;      // never negative
        QString stream;          // "stdout" or "stderr" keep that stream alone; anything else both
        bool errorsOnly = false; // exactly "true"
        QString search;          // empty: no filtering
        static Query fromParameters(const QMap<QString, QString> &parameters);
    };

    QList<LogEntry> entries; // oldest first
    QList<LogEntry> pending; // still waiting for the buffer's flush: after `entries`
    Query query;
    QUuid projectId;
    QString projectName;

    // Filtered by stream, errors and search (in that order), the most recent `limit` kept, written.
    QByteArray text() const;
};

// One element of the "logs" list, indented for its place, without the comma or line break after
// it, written at `p` (which has room for logEntryBound()); gives the end of what it wrote.
char *writeLogEntry(char *p, const QUuid &id, const QDateTime &timestamp, QStringView content, bool isError);
qsizetype logEntryBound(qsizetype contentLength);

// The answer's object before and after its "logs" elements; `count` is their number.
void appendLogAnswerHead(QByteArray &out, bool hasMore, qsizetype count);
void appendLogAnswerTail(QByteArray &out, qsizetype count, const QUuid &projectId, const QString &projectName,
                         qsizetype total);

} // namespace bramblet::api

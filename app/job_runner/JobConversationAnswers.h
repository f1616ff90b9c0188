#pragma once

// Whether runs' conversations can still be continued, answered without waiting on the disk. Finding
// a missing Codex session reads the first line of every session file the user has, tens of
// milliseconds over a few thousand: the look-up runs on a worker thread and menus and rows ask the
// answers kept here. An answer is fresh for ten seconds; after that the last answer still stands
// while a new look-up runs, so a menu doesn't lose its entry on every redraw. A conversation nobody
// has looked up yet counts as not available until its answer arrives, and answerArrived() tells the
// views that asked to ask again. One look-up runs per conversation at a time, however often it is
// asked for.

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace bramblet {

class JobConversationAnswers : public QObject {
    Q_OBJECT

public:
    // Runs on a worker thread: it must touch nothing but the files it reads.
    using Lookup = std::function<bool(const QString &harnessId, const QString &sessionId)>;

    explicit JobConversationAnswers(Lookup lookup, QObject *parent = nullptr);

    // The clock answers age by; empty: the system clock.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // The last answer, false while none is known; a missing or stale one starts a look-up.
    bool isAvailable(const QString &harnessId, const QString &sessionId);
    // A fresh answer, looked up on the worker unless one is at most ten seconds old.
    QCoro::Task<bool> lookUp(QString harnessId, QString sessionId);

signals:
    void answerArrived(const QString &harnessId, const QString &sessionId, bool available);

private:
    struct Answer {
        bool known = false;
        bool available = false;
        QDateTime at;
        QFuture<bool> pending;
    };

    static QString keyOf(const QString &harnessId, const QString &sessionId);
    QDateTime now() const;
    bool isFresh(const Answer &answer) const;
    QFuture<bool> startLookup(const QString &harnessId, const QString &sessionId);

    Lookup m_lookup;
    std::function<QDateTime()> m_clock;
    QHash<QString, Answer> m_answers;
};

} // namespace bramblet

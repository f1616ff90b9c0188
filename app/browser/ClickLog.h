#pragma once

// The browser's click log: an always-on plain-text file in $XDG_STATE_HOME/Bramblet/logs
// ("browser-clicks.log", the previous generation "browser-clicks.log.1", rotated once a write
// brings it to 5 MiB). One line per entry, "{time} {tab} {message}", where the tab is the first
// eight characters of a tab's id in lower case or "manager". Entries are written on a thread of
// their own, in the order they were handed over; the caller never waits and never hears of a
// failure. The folder is private to the user (0700) and the file too (0600): the lines say which
// pages were opened. Addresses in messages go through logtext::address (LogText.h).

#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QString>

#include <memory>

namespace bramblet {

// The file side, used on one thread; public for tests.
class ClickLogWriter {
public:
    static constexpr qint64 rotationSize = 5242880;

    explicit ClickLogWriter(QString path);
    ~ClickLogWriter();

    // Appends one entry; a write that reaches rotationSize rotates afterwards.
    void write(const QDateTime &time, const QString &tab, const QString &message);
    QString path() const { return m_path; }
    qint64 fileSize() const { return m_size; }

private:
    bool openIfNeeded();
    void close();
    void rotate();

    QString m_path;
    std::unique_ptr<QFile> m_file;
    qint64 m_size = 0;
};

namespace clicklog {

// "$XDG_STATE_HOME/Bramblet/logs/browser-clicks.log" (~/.local/state when unset).
QString defaultPath();

// Hands an entry to the log's thread and returns at once.
void record(const QString &tab, const QString &message);

// A pointer, drag, page-hide or navigation event the page's click-log script reported: "page
// {kind} frame={main|sub} sentMsAgo={n}" and then every other key of the body in ascending order
// as key=value (each value at most 800 characters; addresses through logtext::address). The kind
// is cut to 40 characters, "unknown" when the body has none.
void recordPageEvent(const QString &tab, const QJsonObject &event, bool mainFrame);
QString pageEventMessage(const QJsonObject &body, bool mainFrame, qint64 nowMs);
// A page value as written in the log: booleans as true/false, whole numbers without decimals,
// texts as they are, anything else as compact JSON; cut to 800 characters.
QString describeValue(const QJsonValue &value);

// Waits until every entry handed over so far is written (tests, the program's end).
void flush();

// The line as written, without its line feed.
QString formatLine(const QDateTime &time, const QString &tab, const QString &message);

} // namespace clicklog

} // namespace bramblet

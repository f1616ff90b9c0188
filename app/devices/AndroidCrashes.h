#pragma once

// Crashes from an Android device's crash buffer. The parser joins the three sources of one crash:
// the runtime's uncaught exception ("AndroidRuntime"), the C library's fatal signal with the abort
// message before it ("libc"), and the crash dumper's tombstone summary ("DEBUG"). Lines come in
// the thread-time format with epoch times; other lines are ignored.
//
// The one-shot read asks the device in one adb call for the user's packages and the crash buffer
// of the last minutes; the live stream feeds a parser of its own as lines arrive.

#include "devices/DeviceCrash.h"
#include "devices/SimulatorError.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <variant>

namespace bramblet::AndroidCrashes {

class Parser {
public:
    struct Entry {
        QString pid;
        QDateTime date;
        QString process;
        QString reason;
        QStringList details;
        bool expectsException = false;

        DeviceCrash crash(const QSet<QString> &installedPackages) const;
    };

    void feed(QStringView line);
    // One crash per entry, in the order their first lines came.
    QList<DeviceCrash> crashes(const QSet<QString> &installedPackages) const;
    // Forgets the entries, the waiting abort messages and the dumper's targets.
    void clear();
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    void runtimeLine(const QString &pid, double time, const QString &message); // time: seconds since 1970
    void libcLine(const QString &pid, double time, const QString &message);
    void dumperLine(const QString &pid, const QString &message);
    std::shared_ptr<Entry> newestEntry(const QString &pid) const;

    QList<std::shared_ptr<Entry>> m_entries;
    QHash<QString, QString> m_abortMessages;
    QHash<QString, std::shared_ptr<Entry>> m_tombstoneTargets;
};

inline constexpr QStringView kCrashLogMarker = u"bramblet-crash-log";

// The names of "package:" lines.
QSet<QString> packageNames(const QStringList &lines);
// The device script of a read of the last `minutes` (clamped to 1...1440).
QString collectScript(int minutes);
// The crashes of the last minutes, newest first, or the sentence to show.
QCoro::Task<std::variant<QList<DeviceCrash>, SimulatorError>> collect(QString serial, int minutes);
// The packages the user installed; none when adb failed.
QCoro::Task<std::optional<QSet<QString>>> installedPackages(QString serial);

} // namespace bramblet::AndroidCrashes

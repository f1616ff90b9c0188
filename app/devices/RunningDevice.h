#pragma once

// The emulators running on this computer, found in a snapshot of the process table rather than
// through adb, so the answer is cheap and covers emulators other programs started: the qemu
// process of each, everything below it, its name and console serial from the emulator's running
// file, whether anything else still uses it, and shutting it down.

#include "model/DevicePlatform.h"
#include "processes/ProcessTableRow.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace bramblet {

class ProcessTable;

struct RunningDevice {
    DevicePlatform platform = DevicePlatform::android;
    QString id;   // the AVD name
    QString name; // the running file's avd.name, else the AVD name
    std::int32_t rootPid = 0;
    QSet<std::int32_t> pids; // the root and everything below it
    std::optional<QString> deviceSet;
    std::optional<QString> serial; // "emulator-" + the console port
    bool hasWindow = false;        // not the headless program

    bool operator==(const RunningDevice &) const = default;

    // Where the emulator writes pid_<pid>.ini while it runs: the user's runtime folder.
    static QString runningFolder();
    static QList<RunningDevice> find(const QList<ProcessTableRow> &rows, const QString &runningFolder = {});
    QStringList identifiers() const;
    // Anything outside the emulator's own tree naming it, or a window, keeps it in use. A process
    // left to init or to the session's subreaper (systemd --user) does not count.
    bool isInUse(const QList<ProcessTableRow> &rows) const;
    // The identifier stands as a whole word in the command (not inside a path or a longer name).
    static bool mentions(const QString &identifier, const QString &command);
    static std::optional<QString> avdName(const QString &command);

    // None once it is gone; else the sentence to show. An emulator that ignores the console's
    // kill is killed about a minute later.
    static QCoro::Task<std::optional<QString>> shutDown(QString id, std::optional<QString> serial,
                                                        std::shared_ptr<ProcessTable> table, int waitChecks = 60);
};

} // namespace bramblet

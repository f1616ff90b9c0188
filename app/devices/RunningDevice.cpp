/*
 * Recognises running emulators by their command lines in process table rows, and turns to adb only
 * to shut one down. find indexes the rows by parent, takes each live qemu process that names an
 * AVD as a root, and adds the tree below it and the details from its running file. isInUse tests
 * rows against that stored tree, so device and rows should come from the same moment. shutDown
 * needs no found device: it takes readings of its own and recognises the emulator by AVD name.
 */
#include "devices/RunningDevice.h"

#include "devices/AndroidDevices.h"
#include "devices/DeviceText.h"
#include "processes/ProcessTable.h"

#include <QFile>
#include <QHash>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <csignal>

namespace bramblet {

namespace {

// Splits each line at its first equals sign, so a value may contain more of them; lines without
// one are skipped. A file that cannot be opened gives an empty map, and find then falls back to
// the AVD name and leaves the serial unset.
QHash<QString, QString> runningFile(const QString &folder, std::int32_t pid)
{
    QHash<QString, QString> values;
    QFile file(folder + QStringLiteral("/pid_") + QString::number(pid) + QStringLiteral(".ini"));
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QString &line : devicetext::lines(QString::fromUtf8(file.readAll()))) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals >= 0)
            values.insert(line.left(equals), line.mid(equals + 1));
    }
    return values;
}

// Walks the child index with an explicit stack. The root is part of the result, and the seen set
// ends the walk even if the rows form a loop of parents.
QSet<std::int32_t> descendants(std::int32_t root, const QHash<std::int32_t, QList<std::int32_t>> &children)
{
    QSet<std::int32_t> seen;
    QList<std::int32_t> stack{root};
    while (!stack.isEmpty()) {
        const std::int32_t pid = stack.takeLast();
        if (seen.contains(pid))
            continue;
        seen.insert(pid);
        stack << children.value(pid);
    }
    return seen;
}

// The dash, dot and underscore count because AVD names and serials contain them; otherwise
// emulator-5554 would end at its dash.
bool isWordCharacter(QChar c)
{
    return c.isLetter() || c.isNumber() || c == u'_' || c == u'-' || c == u'.';
}

// The session's subreaper adopts orphans under a systemd user session, as init does elsewhere.
bool isOrphanParent(std::int32_t ppid, const QSet<std::int32_t> &subreapers)
{
    return ppid == 1 || subreapers.contains(ppid);
}

// Matches on the program's last path component and its first argument, so /usr/lib/systemd/systemd
// --user counts and the system's own systemd without that argument does not.
QSet<std::int32_t> sessionSubreapers(const QList<ProcessTableRow> &rows)
{
    QSet<std::int32_t> found;
    for (const ProcessTableRow &row : rows) {
        const QStringList words = row.command.split(u' ', Qt::SkipEmptyParts);
        if (words.size() >= 2 && words.at(0).section(u'/', -1) == u"systemd" && words.at(1) == u"--user")
            found.insert(row.pid);
    }
    return found;
}

} // namespace

QString RunningDevice::runningFolder()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStringLiteral("/run/user/") + QString::number(::getuid());
    return runtime + QStringLiteral("/avd/running");
}

// Takes the word after -avd, but only when the program's base name begins with qemu-system-, so a
// launcher or script that merely passes -avd is not taken for an emulator. For
// /opt/emu/qemu-system-x86_64 -avd Pixel_7 the result is Pixel_7.
std::optional<QString> RunningDevice::avdName(const QString &command)
{
    const QStringList words = command.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty() || !words.first().section(u'/', -1).startsWith(QStringLiteral("qemu-system-")))
        return std::nullopt;
    const qsizetype flag = words.indexOf(QStringLiteral("-avd"));
    if (flag < 0 || flag + 1 >= words.size())
        return std::nullopt;
    return words.at(flag + 1);
}

QList<RunningDevice> RunningDevice::find(const QList<ProcessTableRow> &rows, const QString &folder)
{
    const QString running = folder.isEmpty() ? runningFolder() : folder;
    // Built from all rows before any emulator is looked at, since a child may be listed ahead of
    // its parent.
    QHash<std::int32_t, QList<std::int32_t>> children;
    for (const ProcessTableRow &row : rows)
        children[row.ppid] << row.pid;
    QList<RunningDevice> devices;
    for (const ProcessTableRow &row : rows) {
        // A defunct process still has a row but no longer runs, so it must not be reported as a
        // device.
        if (row.isDefunct)
            continue;
        const std::optional<QString> avd = avdName(row.command);
        if (!avd)
            continue;
        const QHash<QString, QString> values = runningFile(running, row.pid);
        RunningDevice device;
        device.platform = DevicePlatform::android;
        device.id = *avd;
        device.name = values.value(QStringLiteral("avd.name"), *avd);
        device.rootPid = row.pid;
        device.pids = descendants(row.pid, children);
        // The serial is set only when the file has the port: 5554 becomes emulator-5554, the form
        // adb lists.
        if (values.contains(QStringLiteral("port.serial")))
            device.serial = QStringLiteral("emulator-") + values.value(QStringLiteral("port.serial"));
        const QString program = row.command.split(u' ', Qt::SkipEmptyParts).value(0);
        device.hasWindow = !program.isEmpty() && !program.endsWith(QStringLiteral("-headless"));
        devices << device;
    }
    return devices;
}

QStringList RunningDevice::identifiers() const
{
    QStringList ids{id};
    if (serial)
        ids << *serial;
    return ids;
}

// Tries each occurrence in turn until one has clean edges. Pixel_7 is found in "--device=Pixel_7",
// but not in "Pixel_7_Pro", where an underscore follows, nor in "/avd/Pixel_7", where a slash
// precedes.
bool RunningDevice::mentions(const QString &identifier, const QString &command)
{
    // An empty identifier would be found at every position without moving the search forward.
    if (identifier.isEmpty())
        return false;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = command.indexOf(identifier, from);
        if (at < 0)
            return false;
        const qsizetype end = at + identifier.size();
        const bool cleanBefore = at == 0 || (command.at(at - 1) != u'/' && !isWordCharacter(command.at(at - 1)));
        const bool cleanAfter = end >= command.size() || !isWordCharacter(command.at(end));
        if (cleanBefore && cleanAfter)
            return true;
        from = end;
    }
}

bool RunningDevice::isInUse(const QList<ProcessTableRow> &rows) const
{
    if (hasWindow)
        return true;
    const QSet<std::int32_t> subreapers = sessionSubreapers(rows);
    for (const ProcessTableRow &row : rows) {
        // The emulator's own tree names the AVD in its root command, so without the pids test each
        // emulator would keep itself in use.
        if (isOrphanParent(row.ppid, subreapers) || row.isDefunct || pids.contains(row.pid) ||
            row.command.contains(u"bramblet-duo-helper"))
            continue;
        if (mentions(id, row.command) || (serial && mentions(*serial, row.command)))
            return true;
    }
    return false;
}

// The strings and the table are taken by value because the coroutine outlives the call that
// started it. A failure sentence comes back only for the steps up to the kill command; after that
// the result is none.
QCoro::Task<std::optional<QString>> RunningDevice::shutDown(QString id, std::optional<QString> serial,
                                                            std::shared_ptr<ProcessTable> table, int waitChecks)
{
    if (!AndroidDevices::adbPath())
        co_return QStringLiteral("adb isn't installed.");
    // A caller without a serial gets it from adb's list, which may still have none for this
    // device.
    if (!serial) {
        if (const auto listed = co_await AndroidDevices::device(id))
            serial = listed->serial;
    }
    if (!serial)
        co_return QStringLiteral("adb doesn't list ") + id + u'.';
    const QStringList killArguments{QStringLiteral("emu"), QStringLiteral("kill")};
    const DeviceCommand::Result result = co_await AndroidDevices::runAdb(*serial, killArguments, 15);
    if (result.status != 0 || result.timedOut)
        co_return result.failureMessage(QStringLiteral("adb couldn't shut the emulator down."));
    // Looks the emulator up by name in each new reading instead of trusting an earlier pid, so the
    // signal below goes to the process seen last.
    const auto stillRunning = [&id](const ProcessTable::Reading &reading) -> std::optional<std::int32_t> {
        for (const ProcessTableRow &row : reading.rows) {
            if (!row.isDefunct && avdName(row.command) == id)
                return row.pid;
        }
        return std::nullopt;
    };
    // One reading per second, ending early once the emulator is gone. With 60 checks that allows
    // about a minute; with 0 the code goes straight to the last reading.
    for (int check = 0; check < waitChecks; ++check) {
        const ProcessTable::Reading reading = co_await table->rows(0);
        if (!stillRunning(reading))
            co_return std::nullopt;
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(1000);
        co_await pause;
    }
    const ProcessTable::Reading last = co_await table->rows(0);
    if (const auto pid = stillRunning(last))
        table->sendSignal(*pid, SIGKILL);
    co_return std::nullopt;
}

} // namespace bramblet

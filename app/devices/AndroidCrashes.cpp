/*
 * Turns epoch-stamped crash log lines into DeviceCrash records. feed splits a line and hands it to
 * one of three handlers by tag; these share the entries in m_entries, which crashes() later
 * converts. runtimeLine and libcLine open entries, while dumperLine only completes an entry that
 * is already there, so lines must be fed in log order. collect runs the whole path once: script
 * over adb, package names before the marker, log lines after it into a fresh parser, then a
 * newest-first list.
 */
#include "devices/AndroidCrashes.h"

#include "devices/AndroidDevices.h"
#include "devices/DeviceText.h"

#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>

namespace bramblet::AndroidCrashes {

namespace {

// A tab is a control character in Unicode, not a space separator, so it needs its own test. Line
// and paragraph separators do not count.
bool isHorizontalSpace(QChar c)
{
    return c == u' ' || c == u'\t' || (c.category() == QChar::Separator_Space);
}

QString trimHorizontal(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text.at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin).toString();
}

// The first piece of `text` split at `separator` with empty pieces dropped.
std::optional<QString> firstPiece(const QString &text, QChar separator)
{
    for (const QString &piece : text.split(separator, Qt::SkipEmptyParts))
        return piece;
    return std::nullopt;
}

// The result points into the caller's text and must not outlive it.
QStringView trimHorizontalView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text.at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// At most five blank-separated fields; the fifth keeps its inner blanks. Views into the line, so a
// line that is no crash line costs no allocation.
int crashLineFields(QStringView line, std::array<QStringView, 5> &fields)
{
    int count = 0;
    qsizetype i = 0;
    // The first four fields end at the next space; what remains is the tag with its message.
    // "1700000000.123 1234 1250 E libc: a b" gives "1700000000.123", "1234", "1250", "E" and
    // "libc: a b". A shorter line returns a smaller count and leaves the other views unset.
    while (count < 4) {
        while (i < line.size() && line.at(i) == u' ')
            ++i;
        if (i >= line.size())
            return count;
        const qsizetype start = i;
        while (i < line.size() && line.at(i) != u' ')
            ++i;
        fields[count++] = line.mid(start, i - start);
    }
    while (i < line.size() && line.at(i) == u' ')
        ++i;
    if (i < line.size())
        fields[count++] = line.mid(i);
    return count;
}

QDateTime lineTime(double seconds)
{
    // Rounded, not truncated: a product that lands a hair below a whole millisecond would
    // otherwise lose one.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000)), Qt::UTC);
}

} // namespace

DeviceCrash Parser::Entry::crash(const QSet<QString> &installedPackages) const
{
    // A process may carry a suffix after a colon: "com.example.app:remote" belongs to the package
    // "com.example.app". The whole name stands in when nothing but colons or nothing at all is
    // there.
    const QString base = firstPiece(process, u':').value_or(process);
    DeviceCrash crash;
    crash.date = date;
    crash.process = process;
    crash.isApp = installedPackages.contains(base);
    // A dotted name counts as an app even when it is not among the installed packages; a bare name
    // or a pid leaves app unset.
    if (crash.isApp || base.contains(u'.'))
        crash.app = base;
    // The reason is still empty when the log broke off before the exception's own line.
    crash.reason = reason.isEmpty() ? QStringLiteral("Crashed") : reason;
    crash.details = details;
    return crash;
}

void Parser::feed(QStringView rawLine)
{
    const QStringView line = trimHorizontalView(rawLine);
    std::array<QStringView, 5> fields;
    // Also drops the buffer's divider: "--------- beginning of crash" has only four fields.
    if (crashLineFields(line, fields) < 5)
        return;
    const QStringView rest = fields[4];
    // The line was trimmed first, so a tag with an empty message has lost the blank after its
    // colon and is dropped here.
    const qsizetype colon = rest.indexOf(u": ");
    if (colon < 0)
        return;
    // Logcat may pad short tags with blanks before the colon, which would defeat the comparisons
    // below.
    const QStringView tag = trimHorizontalView(rest.left(colon));
    enum class Source { runtime, libc, dumper } source;
    if (tag == u"AndroidRuntime")
        source = Source::runtime;
    else if (tag == u"libc")
        source = Source::libc;
    else if (tag == u"DEBUG")
        source = Source::dumper;
    else
        return;
    bool ok = false;
    const double seconds = fields[0].toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return;
    const QString pid = fields[1].toString();
    const QString message = rest.mid(colon + 2).toString();
    switch (source) {
    case Source::runtime:
        runtimeLine(pid, seconds, message);
        break;
    case Source::libc:
        libcLine(pid, seconds, message);
        break;
    case Source::dumper:
        dumperLine(pid, message);
        break;
    }
}

std::shared_ptr<Parser::Entry> Parser::newestEntry(const QString &pid) const
{
    // Searched from the back because one pid can own several entries, and a following line belongs
    // to the latest of them.
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        if ((*it)->pid == pid)
            return *it;
    }
    return nullptr;
}

// Works as a small state machine per entry: "FATAL EXCEPTION" opens it, "Process: " names it and
// arms expectsException, the next line becomes the reason, and later lines become details. Lines
// of a pid without an entry are dropped.
void Parser::runtimeLine(const QString &pid, double time, const QString &message)
{
    if (message.startsWith(u"FATAL EXCEPTION")) {
        auto entry = std::make_shared<Entry>();
        // The pid stands in as the name until a "Process: " line brings a better one.
        entry->pid = entry->process = pid;
        entry->date = lineTime(time);
        m_entries.append(entry);
        return;
    }
    const std::shared_ptr<Entry> entry = newestEntry(pid);
    if (!entry)
        return;
    if (message.startsWith(u"Process: ")) {
        // "Process: com.example.app, PID: 1234" yields "com.example.app".
        if (const auto name = firstPiece(message.mid(9), u','))
            entry->process = trimHorizontal(*name);
        entry->expectsException = true;
    } else if (entry->expectsException) {
        entry->reason = message;
        entry->expectsException = false;
    } else if (entry->details.size() < DeviceCrash::kMaxDetails) {
        entry->details << trimHorizontal(message);
    }
}

// A line that is no fatal signal is kept as the pid's abort message, replacing the one before,
// until a fatal signal of that pid picks it up.
void Parser::libcLine(const QString &pid, double time, const QString &message)
{
    if (!message.startsWith(u"Fatal signal")) {
        m_abortMessages.insert(pid, message);
        return;
    }
    // "Fatal signal 6 (SIGABRT), code -1 in tid 1250 (main), pid 1234 (example.app)" yields "6
    // (SIGABRT)" here, pid "1234" and process "example.app" below.
    const QString signal = firstPiece(message.mid(13), u',').value_or(message);
    QString crashedPid = pid;
    if (const qsizetype at = message.indexOf(u", pid "); at >= 0) {
        qsizetype end = at + 6;
        // isDigit also accepts digits of other scripts; the second test keeps the pid ASCII.
        while (end < message.size() && message.at(end).isDigit() && message.at(end).unicode() < 128)
            ++end;
        crashedPid = message.mid(at + 6, end - at - 6);
    }
    auto entry = std::make_shared<Entry>();
    entry->pid = crashedPid;
    entry->date = lineTime(time);
    // The last parenthesis is the one wanted, since the signal and the thread have theirs earlier.
    if (const qsizetype open = message.lastIndexOf(u'('); open >= 0)
        entry->process = message.mid(open + 1).chopped(1);
    else
        entry->process = crashedPid;
    entry->reason = QStringLiteral("Fatal signal ") + signal;
    // Looked up by the pid that logged the line, the same key the message was stored under. It is
    // erased after use so that a later crash with this pid does not inherit it.
    if (const auto abort = m_abortMessages.constFind(pid); abort != m_abortMessages.constEnd()) {
        entry->reason += QStringLiteral(": ") + *abort;
        m_abortMessages.erase(abort);
    }
    m_entries.append(entry);
}

// The dumper logs under its own pid, so its "pid: 1234, tid: ..." line has to say which process
// crashed. That line ties the dumper's pid to the entry, and the lines after it find the entry
// through m_tombstoneTargets.
void Parser::dumperLine(const QString &pid, const QString &message)
{
    if (message.startsWith(u"pid: ")) {
        if (const auto target = firstPiece(message.mid(5), u',')) {
            const std::shared_ptr<Entry> entry = newestEntry(*target);
            if (!entry) {
                // Without this, frames of a crash that has no entry would land in the entry this
                // dumper pid served before.
                m_tombstoneTargets.remove(pid);
                return;
            }
            m_tombstoneTargets.insert(pid, entry);
            const qsizetype open = message.indexOf(u">>> ");
            const qsizetype close = message.indexOf(u" <<<");
            // A close marker before the open one names nothing; the name stays.
            if (open >= 0 && close >= 0 && close >= open + 4)
                entry->process = message.mid(open + 4, close - open - 4);
            return;
        }
    }
    const std::shared_ptr<Entry> entry = m_tombstoneTargets.value(pid);
    if (!entry)
        return;
    const QString text = trimHorizontal(message);
    if (text.startsWith(u"Cmdline: ")) {
        entry->process = text.mid(9);
    } else if (text.startsWith(u"Abort message: ")) {
        QString abort = text.mid(15);
        while (abort.startsWith(u'\''))
            abort.remove(0, 1);
        while (abort.endsWith(u'\''))
            abort.chop(1);
        // The C library's line may have supplied the same message already, and it should not
        // appear twice. An empty message is contained in every reason and adds nothing.
        if (!entry->reason.contains(abort))
            entry->reason += QStringLiteral(": ") + abort;
    } else if (text.startsWith(u'#')) {
        QString frame = text;
        // The build id at a frame's end is cut off: "#00 pc 04e1 libc.so (abort+164) (BuildId:
        // ab12)" ends after "(abort+164)".
        if (const qsizetype build = frame.indexOf(u" (BuildId:"); build >= 0)
            frame.truncate(build);
        if (entry->details.size() < DeviceCrash::kMaxDetails)
            entry->details << frame;
    }
}

// Leaves the parser untouched, so it can be called again as lines arrive. The package set matters
// only here, not while feeding.
QList<DeviceCrash> Parser::crashes(const QSet<QString> &installedPackages) const
{
    QList<DeviceCrash> result;
    for (const auto &entry : m_entries)
        result << entry->crash(installedPackages);
    return result;
}

void Parser::clear()
{
    // All three go together: a target left behind would keep collecting frames for an entry no
    // longer listed.
    m_entries.clear();
    m_abortMessages.clear();
    m_tombstoneTargets.clear();
}

QSet<QString> packageNames(const QStringList &lines)
{
    QSet<QString> names;
    for (const QString &line : lines) {
        if (line.startsWith(u"package:"))
            names.insert(devicetext::trimmed(line.mid(8)));
    }
    return names;
}

QString collectScript(int minutes)
{
    // 15 minutes give 900 seconds; 0 gives 60 and 5000 gives 86400.
    const int seconds = 60 * std::clamp(minutes, 1, 1440);
    // The start time is reckoned from the device's clock, the one that stamps the log. Semicolons
    // let the marker and the log follow even when the package listing fails, and the exit status
    // is logcat's. arg() replaces only numbered places, so date's %s survives.
    return QStringLiteral("t=$(($(date +%s)-%1)); pm list packages -3; echo %2; "
                          "logcat -d -b crash -v threadtime -v epoch -t \"$t.000\"")
        .arg(seconds)
        .arg(kCrashLogMarker);
}

QCoro::Task<std::variant<QList<DeviceCrash>, SimulatorError>> collect(QString serial, int minutes)
{
    const QString fallback = QStringLiteral("adb couldn't read the crash log.");
    const QStringList readArguments{QStringLiteral("shell"), collectScript(minutes)};
    const DeviceCommand::Result result = co_await AndroidDevices::runAdb(serial, readArguments, 30);
    if (result.status != 0 || result.timedOut)
        co_return SimulatorError{result.failureMessage(fallback)};
    const QStringList lines = devicetext::lines(result.outputText());
    const qsizetype marker = lines.indexOf(kCrashLogMarker.toString());
    // A zero status without the marker line is an unusable answer; reporting it as an error keeps
    // it apart from a log with no crashes.
    if (marker < 0)
        co_return SimulatorError{result.failureMessage(fallback)};
    const QSet<QString> packages = packageNames(lines.mid(0, marker));
    Parser parser;
    for (qsizetype i = marker + 1; i < lines.size(); ++i)
        parser.feed(lines.at(i));
    QList<DeviceCrash> crashes = parser.crashes(packages);
    DeviceCrash::sortNewestFirst(crashes);
    co_return crashes;
}

// An empty set is a valid answer, a device without user packages, and must not be confused with
// nullopt.
QCoro::Task<std::optional<QSet<QString>>> installedPackages(QString serial)
{
    const QStringList packageArguments{QStringLiteral("shell"), QStringLiteral("pm list packages -3")};
    const DeviceCommand::Result result = co_await AndroidDevices::runAdb(serial, packageArguments, 15);
    if (result.status != 0 || result.timedOut)
        co_return std::nullopt;
    co_return packageNames(devicetext::lines(result.outputText()));
}

} // namespace bramblet::AndroidCrashes

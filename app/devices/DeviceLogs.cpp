/*
 * Turns a log query into one device shell script, runs it through adb and shapes what comes back.
 * recentLogsScript does the time, process and severity filtering on the device; recentLogs does
 * the text search and the line limit here, after the output has arrived. The two share a marker
 * line, bramblet-no-process, so its text must stay the same in both.
 */
#include "devices/DeviceLogs.h"

#include "devices/AndroidDevices.h"
#include "devices/DeviceText.h"

#include <algorithm>

namespace bramblet::AndroidDevices {

namespace {

std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

QString recentLogsScript(const DeviceLogQuery &query)
{
    // The default of 5 minutes becomes 300 seconds; 0 or less counts as one minute and 90 as
    // sixty.
    const int seconds = 60 * std::clamp(query.minutes, 1, 60);
    QString script = QStringLiteral("t=$(($(date +%s)-%1)); ").arg(seconds);
    const std::optional<QString> process = nonEmpty(query.process);
    if (process) {
        script += QStringLiteral("p=$(pidof -s ") + shellQuote(*process) + QStringLiteral("); ");
        // The script exits with 0 here, so recentLogs must recognise this case by the marker and
        // not by the status.
        script += QStringLiteral("if [ -z \"$p\" ]; then echo bramblet-no-process; exit 0; fi; ");
    }
    script += QStringLiteral("logcat -d -v threadtime -t \"$t.000\"");
    if (process)
        script += QStringLiteral(" --pid=$p");
    if (query.errorsOnly)
        script += QStringLiteral(" '*:E'");
    return script;
}

QCoro::Task<std::variant<SimulatorLogs::Output, SimulatorError>> recentLogs(QString serial, DeviceLogQuery query)
{
    const QStringList logArguments{QStringLiteral("shell"), recentLogsScript(query)};
    const DeviceCommand::Result result = co_await runAdb(serial, logArguments, 30);
    // A timeout isn't an error here: the lines read so far are still filtered and returned, marked
    // as truncated.
    if (result.status != 0 && !result.timedOut)
        co_return SimulatorError{result.failureMessage(QStringLiteral("adb couldn't read the log."))};
    QStringList lines = devicetext::lines(result.outputText());
    const std::optional<QString> process = nonEmpty(query.process);
    if (process && !lines.isEmpty() && lines.first() == QStringLiteral("bramblet-no-process"))
        co_return SimulatorError{QStringLiteral("No process named ") + *process +
                                 QStringLiteral(" is running. Pass the app's package name, e.g. com.example.app.")};
    lines.removeIf([](const QString &line) { return line.startsWith(u"--------- beginning of"); });
    if (const std::optional<QString> search = nonEmpty(query.search))
        lines.removeIf([&](const QString &line) { return !line.contains(*search, Qt::CaseInsensitive); });
    SimulatorLogs::Output output;
    output.total = int(lines.size());
    const int limit = std::clamp(query.limit, 1, 2000);
    // With 250 matching lines and a limit of 200, mid(50) keeps the newest 200 while total stays
    // 250.
    output.lines = lines.mid(std::max<qsizetype>(0, lines.size() - limit));
    output.truncated = result.timedOut;
    co_return output;
}

} // namespace bramblet::AndroidDevices

/*
 * Answers device requests: lists, logs, crash reports and tool calls. The handlers share one path:
 * the open layouts give the pane keys, the platform text becomes a filter, a device is resolved
 * and must be running before it is read or driven. The GET routes report failures through the HTTP
 * status, while the tool route wraps them in a tool result with status 200. installDeviceRoutes
 * binds the handlers to the router.
 */
#include "api/DeviceRoutes.h"

#include "devices/AgentDevices.h"
#include "devices/AndroidAgentTools.h"
#include "devices/AndroidCrashes.h"
#include "devices/DeviceLogs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace bramblet {

namespace devicetools {

namespace {

// Without app state the list is empty, so the request still runs, just with no layouts to take
// pane keys from.
QList<Layout> layoutsOf(const APIRouter::Request &request)
{
    return request.state ? request.state->layouts() : QList<Layout>{};
}

// Keeps an absent key apart from an empty one: "?device=" gives empty text, no "device" at all
// gives nullopt.
std::optional<QString> queryText(const APIRouter::Query &query, const QString &key)
{
    if (!query.contains(key))
        return std::nullopt;
    return query.value(key);
}

// True only if both kinds are missing; one installed kind is enough to go on.
bool nothingInstalled()
{
    return !AgentDevices::simulatorsInstalled() && !AgentDevices::androidInstalled();
}

QCoro::Task<HTTPResponse> listDevices(APIRouter::Request request)
{
    if (nothingInstalled())
        co_return APIRouter::errorResponse(AgentDevices::kNothingInstalled.toString(), std::nullopt, 404);
    const QSet<QString> keys = AgentDevices::paneDeviceKeys(layoutsOf(request));
    const QList<AndroidDevice> devices = co_await AgentDevices::all(std::nullopt);
    QJsonArray listed;
    for (const AndroidDevice &device : devices)
        listed.append(AgentDevices::jsonObject(device, keys));
    co_return HTTPResponse::json(QJsonObject{{QStringLiteral("devices"), listed}});
}

QCoro::Task<HTTPResponse> deviceLogs(APIRouter::Request request)
{
    const auto platform = AgentDevices::parsePlatform(queryText(request.query, QStringLiteral("platform")));
    if (const auto *message = std::get_if<QString>(&platform))
        co_return APIRouter::errorResponse(*message, std::nullopt, 400);
    const QSet<QString> keys = AgentDevices::paneDeviceKeys(layoutsOf(request));
    const std::optional<QString> named = queryText(request.query, QStringLiteral("device"));
    const AgentDevices::PlatformFilter filter = std::get<AgentDevices::PlatformFilter>(platform);
    const auto resolved = co_await AgentDevices::resolve(named, filter, keys);
    if (const auto *message = std::get_if<QString>(&resolved))
        co_return APIRouter::errorResponse(*message, std::nullopt, 404);
    const AndroidDevice device = std::get<AndroidDevice>(resolved);
    // Also guards the read below, which dereferences the serial without a check of its own. Keep
    // it ahead of that call.
    if (!AgentDevices::isRunning(device))
        co_return APIRouter::errorResponse(AgentDevices::notRunningMessage(device), std::nullopt, 409);
    DeviceLogQuery query;
    query.minutes = queryInteger(request.query, QStringLiteral("minutes"), 5);
    query.limit = queryInteger(request.query, QStringLiteral("limit"), 200);
    query.process = queryText(request.query, QStringLiteral("process"));
    query.search = queryText(request.query, QStringLiteral("search"));
    // Only the exact text "true" turns this on; "1" or "TRUE" leaves it off.
    query.errorsOnly = request.query.value(QStringLiteral("errors_only")) == u"true";
    const auto read = co_await AndroidDevices::recentLogs(*device.serial, query);
    if (const auto *error = std::get_if<SimulatorError>(&read))
        co_return APIRouter::errorResponse(error->message, std::nullopt, 500);
    const SimulatorLogs::Output &output = std::get<SimulatorLogs::Output>(read);
    co_return HTTPResponse::json(QJsonObject{
        {QStringLiteral("device"), AgentDevices::jsonObject(device, keys)},
        {QStringLiteral("lines"), QJsonArray::fromStringList(output.lines)},
        {QStringLiteral("total"), output.total},
        {QStringLiteral("truncated"), output.truncated},
    });
}

// Adds the device to the crash record, because the answer mixes crashes of several devices in one
// list.
QJsonObject crashObject(const AndroidDevice &device, const DeviceCrash &crash)
{
    QJsonObject object = crash.jsonObject();
    object.insert(QStringLiteral("device"),
                  QJsonObject{{QStringLiteral("platform"), QStringLiteral("android")},
                              {QStringLiteral("id"), device.id},
                              {QStringLiteral("name"), device.name}});
    return object;
}

QCoro::Task<HTTPResponse> deviceCrashes(APIRouter::Request request)
{
    const auto platform = AgentDevices::parsePlatform(queryText(request.query, QStringLiteral("platform")));
    if (const auto *message = std::get_if<QString>(&platform))
        co_return APIRouter::errorResponse(*message, std::nullopt, 400);
    const AgentDevices::PlatformFilter filter = std::get<AgentDevices::PlatformFilter>(platform);
    const QSet<QString> keys = AgentDevices::paneDeviceKeys(layoutsOf(request));
    QList<AndroidDevice> devices;
    // value() gives empty text for an absent key too, so here "?device=" and no device both mean
    // all running devices, unlike in deviceLogs.
    const QString named = request.query.value(QStringLiteral("device"));
    if (!named.isEmpty()) {
        const auto resolved = co_await AgentDevices::resolve(named, filter, keys);
        if (const auto *message = std::get_if<QString>(&resolved))
            co_return APIRouter::errorResponse(*message, std::nullopt, 404);
        devices << std::get<AndroidDevice>(resolved);
    } else {
        // Checked only when no device is named; a named one gets its error from resolve.
        if (nothingInstalled())
            co_return APIRouter::errorResponse(AgentDevices::kNothingInstalled.toString(), std::nullopt, 404);
        const QList<AndroidDevice> listed = co_await AgentDevices::all(filter);
        for (const AndroidDevice &device : listed) {
            if (AgentDevices::isRunning(device))
                devices << device;
        }
    }
    // Out-of-range numbers are pulled to the nearest bound instead of refused: minutes=0 becomes
    // 1, minutes=5000 becomes 1440, and a missing value is 60.
    const int minutes = std::clamp(queryInteger(request.query, QStringLiteral("minutes"), 60), 1, 1440);
    const int limit = std::clamp(queryInteger(request.query, QStringLiteral("limit"), 20), 1, 200);
    const bool includeSystem = request.query.value(QStringLiteral("include_system")) == u"true";

    QList<std::pair<AndroidDevice, DeviceCrash>> pairs;
    QJsonArray errors;
    for (const AndroidDevice &device : std::as_const(devices)) {
        if (!AgentDevices::isRunning(device)) {
            // Devices from the list were already filtered, so this mainly answers for a named
            // device that is not running.
            if (devices.size() == 1)
                co_return APIRouter::errorResponse(AgentDevices::notRunningMessage(device), std::nullopt, 409);
            continue;
        }
        const auto read = co_await AndroidCrashes::collect(*device.serial, minutes);
        // One device that cannot be read does not fail the request. Its message goes into "errors"
        // and the others are still collected.
        if (const auto *error = std::get_if<SimulatorError>(&read)) {
            errors.append(device.name + QStringLiteral(": ") + error->message);
            continue;
        }
        for (const DeviceCrash &crash : std::get<QList<DeviceCrash>>(read))
            pairs.append({device, crash});
    }
    // Filtering comes before the limit, so system crashes do not use up places in the answer, and
    // "total" does not count them.
    if (!includeSystem) {
        pairs.removeIf([](const auto &pair) { return !pair.second.isApp; });
    }
    // Newest first. The stable sort keeps crashes with equal dates in the order they were
    // collected.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto &a, const auto &b) { return a.second.date > b.second.date; });
    QJsonArray crashes;
    // Only the list is cut, not "total": with 35 matching crashes and a limit of 20, the answer
    // holds 20 and reports 35.
    for (qsizetype i = 0; i < pairs.size() && i < limit; ++i)
        crashes.append(crashObject(pairs.at(i).first, pairs.at(i).second));
    QJsonArray looked;
    for (const AndroidDevice &device : std::as_const(devices))
        looked.append(AgentDevices::jsonObject(device, keys));
    co_return HTTPResponse::json(QJsonObject{
        {QStringLiteral("crashes"), crashes},
        {QStringLiteral("total"), int(pairs.size())},
        {QStringLiteral("minutes"), minutes},
        {QStringLiteral("devices"), looked},
        {QStringLiteral("errors"), errors},
    });
}

// Takes the key out even when its value is not text, so the tool does not receive it in either
// case.
std::optional<QString> takeText(QJsonObject &arguments, const QString &key)
{
    const QJsonValue value = arguments.take(key);
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

// Request and hooks are taken by value because a coroutine keeps its parameters for its whole run,
// while references could end at the first suspension.
QCoro::Task<HTTPResponse> deviceTool(APIRouter::Request request, DeviceRouteHooks hooks)
{
    const QString tool = APIRouter::percentDecoded(request.params.value(QStringLiteral("tool")));
    QJsonObject arguments;
    if (request.body) {
        const QJsonDocument document = QJsonDocument::fromJson(*request.body);
        if (document.isObject())
            arguments = document.object();
    }
    const std::optional<QString> deviceText = takeText(arguments, QStringLiteral("device"));
    const std::optional<QString> platformText = takeText(arguments, QStringLiteral("platform"));
    arguments.remove(QStringLiteral("agentSessionId"));
    const auto platform = AgentDevices::parsePlatform(platformText);
    if (const auto *message = std::get_if<QString>(&platform))
        co_return HTTPResponse::make(200, makeToolErrorResult(*message).toJsonBytes());
    const QSet<QString> keys = AgentDevices::paneDeviceKeys(layoutsOf(request));
    const AgentDevices::PlatformFilter filter = std::get<AgentDevices::PlatformFilter>(platform);
    const auto resolved = co_await AgentDevices::resolve(deviceText, filter, keys);
    if (const auto *message = std::get_if<QString>(&resolved))
        co_return HTTPResponse::make(200, makeToolErrorResult(*message).toJsonBytes());
    const AndroidDevice device = std::get<AndroidDevice>(resolved);
    if (!AgentDevices::isRunning(device))
        co_return HTTPResponse::make(200, makeToolErrorResult(AgentDevices::notRunningMessage(device)).toJsonBytes());
    // Called before the tool runs, so it also reports calls that then fail. agentDrove below waits
    // for success.
    if (hooks.agentUsed)
        hooks.agentUsed(device.id);
    // A named context: a braced temporary inside a co_await expression is destroyed twice by g++ 12.
    const AndroidAgentTools::ToolContext context{hooks.orientPanes};
    const ToolResult result = co_await AndroidAgentTools::run(tool, device, arguments, context);
    static const QStringList driving{QStringLiteral("tap"), QStringLiteral("swipe"), QStringLiteral("type"),
                                     QStringLiteral("press_key")};
    // Only tools that act on the device count as driving. A failed tap has already called
    // agentUsed but does not call agentDrove.
    if (!result.isError && driving.contains(tool) && hooks.agentDrove)
        hooks.agentDrove();
    co_return HTTPResponse::make(200, result.toJsonBytes());
}

} // namespace

// Reads a whole number that fits an int. "+7" gives 7; empty text, "abc" and "1.5" give the
// fallback; 99999999999 fits 64 bits and is then cut to 2147483647.
int queryInteger(const APIRouter::Query &query, const QString &key, int fallback)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = query.value(key);
    // After this check the text is a sign and digits only, so a failed conversion below can only
    // mean that the number is too large for 64 bits.
    if (!decimal.match(text).hasMatch())
        return fallback;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok) // more digits than fit: the nearest end, which every bound then takes in
        return text.startsWith(u'-') ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    return int(std::clamp<qlonglong>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The simulator paths are second names for the same handlers. Crash reports have only the device
// path.
void installDeviceRoutes(APIRouter &router, DeviceRouteHooks hooks)
{
    for (const QString &shape : {QStringLiteral("/devices"), QStringLiteral("/simulators")})
        router.setHandler(QStringLiteral("GET"), shape, listDevices);
    for (const QString &shape : {QStringLiteral("/devices/logs"), QStringLiteral("/simulators/logs")})
        router.setHandler(QStringLiteral("GET"), shape, deviceLogs);
    router.setHandler(QStringLiteral("GET"), QStringLiteral("/devices/crashes"), deviceCrashes);
    for (const QString &shape : {QStringLiteral("/device/{tool}"), QStringLiteral("/simulator/{tool}")}) {
        // The lambda keeps its own copy of the hooks and passes another to each call, so a
        // suspended call does not depend on the lambda.
        router.setHandler(QStringLiteral("POST"), shape,
                          [hooks](APIRouter::Request request) { return deviceTool(std::move(request), hooks); });
    }
}

} // namespace devicetools

} // namespace bramblet

// browser_resize: a tab shown as a phone or tablet, as the pane's own device choice shows it.

#include "browser_agent/BrowserAgentController.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

#include <chrono>

namespace bramblet {

namespace {

// Puts the id first because that is the word the agent passes back as device. A preset of 390 by
// 844 ends in "390×844)", with any fraction of a pixel cut off by the casts.
QString deviceList()
{
    QStringList entries;
    for (const BrowserDevicePreset &preset : BrowserDevicePreset::builtIn()) {
        entries.append(QStringLiteral("%1 (%2, %3×%4)")
                           .arg(preset.id, preset.name)
                           .arg(qint64(preset.width))
                           .arg(qint64(preset.height)));
    }
    return entries.join(QStringLiteral(", "));
}

} // namespace

// Without a device, or with one that is not text, the call only reports and changes nothing.
// Otherwise it changes the emulation, waits a moment and then asks the page itself for its new
// size, so the answer tells what the page really got.
QCoro::Task<ToolResult> BrowserAgentController::resizeTool(QUuid sessionId, QJsonObject arguments)
{
    const QJsonValue deviceValue = arguments.value(QLatin1String("device"));
    const QString device = deviceValue.isString() ? deviceValue.toString().toLower() : QStringLiteral("list");
    QPointer<BrowserAgentPage> page = livePage(sessionId);
    if (device == QLatin1String("list")) {
        const std::optional<BrowserDeviceEmulationState> state = m_world.deviceEmulation(sessionId);
        // A stored id that matches no preset is reported like no emulation at all.
        const std::optional<BrowserDevicePreset> preset =
            state ? BrowserDevicePreset::preset(state->presetId) : std::nullopt;
        const QString current = preset ? preset->name + (state->isLandscape ? QStringLiteral(" landscape") : QString())
                                       : QStringLiteral("off (desktop, the panel's size)");
        const QSize size = page ? page->viewportSize() : QSize();
        co_return makeToolTextResult(QStringLiteral("Device emulation: %1. Viewport: %2×%3.\nDevices: %4. Pass "
                                                    "device=\"off\" for desktop.")
                                         .arg(current)
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(deviceList()));
    }
    const bool off = device == QLatin1String("off") || device == QLatin1String("desktop");
    if (off) {
        // An empty state is what turns the emulation off; "desktop" is accepted as another word
        // for "off".
        m_world.setDeviceEmulation(sessionId, std::nullopt);
    } else {
        // The lookup comes before any change, so an unknown device leaves the present emulation as
        // it was and the agent gets the list to choose from.
        const std::optional<BrowserDevicePreset> preset = BrowserDevicePreset::preset(device);
        if (!preset) {
            co_return makeToolErrorResult(QStringLiteral("Unknown device \"") + device +
                                          QStringLiteral("\". Devices: ") + deviceList() + QLatin1Char('.'));
        }
        BrowserDeviceEmulationState state;
        state.presetId = preset->id;
        // Only the JSON value true means landscape; the number 1 or the text "true" gives
        // portrait.
        state.isLandscape = arguments.value(QLatin1String("landscape")) == QJsonValue(true);
        m_world.setDeviceEmulation(sessionId, state);
    }
    // The view needs time to take its new size. Measured at once, the page could still report the
    // old one.
    co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    QString reading = QStringLiteral("unknown");
    // The tab may have been closed or given another page during the pause, so the page is looked
    // up again. Without one the reading stays "unknown".
    page = livePage(sessionId);
    if (page) {
        const QString body = QStringLiteral("return window.innerWidth + '×' + window.innerHeight;");
        const QJsonObject none;
        const BrowserAgentPage::ScriptResult answer =
            co_await page->callJS(body, none, BrowserAgentPage::World::agent, jsTimeoutMs);
        // ok() has to come first, because a failed or timed-out call carries no value to look
        // into. Such a call does not fail the tool, since the emulation has been set by then.
        if (answer.ok() && answer.value->isString()) {
            reading = pageText(answer.value->toString());
        }
    }
    co_return makeToolTextResult(QStringLiteral("Device emulation ") +
                                 (off ? QStringLiteral("turned off") : QStringLiteral("set to ") + device) +
                                 QStringLiteral(". The page was not reloaded; its user agent and touch settings change "
                                                "on the next load. Viewport is now ") +
                                 reading + QStringLiteral(" CSS px."));
}

} // namespace bramblet

#pragma once

// The scripts every tab's page gets when it is made: the report scripts in the page's own world
// (click log, network, console, keyboard with focus and typed text, location requests, the
// development server's socket, script navigations, hovered links: in this order, in one script),
// and in a private world the bridge that carries their messages to the application over a web
// channel. The page's own scripts never see the channel.

class QWebEnginePage;
class QObject;

namespace bramblet {

// The script world of the bridge; the probes that must not meet the page's globals run there too.
inline constexpr unsigned int bridgeWorldId = 1;

// Installs the scripts and the channel; `bridge` is published to the private world as
// "brambletBridge" (its post(text) slot receives each message).
void installPageScripts(QWebEnginePage &page, QObject *bridge);

// The page's scroll position as a JSON object {x, y, path}, evaluated in the private world.
const char *scrollCaptureScript();

} // namespace bramblet

/*
 * Prepares a page with two injected scripts and a web channel, and supplies the source of a third
 * script that reads the scroll position. Script texts come from compiled-in resources and are
 * cached for the life of the process. The channel and the script that uses it share one world,
 * apart from the page's own scripts.
 */
#include "browser/BrowserPageScripts.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

// Outside the namespace: the resource initialiser is a global function.
static void initBrowserScriptResources()
{
    // Registers the resources explicitly, which is needed when they are linked in from a static
    // library.
    Q_INIT_RESOURCE(bramblet_browser_scripts);
}

namespace bramblet {

namespace {

QString readScript(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty text, so the script is still installed but does nothing.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

QWebEngineScript makeScript(const QString &name, const QString &source, quint32 world, bool subFrames)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setWorldId(world);
    // Runs before the document's own scripts, so the page cannot act first.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(subFrames);
    return script;
}

} // namespace

void installPageScripts(QWebEnginePage &page, QObject *bridge)
{
    // Must come before the reads below: their results are kept in statics, so a failed first read
    // would stay empty for later pages too.
    initBrowserScriptResources();
    // Read once: every tab gets the same texts.
    static const QString channel = readScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    static const QString glue = readScript(QStringLiteral(":/browser/bridge.js"));
    static const QString reports = readScript(QStringLiteral(":/browser/page-reports.js"));
    QWebEngineScriptCollection &scripts = page.scripts();
    // The channel library and the glue form one script so that the library is defined first. The
    // newline keeps a trailing line comment in the library from swallowing the glue.
    scripts.insert(
        makeScript(QStringLiteral("bramblet-bridge"), channel + QLatin1Char('\n') + glue, bridgeWorldId, false));
    // Runs in the main world, where the page's own globals are reachable, and in sub-frames as
    // well.
    scripts.insert(makeScript(QStringLiteral("bramblet-reports"), reports, QWebEngineScript::MainWorld, true));
    // The page owns the channel. Registering `bridge` does not transfer ownership, so its owner
    // must keep it alive while the channel uses it.
    auto *webChannel = new QWebChannel(&page);
    webChannel->registerObject(QStringLiteral("brambletBridge"), bridge);
    page.setWebChannel(webChannel, bridgeWorldId);
}

// A scrolled window wins and yields no path. Otherwise the scrolled element with the largest
// visible area is reported with a CSS path; if nothing is scrolled, x and y are 0. An exception
// gives null.
const char *scrollCaptureScript()
{
    // The path climbs from the element until an id that is unique in the document, or up to body.
    // A second child div under a unique id "main" becomes "#main > div:nth-child(2)"; without such
    // an id the path starts at "body".
    return R"JS((function () {
    try {
        if (window.scrollX > 0 || window.scrollY > 0) {
            return JSON.stringify({x: window.scrollX, y: window.scrollY});
        }
        var best = null;
        var bestArea = 0;
        var all = document.body ? document.body.querySelectorAll('*') : [];
        for (var i = 0; i < all.length; i++) {
            var each = all[i];
            if (each.scrollTop > 0 || each.scrollLeft > 0) {
                var area = each.clientWidth * each.clientHeight;
                if (area > bestArea) {
                    best = each;
                    bestArea = area;
                }
            }
        }
        if (!best) {
            return JSON.stringify({x: 0, y: 0});
        }
        var steps = [];
        for (var node = best; node && node !== document.body; node = node.parentElement) {
            if (node.id && document.querySelectorAll('#' + CSS.escape(node.id)).length === 1) {
                steps.unshift('#' + CSS.escape(node.id));
                break;
            }
            var index = Array.prototype.indexOf.call(node.parentElement.children, node) + 1;
            steps.unshift(node.localName + ':nth-child(' + index + ')');
        }
        if (steps.length && steps[0].charAt(0) !== '#') {
            steps.unshift('body');
        }
        return JSON.stringify({x: best.scrollLeft, y: best.scrollTop, path: steps.join(' > ')});
    } catch (e) {
        return null;
    }
})())JS";
}

} // namespace bramblet

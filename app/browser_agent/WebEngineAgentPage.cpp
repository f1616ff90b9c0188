/*
 * Lets an agent drive one tab's web page: navigation, scripts with a time limit, and pictures of
 * the view. Most navigation goes through the browser manager by session id, while scripts run
 * directly on the page. The engine's script call does not wait for promises, so callJS starts the
 * body, has it leave its result in a global object of the page, and polls for it. evaluateJS makes
 * a single call instead. Both compare the count of ended renderer processes before and after, so
 * that a crash is reported as one.
 */
#include "browser_agent/WebEngineAgentPage.h"

#include "browser/BrowserManager.h"
#include "browser_agent/BrowserAgentAwait.h"
#include "browser_agent/BrowserAgentController.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <chrono>

namespace bramblet {

namespace {

// Gives "c" and 24 hex digits, 16 from the 64-bit number and 8 from the 32-bit one, padded with
// zeros. Being only letters and digits, it can stand inside the quoted strings of callJS's
// scripts, and it keeps calls running at the same time apart.
QString callId()
{
    QRandomGenerator *random = QRandomGenerator::system();
    return QStringLiteral("c%1%2")
        .arg(random->generate64(), 16, 16, QLatin1Char('0'))
        .arg(random->generate(), 8, 16, QLatin1Char('0'));
}

QString jsonLiteral(const QJsonValue &value)
{
    // A JSON text is a JavaScript literal; wrapping it in an array keeps scalars valid too.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts off the array's brackets: ["a"] has 5 bytes, and the 3 from position 1 are "a" with its
    // quotes.
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QJsonValue fromVariant(const QVariant &value)
{
    return QJsonValue::fromVariant(value);
}

} // namespace

// Adds the monitor script to the profile once; the lookup by name makes repeated calls harmless.
// If the bundled source cannot be found nothing is added, and a later call tries again.
void WebEngineAgentPage::installPageMonitor(QWebEngineProfile &profile)
{
    static const QString name = QStringLiteral("bramblet-agent-monitor");
    if (!profile.scripts()->find(name).isEmpty()) {
        return;
    }
    const std::optional<QString> source =
        BrowserAgentController::bundledScript(QStringLiteral("BrowserAgentMonitor.js"));
    if (!source) {
        return;
    }
    QWebEngineScript script;
    script.setName(name);
    // Running at document creation puts the monitor in place before the page's own scripts, and
    // the main world lets it share their globals. Frames inside the page do not get it.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(*source);
    profile.scripts()->insert(script);
}

WebEngineAgentPage::WebEngineAgentPage(BrowserManager &manager, QUuid sessionId, QWebEnginePage *page, QObject *parent)
    : BrowserAgentPage(parent)
    , m_manager(&manager)
    , m_sessionId(sessionId)
    , m_page(page)
{
    connect(page, &QWebEnginePage::loadStarted, this, [this] { m_loading = true; });
    connect(page, &QWebEnginePage::loadFinished, this, [this] { m_loading = false; });
    // A count rather than a flag: a call compares it with the value at its start, and so notices a
    // process that ended between two of its steps.
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] { ++m_processEnds; });
}

WebEngineAgentPage::~WebEngineAgentPage() = default;

std::optional<QUrl> WebEngineAgentPage::url() const
{
    if (!m_page || m_page->url().isEmpty()) {
        return std::nullopt;
    }
    return m_page->url();
}

QString WebEngineAgentPage::title() const
{
    if (!m_page) {
        return {};
    }
    // The engine shows the address as the title of a page without one.
    const QString title = m_page->title();
    // Without the scheme an address reads "//host/a", and dropping two characters gives "host/a".
    // A title equal to either form counts as no title.
    return title == m_page->url().toString() || title == m_page->url().toString(QUrl::RemoveScheme).mid(2) ? QString()
                                                                                                           : title;
}

bool WebEngineAgentPage::isLoading() const
{
    return m_page && (m_loading || (m_manager && m_manager->isLoading(m_sessionId)));
}

bool WebEngineAgentPage::canGoBack() const
{
    return m_page && m_page->history()->canGoBack();
}

bool WebEngineAgentPage::canGoForward() const
{
    return m_page && m_page->history()->canGoForward();
}

void WebEngineAgentPage::load(const QUrl &url)
{
    if (m_manager) {
        // Set before the engine reports the start, so that isLoading is true right after this call
        // and a caller waiting for the page does not take the old one for finished.
        m_loading = true;
        m_manager->load(m_sessionId, url);
    }
}

void WebEngineAgentPage::goBack()
{
    if (m_manager) {
        m_manager->goBack(m_sessionId);
    }
}

void WebEngineAgentPage::goForward()
{
    if (m_manager) {
        m_manager->goForward(m_sessionId);
    }
}

void WebEngineAgentPage::reload(bool ignoringCache)
{
    if (!m_page) {
        return;
    }
    // Only the reload past the cache acts on the page directly; the plain one goes through the
    // manager and does nothing once that is gone.
    if (ignoringCache) {
        m_page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
    } else if (m_manager) {
        m_manager->reload(m_sessionId, false);
    }
}

quint32 WebEngineAgentPage::worldId(World world) const
{
    return world == World::agent ? agentWorldId : quint32(QWebEngineScript::MainWorld);
}

namespace {

const QString kProcessEnded = QStringLiteral("__bramblet_process_ended__");

// One call of the engine: its answer, `fallback` after `timeoutMs`, or the marker above when the
// page's process ends first (the engine then never answers).
QCoro::Task<QVariant> runOnce(QPointer<QWebEnginePage> page, QString source, quint32 world, int timeoutMs,
                              QVariant fallback)
{
    // The connection is made inside the start function but has to be cut after the wait, so both
    // share one handle.
    auto ended = std::make_shared<QMetaObject::Connection>();
    const std::function<void(std::function<void(QVariant)>)> start = [page, source, world,
                                                                      ended](std::function<void(QVariant)> done) {
        // With the page gone nothing calls back, and the wait ends with the fallback at the time
        // limit.
        if (!page) {
            return;
        }
        *ended = QObject::connect(page.data(), &QWebEnginePage::renderProcessTerminated, page.data(),
                                  [done] { done(QVariant(kProcessEnded)); });
        page->runJavaScript(source, world, [done](const QVariant &value) { done(value); });
    };
    QVariant value = co_await awaitCallback<QVariant>(start, timeoutMs, fallback);
    // The page outlives the call, and callJS makes many calls; without this each would leave
    // another handler on the page.
    QObject::disconnect(*ended);
    co_return value;
}

bool processEnded(const QVariant &value)
{
    return value.typeId() == QMetaType::QString && value.toString() == kProcessEnded;
}

} // namespace

// Runs the body as an async function whose parameters are the argument names. It returns the value
// the body resolves to, or a failure for an exception, a closed tab, a crash, a page change or the
// time limit.
QCoro::Task<BrowserAgentPage::ScriptResult> WebEngineAgentPage::callJS(QString body, QJsonObject arguments, World world,
                                                                       int timeoutMs)
{
    if (!m_page) {
        co_return ScriptResult::failure(QStringLiteral("The browser tab was closed."));
    }
    const QString id = callId();
    QStringList names;
    QStringList values;
    // Names and values are collected in one pass so that their positions agree: {"x": 1, "y": "a"}
    // gives function (x, y) called with (1, "a").
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        names.append(it.key());
        values.append(jsonLiteral(it.value()));
    }
    // Starts the body and returns true at once; the outcome is stored later under the call's id as
    // JSON text. Undefined is stored as null, and a value that JSON cannot express, such as a
    // cyclic object, as an error. All four texts are filled in by one arg call, so a "%1" inside
    // the body is not replaced again.
    const QString start =
        QStringLiteral("(function () {\n"
                       "const store = globalThis.__brambletCalls || (globalThis.__brambletCalls = {});\n"
                       "const run = async function (%1) {\n%2\n};\n"
                       "let started;\n"
                       "try { started = run(%3); } catch (e) { started = Promise.reject(e); }\n"
                       "started.then(function (v) {\n"
                       "  try { store['%4'] = JSON.stringify({ ok: true, value: v === undefined ? null : v }); }\n"
                       "  catch (e) { store['%4'] = JSON.stringify({ ok: false, error: \"The result can't be returned "
                       "(unsupported type).\" }); }\n"
                       "}, function (e) {\n"
                       "  let message = e && e.message !== undefined ? String(e.message) : String(e);\n"
                       "  if (e && e.name && e.name !== 'Error') message = e.name + ': ' + message;\n"
                       "  store['%4'] = JSON.stringify({ ok: false, error: message });\n"
                       "});\n"
                       "return true;\n"
                       "})()")
            .arg(names.join(QStringLiteral(", ")), body, values.join(QStringLiteral(", ")), id);
    // Three answers are possible: the gone marker when the global object is missing, as in a newly
    // loaded document; null while the body still runs; or the stored record, which is deleted as
    // it is read so that results do not pile up in the page.
    const QString poll = QStringLiteral("(function () { const s = globalThis.__brambletCalls; "
                                        "if (!s) return '__bramblet_gone__'; if (!('%1' in s)) return null; "
                                        "const r = s['%1']; delete s['%1']; return r; })()")
                             .arg(id);
    QPointer<QWebEnginePage> page = m_page;
    const quint32 target = worldId(world);
    const QVariant nothing;
    QElapsedTimer clock;
    // Started before the first call, so the time spent on starting the body counts towards the
    // limit.
    clock.start();
    const int endsBefore = m_processEnds;
    const QVariant started = co_await runOnce(page, start, target, timeoutMs, nothing);
    if (processEnded(started) || m_processEnds != endsBefore) {
        co_return ScriptResult::failure(QStringLiteral("The page's web process crashed."));
    }
    if (started.typeId() != QMetaType::Bool && world == World::page) {
        // The body did not even parse (a syntax error) or the page went away.
        co_return ScriptResult::failure(QStringLiteral("SyntaxError: the script could not be parsed."));
    }
    // Polls soon at first, for quick scripts, then less often: the pauses are 5, 10, 20, 40 and
    // from then on 50 milliseconds.
    int pause = 5;
    while (clock.elapsed() < timeoutMs) {
        if (!page) {
            co_return ScriptResult::failure(QStringLiteral("The browser tab was closed."));
        }
        const QVariant answer = co_await runOnce(page, poll, target, timeoutMs, nothing);
        if (processEnded(answer) || m_processEnds != endsBefore) {
            co_return ScriptResult::failure(QStringLiteral("The page's web process crashed."));
        }
        if (answer.typeId() == QMetaType::QString) {
            const QString text = answer.toString();
            if (text == QLatin1String("__bramblet_gone__")) {
                co_return ScriptResult::failure(QStringLiteral("The page was replaced before the script finished."));
            }
            const QJsonObject record = QJsonDocument::fromJson(text.toUtf8()).object();
            if (record.value(QLatin1String("ok")).toBool()) {
                co_return ScriptResult::of(record.value(QLatin1String("value")));
            }
            co_return ScriptResult::failure(record.value(QLatin1String("error")).toString());
        }
        const std::chrono::milliseconds wait(pause);
        co_await QCoro::sleepFor(wait);
        pause = std::min(50, pause * 2);
    }
    ScriptResult late = ScriptResult::failure(QStringLiteral("The page did not respond within 40 seconds."));
    // Lets the caller tell a time limit from a script error. The body may still be running in the
    // page, as nothing here stops it.
    late.timedOut = true;
    co_return late;
}

// Runs the source as it stands in one engine call and returns the value of its last expression. A
// promise is not waited for; callJS is the way to do that.
QCoro::Task<BrowserAgentPage::ScriptResult> WebEngineAgentPage::evaluateJS(QString source, World world, int timeoutMs)
{
    QPointer<QWebEnginePage> page = m_page;
    if (!page) {
        co_return ScriptResult::failure(QStringLiteral("The browser tab was closed."));
    }
    const quint32 target = worldId(world);
    const QVariant nothing;
    const int endsBefore = m_processEnds;
    const QVariant value = co_await runOnce(page, source, target, timeoutMs, nothing);
    if (processEnded(value) || m_processEnds != endsBefore) {
        co_return ScriptResult::failure(QStringLiteral("The page's web process crashed."));
    }
    co_return ScriptResult::of(fromVariant(value));
}

QWebEngineView *WebEngineAgentPage::view() const
{
    return m_page ? QWebEngineView::forPage(m_page) : nullptr;
}

// Paints the view as a widget, so the image is in device pixels and can be larger than
// viewportSize on a dense screen. Without a view it is empty.
QImage WebEngineAgentPage::grabViewport()
{
    QWebEngineView *shown = view();
    if (shown == nullptr) {
        return {};
    }
    return shown->grab().toImage();
}

QSize WebEngineAgentPage::viewportSize() const
{
    QWebEngineView *shown = view();
    if (shown == nullptr) {
        return {};
    }
    const qreal zoom = m_page ? m_page->zoomFactor() : 1.0;
    // Dividing by the zoom gives the size in the page's own pixels: a view of 1200 by 800 at zoom
    // 1.5 is 800 by 533 to the page.
    return (QSizeF(shown->size()) / (zoom > 0 ? zoom : 1.0)).toSize();
}

} // namespace bramblet

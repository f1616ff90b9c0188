// The page agent in real pages: reading (forms, shadow DOM, a frame), clicking and typing seen by
// the page's own listeners, evaluate's forms and failures, screenshots, storage, uploads, the
// change summary of a click that navigates, and the origin check of an approved action.

#include "PageServer.h"
#include "browser/BrowserAgentApprovals.h"
#include "browser/BrowserManager.h"
#include "browser_agent/BrowserAgentController.h"
#include "browser_agent/BrowserCookieMirror.h"
#include "browser_agent/WebEngineAgentPage.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

#include <signal.h>

using namespace bramblet;
using bramblet::test::PageServer;
using bramblet::test::waitUntil;

namespace {

// The page each test starts on. Its listeners push short words such as "size:l" into
// window.events, which the fixture's events() reads back. The submit listener calls
// preventDefault, so submitting records the name and leaves the page and its field as they were.
// The shadow root is open and built by script, so its button exists only there. In this raw string
// \x1b stays an escape for JavaScript to turn into the control character.
const QByteArray formPage = R"HTML(<!doctype html><html><head><title>Form</title></head><body>
<h1>Sign up</h1>
<form id="f"><label for="name">Name</label><input id="name">
<select id="size"><option value="s">Small</option><option value="l">Large</option></select>
<input type="checkbox" id="terms"><label for="terms">Terms</label>
<input type="file" id="upload">
<button type="submit">Send</button></form>
<div id="host"></div>
<iframe src="/frame.html"></iframe>
<a id="next" href="/second.html">Next page</a>
<button id="remove" onclick="events.push(confirm('Delete the list?') ? 'deleted' : 'kept')">Remove</button>
<button id="calls" onclick="console.error('boom \x1b[31mred'); const m = new XMLHttpRequest(); m.open('GET', '/missing', false); m.send(); fetch('/data.json', {method: 'POST', body: 'q=1'}); const x = new XMLHttpRequest(); x.open('GET', '/data.json'); x.send();">Calls</button>
<script>
window.events = [];
const name = document.getElementById('name');
name.addEventListener('keydown', (e) => events.push('keydown:' + e.key));
name.addEventListener('input', () => events.push('input:' + name.value));
document.getElementById('f').addEventListener('submit', (e) => { e.preventDefault(); events.push('submit:' + name.value); });
document.getElementById('size').addEventListener('change', (e) => events.push('size:' + e.target.value));
document.getElementById('terms').addEventListener('change', (e) => events.push('terms:' + e.target.checked));
document.getElementById('upload').addEventListener('change', (e) => { const f = e.target.files[0]; events.push('file:' + f.name + ':' + f.size); });
const root = document.getElementById('host').attachShadow({ mode: 'open' });
root.innerHTML = '<button id="shadowed">Inside the shadow</button>';
root.getElementById('shadowed').addEventListener('click', () => events.push('shadow-click'));
</script></body></html>)HTML";

// Served by the same server as the form page, so both share an origin and the outer page's script
// may read frames[0].document.
const QByteArray framePage = "<html><body><a href='/x'>Framed link</a></body></html>";
// The title is what the report of a navigating click quotes; the paragraph is what get_text must
// find afterwards.
const QByteArray secondPage = "<html><head><title>Second</title></head><body><p>second</p></body></html>";

// The world the controller acts on, with a real browser manager, profile and pages behind it but
// only maps and one layout for the program's state. Workspaces, agent sessions, projects and links
// are answered with nothing, and the methods that would change tabs do nothing.
struct EngineWorld : BrowserAgentWorld {
    // The manager reads and changes these through the hooks set in the constructor, so a tab's
    // load state shows up here for the tests to wait on.
    QMap<QUuid, BrowserSession> sessions;
    std::unique_ptr<BrowserManager> manager;
    // Owned here as raw pointers: page() makes an entry at its first call for a tab, and the
    // destructor deletes them all.
    QHash<QUuid, WebEngineAgentPage *> pages;
    BrowserAgentSettings agentSettings;
    std::unique_ptr<BrowserAgentApprovals> gate;
    // The only layout. Its root is replaced by open(), while its id stays the selected layout's
    // id.
    Layout view = Layout::makeNew(QUuid::createUuid());

    // The hooks and the gate's functions capture this object, so it must stay at one address for
    // as long as the manager and the gate exist.
    EngineWorld()
    {
        BrowserManager::Hooks hooks;
        hooks.session = [this](const QUuid &id) {
            return sessions.contains(id) ? std::optional<BrowserSession>(sessions.value(id)) : std::nullopt;
        };
        // The change is made in place on the stored session. The test for the id matters because
        // operator[] on a QMap would add an empty session for an unknown one.
        hooks.updateSession = [this](const QUuid &id, const std::function<void(BrowserSession &)> &change) {
            if (sessions.contains(id)) {
                change(sessions[id]);
            }
        };
        hooks.serviceRunning = [](const QUuid &) { return true; };
        manager = std::make_unique<BrowserManager>(std::move(hooks));
        // Installed on the profile before open() creates the first page, so the monitor is in
        // place when that page starts to load.
        WebEngineAgentPage::installPageMonitor(*manager->profile());
        // Made before any page loads, so the mirror already exists when the first reply sets its
        // cookie.
        cookieMirror = std::make_unique<BrowserCookieMirror>(*manager->profile()->cookieStore());
        // With all three groups allowed, the tools under test run without a person's answer. No
        // test of this fixture answers an approval request.
        agentSettings.navigatePolicy = BrowserAgentSettings::Policy::allow;
        agentSettings.interactPolicy = BrowserAgentSettings::Policy::allow;
        agentSettings.scriptPolicy = BrowserAgentSettings::Policy::allow;
        BrowserAgentApprovals::Environment environment;
        // Reads the member at each call instead of a copy taken now, so a change made through
        // updateSettings is what the next read returns.
        environment.settings = [this] { return agentSettings; };
        environment.updateSettings = [this](const BrowserAgentSettings &s) { agentSettings = s; };
        environment.service = [](const QUuid &) { return std::optional<Service>(); };
        environment.agentSessionTitle = [](const QUuid &) { return std::optional<QString>(); };
        environment.isApplicationActive = [] { return true; };
        environment.notify = [](const BrowserAgentApprovals::Request &) {};
        gate = std::make_unique<BrowserAgentApprovals>(std::move(environment));
    }
    // The order matters. The page wrappers were built on the manager and its live pages, and the
    // mirror on the cookie store of the manager's profile, so both go before the manager. The
    // manager goes while the sessions map still exists, since its hooks reach into that map.
    ~EngineWorld() override
    {
        qDeleteAll(pages);
        cookieMirror.reset();
        manager.reset();
    }

    // Creates a session and a layout with that one tab, then starts its browser. The session is
    // stored before createBrowser because the session hook answers nullopt for an id that is not
    // in the map. A second call would replace the root, leaving only the newer tab in the layout.
    QUuid open(const QString &url)
    {
        BrowserSession session = BrowserSession::makeNew(url);
        sessions.insert(session.id, session);
        BrowserTabsState tabs;
        tabs.tabs = {session.id};
        tabs.activeTabId = session.id;
        view.root = LayoutNode::panel(QUuid::createUuid(), PanelContent(tabs));
        manager->createBrowser(session.id);
        return session.id;
    }

    BrowserAgentSettings settings() const override { return agentSettings; }
    QList<Layout> layouts() const override { return {view}; }
    QList<Workspace> workspaces() const override { return {}; }
    std::optional<QUuid> selectedLayoutId() const override { return view.id; }
    std::optional<QUuid> activeBrowserSessionId() const override { return std::nullopt; }
    QMap<QUuid, BrowserSession> browserSessions() const override { return sessions; }
    QMap<QUuid, AgentSession> agentSessions() const override { return {}; }
    QString agentProgramName(const AgentSession &) const override { return {}; }
    std::optional<Project> projectForPath(const QString &, const Workspace &) const override { return std::nullopt; }
    std::optional<QUuid> serviceWithLinkFor(const QUrl &, const QUuid &) const override { return std::nullopt; }
    // Returns the wrapper for a tab, or null when the manager has no live page for it. The wrapper
    // is made once and kept, so repeated calls for one tab give the same object; the caller does
    // not own it.
    BrowserAgentPage *page(const QUuid &id) override
    {
        QWebEnginePage *live = manager->page(id);
        if (live == nullptr) {
            return nullptr;
        }
        if (!pages.contains(id)) {
            pages.insert(id, new WebEngineAgentPage(*manager, id, live));
        }
        return pages.value(id);
    }
    void clearConsole(const QUuid &id) override { manager->clearConsoleLogs(id); }
    void startBrowserSession(const QUuid &id) override { manager->createBrowser(id); }
    void activateBrowserTab(const QUuid &, const QUuid &, const QUuid &) override {}
    void closeBrowserTab(const QUuid &, const QUuid &, const QUuid &) override {}
    // Returns a null id and opens nothing: the layout gets its tab from open() alone.
    QUuid openTab(const QUrl &, const std::optional<QUuid> &, const QUuid &, const std::optional<QUuid> &) override
    {
        return {};
    }
    void setActiveBrowserSessionId(const QUuid &) override {}
    void completeGuideTask(GuideTask::Value) override {}
    BrowserAgentApprovals *approvals() override { return gate.get(); }
    std::optional<BrowserDeviceEmulationState> deviceEmulation(const QUuid &id) const override
    {
        return emulations.contains(id) ? std::optional<BrowserDeviceEmulationState>(emulations.value(id))
                                       : std::nullopt;
    }
    // As the program does for a parked tab: its view takes the device's size.
    void setDeviceEmulation(const QUuid &id, const std::optional<BrowserDeviceEmulationState> &state) override
    {
        // The size without emulation, the same 600×400 that the screenshot and resize tests expect
        // of a parked page.
        QSize size(600, 400);
        if (state) {
            emulations.insert(id, *state);
            // The state must name a known preset, as the result is used directly. An unknown
            // device such as "nokia" is expected to be refused by the resize tool.
            const auto preset = BrowserDevicePreset::preset(state->presetId);
            size = QSize(int(preset->width), int(preset->height));
            // Presets are stored upright, so landscape swaps the sides: pixel-8 at 412×915 becomes
            // 915×412.
            if (state->isLandscape) {
                size.transpose();
            }
        } else {
            emulations.remove(id);
        }
        // Reached for a preset and for none, so turning emulation off also restores the size.
        manager->parkingView(id)->resize(size);
    }
    // A tab without an entry has no emulation; deviceEmulation() then answers nullopt.
    QHash<QUuid, BrowserDeviceEmulationState> emulations;
    BrowserCookieMirror *cookies() override { return cookieMirror.get(); }
    std::unique_ptr<BrowserCookieMirror> cookieMirror;

    // Recordings go to a folder of the test's.
    QString recordingsBase;
    // Gives the recorder's reason for refusing the tab's current view, or nothing when it can be
    // captured. A parked tab gets notOnScreenText.
    std::optional<QString> checkCanRecord(const QUuid &id) override
    {
        return BrowserRecorder::checkCanCapture(manager->webViewForSession(id));
    }
    // Starts a recorder on the tab's current view, writing under recordingsBase. A failure comes
    // back as its text, unchanged.
    std::variant<std::shared_ptr<BrowserRecorder>, QString> startRecording(const QUuid &id) override
    {
        auto started = BrowserRecorder::start(id, manager->webViewForSession(id), recordingsBase);
        if (auto *failed = std::get_if<QString>(&started)) {
            return *failed;
        }
        // The recorder arrives in a unique_ptr and the interface wants a shared one, so ownership
        // is moved across; nothing else keeps a pointer to it.
        return std::shared_ptr<BrowserRecorder>(std::move(std::get<std::unique_ptr<BrowserRecorder>>(started)));
    }
};

// Gives each test its own server, world and controller, with the form page loaded in one tab.
// Tests talk to the page through call(), as an agent would, and read what the page noticed through
// events().
class BrowserAgentPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        // The reply also sets an HttpOnly cookie, which the page's script cannot read through
        // document.cookie. The cookie test looks for it through the storage tool.
        server.setReply(
            QStringLiteral("/"),
            {formPage, "text/html; charset=utf-8", "Set-Cookie: sid=abc123; Path=/; HttpOnly\r\n", 200, {}, "Staging"});
        server.setPage(QStringLiteral("/frame.html"), framePage);
        server.setPage(QStringLiteral("/second.html"), secondPage);
        // Five thousand buttons numbered 0 to 4999, so finding "Item 4999" proves that a reading
        // got to the end of the page.
        QByteArray big = "<html><head><title>Big</title></head><body>";
        for (int i = 0; i < 5000; ++i) {
            big += "<button>Item " + QByteArray::number(i) + "</button>";
        }
        server.setPage(QStringLiteral("/big.html"), big + "</body></html>");
        // Three bands of 1000 px in red, green and blue with no margin: the page is exactly 3000
        // px high and any row tells by its colour which band it came from.
        server.setPage(
            QStringLiteral("/tall.html"),
            "<html><body style='margin:0'><div style='height:1000px;background:#f00'></div>"
            "<div style='height:1000px;background:#0f0'></div><div style='height:1000px;background:#00f'></div>"
            "</body></html>");
        server.setReply(QStringLiteral("/data.json"),
                        {"{\"ok\":true}", "application/json; charset=utf-8", {}, 200, {}, "Staging"});
        // Loading is asynchronous, and the state changes through the updateSession hook while
        // waitUntil polls. If it never becomes loaded, the fatal assertion in SetUp keeps the
        // test's body from running.
        tab = world.open(server.url(QStringLiteral("/")));
        ASSERT_TRUE(waitUntil(
            [&] { return world.sessions.value(tab).lifecycleState == BrowserSession::LifecycleState::loaded; }));
        BrowserAgentController::Options options;
        options.settleMs = 300;
        controller = std::make_unique<BrowserAgentController>(world, options);
    }

    // Runs one tool to its end and returns the result. waitFor turns an event loop while the
    // coroutine is suspended, which lets the page, the server and the timers in this process go on
    // working.
    ToolResult call(const QString &tool, QJsonObject arguments = {})
    {
        return QCoro::waitFor(controller->handleTool(tool, arguments, ToolCaller{}));
    }

    // The page's own record of the events its listeners saw.
    QString events()
    {
        // The answer carries evaluate's "(string) " in front of the joined words, so tests look
        // for a part of it and do not compare the whole.
        return call(QStringLiteral("evaluate"),
                    QJsonObject{{QStringLiteral("code"), QStringLiteral("events.join(' ')")}})
            .text();
    }

    PageServer server;
    EngineWorld world;
    QUuid tab;
    // Declared last and so destroyed first: the controller holds on to the world, and the world's
    // pages load from the server.
    std::unique_ptr<BrowserAgentController> controller;
};

} // namespace

TEST_F(BrowserAgentPageTest, ReadsFormsShadowRootsAndFrames)
{
    // The frame's document loads on its own schedule, so the test polls it before reading the
    // page. Otherwise the framed link could be absent from the text.
    ASSERT_TRUE(waitUntil([&] {
        return call(QStringLiteral("evaluate"),
                    QJsonObject{{QStringLiteral("code"), QStringLiteral("frames[0].document.readyState")}})
                   .text() == QLatin1String("(string) complete");
    }));
    const ToolResult page = call(QStringLiteral("read_page"));
    ASSERT_FALSE(page.isError) << page.text().toStdString();
    const QString text = page.text();
    EXPECT_TRUE(text.contains(QLatin1String("heading \"Sign up\""))) << text.toStdString();
    // The name comes from the label element tied to the input by its for attribute; the input
    // itself has no text of its own.
    EXPECT_TRUE(text.contains(QLatin1String("textbox \"Name\"")));
    EXPECT_TRUE(text.contains(QLatin1String("combobox")));
    EXPECT_TRUE(text.contains(QLatin1String("checkbox \"Terms\" [ref=")));
    // This button and the framed link below are not in the main document's tree, so they appear
    // only if the reading goes into open shadow roots and same-origin frames.
    EXPECT_TRUE(text.contains(QLatin1String("button \"Inside the shadow\"")));
    EXPECT_TRUE(text.contains(QLatin1String("link \"Framed link\"")));

    // The search text is in lower case and the link says "Next page", so the match has to ignore
    // case.
    const ToolResult found =
        call(QStringLiteral("find"), QJsonObject{{QStringLiteral("text"), QStringLiteral("next page")}});
    EXPECT_TRUE(found.text().contains(QLatin1String("link \"Next page\""))) << found.text().toStdString();
    // A ref that was never handed out must give an error naming it, so the agent can tell a stale
    // ref from a click that did nothing.
    const ToolResult missing =
        call(QStringLiteral("click"), QJsonObject{{QStringLiteral("ref"), QStringLiteral("e999")}});
    EXPECT_TRUE(missing.isError);
    EXPECT_TRUE(missing.text().contains(QLatin1String("No element has the ref e999")));
}

TEST_F(BrowserAgentPageTest, InputReachesThePagesOwnListeners)
{
    // Typing "Ada" gives the field the values A, Ad and Ada in turn, then submit makes the form's
    // listener record submit:Ada.
    EXPECT_FALSE(call(QStringLiteral("type"),
                      QJsonObject{{QStringLiteral("selector"), QStringLiteral("#name")},
                                  {QStringLiteral("text"), QStringLiteral("Ada")},
                                  {QStringLiteral("submit"), true}})
                     .isError);
    // The option is chosen by its visible label, "Large", while the page's change listener sees
    // its value, l.
    EXPECT_FALSE(call(QStringLiteral("form_input"),
                      QJsonObject{{QStringLiteral("selector"), QStringLiteral("#size")},
                                  {QStringLiteral("value"), QStringLiteral("Large")}})
                     .isError);
    EXPECT_FALSE(
        call(QStringLiteral("click"), QJsonObject{{QStringLiteral("selector"), QStringLiteral("#terms")}}).isError);
    // document.querySelector does not look inside shadow roots, so a plain lookup of #shadowed
    // would find nothing; the tool has to search them as well.
    EXPECT_FALSE(
        call(QStringLiteral("click"), QJsonObject{{QStringLiteral("selector"), QStringLiteral("#shadowed")}}).isError);
    // The field still holds "Ada" because the submission was prevented, so the extra key makes it
    // "Adax". This shows that press_key adds to the text and does not replace it.
    EXPECT_FALSE(call(QStringLiteral("press_key"),
                      QJsonObject{{QStringLiteral("selector"), QStringLiteral("#name")},
                                  {QStringLiteral("keys"), QStringLiteral("x")}})
                     .isError);
    const QString seen = events();
    // The two entries stand side by side: each character brings its own keydown followed by its
    // own input event, as on a keyboard.
    EXPECT_TRUE(seen.contains(QLatin1String("keydown:A input:A"))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QLatin1String("submit:Ada")));
    EXPECT_TRUE(seen.contains(QLatin1String("size:l")));
    EXPECT_TRUE(seen.contains(QLatin1String("terms:true")));
    EXPECT_TRUE(seen.contains(QLatin1String("shadow-click")));
    EXPECT_TRUE(seen.contains(QLatin1String("input:Adax")));
}

// A recorded tab: the parked page is refused, the shown one is recorded at a person's pace with
// the drawn pointer, and the movie and its timeline hold what the agent did.
TEST_F(BrowserAgentPageTest, RecordingATabOnScreen)
{
    QTemporaryDir base;
    // With BRAMBLET_SNAPSHOT_DIR the movie is kept there for a person to watch.
    world.recordingsBase = qEnvironmentVariable("BRAMBLET_SNAPSHOT_DIR", base.path());
    const QJsonObject start{{QStringLiteral("action"), QStringLiteral("start")}};
    // The tab has no window yet, so starting must be refused with the recorder's own text.
    EXPECT_EQ(call(QStringLiteral("record"), start).text(), BrowserRecorder::notOnScreenText);

    // Destroyed at the end of the test together with the view, which is its child.
    QWidget window;
    window.resize(800, 600);
    auto *view = new QWebEngineView(&window);
    view->setGeometry(window.rect());
    window.show();
    // Recording needs a page that is really on screen, so the test waits until the window system
    // has exposed the window before it attaches the tab and starts.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    world.manager->attach(tab, view);
    const ToolResult started = call(QStringLiteral("record"), start);
    ASSERT_FALSE(started.isError) << started.text().toStdString();

    QElapsedTimer paced;
    paced.start();
    EXPECT_FALSE(
        call(QStringLiteral("click"), QJsonObject{{QStringLiteral("selector"), QStringLiteral("#terms")}}).isError);
    EXPECT_FALSE(call(QStringLiteral("type"),
                      QJsonObject{{QStringLiteral("selector"), QStringLiteral("#name")},
                                  {QStringLiteral("text"), QStringLiteral("Grace")}})
                     .isError);
    // The pointer travelled and the keys came one by one: a person's time, not an instant.
    EXPECT_GT(paced.elapsed(), 600);
    // The drawn pointer is an element in the page itself. The !! binds before the +, so a found
    // element gives "true", and the field's value after it shows that slow typing lost no letters.
    EXPECT_EQ(call(QStringLiteral("evaluate"),
                   QJsonObject{{QStringLiteral("code"),
                                QStringLiteral("!!document.querySelector('bramblet-agent-cursor') + ' ' + "
                                               "document.getElementById('name').value")}})
                  .text(),
              QStringLiteral("(string) true Grace"));

    const ToolResult stopped =
        call(QStringLiteral("record"), QJsonObject{{QStringLiteral("action"), QStringLiteral("stop")}});
    ASSERT_FALSE(stopped.isError) << stopped.text().toStdString();
    // The three groups capture the number of moves, the number of clicks and the folder. The
    // anchors make the whole answer match, so extra text in it fails the test.
    const QRegularExpressionMatch saved =
        QRegularExpression(QStringLiteral("^Saved a [0-9.]+ s recording with (\\d+) moves and (\\d+) clicks to (.+): "
                                          "recording.mov and timeline.json.$"))
            .match(stopped.text());
    ASSERT_TRUE(saved.hasMatch()) << stopped.text().toStdString();
    // Only a lower bound for moves, while the clicks must be exact: two actions, each with one
    // click.
    EXPECT_GE(saved.captured(1).toInt(), 2);
    EXPECT_EQ(saved.captured(2).toInt(), 2) << "the checkbox, and the field before typing";
    const QString folder = saved.captured(3);

    QFile timelineFile(folder + QStringLiteral("/timeline.json"));
    ASSERT_TRUE(timelineFile.open(QIODevice::ReadOnly));
    // Unreadable JSON gives an empty array here. The loop then checks nothing, and the test for
    // the types after it fails.
    const QJsonArray events =
        QJsonDocument::fromJson(timelineFile.readAll()).object().value(QStringLiteral("events")).toArray();
    QStringList types;
    for (const QJsonValue &event : events) {
        types.append(event.toObject().value(QStringLiteral("type")).toString());
        EXPECT_GE(event.toObject().value(QStringLiteral("at")).toDouble(), 0);
    }
    EXPECT_TRUE(types.contains(QStringLiteral("move")) && types.contains(QStringLiteral("click")))
        << types.join(u' ').toStdString();

    QProcess ffprobe;
    // Prints just the codec name, one line for each stream, without the section name. Comparing
    // the whole output with "hevc" therefore also shows that the movie has a single stream.
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_name"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                   folder + QStringLiteral("/recording.mov")});
    // False as well when ffprobe cannot be started, so the program has to be installed and on the
    // path for this test.
    ASSERT_TRUE(ffprobe.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed(), QStringLiteral("hevc"));
    // The drawn pointer goes with the recording.
    EXPECT_TRUE(waitUntil([&] {
        return call(QStringLiteral("evaluate"),
                    QJsonObject{
                        {QStringLiteral("code"), QStringLiteral("!!document.querySelector('bramblet-agent-cursor')")}})
            .text()
            .endsWith(QLatin1String("false"));
    }));
    // Takes the page off the view before the window goes out of scope and deletes that view.
    world.manager->parkWebView(tab);
}

TEST_F(BrowserAgentPageTest, EvaluateFormsAndFailures)
{
    // One script with the start of its expected answer and whether the result must be an error.
    // Only the start is compared, since the engine's own wording may follow, as after
    // "SyntaxError".
    struct Case {
        const char *code;
        const char *answer;
        bool error;
    };
    // The forms an agent may send: an expression gives its value, statements need a return (14 * 3
    // gives 42) and without one give undefined, and a promise is awaited. An object that contains
    // itself is printed with a mark at the repeat, where a plain JSON.stringify would throw.
    // Thrown and syntax errors come back as error results.
    const Case cases[] = {
        {"document.title", "(string) Form", false},
        {"const a = 14;\nreturn a * 3;", "(number) 42", false},
        {"const a = 1;", "(undefined) undefined", false},
        {"[1, 2]", "(array) [\n  1,\n  2\n]", false},
        {"new Promise((resolve) => setTimeout(() => resolve('late'), 50))", "(string) late", false},
        {"(() => { const o = {}; o.self = o; return o; })()", "(Object) {\n  \"self\": \"[repeated reference]\"\n}",
         false},
        {"throw new TypeError('bad thing')", "Error: TypeError: bad thing", true},
        {"1 +", "Error: SyntaxError", true},
    };
    for (const Case &c : cases) {
        const ToolResult result =
            call(QStringLiteral("evaluate"), QJsonObject{{QStringLiteral("code"), QString::fromUtf8(c.code)}});
        EXPECT_EQ(result.isError, c.error) << c.code << ": " << result.text().toStdString();
        EXPECT_TRUE(result.text().startsWith(QString::fromUtf8(c.answer)))
            << c.code << ": " << result.text().toStdString();
    }
    // The answer is 25000 characters long and the limit is 20000, so the text is cut and the note
    // gives both numbers.
    const ToolResult cut =
        call(QStringLiteral("evaluate"), QJsonObject{{QStringLiteral("code"), QStringLiteral("'x'.repeat(25000)")}});
    EXPECT_TRUE(cut.text().contains(QLatin1String("\n(Truncated at 20000 of 25000 characters.)")));
}

// A call waiting on the page when the page's process dies ends at once and says so, instead of
// waiting out the call's time limit.
TEST_F(BrowserAgentPageTest, ACallWhoseProcessDiesSaysSo)
{
    QWebEnginePage *page = world.manager->page(tab);
    ASSERT_NE(page, nullptr);
    const qint64 pid = page->renderProcessPid();
    // Needed before kill(): a pid of 0 would signal the test's own process group, and a negative
    // one another group or every process it may signal.
    ASSERT_GT(pid, 0);
    bool done = false;
    ToolResult result;
    const QString tool = QStringLiteral("evaluate");
    // Sets a flag to show that the script has begun, then awaits a promise that never resolves.
    // The call can then end only through the crash or its time limit.
    const QJsonObject arguments{
        {QStringLiteral("code"), QStringLiteral("window.__waiting = true; await new Promise(() => {});")}};
    // No captures: the coroutine outlives the closure object.
    auto pending = [](BrowserAgentController *controller, QString tool, QJsonObject arguments, ToolResult *result,
                      bool *done) -> QCoro::Task<void> {
        *result = co_await controller->handleTool(tool, arguments, ToolCaller{});
        *done = true;
    }(controller.get(), tool, arguments, &result, &done);
    // A second wrapper on the same page, used to look at the flag while the controller's call is
    // still waiting.
    WebEngineAgentPage probe(*world.manager, tab, page);
    // Killing the process before the script runs would test a call that had not started yet. The
    // probe reads the page's own world, where evaluate set the flag.
    ASSERT_TRUE(waitUntil([&] {
        const auto seen = QCoro::waitFor(
            probe.evaluateJS(QStringLiteral("window.__waiting === true"), BrowserAgentPage::World::page, 2000));
        return seen.value && seen.value->toBool();
    }));
    // SIGKILL cannot be caught, so the process gets no chance to answer the waiting call first.
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    // waitUntil keeps events running, which lets the suspended coroutine resume. It sets done
    // after storing the result, so the result is complete once this passes.
    ASSERT_TRUE(waitUntil([&] { return done; }, 30000));
    EXPECT_TRUE(result.isError);
    EXPECT_TRUE(result.text().contains(QLatin1String("The page's web process crashed.")))
        << result.text().toStdString();
}

TEST_F(BrowserAgentPageTest, PageTextWithTerminalControlsIsCleaned)
{
    // The doubled backslashes leave the escapes to JavaScript, so the title really holds the ESC
    // and BEL characters when it is read back below.
    call(QStringLiteral("evaluate"),
         QJsonObject{{QStringLiteral("code"), QStringLiteral("document.title = 'T\\x1b]52;c;aGk=\\x07\\x1b[2Jx'")}});
    const ToolResult text =
        call(QStringLiteral("evaluate"), QJsonObject{{QStringLiteral("code"), QStringLiteral("document.title")}});
    EXPECT_FALSE(text.text().contains(QChar(0x1b)));
    EXPECT_FALSE(text.text().contains(QChar(0x07)));
    const ToolResult tabs = call(QStringLiteral("read_page"));
    EXPECT_FALSE(tabs.text().contains(QChar(0x1b)));
}

// Decodes the first image in a result's content. Without one it returns a null image, whose size
// is 0×0, so the callers' size checks fail instead of crashing.
QImage imageOf(const ToolResult &result)
{
    for (const QJsonValue &item : result.content) {
        const QJsonObject object = item.toObject();
        if (object.value(QLatin1String("type")).toString() == QLatin1String("image")) {
            EXPECT_EQ(object.value(QLatin1String("mimeType")).toString(), QStringLiteral("image/jpeg"));
            return QImage::fromData(QByteArray::fromBase64(object.value(QLatin1String("data")).toString().toLatin1()),
                                    "JPEG");
        }
    }
    return {};
}

// JPEG does not keep colours exactly, so each channel may be off by up to 39. For a wanted 255, 0,
// 0 a seen 230, 10, 5 passes with differences of 25, 10 and 5.
bool near(const QColor &seen, const QColor &wanted)
{
    return std::abs(seen.red() - wanted.red()) < 40 && std::abs(seen.green() - wanted.green()) < 40 &&
        std::abs(seen.blue() - wanted.blue()) < 40;
}

TEST_F(BrowserAgentPageTest, ScreenshotsOfTheViewAnElementAndTheWholePage)
{
    const ToolResult whole = call(QStringLiteral("screenshot"));
    ASSERT_FALSE(whole.isError) << whole.text().toStdString();
    EXPECT_EQ(imageOf(whole).size(), QSize(600, 400)) << "the parked page's view, 1 image px = 1 CSS px";
    EXPECT_TRUE(whole.text().contains(
        QStringLiteral("Image: 600×400 px. 1 image px = 1 CSS px. Viewport 600×400 at scroll (0, 0)")))
        << whole.text().toStdString();
    EXPECT_TRUE(whole.text().contains(QLatin1String("This tab is not visible in Bramblet right now")));

    // The crop must be clearly smaller than the 400 px view: a heading's height stays below 200.
    const ToolResult element =
        call(QStringLiteral("screenshot"), QJsonObject{{QStringLiteral("selector"), QStringLiteral("h1")}});
    ASSERT_FALSE(element.isError) << element.text().toStdString();
    const QImage part = imageOf(element);
    EXPECT_GT(part.width(), 10);
    EXPECT_LT(part.height(), 200);
    EXPECT_TRUE(element.text().contains(QLatin1String("Element: heading \"Sign up\"")));
    // A whole page and a single element are two different pictures, so asking for both in one call
    // is an error.
    EXPECT_TRUE(call(QStringLiteral("screenshot"),
                     QJsonObject{{QStringLiteral("full_page"), true}, {QStringLiteral("ref"), QStringLiteral("e1")}})
                    .isError);

    call(QStringLiteral("navigate"),
         QJsonObject{{QStringLiteral("url"), server.url(QStringLiteral("/tall.html"))},
                     {QStringLiteral("tab"), QStringLiteral("1")}});
    // Scrolls before the capture so that there is a position to lose; the last check expects the
    // same 700 again.
    call(QStringLiteral("scroll"),
         QJsonObject{{QStringLiteral("direction"), QStringLiteral("down")}, {QStringLiteral("amount"), 700}});
    const ToolResult page = call(QStringLiteral("screenshot"), QJsonObject{{QStringLiteral("full_page"), true}});
    ASSERT_FALSE(page.isError) << page.text().toStdString();
    const QImage sheet = imageOf(page);
    // Three bands of 1000 CSS px at one image pixel each. Fatal, because the samples below read
    // rows down to 2500 and need an image that high.
    ASSERT_EQ(sheet.height(), 3000) << page.text().toStdString();
    // The samples are taken at the middle of each band. A capture that repeated one part of the
    // page or joined the parts in the wrong order would show the wrong colour in at least one of
    // them.
    EXPECT_TRUE(near(sheet.pixelColor(100, 500), QColor(255, 0, 0)));
    EXPECT_TRUE(near(sheet.pixelColor(100, 1500), QColor(0, 255, 0)));
    EXPECT_TRUE(near(sheet.pixelColor(100, 2500), QColor(0, 0, 255)));
    EXPECT_TRUE(page.text().contains(QLatin1String(", measured from the top of the page.")));
    EXPECT_EQ(call(QStringLiteral("evaluate"), QJsonObject{{QStringLiteral("code"), QStringLiteral("scrollY")}}).text(),
              QStringLiteral("(number) 700"))
        << "the page is scrolled back";
}

TEST_F(BrowserAgentPageTest, StorageAndUploads)
{
    // No area is given, and the evaluate call below finds the value in localStorage, which is
    // therefore the default.
    EXPECT_FALSE(call(QStringLiteral("storage"),
                      QJsonObject{{QStringLiteral("action"), QStringLiteral("set")},
                                  {QStringLiteral("key"), QStringLiteral("theme")},
                                  {QStringLiteral("value"), QStringLiteral("dark")}})
                     .isError);
    // Without an action the tool lists what is stored.
    EXPECT_TRUE(call(QStringLiteral("storage"), {}).text().contains(QLatin1String("theme = dark")));
    EXPECT_EQ(call(QStringLiteral("evaluate"),
                   QJsonObject{{QStringLiteral("code"), QStringLiteral("localStorage.getItem('theme')")}})
                  .text(),
              QStringLiteral("(string) dark"));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile small(folder.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    // Exactly 12 characters, the size the page's listener reports below. The file is closed before
    // the upload so that its contents are on disk.
    small.write("twelve bytes");
    small.close();
    const ToolResult put = call(QStringLiteral("upload"),
                                QJsonObject{{QStringLiteral("selector"), QStringLiteral("#upload")},
                                            {QStringLiteral("paths"), QJsonArray{small.fileName()}}});
    EXPECT_FALSE(put.isError) << put.text().toStdString();
    // The page's own change listener saw the file's name and size, so the upload reached the input
    // as a person's choice would.
    EXPECT_TRUE(events().contains(QLatin1String("file:notes.txt:12")));

    QFile large(folder.filePath(QStringLiteral("large.bin")));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // One byte over the limit: 25 × 1024 × 1024 is 26214400. Resizing sets the length without
    // writing that much data.
    ASSERT_TRUE(large.resize(26214401));
    large.close();
    const ToolResult refused = call(QStringLiteral("upload"),
                                    QJsonObject{{QStringLiteral("selector"), QStringLiteral("#upload")},
                                                {QStringLiteral("paths"), QJsonArray{large.fileName()}}});
    EXPECT_TRUE(refused.isError);
    EXPECT_TRUE(refused.text().contains(QLatin1String("25 MB")));
}

TEST_F(BrowserAgentPageTest, AClickThatNavigatesSaysWhereThePageWent)
{
    // The answer has to tell the new address and title by itself, so the agent learns of the
    // navigation without another call.
    const ToolResult clicked =
        call(QStringLiteral("click"), QJsonObject{{QStringLiteral("selector"), QStringLiteral("#next")}});
    EXPECT_FALSE(clicked.isError) << clicked.text().toStdString();
    EXPECT_TRUE(clicked.text().contains(QStringLiteral("The page changed to ") +
                                        server.url(QStringLiteral("/second.html")) + QStringLiteral(" — \"Second\".")))
        << clicked.text().toStdString();
    // The next action finds the new page without the agent and injects it again.
    EXPECT_TRUE(call(QStringLiteral("get_text")).text().contains(QLatin1String("second")));
    // The word "back" in place of an address goes one step back in the tab's history, here to the
    // form page.
    const ToolResult back = call(
        QStringLiteral("navigate"),
        QJsonObject{{QStringLiteral("url"), QStringLiteral("back")}, {QStringLiteral("tab"), QStringLiteral("1")}});
    EXPECT_TRUE(back.text().startsWith(QStringLiteral("Loaded ") + server.url(QStringLiteral("/"))))
        << back.text().toStdString();
}

TEST_F(BrowserAgentPageTest, TheAgentRefusesToActOnAnotherOrigin)
{
    QJsonObject params{{QStringLiteral("selector"), QStringLiteral("#terms")},
                       {QStringLiteral("expected_origin"), QStringLiteral("https://shop.example")}};
    // Goes straight to the page action with an origin the tab is not on, as if the page had moved
    // elsewhere after an approval. The string in the variant is the refusal.
    const auto outcome = QCoro::waitFor(controller->runPageAction(QStringLiteral("click"), params, tab, ToolCaller{}));
    ASSERT_TRUE(std::holds_alternative<QString>(outcome));
    EXPECT_TRUE(std::get<QString>(outcome).contains(QLatin1String("not on https://shop.example")));
    // The checkbox's listener recorded nothing, so the refusal came before the click and not after
    // it.
    EXPECT_FALSE(events().contains(QLatin1String("terms:")));
}

TEST_F(BrowserAgentPageTest, ConsoleAndRequestsOfAnAction)
{
    // The one click logs an error and starts three requests: a synchronous GET of a missing page,
    // a POST by fetch and an asynchronous GET.
    const ToolResult clicked =
        call(QStringLiteral("click"), QJsonObject{{QStringLiteral("selector"), QStringLiteral("#calls")}});
    ASSERT_FALSE(clicked.isError) << clicked.text().toStdString();
    // Only the ESC character is taken out of the logged text; the printable rest of the colour
    // sequence, "[31m", remains.
    EXPECT_TRUE(clicked.text().contains(QLatin1String("Console message during the action:\n  [error] boom [31mred")))
        << clicked.text().toStdString();
    // The failed request is synchronous, so it has finished when the click returns.
    EXPECT_TRUE(clicked.text().contains(QLatin1String("Failed requests during the action:\n  #1 GET 404 ")))
        << clicked.text().toStdString();

    const ToolResult console =
        call(QStringLiteral("console"), QJsonObject{{QStringLiteral("level"), QStringLiteral("error")}});
    EXPECT_TRUE(console.text().contains(QLatin1String("1 of 1 messages"))) << console.text().toStdString();
    EXPECT_FALSE(console.text().contains(QChar(0x1b)));
    // Clearing empties the tool's history and the program's (what the inspector sends).
    ASSERT_TRUE(waitUntil([&] { return !world.manager->consoleLogs(tab).isEmpty(); }));
    // One call has to empty both histories, so the manager's log is checked next and the tool's
    // own after it.
    EXPECT_EQ(call(QStringLiteral("console"), QJsonObject{{QStringLiteral("clear"), true}}).text(),
              QStringLiteral("Cleared the console history for this tab."));
    EXPECT_TRUE(world.manager->consoleLogs(tab).isEmpty());
    EXPECT_EQ(call(QStringLiteral("console")).text(),
              QStringLiteral("No console messages for this tab since it loaded or was last cleared."));
    ASSERT_TRUE(waitUntil([&] { return call(QStringLiteral("network")).text().contains(QLatin1String("xhr")); }));
    const QString requests = call(QStringLiteral("network")).text();
    // A finished request is listed with its method, status, address and kind.
    EXPECT_TRUE(requests.contains(QLatin1String("POST 200 ") + server.url(QStringLiteral("/data.json")) +
                                  QLatin1String(" (fetch, ")))
        << requests.toStdString();
    EXPECT_TRUE(requests.contains(QLatin1String("application/json")));
    // Of the three requests only the one for /missing failed, so the filter leaves a single entry.
    const ToolResult failed = call(QStringLiteral("network"), QJsonObject{{QStringLiteral("failed_only"), true}});
    EXPECT_TRUE(failed.text().contains(QLatin1String("1 of 1"))) << failed.text().toStdString();
    // The id is looked up by method, since only the fetch is a POST and this does not depend on
    // the order in which the requests were logged.
    qint64 postId = 0;
    for (const auto &entry : controller->networkLog(tab)) {
        if (entry.method == QLatin1String("POST")) {
            postId = entry.id;
        }
    }
    // The id is given as it is printed in the listing, with its # sign; the call with 999 passes a
    // plain number and must fail as unknown.
    const ToolResult detail =
        call(QStringLiteral("network"), QJsonObject{{QStringLiteral("id"), QStringLiteral("#%1").arg(postId)}});
    // The detail shows both directions: the body the page sent, q=1, and the JSON the server
    // answered.
    EXPECT_TRUE(detail.text().contains(QLatin1String("Request body (first 2 KB):\nq=1")))
        << detail.text().toStdString();
    EXPECT_TRUE(detail.text().contains(QLatin1String("{\"ok\":true}")));
    EXPECT_TRUE(call(QStringLiteral("network"), QJsonObject{{QStringLiteral("id"), 999}}).isError);
    // Asks for the resources the page loaded as well, among them the frame's document.
    EXPECT_TRUE(call(QStringLiteral("network"), QJsonObject{{QStringLiteral("resources"), true}})
                    .text()
                    .contains(QLatin1String("iframe")));
}

TEST_F(BrowserAgentPageTest, DialogsWhileTheAgentActs)
{
    // With nothing armed the confirm is dismissed, so it returns false to the page and the
    // button's handler records "kept".
    const ToolResult kept =
        call(QStringLiteral("click"), QJsonObject{{QStringLiteral("selector"), QStringLiteral("#remove")}});
    EXPECT_TRUE(kept.text().contains(QStringLiteral(
        "A JavaScript confirm appeared: \"Delete the list?\" — dismissed automatically (use browser_dialog to accept "
        "the next one).")))
        << kept.text().toStdString();
    // Arms acceptance ahead of time, because the dialog opens and is answered while the click is
    // still running.
    EXPECT_FALSE(
        call(QStringLiteral("dialog"), QJsonObject{{QStringLiteral("action"), QStringLiteral("accept")}}).isError);
    const ToolResult deleted =
        call(QStringLiteral("click"), QJsonObject{{QStringLiteral("selector"), QStringLiteral("#remove")}});
    EXPECT_TRUE(deleted.text().contains(QStringLiteral("— accepted (armed by browser_dialog).")))
        << deleted.text().toStdString();
    // The handler's own record, in order: the first confirm returned false and the second true.
    EXPECT_TRUE(events().contains(QLatin1String("kept deleted")));
    const QString listed = call(QStringLiteral("dialog")).text();
    // Both dialogs stay in the history, the dismissed one and the accepted one.
    EXPECT_EQ(listed.count(QLatin1String("] confirm: \"Delete the list?\"")), 2) << listed.toStdString();
}

TEST_F(BrowserAgentPageTest, CookiesOfTheSiteHttpOnlyIncluded)
{
    // Takes its arguments by value and adds the area, so each use below names only what differs.
    const auto cookies = [&](QJsonObject arguments) {
        arguments.insert(QStringLiteral("area"), QStringLiteral("cookies"));
        return call(QStringLiteral("storage"), arguments).text();
    };
    // Cookies reach the mirror asynchronously from the browser's store, so the first reading is
    // polled.
    ASSERT_TRUE(waitUntil([&] { return cookies({}).contains(QLatin1String("sid = abc123")); }))
        << cookies({}).toStdString();
    // Shown as a session cookie because the server's Set-Cookie header gives no expiry.
    EXPECT_TRUE(cookies({}).contains(QLatin1String("sid = abc123  (domain=127.0.0.1, path=/, httpOnly, session)")))
        << cookies({}).toStdString();
    // The action is written in capitals to show that its case does not matter.
    EXPECT_EQ(cookies(QJsonObject{{QStringLiteral("action"), QStringLiteral("SET")},
                                  {QStringLiteral("key"), QStringLiteral("theme")},
                                  {QStringLiteral("value"), QStringLiteral("dark")}}),
              QStringLiteral("Set cookie theme for 127.0.0.1. Reload the page if it reads cookies only at load."));
    // The tool sets the cookie in the browser's store; the page's script sees it a little later,
    // hence the wait.
    EXPECT_TRUE(waitUntil([&] {
        return call(QStringLiteral("evaluate"),
                    QJsonObject{{QStringLiteral("code"), QStringLiteral("document.cookie")}})
            .text()
            .contains(QLatin1String("theme=dark"));
    }));
    // A name or value that would smuggle attributes or a second cookie is refused, and nothing
    // of it reaches the page.
    for (const auto &[name, value] : {std::pair{"evil; Domain=example.com", "1"}, std::pair{"a=b", "1"},
                                      std::pair{"flag", "1; Path=/x"}, std::pair{"line", "one\ntwo"}}) {
        // In cookie syntax a semicolon ends the name and value and starts an attribute, and the
        // first equals sign ends the name: "a=b" with the value 1 would be read as a cookie a
        // holding b=1.
        EXPECT_EQ(call(QStringLiteral("storage"),
                       QJsonObject{{QStringLiteral("area"), QStringLiteral("cookies")},
                                   {QStringLiteral("action"), QStringLiteral("set")},
                                   {QStringLiteral("key"), QString::fromUtf8(name)},
                                   {QStringLiteral("value"), QString::fromUtf8(value)}})
                      .text(),
                  QStringLiteral("Could not create that cookie."))
            << name;
    }
    EXPECT_FALSE(cookies({}).contains(QLatin1String("evil")));
    EXPECT_FALSE(cookies({}).contains(QLatin1String("flag")));
    // Without a key nothing is removed: sid is still there for the next call to delete.
    EXPECT_EQ(cookies(QJsonObject{{QStringLiteral("action"), QStringLiteral("remove")}}),
              QStringLiteral("No matching cookies for 127.0.0.1."));
    EXPECT_EQ(cookies(QJsonObject{{QStringLiteral("action"), QStringLiteral("remove")},
                                  {QStringLiteral("key"), QStringLiteral("sid")}}),
              QStringLiteral("Deleted 1 cookie for 127.0.0.1."));
    // Looked up straight after the deletion and without waiting, so the listing must already leave
    // the cookie out.
    EXPECT_EQ(cookies(QJsonObject{{QStringLiteral("key"), QStringLiteral("sid")}}),
              QStringLiteral("No cookie named \"sid\" for 127.0.0.1."));
}

TEST_F(BrowserAgentPageTest, DevicePresetsSizeTheViewport)
{
    // Without arguments the tool changes nothing and reports the current state and the devices it
    // knows.
    const ToolResult listed = call(QStringLiteral("resize"));
    EXPECT_TRUE(listed.text().startsWith(
        QStringLiteral("Device emulation: off (desktop, the panel's size). Viewport: 600×400.\n"
                       "Devices: iphone-se (iPhone SE, 375×667), ")))
        << listed.text().toStdString();
    EXPECT_TRUE(
        call(QStringLiteral("resize"), QJsonObject{{QStringLiteral("device"), QStringLiteral("nokia")}}).isError);
    // Asks the page for its own idea of its size, which shows that the emulation reached the
    // layout and not only the tool's answer.
    const auto viewport = [&] {
        return call(QStringLiteral("evaluate"),
                    QJsonObject{{QStringLiteral("code"), QStringLiteral("innerWidth + 'x' + innerHeight")}})
            .text();
    };
    // The device name is accepted in mixed case and reported in its usual lower case.
    const ToolResult phone =
        call(QStringLiteral("resize"), QJsonObject{{QStringLiteral("device"), QStringLiteral("iPhone-SE")}});
    EXPECT_TRUE(phone.text().startsWith(QLatin1String("Device emulation set to iphone-se. The page was not reloaded")))
        << phone.text().toStdString();
    // The page learns of the view's new size some time after the call returns, so the size is
    // polled.
    EXPECT_TRUE(waitUntil([&] { return viewport() == QLatin1String("(string) 375x667"); })) << viewport().toStdString();
    EXPECT_TRUE(call(QStringLiteral("resize"), QJsonObject{{QStringLiteral("device"), QStringLiteral("list")}})
                    .text()
                    .startsWith(QLatin1String("Device emulation: iPhone SE.")));
    // The phone's 412×915 turned on its side. It replaces the iPhone preset directly, without
    // switching emulation off in between.
    call(QStringLiteral("resize"),
         QJsonObject{{QStringLiteral("device"), QStringLiteral("pixel-8")}, {QStringLiteral("landscape"), true}});
    EXPECT_TRUE(waitUntil([&] { return viewport() == QLatin1String("(string) 915x412"); })) << viewport().toStdString();
    EXPECT_TRUE(call(QStringLiteral("resize"), QJsonObject{{QStringLiteral("device"), QStringLiteral("off")}})
                    .text()
                    .startsWith(QLatin1String("Device emulation turned off.")));
    // Back to the 600×400 that setDeviceEmulation uses when there is no preset.
    EXPECT_TRUE(waitUntil([&] { return viewport() == QLatin1String("(string) 600x400"); })) << viewport().toStdString();
}

TEST_F(BrowserAgentPageTest, AFiveThousandElementPageIsReadWithinItsLimits)
{
    call(QStringLiteral("navigate"),
         QJsonObject{{QStringLiteral("url"), server.url(QStringLiteral("/big.html"))},
                     {QStringLiteral("tab"), QStringLiteral("1")}});
    const ToolResult page = call(QStringLiteral("read_page"));
    ASSERT_FALSE(page.isError) << page.text().toStdString();
    // The limit of 50000 applies to the page's text; the other 200 characters leave room for the
    // note about the cut.
    EXPECT_LE(page.text().size(), 50200) << page.text().left(300).toStdString();
    EXPECT_TRUE(
        page.text().contains(QLatin1String("(Cut at 50000 characters; pass ref to read a part, or raise max_chars.)")));
    // A raised limit has to let the reading run through to the last button.
    const ToolResult whole = call(QStringLiteral("read_page"), QJsonObject{{QStringLiteral("max_chars"), 500000}});
    EXPECT_TRUE(whole.text().contains(QLatin1String("button \"Item 4999\"")));
    const ToolResult found =
        call(QStringLiteral("find"),
             QJsonObject{{QStringLiteral("role"), QStringLiteral("button")}, {QStringLiteral("limit"), 5}});
    // The limit restricts what is shown and not what is counted, so the answer still tells that
    // there are 5000 matches.
    EXPECT_TRUE(found.text().startsWith(QLatin1String("Found 5000, showing 5:")))
        << found.text().left(200).toStdString();
    const ToolResult interactive = call(QStringLiteral("read_page"),
                                        QJsonObject{{QStringLiteral("filter"), QStringLiteral("interactive")},
                                                    {QStringLiteral("viewport_only"), true}});
    // The last of the 5000 buttons lies far below the 400 px high view, so a reading of the
    // viewport alone must leave it out.
    EXPECT_FALSE(interactive.text().contains(QLatin1String("Item 4999")));
}

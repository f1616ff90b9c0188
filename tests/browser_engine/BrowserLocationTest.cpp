// Pages that ask where the computer is, in the real engine, over a stand-in for the desktop's
// location service: every call of the position functions is reported to the application and
// still does what the page asked (in every frame); the program's authorization is asked for once;
// and the engine's answer to the page follows that authorization, waiting while it is unknown.
// Positions come from a Qt position plugin of the tests that always gives one place; it is the
// program's default source, so the real source's own check reads it too.

#include "PageServer.h"
#include "browser/BrowserCoordinator.h"
#include "browser/BrowserManager.h"
#include "browser/PositionSource.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QGeoPositionInfoSource>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace bramblet;
using bramblet::test::PageServer;
using bramblet::test::waitUntil;

namespace {

// Answers when the test says so and counts what it was asked.
class StandInPositionSource final : public PositionSource {
public:
    StandInPositionSource(LocationAuthorization state, int &asks)
        : m_state(state)
        , m_asks(asks)
    {}
    LocationAuthorization authorization() const override { return m_state; }
    void requestAuthorization() override { ++m_asks; }
    void answer(LocationAuthorization state)
    {
        m_state = state;
        emit authorizationChanged();
    }

private:
    LocationAuthorization m_state;
    int &m_asks;
};

// The page counts the location reports its own document posts and keeps every callback's outcome.
const QByteArray locationPage = R"HTML(<html><body>
<script>
window.posts = 0;
window.outcomes = [];
document.addEventListener('__brambletMessage', function (event) {
    try {
        var message = JSON.parse(event.detail);
        if (message.body && message.body.action === 'geolocationRequested') {
            window.posts += 1;
        }
    } catch (e) {
    }
});
window.ask = function (label, options) {
    return navigator.geolocation.getCurrentPosition(function (position) {
        window.outcomes.push(label + ' position ' + position.coords.latitude + ',' + position.coords.longitude);
    }, function (error) {
        window.outcomes.push(label + ' error ' + error.code);
    }, options);
};
</script>
<p>location</p>
</body></html>)HTML";

// The tests' position plugin comes before the machine's own (added before any test made a source).
class FixedPositionEnvironment : public testing::Environment {
public:
    void SetUp() override { QCoreApplication::addLibraryPath(QStringLiteral(BRAMBLET_TEST_PLUGIN_DIR)); }
};
[[maybe_unused]] testing::Environment *const fixedPositionEnvironment =
    testing::AddGlobalTestEnvironment(new FixedPositionEnvironment);

const QString fixedPlace = QStringLiteral("position 51.5074,-0.1278");

struct LocationRig {
    QMap<QUuid, BrowserSession> sessions;
    std::unique_ptr<BrowserManager> manager;
    LocationAuthorization initial;
    StandInPositionSource *source = nullptr;
    int sourcesMade = 0;
    int asks = 0;

    // `standIn`: the test's own answers; else the real source, reading the tests' plugin.
    explicit LocationRig(LocationAuthorization state, bool standIn = true)
        : initial(state)
    {
        BrowserManager::Hooks hooks;
        hooks.session = [this](const QUuid &id) {
            return sessions.contains(id) ? std::optional<BrowserSession>(sessions.value(id)) : std::nullopt;
        };
        hooks.updateSession = [this](const QUuid &id, const std::function<void(BrowserSession &)> &change) {
            if (sessions.contains(id)) {
                change(sessions[id]);
            }
        };
        hooks.serviceRunning = [](const QUuid &) { return true; };
        manager = std::make_unique<BrowserManager>(std::move(hooks));
        if (!standIn) {
            return;
        }
        manager->setPositionSourceFactory([this]() -> std::unique_ptr<PositionSource> {
            ++sourcesMade;
            auto made = std::make_unique<StandInPositionSource>(initial, asks);
            source = made.get();
            return made;
        });
    }

    QUuid open(const QString &url)
    {
        BrowserSession session = BrowserSession::makeNew(url, std::nullopt);
        sessions.insert(session.id, session);
        manager->createBrowser(session.id);
        return session.id;
    }

    bool loaded(const QUuid &id) const
    {
        return sessions.value(id).lifecycleState == BrowserSession::LifecycleState::loaded;
    }

    QVariant evaluate(const QUuid &id, const QString &script)
    {
        std::optional<QVariant> answer;
        manager->page(id)->runJavaScript(script, [&](const QVariant &value) { answer = value; });
        waitUntil([&] { return answer.has_value(); }, 10000);
        return answer.value_or(QVariant());
    }

    QStringList outcomes(const QUuid &id, const QString &document = QStringLiteral("window"))
    {
        return evaluate(id, document + QStringLiteral(".outcomes.join('|')"))
            .toString()
            .split(u'|', Qt::SkipEmptyParts);
    }
};

// Once allowed, the engine reads positions from the desktop's service itself: keep it (and so the
// whole test) off any system bus, where it would ask the real service.
class BrowserLocationEnvironment : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS")) {
            previousSystemBus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bramblet-no-system-bus");
    }
    static void TearDownTestSuite()
    {
        if (previousSystemBus) {
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", *previousSystemBus);
        } else {
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    }
    static inline std::optional<QByteArray> previousSystemBus;
};

class BrowserLocationTest : public BrowserLocationEnvironment {};

TEST_F(BrowserLocationTest, EveryCallIsReportedAndKeepsItsResult)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), locationPage);
    LocationRig rig(LocationAuthorization::denied);
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }, 20000));
    EXPECT_FALSE(rig.manager->didRequestLocationAuthorization());

    const QJsonObject calls = QJsonDocument::fromJson(rig.evaluate(tab, QStringLiteral(R"JS((function () {
                var geo = navigator.geolocation;
                var once = ask('current');
                var first = geo.watchPosition(function () {}, function (error) {
                    window.outcomes.push('watch error ' + error.code);
                });
                var second = geo.watchPosition(function () {});
                geo.clearWatch(second);
                return JSON.stringify({posts: window.posts, once: once === undefined, first: first,
                                       second: second, same: geo.getCurrentPosition === Geolocation.prototype.getCurrentPosition});
            })())JS"))
                                                          .toString()
                                                          .toUtf8())
                                  .object();
    // One report per call, each before the page's own call went on.
    EXPECT_EQ(calls.value(u"posts").toInt(), 3);
    EXPECT_TRUE(calls.value(u"once").toBool());
    EXPECT_TRUE(calls.value(u"first").isDouble());
    EXPECT_TRUE(calls.value(u"second").isDouble());
    EXPECT_NE(calls.value(u"first").toInt(), calls.value(u"second").toInt());
    EXPECT_TRUE(calls.value(u"same").toBool());

    // The callbacks the page passed are the ones the engine answers: refused, as the service said.
    ASSERT_TRUE(waitUntil([&] { return rig.outcomes(tab).size() == 2; }, 20000))
        << rig.outcomes(tab).join(u',').toStdString();
    EXPECT_TRUE(rig.outcomes(tab).contains(QStringLiteral("current error 1")));
    EXPECT_TRUE(rig.outcomes(tab).contains(QStringLiteral("watch error 1")));
    EXPECT_TRUE(rig.manager->didRequestLocationAuthorization());
    EXPECT_EQ(rig.sourcesMade, 1);
    // The service knew its answer already: it was not asked.
    EXPECT_EQ(rig.asks, 0);
}

TEST_F(BrowserLocationTest, FramesReportTheirCallsToo)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/frame.html"), locationPage);
    server.setPage(QStringLiteral("/"),
                   "<html><body><iframe id='inner' src='/frame.html'></iframe>"
                   "<script>window.posts = 0;</script></body></html>");
    LocationRig rig(LocationAuthorization::unavailable);
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }, 20000));
    const QString frame = QStringLiteral("document.getElementById('inner').contentWindow");
    ASSERT_TRUE(waitUntil([&] { return rig.evaluate(tab, frame + QStringLiteral(".ask !== undefined")).toBool(); }));
    rig.evaluate(tab, frame + QStringLiteral(".ask('frame'); true"));
    EXPECT_EQ(rig.evaluate(tab, frame + QStringLiteral(".posts")).toInt(), 1);
    EXPECT_EQ(rig.evaluate(tab, QStringLiteral("window.posts")).toInt(), 0);
    ASSERT_TRUE(waitUntil([&] { return !rig.outcomes(tab, frame).isEmpty(); }, 20000));
    EXPECT_EQ(rig.outcomes(tab, frame).join(u',').toStdString(), "frame error 1");
    EXPECT_TRUE(rig.manager->didRequestLocationAuthorization());
}

// However many pages and calls want the position, the service is asked once, and a message with
// another action asks nothing. The waiting pages all hear the one answer.
TEST_F(BrowserLocationTest, OnlyTheFirstRequestAsksAndEveryWaitingPageHearsTheAnswer)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), locationPage);
    LocationRig rig(LocationAuthorization::notDetermined);
    const QUuid first = rig.open(server.url(QStringLiteral("/")));
    const QUuid second = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(first) && rig.loaded(second); }, 20000));

    BrowserCoordinator *coordinator = rig.manager->coordinator(first);
    ASSERT_NE(coordinator, nullptr);
    coordinator->receiveBridgeMessage(
        QStringLiteral(R"({"handler":"bramblet","body":{"action":"GeolocationRequested"}})"));
    coordinator->receiveBridgeMessage(
        QStringLiteral(R"({"handler":"consoleLog","body":{"action":"geolocationRequested"}})"));
    EXPECT_FALSE(rig.manager->didRequestLocationAuthorization());
    coordinator->receiveBridgeMessage(
        QStringLiteral(R"({"handler":"bramblet","body":{"action":"geolocationRequested"}})"));
    EXPECT_TRUE(rig.manager->didRequestLocationAuthorization());
    EXPECT_EQ(rig.asks, 1);

    rig.evaluate(first, QStringLiteral("ask('one'); ask('two'); true"));
    rig.evaluate(second, QStringLiteral("ask('three'); true"));
    ASSERT_TRUE(waitUntil([&] {
        return rig.evaluate(first, QStringLiteral("window.posts")).toInt() == 2 &&
            rig.evaluate(second, QStringLiteral("window.posts")).toInt() == 1;
    }));
    test::runPostedEvents();
    // Never answered yet, and not asked again.
    EXPECT_EQ(rig.asks, 1);
    EXPECT_EQ(rig.sourcesMade, 1);
    EXPECT_EQ(rig.manager->locationAuthorization(), LocationAuthorization::notDetermined);

    rig.source->answer(LocationAuthorization::denied);
    ASSERT_TRUE(waitUntil([&] { return rig.outcomes(first).size() == 2 && rig.outcomes(second).size() == 1; }, 20000));
    // The engine answers a page's calls in an order of its own.
    QStringList answered = rig.outcomes(first);
    answered.sort();
    EXPECT_EQ(answered.join(u',').toStdString(), "one error 1,two error 1");
    EXPECT_EQ(rig.outcomes(second).join(u',').toStdString(), "three error 1");
    // Later calls are answered at once, and still ask nothing.
    rig.evaluate(second, QStringLiteral("ask('four'); true"));
    ASSERT_TRUE(waitUntil([&] { return rig.outcomes(second).size() == 2; }, 20000));
    EXPECT_EQ(rig.outcomes(second).last().toStdString(), "four error 1");
    EXPECT_EQ(rig.asks, 1);
}

// The engine's request alone (a call from a frame the page script never ran in sends no message)
// asks for the authorization itself, so it is answered all the same.
TEST_F(BrowserLocationTest, EngineRequestWithoutAMessageAsksToo)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), locationPage);
    LocationRig rig(LocationAuthorization::notDetermined);
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }, 20000));
    QWebEnginePage *page = rig.manager->page(tab);
    emit page->featurePermissionRequested(QUrl(server.url(QStringLiteral("/"))).adjusted(QUrl::RemovePath),
                                          QWebEnginePage::Geolocation);
    EXPECT_TRUE(rig.manager->didRequestLocationAuthorization());
    EXPECT_EQ(rig.asks, 1);
    // The page's own call afterwards waits for the same answer and asks nothing more.
    rig.evaluate(tab, QStringLiteral("ask('page'); true"));
    ASSERT_TRUE(waitUntil([&] { return rig.evaluate(tab, QStringLiteral("window.posts")).toInt() == 1; }));
    test::runPostedEvents();
    EXPECT_EQ(rig.asks, 1);
    rig.source->answer(LocationAuthorization::authorized);
    ASSERT_TRUE(waitUntil([&] { return !rig.outcomes(tab).isEmpty(); }, 30000));
    EXPECT_EQ(rig.outcomes(tab).join(u',').toStdString(), ("page " + fixedPlace).toStdString());
}

// The real source asks the computer's default position source (the tests' plugin here) for one
// position: it comes, so the program counts as allowed and the page gets the place.
TEST_F(BrowserLocationTest, PositionFromTheRealSourceAllowsThePages)
{
    {
        const std::unique_ptr<QGeoPositionInfoSource> source(QGeoPositionInfoSource::createDefaultSource(nullptr));
        ASSERT_TRUE(source);
        ASSERT_EQ(source->sourceName().toStdString(), "brambletfixed");
    }
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), locationPage);
    LocationRig rig(LocationAuthorization::notDetermined, false);
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }, 20000));
    rig.evaluate(tab, QStringLiteral("ask('page'); true"));
    ASSERT_TRUE(waitUntil([&] { return !rig.outcomes(tab).isEmpty(); }, 30000));
    EXPECT_EQ(rig.outcomes(tab).join(u',').toStdString(), ("page " + fixedPlace).toStdString());
    EXPECT_EQ(rig.manager->locationAuthorization(), LocationAuthorization::authorized);
}

struct LocationAnswerPageCase {
    const char *name;
    LocationAuthorization initial;
    // Given by the service after the page asked; none: known from the start.
    std::optional<LocationAuthorization> later;
    // What the page's callback got: "error 1" is the engine's "denied".
    QString outcome;
};

class BrowserLocationAnswerTest : public BrowserLocationEnvironment,
                                  public testing::WithParamInterface<LocationAnswerPageCase> {};

TEST_P(BrowserLocationAnswerTest, PageHearsWhatTheAuthorizationAllows)
{
    const LocationAnswerPageCase &c = GetParam();
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), locationPage);
    LocationRig rig(c.initial);
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }, 20000));
    rig.evaluate(tab, QStringLiteral("ask('page', {maximumAge: 0}); true"));
    if (c.later) {
        ASSERT_TRUE(waitUntil([&] { return rig.asks == 1; }));
        rig.source->answer(*c.later);
    }
    ASSERT_TRUE(waitUntil([&] { return !rig.outcomes(tab).isEmpty(); }, 30000));
    EXPECT_EQ(rig.outcomes(tab).join(u',').toStdString(), ("page " + c.outcome).toStdString());
    EXPECT_EQ(rig.manager->locationAuthorization(), c.later.value_or(c.initial));
}

INSTANTIATE_TEST_SUITE_P(
    States, BrowserLocationAnswerTest,
    testing::Values(LocationAnswerPageCase{"refused", LocationAuthorization::denied, std::nullopt,
                                           QStringLiteral("error 1")},
                    LocationAnswerPageCase{"noService", LocationAuthorization::unavailable, std::nullopt,
                                           QStringLiteral("error 1")},
                    LocationAnswerPageCase{"authorized", LocationAuthorization::authorized, std::nullopt, fixedPlace},
                    LocationAnswerPageCase{"waitsThenAuthorized", LocationAuthorization::notDetermined,
                                           LocationAuthorization::authorized, fixedPlace},
                    LocationAnswerPageCase{"waitsThenRefused", LocationAuthorization::notDetermined,
                                           LocationAuthorization::denied, QStringLiteral("error 1")},
                    LocationAnswerPageCase{"waitsThenNoService", LocationAuthorization::notDetermined,
                                           LocationAuthorization::unavailable, QStringLiteral("error 1")}),
    test::caseName);

} // namespace

// Pages that ask where the computer is, in the real engine, over a stand-in for the desktop's
// location service: every call of the position functions is reported to the application and
// still does what the page asked (in every frame); the program's authorization is asked for once;
// a card over the page asks the user whether its site may have the location; and once allowed, the
// engine's answer to the page follows that authorization, waiting while it is unknown.
// Positions come from a Qt position plugin of the tests that always gives one place; it is the
// program's default source, so the real source's own check reads it too.

#include "PageServer.h"
#include "TabRecords.h"
#include "browser/BrowserCoordinator.h"
#include "browser/BrowserManager.h"
#include "browser/PositionSource.h"
#include "browser_panes/BrowserPageCards.h"
#include "browser_panes/BrowserPaneView.h"
#include "model/BuiltInTheme.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "ui/Snapshot.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QGeoPositionInfoSource>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <csignal>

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

struct LocationRig : test::TabRecords {
    std::unique_ptr<BrowserManager> manager;
    LocationAuthorization initial;
    StandInPositionSource *source = nullptr;
    int sourcesMade = 0;
    int asks = 0;

    // `standIn`: the test's own answers; else the real source, reading the tests' plugin.
    explicit LocationRig(LocationAuthorization state, bool standIn = true)
        : initial(state)
    {
        manager = std::make_unique<BrowserManager>(hooks());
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

    // `add` makes a tab whose page a pane makes when it shows it; `open` makes the page too.
    QUuid open(const QString &url)
    {
        const QUuid id = add(url);
        manager->createBrowser(id);
        return id;
    }

    QVariant evaluate(const QUuid &id, const QString &script) { return test::evaluateInTab(*manager, id, script); }

    QStringList outcomes(const QUuid &id, const QString &document = QStringLiteral("window"))
    {
        return evaluate(id, document + QStringLiteral(".outcomes.join('|')"))
            .toString()
            .split(u'|', Qt::SkipEmptyParts);
    }

    int cards(const QUuid &id) const { return manager->pageDialogs().count(id); }

    // Waits for the tab's card and answers it as the user would.
    bool answerCard(const QUuid &id, bool allow)
    {
        if (!waitUntil([&] { return cards(id) > 0; })) {
            return false;
        }
        BrowserPageDialog::Answer answer;
        answer.accepted = allow;
        return manager->pageDialogs().answer(id, manager->pageDialogs().current(id)->id, answer);
    }

    // The page's posted reports of its calls: the engine's request for them has arrived by then.
    bool posted(const QUuid &id, int count)
    {
        const bool arrived = waitUntil([&] { return evaluate(id, QStringLiteral("window.posts")).toInt() == count; });
        test::runPostedEvents();
        return arrived;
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
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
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
    ASSERT_TRUE(rig.answerCard(tab, true));
    ASSERT_TRUE(waitUntil([&] { return rig.outcomes(tab).size() == 2; })) << rig.outcomes(tab).join(u',').toStdString();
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
    // The top document counts the reports that reach it, as the frame's page counts its own.
    server.setPage(QStringLiteral("/"),
                   "<html><body><iframe id='inner' src='/frame.html'></iframe>"
                   "<script>window.posts = 0; document.addEventListener('__brambletMessage', function (event) { "
                   "if (JSON.parse(event.detail).body.action === 'geolocationRequested') { window.posts += 1; } "
                   "});</script></body></html>");
    LocationRig rig(LocationAuthorization::unavailable);
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    const QString frame = QStringLiteral("document.getElementById('inner').contentWindow");
    ASSERT_TRUE(waitUntil([&] { return rig.evaluate(tab, frame + QStringLiteral(".ask !== undefined")).toBool(); }));
    rig.evaluate(tab, frame + QStringLiteral(".ask('frame'); true"));
    // A frame's report goes to the top document, where the application hears it.
    EXPECT_EQ(rig.evaluate(tab, frame + QStringLiteral(".posts")).toInt(), 0);
    EXPECT_EQ(rig.evaluate(tab, QStringLiteral("window.posts")).toInt(), 1);
    ASSERT_TRUE(rig.answerCard(tab, true));
    ASSERT_TRUE(waitUntil([&] { return !rig.outcomes(tab, frame).isEmpty(); }));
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
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(first) && rig.loaded(second); }));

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
    ASSERT_TRUE(rig.posted(first, 2));
    ASSERT_TRUE(rig.posted(second, 1));
    // Each tab shows a card of its own; the first answer allows the site and answers both.
    ASSERT_TRUE(waitUntil([&] { return rig.cards(second) == 1; }));
    ASSERT_TRUE(rig.answerCard(first, true));
    EXPECT_EQ(rig.cards(second), 0);
    test::runPostedEvents();
    // Never answered yet, and not asked again.
    EXPECT_EQ(rig.asks, 1);
    EXPECT_EQ(rig.sourcesMade, 1);
    EXPECT_EQ(rig.manager->locationAuthorization(), LocationAuthorization::notDetermined);

    rig.source->answer(LocationAuthorization::denied);
    ASSERT_TRUE(waitUntil([&] { return rig.outcomes(first).size() == 2 && rig.outcomes(second).size() == 1; }));
    // The engine answers a page's calls in an order of its own.
    QStringList answered = rig.outcomes(first);
    answered.sort();
    EXPECT_EQ(answered.join(u',').toStdString(), "one error 1,two error 1");
    EXPECT_EQ(rig.outcomes(second).join(u',').toStdString(), "three error 1");
    // Later calls are answered at once, and still ask nothing.
    rig.evaluate(second, QStringLiteral("ask('four'); true"));
    ASSERT_TRUE(waitUntil([&] { return rig.outcomes(second).size() == 2; }));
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
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    QWebEnginePage *page = rig.manager->page(tab);
    emit page->featurePermissionRequested(QUrl(server.url(QStringLiteral("/"))).adjusted(QUrl::RemovePath),
                                          QWebEnginePage::Geolocation);
    // The user is asked first; the desktop only once the site is allowed.
    EXPECT_EQ(rig.cards(tab), 1);
    EXPECT_FALSE(rig.manager->didRequestLocationAuthorization());
    ASSERT_TRUE(rig.answerCard(tab, true));
    EXPECT_TRUE(rig.manager->didRequestLocationAuthorization());
    EXPECT_EQ(rig.asks, 1);
    // The page's own call afterwards waits for the same answer, without a card, and asks nothing more.
    rig.evaluate(tab, QStringLiteral("ask('page'); true"));
    ASSERT_TRUE(rig.posted(tab, 1));
    EXPECT_EQ(rig.cards(tab), 0);
    EXPECT_EQ(rig.asks, 1);
    rig.source->answer(LocationAuthorization::authorized);
    ASSERT_TRUE(waitUntil([&] { return !rig.outcomes(tab).isEmpty(); }));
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
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    rig.evaluate(tab, QStringLiteral("ask('page'); true"));
    ASSERT_TRUE(rig.answerCard(tab, true));
    ASSERT_TRUE(waitUntil([&] { return !rig.outcomes(tab).isEmpty(); }));
    EXPECT_EQ(rig.outcomes(tab).join(u',').toStdString(), ("page " + fixedPlace).toStdString());
    EXPECT_EQ(rig.manager->locationAuthorization(), LocationAuthorization::authorized);
}

struct LocationAnswerPageCase {
    const char *name;
    LocationAuthorization initial;
    // Given by the service after the page asked; none: known from the start.
    std::optional<LocationAuthorization> later;
    // The user's answer on the page's card.
    bool allow;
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
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    rig.evaluate(tab, QStringLiteral("ask('page', {maximumAge: 0}); true"));
    ASSERT_TRUE(rig.posted(tab, 1));
    // Nothing reaches the page before the user answered, whatever the desktop allows.
    EXPECT_EQ(rig.cards(tab), 1);
    EXPECT_TRUE(rig.outcomes(tab).isEmpty());
    ASSERT_TRUE(rig.answerCard(tab, c.allow));
    if (c.later) {
        ASSERT_TRUE(waitUntil([&] { return rig.asks == 1; }));
        test::runPostedEvents();
        EXPECT_TRUE(rig.outcomes(tab).isEmpty());
        rig.source->answer(*c.later);
    }
    ASSERT_TRUE(waitUntil([&] { return !rig.outcomes(tab).isEmpty(); }));
    EXPECT_EQ(rig.outcomes(tab).join(u',').toStdString(), ("page " + c.outcome).toStdString());
    EXPECT_EQ(rig.manager->locationAuthorization(), c.later.value_or(c.initial));
}

INSTANTIATE_TEST_SUITE_P(
    States, BrowserLocationAnswerTest,
    testing::Values(
        LocationAnswerPageCase{"refused", LocationAuthorization::denied, std::nullopt, true, QStringLiteral("error 1")},
        LocationAnswerPageCase{"noService", LocationAuthorization::unavailable, std::nullopt, true,
                               QStringLiteral("error 1")},
        LocationAnswerPageCase{"authorized", LocationAuthorization::authorized, std::nullopt, true, fixedPlace},
        LocationAnswerPageCase{"authorizedButSiteNotAllowed", LocationAuthorization::authorized, std::nullopt, false,
                               QStringLiteral("error 1")},
        LocationAnswerPageCase{"waitsThenAuthorized", LocationAuthorization::notDetermined,
                               LocationAuthorization::authorized, true, fixedPlace},
        LocationAnswerPageCase{"waitsThenRefused", LocationAuthorization::notDetermined, LocationAuthorization::denied,
                               true, QStringLiteral("error 1")},
        LocationAnswerPageCase{"waitsThenNoService", LocationAuthorization::notDetermined,
                               LocationAuthorization::unavailable, true, QStringLiteral("error 1")}),
    test::caseName);

struct LocationCardTextCase {
    const char *name;
    QString origin;
    QString title;
};

class BrowserLocationCardTextTest : public BrowserLocationEnvironment,
                                    public testing::WithParamInterface<LocationCardTextCase> {};

// The card names the site by its host, and by its port too when the address has one.
TEST_P(BrowserLocationCardTextTest, CardNamesTheSite)
{
    const LocationCardTextCase &c = GetParam();
    LocationRig rig(LocationAuthorization::authorized);
    const QUuid tab = rig.open(QStringLiteral("about:blank"));
    emit rig.manager->page(tab)->featurePermissionRequested(QUrl(c.origin), QWebEnginePage::Geolocation);
    const std::optional<BrowserPageDialog> card = rig.manager->pageDialogs().current(tab);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->kind, BrowserPageDialog::Kind::confirm);
    EXPECT_EQ(card->title.toStdString(), c.title.toStdString());
    EXPECT_EQ(card->message.toStdString(), "This page wants to use your location.");
    EXPECT_EQ(card->acceptTitle.toStdString(), "Allow");
    EXPECT_EQ(card->cancelTitle.toStdString(), "Don't Allow");
    EXPECT_FALSE(rig.manager->didRequestLocationAuthorization());
}

INSTANTIATE_TEST_SUITE_P(
    Origins, BrowserLocationCardTextTest,
    testing::Values(LocationCardTextCase{"loopbackWithPort", QStringLiteral("http://127.0.0.1:5173"),
                                         QStringLiteral("127.0.0.1:5173")},
                    LocationCardTextCase{"defaultPort", QStringLiteral("https://maps.example.test/"),
                                         QStringLiteral("maps.example.test")},
                    LocationCardTextCase{"namedHostWithPort", QStringLiteral("https://localhost:8443/"),
                                         QStringLiteral("localhost:8443")}),
    test::caseName);

// Requests of one site while its card is open wait on that card; another site (another scheme
// counts as one) gets a card of its own.
TEST_F(BrowserLocationTest, RequestsOfOneSiteShareItsCard)
{
    LocationRig rig(LocationAuthorization::authorized);
    const QUuid tab = rig.open(QStringLiteral("about:blank"));
    QWebEnginePage *page = rig.manager->page(tab);
    emit page->featurePermissionRequested(QUrl(QStringLiteral("http://127.0.0.1:5173")), QWebEnginePage::Geolocation);
    emit page->featurePermissionRequested(QUrl(QStringLiteral("http://127.0.0.1:5173/")), QWebEnginePage::Geolocation);
    EXPECT_EQ(rig.cards(tab), 1);
    emit page->featurePermissionRequested(QUrl(QStringLiteral("https://127.0.0.1:5173")), QWebEnginePage::Geolocation);
    EXPECT_EQ(rig.cards(tab), 2);
    // Answering the first card leaves the other site's waiting.
    ASSERT_TRUE(rig.answerCard(tab, true));
    EXPECT_EQ(rig.cards(tab), 1);
    EXPECT_TRUE(rig.manager->allowedLocationOrigins().contains(QStringLiteral("http://127.0.0.1:5173")));
    EXPECT_FALSE(rig.manager->allowedLocationOrigins().contains(QStringLiteral("https://127.0.0.1:5173")));
}

// Two calls of a page show one card and both hear its answer; from then on the site's calls, in
// this tab, after a reload and in another tab, get the place without a card.
TEST_F(BrowserLocationTest, AllowedSiteIsNotAskedAgain)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), locationPage);
    LocationRig rig(LocationAuthorization::authorized);
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    rig.evaluate(tab, QStringLiteral("ask('one'); ask('two'); true"));
    ASSERT_TRUE(rig.posted(tab, 2));
    EXPECT_EQ(rig.cards(tab), 1);
    EXPECT_TRUE(rig.outcomes(tab).isEmpty());
    ASSERT_TRUE(rig.answerCard(tab, true));
    ASSERT_TRUE(waitUntil([&] { return rig.outcomes(tab).size() == 2; }));
    QStringList answered = rig.outcomes(tab);
    answered.sort();
    EXPECT_EQ(answered.join(u',').toStdString(), ("one " + fixedPlace + ",two " + fixedPlace).toStdString());

    rig.evaluate(tab, QStringLiteral("ask('three', {maximumAge: 0}); true"));
    ASSERT_TRUE(waitUntil([&] { return rig.outcomes(tab).size() == 3; }));
    EXPECT_EQ(rig.outcomes(tab).last().toStdString(), ("three " + fixedPlace).toStdString());

    rig.manager->reload(tab, false);
    ASSERT_TRUE(waitUntil(
        [&] { return rig.evaluate(tab, QStringLiteral("window.outcomes && window.outcomes.length === 0")).toBool(); }));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    rig.evaluate(tab, QStringLiteral("ask('reloaded', {maximumAge: 0}); true"));
    ASSERT_TRUE(waitUntil([&] { return !rig.outcomes(tab).isEmpty(); }));
    EXPECT_EQ(rig.outcomes(tab).join(u',').toStdString(), ("reloaded " + fixedPlace).toStdString());

    const QUuid other = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(other); }));
    rig.evaluate(other, QStringLiteral("ask('other', {maximumAge: 0}); true"));
    ASSERT_TRUE(waitUntil([&] { return !rig.outcomes(other).isEmpty(); }));
    EXPECT_EQ(rig.outcomes(other).join(u',').toStdString(), ("other " + fixedPlace).toStdString());
    EXPECT_EQ(rig.cards(tab), 0);
    EXPECT_EQ(rig.cards(other), 0);
}

// "Allow" on one tab's card is remembered for the site and answers the site's cards already open in
// other tabs; another site's card keeps waiting. "Don't Allow" is not remembered, but the engine
// answers a site's waiting requests in every tab at once: the site's other cards go with it, their
// pages refused, and the site's next calls ask again.
TEST_F(BrowserLocationTest, AllowingASiteInOneTabAnswersItsCardsInOthers)
{
    PageServer server;
    PageServer otherSite;
    ASSERT_TRUE(server.listen());
    ASSERT_TRUE(otherSite.listen());
    server.setPage(QStringLiteral("/"), locationPage);
    otherSite.setPage(QStringLiteral("/"), locationPage);
    LocationRig rig(LocationAuthorization::authorized);
    const QUuid first = rig.open(server.url(QStringLiteral("/")));
    const QUuid second = rig.open(server.url(QStringLiteral("/")));
    const QUuid elsewhere = rig.open(otherSite.url(QStringLiteral("/")));
    for (const QUuid &tab : {first, second, elsewhere}) {
        ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
        rig.evaluate(tab, QStringLiteral("ask('asked'); true"));
        ASSERT_TRUE(rig.posted(tab, 1));
        ASSERT_TRUE(waitUntil([&] { return rig.cards(tab) == 1; }));
    }

    ASSERT_TRUE(rig.answerCard(second, false));
    EXPECT_EQ(rig.cards(first), 0) << "refused by the engine with the other tab";
    for (const QUuid &tab : {first, second}) {
        ASSERT_TRUE(waitUntil([&] { return !rig.outcomes(tab).isEmpty(); }));
        EXPECT_EQ(rig.outcomes(tab).join(u',').toStdString(), "asked error 1");
    }
    EXPECT_TRUE(rig.manager->allowedLocationOrigins().isEmpty()) << "a refusal is not remembered";
    for (const QUuid &tab : {first, second}) {
        rig.evaluate(tab, QStringLiteral("ask('again'); true"));
        ASSERT_TRUE(rig.posted(tab, 2));
        ASSERT_TRUE(waitUntil([&] { return rig.cards(tab) == 1; }));
    }

    ASSERT_TRUE(rig.answerCard(first, true));
    EXPECT_EQ(rig.cards(second), 0) << "the site's card in the other tab is answered with it";
    for (const QUuid &tab : {first, second}) {
        ASSERT_TRUE(waitUntil([&] { return rig.outcomes(tab).size() == 2; }));
        EXPECT_EQ(rig.outcomes(tab).last().toStdString(), ("again " + fixedPlace).toStdString());
    }
    EXPECT_EQ(rig.cards(elsewhere), 1) << "another site";
    EXPECT_TRUE(rig.outcomes(elsewhere).isEmpty());
}

// "Don't Allow" refuses the page and is not remembered: the next call asks again.
TEST_F(BrowserLocationTest, RefusalIsAskedAgainNextTime)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), locationPage);
    LocationRig rig(LocationAuthorization::authorized);
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    rig.evaluate(tab, QStringLiteral("ask('one'); true"));
    ASSERT_TRUE(rig.answerCard(tab, false));
    ASSERT_TRUE(waitUntil([&] { return !rig.outcomes(tab).isEmpty(); }));
    EXPECT_EQ(rig.outcomes(tab).join(u',').toStdString(), "one error 1");
    EXPECT_TRUE(rig.manager->allowedLocationOrigins().isEmpty());

    rig.evaluate(tab, QStringLiteral("ask('two'); true"));
    ASSERT_TRUE(rig.posted(tab, 2));
    EXPECT_TRUE(waitUntil([&] { return rig.cards(tab) == 1; }));
    ASSERT_TRUE(rig.answerCard(tab, true));
    ASSERT_TRUE(waitUntil([&] { return rig.outcomes(tab).size() == 2; }));
    EXPECT_EQ(rig.outcomes(tab).last().toStdString(), ("two " + fixedPlace).toStdString());
}

struct LocationCardGoneCase {
    const char *name;
    // What happens to the tab while its card waits.
    std::function<void(LocationRig &, const QUuid &)> leave;
    // Another tab of the site waits on its own card meanwhile (a killed page process may be
    // theirs together: not there).
    bool otherTabWaits = true;
};

class BrowserLocationCardGoneTest : public BrowserLocationEnvironment,
                                    public testing::WithParamInterface<LocationCardGoneCase> {};

// The card goes with the page it was shown for, answered as refused, and the site stays unallowed;
// another tab of the site keeps waiting on its card (the engine answers a site's requests in every
// tab at once: the page that went must not refuse it) and is answered by it.
TEST_P(BrowserLocationCardGoneTest, CardGoesWithItsPage)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), "<html><body>first</body></html>");
    server.setPage(QStringLiteral("/here"), locationPage);
    LocationRig rig(LocationAuthorization::authorized);
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    rig.manager->load(tab, QUrl(server.url(QStringLiteral("/here"))));
    ASSERT_TRUE(
        waitUntil([&] { return rig.evaluate(tab, QStringLiteral("typeof window.ask === 'function'")).toBool(); }));
    rig.evaluate(tab, QStringLiteral("ask('page'); true"));
    ASSERT_TRUE(waitUntil([&] { return rig.cards(tab) == 1; }));
    std::optional<QUuid> waiting;
    if (GetParam().otherTabWaits) {
        waiting = rig.open(server.url(QStringLiteral("/here")));
        ASSERT_TRUE(waitUntil([&] { return rig.loaded(*waiting); }));
        rig.evaluate(*waiting, QStringLiteral("ask('waiting'); true"));
        ASSERT_TRUE(rig.posted(*waiting, 1));
        ASSERT_TRUE(waitUntil([&] { return rig.cards(*waiting) == 1; }));
    }

    GetParam().leave(rig, tab);
    EXPECT_EQ(rig.cards(tab), 0);
    EXPECT_TRUE(rig.manager->allowedLocationOrigins().isEmpty());
    if (waiting) {
        test::runPostedEvents();
        EXPECT_EQ(rig.cards(*waiting), 1);
        EXPECT_TRUE(rig.outcomes(*waiting).isEmpty()) << "not refused with the page that went";
        ASSERT_TRUE(rig.answerCard(*waiting, true));
        ASSERT_TRUE(waitUntil([&] { return !rig.outcomes(*waiting).isEmpty(); }));
        EXPECT_EQ(rig.outcomes(*waiting).join(u',').toStdString(), ("waiting " + fixedPlace).toStdString());
        rig.manager->allowedLocationOrigins().clear();
    }

    const QUuid later = rig.open(server.url(QStringLiteral("/here")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(later); }));
    rig.evaluate(later, QStringLiteral("ask('later'); true"));
    ASSERT_TRUE(waitUntil([&] { return rig.cards(later) == 1; }));
    EXPECT_TRUE(rig.outcomes(later).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BrowserLocationCardGoneTest,
    testing::Values(
        LocationCardGoneCase{"tabClosed", [](LocationRig &rig, const QUuid &tab) { rig.manager->destroyBrowser(tab); }},
        LocationCardGoneCase{"wentBack",
                             [](LocationRig &rig, const QUuid &tab) {
                                 rig.manager->goBack(tab);
                                 ASSERT_TRUE(waitUntil([&] {
                                     return rig.evaluate(tab, QStringLiteral("document.body.innerText")).toString() ==
                                         u"first";
                                 }));
                             }},
        LocationCardGoneCase{"navigatedAway",
                             [](LocationRig &rig, const QUuid &tab) {
                                 rig.manager->load(tab,
                                                   rig.manager->page(tab)->url().resolved(QUrl(QStringLiteral("/"))));
                                 ASSERT_TRUE(waitUntil([&] { return rig.cards(tab) == 0; }));
                             }},
        LocationCardGoneCase{"processEnded",
                             [](LocationRig &rig, const QUuid &tab) {
                                 const qint64 pid = rig.manager->page(tab)->renderProcessPid();
                                 ASSERT_GT(pid, 0);
                                 ::kill(static_cast<pid_t>(pid), SIGKILL);
                                 ASSERT_TRUE(waitUntil([&] { return rig.cards(tab) == 0; }));
                             },
                             false}),
    test::caseName);

// A page that only changes its address in place (a fragment, its history) keeps its card.
TEST_F(BrowserLocationTest, CardStaysWhileThePageChangesItsAddressInPlace)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), locationPage);
    LocationRig rig(LocationAuthorization::authorized);
    const QUuid tab = rig.open(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
    rig.evaluate(tab, QStringLiteral("ask('page'); true"));
    ASSERT_TRUE(waitUntil([&] { return rig.cards(tab) == 1; }));
    rig.evaluate(tab, QStringLiteral("location.hash = 'map'; history.pushState({}, '', '/elsewhere'); true"));
    ASSERT_TRUE(waitUntil([&] { return rig.manager->page(tab)->url().path() == u"/elsewhere"; }));
    test::runPostedEvents();
    EXPECT_EQ(rig.cards(tab), 1);
    ASSERT_TRUE(rig.answerCard(tab, true));
    ASSERT_TRUE(waitUntil([&] { return !rig.outcomes(tab).isEmpty(); }));
    EXPECT_EQ(rig.outcomes(tab).join(u',').toStdString(), ("page " + fixedPlace).toStdString());
}

// The card over the page in a pane, as the user sees it; "Allow" gives the page the place.
TEST_F(BrowserLocationTest, CardInThePaneAllowsThePage)
{
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        const QString themeId = builtInThemeId(builtIn);
        Theme theme{builtInThemeColors(builtIn)};
        PageServer server;
        ASSERT_TRUE(server.listen());
        server.setPage(QStringLiteral("/"), locationPage);
        LocationRig rig(LocationAuthorization::authorized);
        const QUuid tab = rig.add(server.url(QStringLiteral("/")));
        BrowserPaneServices services;
        services.manager = rig.manager.get();
        services.session = [&rig](const QUuid &id) {
            return rig.sessions.contains(id) ? std::optional<BrowserSession>(rig.sessions.value(id)) : std::nullopt;
        };
        services.tabs = [tab] { return QList<QUuid>{tab}; };
        BrowserPaneView pane(theme, services, tab);
        pane.resize(560, 380);
        pane.show();
        ASSERT_TRUE(waitUntil([&] { return rig.loaded(tab); }));
        rig.evaluate(tab, QStringLiteral("ask('page'); true"));
        BrowserPageDialogOverlay *overlay = pane.dialogOverlay();
        ASSERT_TRUE(waitUntil([&] { return overlay->isVisible() && overlay->card() != nullptr; }));
        QStringList texts;
        for (const QLabel *label : overlay->card()->findChildren<QLabel *>()) {
            texts << label->text();
        }
        const QString host = QUrl(server.url(QStringLiteral("/"))).host();
        const int port = QUrl(server.url(QStringLiteral("/"))).port();
        EXPECT_TRUE(texts.contains(host + QLatin1Char(':') + QString::number(port))) << texts.join(u',').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("This page wants to use your location.")));
        ASSERT_NE(overlay->cancelButton(), nullptr);
        EXPECT_EQ(overlay->cancelButton()->text(), QStringLiteral("Don't Allow"));
        EXPECT_EQ(overlay->acceptButton()->text(), QStringLiteral("Allow"));
        const QImage drawn = test::render(&pane);
        test::saveSnapshot(drawn, QStringLiteral("BrowserPane-%1-locationCard").arg(themeId));
        // The message stands on the card's own colour: past the end of its text, its line is drawn
        // as the card's margin beside it.
        const QLabel *message = overlay->card()->findChild<QLabel *>(QStringLiteral("dialogMessage"));
        ASSERT_NE(message, nullptr);
        const QPoint lineEnd = message->mapTo(&pane, QPoint(message->width() - 4, message->height() / 2));
        const QPoint margin(overlay->card()->mapTo(&pane, QPoint(6, 0)).x(), lineEnd.y());
        EXPECT_EQ(drawn.pixelColor(lineEnd).name().toStdString(), drawn.pixelColor(margin).name().toStdString());
        EXPECT_TRUE(rig.outcomes(tab).isEmpty());
        QTest::mouseClick(overlay->acceptButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !rig.outcomes(tab).isEmpty(); }));
        EXPECT_EQ(rig.outcomes(tab).join(u',').toStdString(), ("page " + fixedPlace).toStdString());
        EXPECT_FALSE(overlay->isVisible());
    }
}

} // namespace

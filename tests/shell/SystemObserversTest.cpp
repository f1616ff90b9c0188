// The machine's state reaching the program: fake login manager and screen saver objects on a bus of
// the test's own, sleep and wake, session lock and switch, the screen saver, the day change at local
// midnight, and signals from a connection that does not own the service's name.

#include "PrivateBus.h"
#include "config/SystemWakeMonitor.h"
#include "shell/AppDelegate.h"
#include "shell/SystemEventObservers.h"
#include "state/RecordingCrashReports.h"
#include "state/StateHarness.h"
#include "support/TestSupport.h"
#include "terminal/view/TerminalLinkNotice.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Both manager calls answer with this path and the session's signals are sent from it. The two
// must agree, or observers that resolved their session would not hear Lock, Unlock or the change
// of Active.
constexpr const char *kSessionPath = "/org/freedesktop/login1/session/_7";

// The login manager's two methods the observers call; its signals are sent by hand.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    using QObject::QObject;

public slots:
    // The object is registered with ExportScriptableSlots, so without Q_SCRIPTABLE this method
    // could not be called over the bus. The process id is ignored: every caller gets the same
    // session.
    Q_SCRIPTABLE QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(QString::fromLatin1(kSessionPath)); }
    Q_SCRIPTABLE QDBusObjectPath GetSession(const QString &)
    {
        return QDBusObjectPath(QString::fromLatin1(kSessionPath));
    }
};

// Plays the system's side of the bus. login and saver each own a service name, while stranger owns
// none, so a signal sent through it comes from the wrong sender. The bus is declared first because
// the connections are made from it, and so it is also destroyed last.
struct FakeDesktop {
    PrivateBus bus;
    QDBusConnection login = bus.connect(QStringLiteral("login"));
    QDBusConnection saver = bus.connect(QStringLiteral("saver"));
    QDBusConnection stranger = bus.connect(QStringLiteral("stranger"));
    FakeLoginManager manager;

    FakeDesktop()
    {
        // The object is in place before the name is claimed, so a client that sees the name can
        // already call it.
        login.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                             QDBusConnection::ExportScriptableSlots);
        login.registerService(QStringLiteral("org.freedesktop.login1"));
        saver.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }

    // The signal names no destination, so the bus hands it to the connections that asked for a
    // match. Sending does not wait for delivery; tests have to wait for the effect.
    static void send(QDBusConnection &from, const QString &path, const QString &interface, const QString &name,
                     const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(arguments);
        from.send(signal);
    }
    // True announces the sleep and false the wake. Without a connection the name's owner sends it;
    // passing one sends the same signal from another sender.
    void prepareForSleep(bool start, QDBusConnection *from = nullptr)
    {
        send(from ? *from : login, QStringLiteral("/org/freedesktop/login1"),
             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), {start});
    }
    void sessionSignal(const QString &name)
    {
        send(login, QString::fromLatin1(kSessionPath), QStringLiteral("org.freedesktop.login1.Session"), name, {});
    }
    // A session switch has no signal of its own here. It is a change of the session's Active
    // property, so it goes out on the Properties interface, with the session's interface as the
    // first argument and an empty list of invalidated properties last.
    void sessionActive(bool active)
    {
        send(login, QString::fromLatin1(kSessionPath), QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("PropertiesChanged"),
             {QStringLiteral("org.freedesktop.login1.Session"),
              QVariantMap{{QStringLiteral("Active"), QVariant::fromValue(QDBusVariant(active))}}, QStringList()});
    }
    void screenSaver(bool active)
    {
        send(saver, QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
             QStringLiteral("ActiveChanged"), {active});
    }

    // The observers ask the bus for signals on their own connections, and a signal the bus routes
    // before such a request is not theirs to hear. The bus answers one connection's messages in order:
    // once a call made on the observers' connections has its answer, every match they asked for is in place.
    static void settle(const SystemEventObservers::Options &o)
    {
        for (const std::optional<QDBusConnection> &connection : {o.loginBus, o.sessionBus}) {
            if (connection) {
                // The answer is not used; what counts is that the call blocks until it arrives.
                // The copied QDBusConnection refers to the same connection, so the order holds for
                // the observers' own requests.
                QDBusConnection(*connection).interface()->serviceOwner(QStringLiteral("org.freedesktop.DBus"));
            }
        }
    }

    // Each role names two connections, such as "second" and "second-session". A test that runs two
    // sets of observers gives the later one a role of its own.
    SystemEventObservers::Options options(const QString &role = QStringLiteral("observer"))
    {
        SystemEventObservers::Options o;
        o.loginBus = bus.connect(role);
        o.sessionBus = bus.connect(role + QStringLiteral("-session"));
        return o;
    }
};

// The observers as an ordered list of what they reported.
struct Recorder {
    QStringList events;
    explicit Recorder(SystemEventObservers &o)
    {
        // The observers are the context object, so the connections last as long as they do and not
        // as long as the recorder. No signal may be emitted once the recorder is gone.
        const auto on = [&](auto signal, const char *name) {
            QObject::connect(&o, signal, &o, [this, name] { events.append(QString::fromLatin1(name)); });
        };
        on(&SystemEventObservers::willSleep, "willSleep");
        on(&SystemEventObservers::didWake, "didWake");
        on(&SystemEventObservers::sessionResignedActive, "sessionInactive");
        on(&SystemEventObservers::sessionBecameActive, "sessionActive");
        on(&SystemEventObservers::screenLocked, "locked");
        on(&SystemEventObservers::screenUnlocked, "unlocked");
        on(&SystemEventObservers::dayChanged, "dayChanged");
    }
};

class SystemObservers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a bus daemon the test is skipped, not failed. GTEST_SKIP returns from this
        // function alone, so a derived SetUp has to check IsSkipped() itself.
        if (!desktop.bus.isUp()) {
            GTEST_SKIP() << "dbus-daemon could not be started";
        }
    }
    FakeDesktop desktop;
};

TEST_F(SystemObservers, SleepWakeLockAndSwitchReachTheObserversInOrder)
{
    const SystemEventObservers::Options options = desktop.options();
    SystemEventObservers observers(options);
    Recorder recorder(observers);
    // The spy is attached before start(). Its wait() counts emissions made during the wait, so the
    // test relies on the session being resolved from the event loop and not inside start().
    QSignalSpy resolved(&observers, &SystemEventObservers::sessionResolved);
    observers.start();
    ASSERT_TRUE(resolved.wait(bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(observers.sessionPath(), QString::fromLatin1(kSessionPath));
    // This comes after the session is resolved, because a match on the session's path cannot be
    // asked for until the path is known.
    FakeDesktop::settle(options);

    desktop.prepareForSleep(true);
    desktop.prepareForSleep(false);
    desktop.sessionSignal(QStringLiteral("Lock"));
    desktop.sessionSignal(QStringLiteral("Unlock"));
    desktop.sessionActive(false);
    desktop.sessionActive(true);
    // The screen saver speaks on a connection of its own, and the bus keeps order only within one
    // connection: it starts once the login manager's six have been heard.
    ASSERT_TRUE(waitUntil([&] { return recorder.events.size() >= 6; })) << recorder.events.join(u' ').toStdString();
    desktop.screenSaver(true);
    desktop.screenSaver(false);
    // Eight signals give eight events: sleep and wake, Lock and Unlock, Active false and true,
    // then the screen saver on and off. The saver's pair is reported with the same two events as
    // the session's Lock and Unlock.
    const QStringList expected{QStringLiteral("willSleep"),       QStringLiteral("didWake"),
                               QStringLiteral("locked"),          QStringLiteral("unlocked"),
                               QStringLiteral("sessionInactive"), QStringLiteral("sessionActive"),
                               QStringLiteral("locked"),          QStringLiteral("unlocked")};
    ASSERT_TRUE(waitUntil([&] { return recorder.events.size() >= expected.size(); }))
        << recorder.events.join(u' ').toStdString();
    EXPECT_EQ(recorder.events, expected);
}

TEST_F(SystemObservers, OnlyTheNamesOwnerIsHeardAndStoppedObserversHearNothing)
{
    const SystemEventObservers::Options options = desktop.options();
    SystemEventObservers observers(options);
    Recorder recorder(observers);
    observers.start();
    // There is no wait for the session here, since PrepareForSleep comes from the manager's fixed
    // path.
    FakeDesktop::settle(options);
    // A connection that does not own org.freedesktop.login1 cannot fake a sleep.
    desktop.prepareForSleep(true, &desktop.stranger);
    desktop.prepareForSleep(false);
    ASSERT_TRUE(waitUntil([&] { return !recorder.events.isEmpty(); }));
    // The owner has sent nothing but the wake so far, so a willSleep in this list would be the
    // stranger's.
    EXPECT_EQ(recorder.events, QStringList{QStringLiteral("didWake")});

    observers.stop();
    desktop.prepareForSleep(true);
    // The owner's next signal after a fresh observer hears it proves the stopped one was skipped.
    const SystemEventObservers::Options secondOptions = desktop.options(QStringLiteral("second"));
    SystemEventObservers second(secondOptions);
    Recorder secondRecorder(second);
    second.start();
    FakeDesktop::settle(secondOptions);
    desktop.prepareForSleep(false);
    ASSERT_TRUE(waitUntil([&] { return !secondRecorder.events.isEmpty(); }));
    // Still the one entry from before stop(): neither the sleep nor the wake the owner sent since
    // was added.
    EXPECT_EQ(recorder.events, QStringList{QStringLiteral("didWake")});
}

TEST_F(SystemObservers, WakeAlsoReachesTheGitSyncWakeMonitor)
{
    const QDBusConnection connection = desktop.bus.connect(QStringLiteral("gitsync"));
    SystemWakeMonitor monitor(connection);
    ASSERT_TRUE(monitor.isListening());
    // No observers are made from these options; they just carry the monitor's connection into
    // settle().
    SystemEventObservers::Options options;
    options.loginBus = connection;
    FakeDesktop::settle(options);
    QSignalSpy woke(&monitor, &SystemWakeMonitor::didWake);
    desktop.prepareForSleep(true);
    desktop.prepareForSleep(false);
    EXPECT_TRUE(woke.wait(bramblet::test::kProgramDeadlineMs));
}

TEST(DayChange, FiresAtTheNextLocalMidnightAndAimsAtTheOneAfter)
{
    // The clock starts 50 ms before midnight, so the day change is due almost at once and the test
    // need not wait long.
    QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(23, 59, 59, 950));
    SystemEventObservers::Options options;
    // No connection was opened under this name, so the observers get no bus and the clock alone
    // drives them.
    options.loginBus = QDBusConnection(QStringLiteral("none"));
    options.sessionBus = QDBusConnection(QStringLiteral("none"));
    options.now = [&] { return now; };
    SystemEventObservers observers(options);
    QSignalSpy changed(&observers, &SystemEventObservers::dayChanged);
    observers.start();
    EXPECT_EQ(observers.nextDayChange(), QDateTime(QDate(2026, 12, 18), QTime(0, 0)));
    // The lambda reads now by reference, so this moves the observers' clock to 10 ms past midnight
    // before the timer can fire in the wait below. The next aim is then worked out from the 18th
    // and lands on the 19th; a clock left at 23:59:59.950 would still be before the 18th.
    now = QDateTime(QDate(2026, 12, 18), QTime(0, 0, 0, 10));
    ASSERT_TRUE(changed.wait(bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(observers.nextDayChange(), QDateTime(QDate(2026, 12, 19), QTime(0, 0)));
}

// ---- What the delegate does with them

struct RecordingUsage : UsageActivityPort {
    // Keeps the order of the calls and drops their times, so tests compare plain lists of words.
    QStringList calls;
    void pauseActivityIntervals(const QDateTime &) override { calls.append(QStringLiteral("pause")); }
    void resumeActivityIntervals(const QDateTime &) override { calls.append(QStringLiteral("resume")); }
    void reportDailyUsage(const QDateTime &) override { calls.append(QStringLiteral("daily")); }
    void reportStateSnapshot(const QDateTime &) override { calls.append(QStringLiteral("snapshot")); }
};

// Runs a real AppDelegate on observers connected to the fake desktop. A signal sent on the bus
// passes through the observers to the delegate, and the tests read its effect from the usage calls
// and the "system" breadcrumbs. SetUp returns once the session is resolved and the state has
// loaded, so a test can send signals straight away.
class DelegateObservers : public SystemObservers {
protected:
    void SetUp() override
    {
        SystemObservers::SetUp();
        // A skip in the base SetUp does not stop this one, so it has to be checked before anything
        // is built on the missing bus.
        if (IsSkipped()) {
            return;
        }
        {
            // The seed lives in this block alone, so it is released before make() builds the
            // state.
            auto seed = harness.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true;
            seed->manager->updateSettings(settings);
        }
        harness.make();
        AppDelegate::Options options;
        options.testRun = false;
        options.usage = usage;
        options.observers = desktop.options();
        delegate = std::make_unique<AppDelegate>(*harness.state, options);
        // By now the delegate has its observers, and launching has not yet had a chance to resolve
        // the session, so the spy is in place in time.
        QSignalSpy resolved(&delegate->observers(), &SystemEventObservers::sessionResolved);
        delegate->finishLaunching();
        ASSERT_TRUE(resolved.wait(bramblet::test::kProgramDeadlineMs));
        ASSERT_TRUE(waitUntil([&] { return harness.state->hasCompletedInitialLoad(); }));
    }
    void TearDown() override
    {
        // The delegate refers to the harness's state, so it goes first. After a skipped SetUp it
        // is null and this does nothing.
        delegate.reset();
        // The presenter outlives the fixture, so it is cleared to keep one test's presenter from
        // reaching the next.
        Gossamvex::TerminalLinkNotice::presenter() = nullptr;
    }
    QStringList systemCrumbs() const { return reports.breadcrumbMessages(QStringLiteral("system")); }

    // Declared before the state and the delegate, so it is destroyed after them.
    RecordingCrashReports reports;
    StateHarness harness;
    std::shared_ptr<RecordingUsage> usage = std::make_shared<RecordingUsage>();
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(DelegateObservers, SleepSleepWakeClosesOneIntervalAndReopensOne)
{
    // Drops whatever launching reported, so the list below holds the effect of these signals
    // alone.
    usage->calls.clear();
    desktop.prepareForSleep(true);
    desktop.prepareForSleep(true);
    desktop.prepareForSleep(false);
    ASSERT_TRUE(waitUntil([&] { return systemCrumbs().contains(QStringLiteral("System woke")); }));
    // The second sleep leaves a breadcrumb but no second pause, because the interval is already
    // closed. The one wake then resumes, reports the day and takes the snapshot, in that order.
    EXPECT_EQ(usage->calls,
              (QStringList{QStringLiteral("pause"), QStringLiteral("resume"), QStringLiteral("daily"),
                           QStringLiteral("snapshot")}));
    EXPECT_EQ(systemCrumbs(),
              (QStringList{QStringLiteral("System will sleep"), QStringLiteral("System will sleep"),
                           QStringLiteral("System woke")}));
    EXPECT_FALSE(delegate->isSystemSleeping());
}

TEST_F(DelegateObservers, UnlockingAloneReopensNothingWhileTheSessionIsAway)
{
    usage->calls.clear();
    desktop.sessionActive(false);
    desktop.sessionSignal(QStringLiteral("Lock"));
    desktop.sessionSignal(QStringLiteral("Unlock"));
    // The unlock is the last of three signals sent on one connection, so its breadcrumb shows that
    // the earlier two have been handled as well.
    ASSERT_TRUE(waitUntil([&] { return systemCrumbs().contains(QStringLiteral("Screen unlocked")); }));
    // The switch away paused; the lock found the interval already closed, and the unlock resumed
    // nothing because the session is still inactive.
    EXPECT_EQ(usage->calls, QStringList{QStringLiteral("pause")});
    // Still true after the unlock: an inactive session counts as locked here too.
    EXPECT_TRUE(delegate->isSessionLocked());
    desktop.sessionActive(true);
    ASSERT_TRUE(waitUntil([&] { return usage->calls.size() == 2; }));
    EXPECT_EQ(usage->calls.last(), QStringLiteral("resume"));
    EXPECT_EQ(systemCrumbs(),
              (QStringList{QStringLiteral("User session became inactive"), QStringLiteral("Screen locked"),
                           QStringLiteral("Screen unlocked"), QStringLiteral("User session became active")}));
}

TEST_F(DelegateObservers, TerminationRemovesTheObservers)
{
    // The delegate itself stays alive, so the silence checked below comes from stop() and not from
    // its destruction.
    delegate->observers().stop();
    desktop.prepareForSleep(true);
    desktop.prepareForSleep(false);
    // The fresh observer hears the owner, the stopped one does not.
    SystemEventObservers probe(desktop.options(QStringLiteral("probe")));
    QSignalSpy woke(&probe, &SystemEventObservers::didWake);
    probe.start();
    desktop.prepareForSleep(false);
    ASSERT_TRUE(woke.wait(bramblet::test::kProgramDeadlineMs));
    // Three signals went out after stop(), and each would have left a breadcrumb had the delegate
    // still been listening.
    EXPECT_TRUE(systemCrumbs().isEmpty()) << systemCrumbs().join(u',').toStdString();
}

} // namespace

#include "SystemObserversTest.moc"

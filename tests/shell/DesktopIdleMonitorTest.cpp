// The usage tracker's idle source: the desktop's idle monitor, the screen saver and the login
// session asked in that order on a bus of the test's own, each answer growing on a steady clock of
// the test's until the next one, and input to our own windows bounding it.

#include "shell/DesktopIdleMonitor.h"
#include "PrivateBus.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The class info sets the D-Bus interface name, which must match the one the code under test
// calls.
class FakeIdleMonitor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")

public:
    // Idle time in milliseconds, read on each call, so a test can change it between two readings.
    quint64 idleMs = 0;

public slots:
    Q_SCRIPTABLE quint64 GetIdletime() { return idleMs; }
};

// Unlike the idle monitor, this source answers in whole seconds.
class FakeIdleScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    uint idleSeconds = 0;

public slots:
    Q_SCRIPTABLE uint GetSessionIdleTime() { return idleSeconds; }
};

// Offers its answer as properties instead of a method, so it is registered with
// ExportAllProperties and not with the scriptable slots.
class FakeIdleSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool IdleHint READ idleHint)
    Q_PROPERTY(qulonglong IdleSinceHint READ idleSinceHint)

public:
    bool hint = false;
    // The moment idling began, in microseconds on the realtime clock, not a duration. Zero stands
    // for no known time.
    qulonglong sinceUs = 0;
    bool idleHint() const { return hint; }
    qulonglong idleSinceHint() const { return sinceUs; }
};

// Used both to register the fake session and as the path handed to the monitor, so the two cannot
// differ.
constexpr const char *kIdleSessionPath = "/org/freedesktop/login1/session/_3";

// The bus comes first because owner is initialised from it. Members are destroyed in reverse
// order, so the fakes and the connection go before the bus.
struct IdleDesktop {
    PrivateBus bus;
    QDBusConnection owner = bus.connect(QStringLiteral("idle-owner"));
    FakeIdleMonitor monitor;
    FakeIdleScreenSaver saver;
    FakeIdleSession session;
    // Milliseconds that move just when a test sets them, which lets the tests compare exact
    // seconds.
    qint64 steady = 0;
    qint64 realtimeUs = 1'700'000'000'000'000;

    void offerMonitor()
    {
        // The object is registered before the name is claimed, so a caller that sees the service
        // also finds the object.
        owner.registerObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"), &monitor,
                             QDBusConnection::ExportScriptableSlots);
        owner.registerService(QStringLiteral("org.gnome.Mutter.IdleMonitor"));
    }
    void offerScreenSaver()
    {
        owner.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                             QDBusConnection::ExportScriptableSlots);
        owner.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }
    void offerSession()
    {
        owner.registerObject(QString::fromLatin1(kIdleSessionPath), &session, QDBusConnection::ExportAllProperties);
        // The login service sits on the same private bus, which the options offer as the login bus
        // too.
        owner.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    DesktopIdleMonitor::Options options()
    {
        DesktopIdleMonitor::Options o;
        o.sessionBus = bus.connect(QStringLiteral("idle-session"));
        o.loginBus = bus.connect(QStringLiteral("idle-login"));
        o.sessionPath = [] { return std::optional<QString>(QString::fromLatin1(kIdleSessionPath)); };
        // The clock callbacks capture this, so the desktop must outlive the monitor made from
        // these options.
        o.steadyMs = [this] { return steady; };
        o.realtimeUs = [this] { return realtimeUs; };
        return o;
    }
};

class DesktopIdle : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!desktop.bus.isUp())
            GTEST_SKIP() << "dbus-daemon could not be started";
    }
    // Starts the monitor and waits for the chain of sources to settle on one.
    void startAndSettle(DesktopIdleMonitor &idle, DesktopIdleMonitor::Source expected)
    {
        idle.start();
        // An ASSERT inside a helper ends just the helper, so the calling test carries on after a
        // failure here.
        ASSERT_TRUE(waitUntil([&] { return idle.source() == expected; }));
    }
    IdleDesktop desktop;
};

TEST_F(DesktopIdle, TheIdleMonitorsAnswerGrowsUntilOurOwnInput)
{
    desktop.monitor.idleMs = 120'000;
    desktop.offerScreenSaver(); // never asked while the idle monitor answers
    desktop.saver.idleSeconds = 7;
    desktop.offerMonitor();
    DesktopIdleMonitor idle(desktop.options());
    // The monitor was created at 0, so its own last input lies 400 s back and does not cap the 120
    // s answer.
    desktop.steady = 400'000; // no input of ours for 400 s
    startAndSettle(idle, DesktopIdleMonitor::Source::idleMonitor);
    desktop.steady = 410'000;
    // 120 s at the reading plus the 10 s the clock has moved since.
    EXPECT_DOUBLE_EQ(idle.secondsSinceLastInput(), 130.0);
    idle.noteInput();
    desktop.steady = 412'000;
    // The desktop's answer would now be 132 s, but our own input 2 s ago is more recent and wins.
    EXPECT_DOUBLE_EQ(idle.secondsSinceLastInput(), 2.0);
    // The next reading replaces the last one.
    desktop.monitor.idleMs = 1'000;
    desktop.steady = 420'000;
    // The spy is set up before refresh(), so the signal cannot be missed.
    QSignalSpy arrived(&idle, &DesktopIdleMonitor::readingArrived);
    idle.refresh();
    ASSERT_TRUE(waitUntil([&] { return !arrived.isEmpty(); }));
    // Our own input is 10 s old by now, so the fresh reading of 1 s is the smaller. The old
    // reading would have grown to 140 s.
    EXPECT_DOUBLE_EQ(idle.secondsSinceLastInput(), 1.0);
}

struct IdleFallbackCase {
    const char *name;
    bool screenSaver;
    bool session;
    // Says whether the session gives a time for the start of idling, while sessionIdle is the idle
    // flag itself.
    bool sessionHintSet;
    bool sessionIdle;
    DesktopIdleMonitor::Source source;
    double seconds; // at 500 s without input of ours
};

class DesktopIdleFallback : public DesktopIdle, public ::testing::WithParamInterface<IdleFallbackCase> {};

TEST_P(DesktopIdleFallback, TheNextSourceAnswersWhenOneIsMissing)
{
    const IdleFallbackCase &c = GetParam();
    desktop.saver.idleSeconds = 42;
    desktop.session.hint = c.sessionIdle;
    // The start lies 90,000,000 µs before the fixed realtime clock, which makes 90 s of idling.
    desktop.session.sinceUs = c.sessionHintSet ? desktop.realtimeUs - 90'000'000 : 0;
    if (c.screenSaver)
        desktop.offerScreenSaver();
    if (c.session)
        desktop.offerSession();
    DesktopIdleMonitor idle(desktop.options());
    // Our own input is now 500 s old, longer than any desktop answer in the cases, so it does not
    // hide the source's value.
    desktop.steady = 500'000;
    QSignalSpy arrived(&idle, &DesktopIdleMonitor::readingArrived);
    idle.start();
    // Waits for a reading and not for a source, as a reading is announced even when just our own
    // input is left.
    ASSERT_TRUE(waitUntil([&] { return !arrived.isEmpty(); }));
    EXPECT_EQ(idle.source(), c.source);
    EXPECT_DOUBLE_EQ(idle.secondsSinceLastInput(), c.seconds);
}

// A session that is not idle answers 0 even with a start time set. One without a start time is
// passed over, leaving the 500 s of our own input.
INSTANTIATE_TEST_SUITE_P(
    Sources, DesktopIdleFallback,
    ::testing::Values(
        IdleFallbackCase{"screenSaver", true, true, true, true, DesktopIdleMonitor::Source::screenSaver, 42.0},
        IdleFallbackCase{"idleSession", false, true, true, true, DesktopIdleMonitor::Source::loginSession, 90.0},
        IdleFallbackCase{"busySession", false, true, true, false, DesktopIdleMonitor::Source::loginSession, 0.0},
        IdleFallbackCase{"sessionWithoutHint", false, true, false, false, DesktopIdleMonitor::Source::ownInput, 500.0},
        IdleFallbackCase{"nothing", false, false, false, false, DesktopIdleMonitor::Source::ownInput, 500.0}),
    caseName);

} // namespace

#include "DesktopIdleMonitorTest.moc"

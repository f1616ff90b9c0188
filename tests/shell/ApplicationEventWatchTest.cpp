// The program's one application-wide event filter: input to any of our widgets and a top-level
// window's show, expose and hide reach its signals, and the window visibility and the idle monitor
// follow them.

#include "shell/ApplicationEventWatch.h"
#include "shell/DesktopIdleMonitor.h"
#include "shell/WindowVisibility.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

TEST(ApplicationEventWatch, InputAndWindowChangesReachItsFollowers)
{
    ApplicationEventWatch events;
    QSignalSpy input(&events, &ApplicationEventWatch::userInput);
    QSignalSpy windows(&events, &ApplicationEventWatch::windowChanged);

    WindowVisibility visibility(events);
    DesktopIdleMonitor::Options options;
    qint64 steady = 0;
    options.steadyMs = [&] { return steady; };
    // No desktop to ask: only our own input counts.
    options.sessionBus = QDBusConnection(QStringLiteral("application-event-watch-no-bus"));
    options.loginBus = options.sessionBus;
    DesktopIdleMonitor idle(options);
    idle.start(&events);

    QLineEdit field;
    field.show();
    ASSERT_TRUE(waitUntil([&] { return visibility.isVisible(); })) << "a shown window counts as on screen";
    EXPECT_GT(windows.count(), 0);

    steady = 90'000;
    EXPECT_NEAR(idle.secondsSinceLastInput(), 90, 0.5);
    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_GT(input.count(), 0);
    EXPECT_NEAR(idle.secondsSinceLastInput(), 0, 0.5) << "our own input resets the idle time";

    field.hide();
    ASSERT_TRUE(waitUntil([&] { return !visibility.isVisible(); }));
}

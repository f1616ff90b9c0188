/*
 * Wires a notification manager end to end for a test: requests go from the manager through the
 * centre over the bus to the fake server, and clicks come back the same way and end as lines of
 * text in the recording routes. Centre and server each hold their own connection, so answers
 * arrive later and a test has to wait for them before it checks. Members are built in declaration
 * order, because later ones use those above them. The constructor then waits until the centre
 * knows the server, so a test can post at once.
 */
#pragma once

// A loaded state, a private bus with the test's notification server, the D-Bus notification centre
// and the notification manager on a hand-moved clock, with routes that record where clicks lead.

#include "PrivateBus.h"
#include "ShellStateFixture.h"
#include "config/ManualClock.h"
#include "model/Json.h"
#include "shell/NotificationManager.h"

namespace bramblet::test {

struct RecordingRoutes : NotificationRoutes {
    QStringList calls;
    void navigateToLogEntry(const QUuid &s, const QUuid &e) override
    {
        calls << "logEntry " + json::uuidText(s) + " " + json::uuidText(e);
    }
    void navigateToService(const QUuid &s) override { calls << "service " + json::uuidText(s); }
    void navigateToAgentSession(const QUuid &s, std::optional<QUuid> p) override
    {
        // A missing id is written as "none", so a call without one cannot pass for a call with
        // one.
        calls << "agent " + json::uuidText(s) + " " + (p ? json::uuidText(*p) : QStringLiteral("none"));
    }
    void showQuickCommandRun(const QUuid &s) override { calls << "quickCommand " + json::uuidText(s); }
    void openJobReview(const QUuid &j) override { calls << "review " + json::uuidText(j); }
    void bringApplicationForward() override { calls << "forward"; }
    void showJobInDashboard(const QUuid &j, std::optional<QUuid> r) override
    {
        calls << "dashboard " + json::uuidText(j) + " " + (r ? json::uuidText(*r) : QStringLiteral("none"));
    }
    void setJobsFocusId(const QUuid &i) override { calls << "focus " + json::uuidText(i); }
    void snoozeItem(const QUuid &j, const QUuid &i, const QDateTime &until) override
    {
        // The ISO text stops at whole seconds, so expected times are compared to the second.
        calls << "snooze " + json::uuidText(j) + " " + json::uuidText(i) + " " + until.toString(Qt::ISODate);
    }
};

struct Notifications {
    LoadedState s;
    PrivateBus bus;
    FakeNotificationServer server{bus.connect()};
    DBusNotificationCenter center{bus.connect()};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<RecordingRoutes> routes = std::make_shared<RecordingRoutes>();
    // Declared last, so it is destroyed first, while the state and centre it refers to still
    // exist. Its timers and its idea of now both come from the one clock.
    NotificationManager manager{*s.state, center,
                                NotificationManager::Options{clock, [c = clock] { return c->now(); }, routes}};

    Notifications()
    {
        EXPECT_TRUE(bus.isUp());
        EXPECT_TRUE(server.isRegistered());
        EXPECT_TRUE(waitUntil([&] { return center.knowsOwner(); }));
    }
    // Posts a marker through the same connection and waits for it, so every earlier request has
    // reached the server; returns how many came before it.
    qsizetype settledCount()
    {
        const qsizetype before = server.shown.size();
        NotificationRequest marker;
        marker.identifier = QStringLiteral("marker-") + QUuid::createUuid().toString();
        marker.title = QStringLiteral("marker");
        bool done = false;
        // Goes straight to the centre, so the settings and storm rules of the manager cannot hold
        // the marker back.
        center.add(marker, [&](std::optional<QString>) { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        qsizetype count = 0;
        for (qsizetype i = before; i < server.shown.size(); ++i)
            count += server.shown.at(i).summary == u"marker" ? 0 : 1;
        // Without the markers the result is a running total for the fixture: after three notices,
        // two calls in a row both give 3.
        server.shown.removeIf([](const FakeNotificationServer::Shown &shown) { return shown.summary == u"marker"; });
        return server.shown.size();
    }
    void setNotificationSettings(const std::function<void(NotificationSettings &)> &change)
    {
        // Works on a copy and hands back the whole of it, so settings outside the notifications
        // keep their values.
        Configuration::Settings settings = s.state->settings();
        change(settings.notifications);
        s.state->updateSettings(settings);
    }
};

} // namespace bramblet::test

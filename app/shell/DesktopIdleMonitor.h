#pragma once

// How long the user has not touched keyboard or mouse, as the usage tracker's idle source. The
// desktop is asked over D-Bus, first its idle monitor (org.gnome.Mutter.IdleMonitor), else the screen
// saver's GetSessionIdleTime, else the login manager's IdleSinceHint of our session (only once some
// program has set it: a session whose hint never changed says nothing). A source that answers with an
// error is not asked again. Input to our own windows is watched too (through the program's one
// application event filter, ApplicationEventWatch), so without any desktop source
// the idle time is the time since the last key, click or move in the program.
//
// The GUI thread never waits on the bus: every reading is asked asynchronously and kept with the
// moment it came; `secondsSinceLastInput` estimates from the last reading (it grows while no new one
// comes) and asks for the next. The estimate is the smaller of that and our own windows' idle time:
// input we saw ourselves is input the desktop saw too.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace bramblet {

class ApplicationEventWatch;

class DesktopIdleMonitor : public QObject {
    Q_OBJECT

public:
    enum class Source { idleMonitor, screenSaver, loginSession, ownInput };

    struct Options {
        // The desktop's idle monitor and screen saver (session bus) and the login manager (system bus).
        std::optional<QDBusConnection> sessionBus;
        std::optional<QDBusConnection> loginBus;
        // Our login session's object path, once known (the system observers find it).
        std::function<std::optional<QString>()> sessionPath;
        // Milliseconds on a steady clock; empty: the monotonic clock.
        std::function<qint64()> steadyMs;
        // Microseconds since the epoch, as the login manager's hint is given; empty: the wall clock.
        std::function<qint64()> realtimeUs;
    };

    explicit DesktopIdleMonitor(Options options, QObject *parent = nullptr);
    ~DesktopIdleMonitor() override;

    // Follows the input `events` reports (none: only noteInput) and asks the desktop for the first
    // reading.
    void start(ApplicationEventWatch *events = nullptr);
    double secondsSinceLastInput();
    // Asks the current source for a new reading; `readingArrived` follows (or the next source is tried).
    void refresh();
    // The source the last reading came from (our own windows until a desktop source answered).
    Source source() const { return m_readingSource; }
    // Input seen in our own windows (the application's event watch calls it; tests may too).
    void noteInput();

signals:
    void readingArrived();

private:
    qint64 steadyMs() const;
    void ask(Source source);
    void accept(Source source, double idleSeconds);
    void fail(Source source);

    Options m_options;
    Source m_nextSource = Source::idleMonitor;
    Source m_readingSource = Source::ownInput;
    bool m_asking = false;
    qint64 m_lastInputMs = 0;
    std::optional<double> m_readingSeconds;
    qint64 m_readingAtMs = 0;
};

} // namespace bramblet

#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace bramblet {

// Shows shortcut hints while the Command key (Ctrl here) is held: half a second after the press,
// or after the last key pressed during the hold. Any key press while held hides them again, as
// does releasing the key or the application losing focus. It only watches; no event is consumed.
class KeyboardMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCommandPressed READ isCommandPressed NOTIFY isCommandPressedChanged)
    Q_PROPERTY(bool showsShortcutHints READ showsShortcutHints NOTIFY showsShortcutHintsChanged)

public:
    // Time and the repeating hold check, replaceable so tests can drive the timing.
    class Clock {
    public:
        virtual ~Clock() = default;
        virtual qint64 nowMs() const = 0;
        virtual void startTicks(int intervalMs, std::function<void()> tick) = 0;
        virtual void stopTicks() = 0;
        virtual bool isTicking() const = 0;
    };
    // The modifier keys held right now, asked of the system rather than of an event.
    using ModifierQuery = std::function<Qt::KeyboardModifiers()>;

    static constexpr int holdDelayMs = 500;
    static constexpr int tickIntervalMs = 150;

    // The one instance of the process, created on first use and never released.
    static KeyboardMonitor &shared();

    // Without a clock the wall clock and a QTimer serve; without a query the platform is asked.
    explicit KeyboardMonitor(std::unique_ptr<Clock> clock = nullptr, ModifierQuery query = nullptr,
                             QObject *parent = nullptr);
    ~KeyboardMonitor() override;

    bool isCommandPressed() const { return m_isCommandPressed; }
    bool showsShortcutHints() const { return m_showsShortcutHints; }
    bool isHoldTimerRunning() const { return m_clock->isTicking(); }

    void setCommandPressed(bool pressed);
    void restartHold();
    void checkHold();

    // The two kinds of keyboard events the monitor reacts to.
    void handleKeyDown();
    void handleModifiersChanged(Qt::KeyboardModifiers modifiers);

signals:
    void isCommandPressedChanged(bool pressed);
    void showsShortcutHintsChanged(bool shown);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setShowsShortcutHints(bool shown);

    std::unique_ptr<Clock> m_clock;
    ModifierQuery m_queryModifiers;
    bool m_isCommandPressed = false;
    bool m_showsShortcutHints = false;
    qint64 m_holdStart = 0;
};

} // namespace bramblet

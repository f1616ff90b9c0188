/*
 * Turns application-wide key events into two flags: whether Command is held, and whether it has
 * been held long enough to show hints. The event filter feeds `handleModifiersChanged` and
 * `handleKeyDown`. The first goes through `setCommandPressed`, which starts and stops the
 * repeating tick, and the second restarts the wait. Each tick runs `checkHold`, which either shows
 * the hints or ends a hold whose release was missed.
 */
#include "ui/KeyboardMonitor.h"

#include "model/KeyCodes.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>

namespace bramblet {

namespace {

Qt::KeyboardModifier commandModifier()
{
    return keycodes::qtModifier(keycodes::StoredModifier::Command);
}

// The key that belongs to `commandModifier()`, needed because an event names a key, not a
// modifier.
Qt::Key commandKey()
{
    return commandModifier() == Qt::ControlModifier ? Qt::Key_Control : Qt::Key_Meta;
}

// Keys listed here do not count as a key press during a hold, so adding Shift to Command leaves
// the hints up.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

// Times count from construction, so only differences between them have meaning.
class WallClock : public KeyboardMonitor::Clock {
public:
    WallClock() { m_elapsed.start(); }
    qint64 nowMs() const override { return m_elapsed.elapsed(); }
    void startTicks(int intervalMs, std::function<void()> tick) override
    {
        // Drops the earlier connection, so a second start does not make two callbacks run per
        // tick.
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(tick));
        m_timer.start(intervalMs);
    }
    void stopTicks() override
    {
        m_timer.stop();
        m_timer.disconnect();
    }
    bool isTicking() const override { return m_timer.isActive(); }

private:
    QElapsedTimer m_elapsed;
    QTimer m_timer;
};

} // namespace

KeyboardMonitor &KeyboardMonitor::shared()
{
    static KeyboardMonitor *instance = new KeyboardMonitor();
    return *instance;
}

KeyboardMonitor::KeyboardMonitor(std::unique_ptr<Clock> clock, ModifierQuery query, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : std::make_unique<WallClock>())
    , m_queryModifiers(query ? std::move(query)
                             : ModifierQuery([] { return QGuiApplication::queryKeyboardModifiers(); }))
{
    m_holdStart = m_clock->nowMs();
    // The filter is installed only if the application object already exists; a monitor built
    // before it gets no events.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        app->installEventFilter(this);
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // The release of a key goes to whichever application is active then, so losing focus
            // ends the hold here.
            if (state != Qt::ApplicationActive)
                setCommandPressed(false);
        });
    }
}

KeyboardMonitor::~KeyboardMonitor()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_clock->stopTicks();
}

void KeyboardMonitor::setCommandPressed(bool pressed)
{
    // Auto-repeated presses of the held key end here and do not restart the wait.
    if (pressed == m_isCommandPressed)
        return;
    m_isCommandPressed = pressed;
    emit isCommandPressedChanged(pressed);
    if (!pressed) {
        m_clock->stopTicks();
        setShowsShortcutHints(false);
        return;
    }
    restartHold();
    m_clock->startTicks(tickIntervalMs, [this] { checkHold(); });
}

void KeyboardMonitor::restartHold()
{
    m_holdStart = m_clock->nowMs();
    setShowsShortcutHints(false);
}

void KeyboardMonitor::checkHold()
{
    // A release that no event reported (focus moved away mid-hold) is caught here.
    if (!(m_queryModifiers() & commandModifier())) {
        setCommandPressed(false);
        return;
    }
    // The tick goes on after the hints appear, because it still has to notice a missed release.
    if (m_showsShortcutHints)
        return;
    // Checked only on ticks, so hints appear at the first one past the delay: with ticks at 150,
    // 300, 450 and 600 ms, about 600 ms after the press. A key pressed at 200 ms moves that to
    // 750.
    if (m_clock->nowMs() - m_holdStart >= holdDelayMs)
        setShowsShortcutHints(true);
}

void KeyboardMonitor::handleKeyDown()
{
    if (m_isCommandPressed)
        restartHold();
}

void KeyboardMonitor::handleModifiersChanged(Qt::KeyboardModifiers modifiers)
{
    setCommandPressed(modifiers.testFlag(commandModifier()));
}

void KeyboardMonitor::setShowsShortcutHints(bool shown)
{
    if (shown == m_showsShortcutHints)
        return;
    m_showsShortcutHints = shown;
    emit showsShortcutHintsChanged(shown);
}

bool KeyboardMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // Key events reach the top-level window first and are then passed down to widgets; looking at
    // the window's copy sees every key exactly once.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWindowType()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (isModifierKey(key->key())) {
            Qt::KeyboardModifiers modifiers = key->modifiers();
            // Whether the event's own modifiers already count the key differs between platforms.
            if (key->key() == commandKey()) {
                if (event->type() == QEvent::KeyPress)
                    modifiers |= commandModifier();
                else
                    modifiers &= ~Qt::KeyboardModifiers(commandModifier());
            }
            handleModifiersChanged(modifiers);
        } else if (event->type() == QEvent::KeyPress) {
            handleKeyDown();
        }
    }
    // The base filter returns false, so the event continues to its receiver.
    return QObject::eventFilter(watched, event);
}

} // namespace bramblet

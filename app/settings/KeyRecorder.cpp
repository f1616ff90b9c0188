/*
 * Records a keyboard shortcut from live key events and shows either the current shortcut or the
 * one being typed. A click makes the field the one active recorder and gives it the focus;
 * modifier keys then change only the live text, and the next other key ends the recording. Every
 * ending goes through endRecording, which also clears the process-wide entry that isAnyRecording
 * reads. A finished shortcut is announced from the event loop, after the key event is over.
 */
#include "settings/KeyRecorder.h"

#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

namespace bramblet {

namespace {

// The recorder now recording, if any; at most one records at a time.
QPointer<KeyRecorder> &activeRecorder()
{
    // A guarded pointer, so it reads as null once the recorder it names is destroyed.
    static QPointer<KeyRecorder> recorder;
    return recorder;
}

// AltGr and the Hyper keys count here although modifierOfKey has no flag for them, so pressing one
// neither ends the recording nor adds text.
bool isRecorderModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
        key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_Hyper_L ||
        key == Qt::Key_Hyper_R;
}

// The held modifiers in the order the finished shortcut names them (KeyBinding::displayString).
QString liveModifierText(Qt::KeyboardModifiers modifiers)
{
    // The order is fixed, whatever was pressed first: Shift and then Ctrl still gives
    // "Ctrl+Shift+".
    QString text;
    if (modifiers & Qt::ControlModifier)
        text += QStringLiteral("Ctrl+");
    if (modifiers & Qt::AltModifier)
        text += QStringLiteral("Alt+");
    if (modifiers & Qt::ShiftModifier)
        text += QStringLiteral("Shift+");
    if (modifiers & Qt::MetaModifier)
        text += QStringLiteral("Meta+");
    return text;
}

// The modifier a modifier key stands for; the platform may report it in the key's own event or not.
Qt::KeyboardModifiers modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return {};
    }
}

// Masks out flags that are no part of a shortcut's text, such as the keypad flag.
constexpr Qt::KeyboardModifiers kShortcutModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

} // namespace

KeyRecorder::KeyRecorder(Theme &theme, const KeyBinding &currentBinding, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_currentText(currentBinding.displayString())
{
    // The focus comes by click, so moving through the page with Tab passes the field by.
    setFocusPolicy(Qt::ClickFocus);
    setFixedSize(fieldWidth, fieldHeight);
    setCursor(Qt::PointingHandCursor);
    theme.follow(this, [this] { update(); });
}

KeyRecorder::~KeyRecorder()
{
    // A recorder destroyed while recording must not leave the process-wide flag set.
    if (activeRecorder() == this) {
        activeRecorder() = nullptr;
    }
}

bool KeyRecorder::isAnyRecording()
{
    return !activeRecorder().isNull();
}

void KeyRecorder::setCurrentBinding(const KeyBinding &binding)
{
    if (m_recording) {
        return;
    }
    m_currentText = binding.displayString();
    update();
}

QString KeyRecorder::shownText() const
{
    if (!m_recording) {
        return m_currentText;
    }
    const QString held = liveModifierText(m_liveModifiers);
    return held.isEmpty() ? QStringLiteral("Type shortcut (Esc cancel)") : held + QStringLiteral("…");
}

void KeyRecorder::startRecording()
{
    // Another recorder loses the focus here and cancels its recording.
    if (activeRecorder() && activeRecorder() != this) {
        activeRecorder()->cancelRecording();
    }
    // Set before the focus moves, so the field is already recording when focus events arrive. The
    // active entry follows the focus change, after any other recorder has cleared its own.
    m_recording = true;
    m_liveModifiers = {};
    setFocus(Qt::MouseFocusReason);
    activeRecorder() = this;
    update();
}

// Shared by a finished and a cancelled recording. It leaves m_currentText alone, so a cancelled
// one shows the earlier shortcut again.
void KeyRecorder::endRecording()
{
    m_recording = false;
    m_liveModifiers = {};
    if (activeRecorder() == this) {
        activeRecorder() = nullptr;
    }
    update();
}

void KeyRecorder::cancelRecording()
{
    if (m_recording) {
        endRecording();
    }
}

void KeyRecorder::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    startRecording();
}

bool KeyRecorder::event(QEvent *event)
{
    // While recording, every key is the recorder's: no shortcut of the window or menus takes it.
    if (event->type() == QEvent::ShortcutOverride && m_recording) {
        // Accepting the override makes Qt send the key on as an ordinary key press, which
        // keyPressEvent then handles.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void KeyRecorder::keyPressEvent(QKeyEvent *event)
{
    if (!m_recording) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    const int key = event->key();
    if (isRecorderModifierKey(key)) {
        // The key's own flag is added in case the event lacks it: pressing Shift while Ctrl is
        // held gives both, shown as "Ctrl+Shift+…".
        m_liveModifiers = (event->modifiers() | modifierOfKey(key)) & kShortcutModifiers;
        update();
        return;
    }
    // Checked before the conversion, so Escape cancels with or without modifiers and can't be
    // recorded.
    if (key == Qt::Key_Escape) {
        cancelRecording();
        return;
    }
    const std::optional<KeyBinding> binding = KeyBinding::fromEvent(KeyPress::fromQt(Qt::Key(key), event->modifiers()));
    if (!binding) {
        cancelRecording();
        return;
    }
    m_currentText = binding->displayString();
    endRecording();
    const KeyBinding recordedBinding = *binding;
    QPointer<KeyRecorder> self(this);
    // Queued, so a receiver that deletes this recorder or rebuilds its page doesn't do so inside
    // keyPressEvent.
    QMetaObject::invokeMethod(
        this,
        [self, recordedBinding] {
            if (self) {
                emit self->recorded(recordedBinding);
            }
        },
        Qt::QueuedConnection);
}

void KeyRecorder::keyReleaseEvent(QKeyEvent *event)
{
    if (m_recording && isRecorderModifierKey(event->key())) {
        // The released key is taken out even if the event still reports it: letting go of Shift
        // with Ctrl held leaves "Ctrl+…".
        m_liveModifiers = event->modifiers() & ~modifierOfKey(event->key()) & kShortcutModifiers;
        update();
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void KeyRecorder::focusOutEvent(QFocusEvent *event)
{
    cancelRecording();
    QWidget::focusOutEvent(event);
}

void KeyRecorder::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = m_theme.accent();
    const QRectF body = QRectF(rect());
    if (m_recording) {
        paintRoundedFrame(p, body, 6, withOpacity(accent, 0.15), accent);
    } else {
        paintRoundedFrame(p, body, 6, m_theme.control(), m_theme.hairline());
    }
    // The field keeps its width so the rows stay aligned; a longer text (the prompt, several held
    // modifiers) takes a smaller size down to 10 pixels, and is cut only below that.
    const QString text = shownText();
    const int room = width() - 2 * textInset;
    QFont font = systemFont(12, QFont::Medium);
    // The room is 140 - 2 * 6 = 128 pixels. A text too wide at 12 is tried at 11 and then set to
    // 10, where the loop stops and elidedText cuts what still doesn't fit.
    for (int size = 12; size > 10 && QFontMetrics(font).horizontalAdvance(text) > room; --size)
        font = systemFont(size - 1, QFont::Medium);
    p.setFont(font);
    p.setPen(m_recording ? accent : m_theme.text());
    p.drawText(body, Qt::AlignCenter, QFontMetrics(font).elidedText(text, Qt::ElideRight, room));
}

} // namespace bramblet

/*
 * Paints one of three looks (microphone, microphone with running time, spinner) and runs the
 * toggle hook on a click. Nothing about dictation is stored here: look() and isEmpty() ask the
 * manager, and the recorder gives the time. A change in either calls refresh(), which sets the
 * timer, tooltip and size and requests a repaint. sizeHint() and paintEvent() share the constants
 * and the font below, so a change to the drawing has to be matched in the size.
 */
#include "voice_views/VoiceToolbarWidget.h"

#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "voice/AudioRecorderService.h"
#include "voice/VoiceInputManager.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace bramblet {

namespace {

constexpr int kMicPadding = 6;
constexpr int kMicHeight = 20;
constexpr int kMicSymbol = 13;
constexpr int kMicSpacing = 5;
constexpr int kSpinnerSide = 12;
constexpr int kSpinnerSteps = 12;

QFont runningTimeFont()
{
    return systemFont(11, QFont::Medium, true);
}

} // namespace

VoiceToolbarWidget::VoiceToolbarWidget(Theme &theme, VoiceInputManager &manager, AudioRecorderService &recorder,
                                       VoiceViewContext context, Hooks hooks, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_manager(manager)
    , m_recorder(recorder)
    , m_context(std::move(context))
    , m_hooks(std::move(hooks))
    , m_spin(new QTimer(this))
{
    setObjectName(QStringLiteral("VoiceToolbarWidget"));
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setHoverCursor(this);
    // 12 steps of 80 ms make one turn in 960 ms.
    m_spin->setInterval(80);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_spinStep = (m_spinStep + 1) % kSpinnerSteps;
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        // An empty control must not start dictation, even if something still clicks it.
        if (!isEmpty() && m_hooks.toggle)
            m_hooks.toggle();
    });
    connect(&m_manager, &VoiceInputManager::stateChanged, this, &VoiceToolbarWidget::refresh);
    connect(&m_recorder, &AudioRecorderService::durationChanged, this, &VoiceToolbarWidget::refresh);
    theme.repaintOnChange(this);
    refresh();
}

bool VoiceToolbarWidget::isEmpty() const
{
    const auto kind = m_manager.state().kind;
    // Dictation under way shows the control even with the bar hidden, so a recording can still be
    // stopped from here.
    const bool underWay =
        kind == VoiceRecordingState::Kind::recording || kind == VoiceRecordingState::Kind::transcribing;
    return !underWay && m_hooks.statusBarVisible && !m_hooks.statusBarVisible();
}

VoiceToolbarWidget::Look VoiceToolbarWidget::look() const
{
    switch (m_manager.state().kind) {
    case VoiceRecordingState::Kind::recording:
        return Look::recording;
    case VoiceRecordingState::Kind::transcribing:
        return Look::spinner;
    case VoiceRecordingState::Kind::idle:
    // An error shows the plain microphone, the same as idle.
    case VoiceRecordingState::Kind::error:
        break;
    }
    return Look::microphone;
}

QString VoiceToolbarWidget::runningTime(double seconds)
{
    // Whole seconds, rounded down and never below 0: 65.9 gives 65, so "1:05", and -0.2 gives
    // "0:00".
    const qint64 t = std::max<qint64>(0, qint64(std::floor(seconds)));
    return QStringLiteral("%1:%2").arg(t / 60).arg(t % 60, 2, 10, QLatin1Char('0'));
}

QString VoiceToolbarWidget::runningTimeText() const
{
    return look() == Look::recording ? runningTime(m_recorder.recordingDuration()) : QString();
}

QColor VoiceToolbarWidget::symbolColor() const
{
    return look() == Look::recording ? m_theme.fixed(FixedColor::errorRed) : m_theme.textSecondary();
}

QString VoiceToolbarWidget::helpText() const
{
    const QString keys = m_context.shortcutText(ShortcutAction::toggleVoiceRecording);
    return (look() == Look::recording ? QStringLiteral("Stop Recording") : QStringLiteral("Voice Input")) +
        QStringLiteral(" (") + keys + QLatin1Char(')');
}

void VoiceToolbarWidget::refresh()
{
    if (look() == Look::spinner) {
        // start() on a running timer begins its interval again, so refreshes closer together than
        // 80 ms would hold the spinner still.
        if (!m_spin->isActive())
            m_spin->start();
    } else {
        m_spin->stop();
    }
    setToolTip(isEmpty() ? QString() : helpText());
    setAccessibleName(helpText());
    // The width depends on the look and on the running time, so the layout has to ask again.
    updateGeometry();
    update();
}

QSize VoiceToolbarWidget::sizeHint() const
{
    if (isEmpty())
        return {0, 0};
    // With padding of 6 on both sides the microphone is 25 wide and the spinner, which replaces
    // the symbol, 24; recording adds 5 and the width of the time.
    int content = kMicSymbol;
    if (look() == Look::recording)
        content += kMicSpacing +
            QFontMetrics(runningTimeFont())
                .horizontalAdvance(runningTime(std::max(m_recorder.recordingDuration(), 0.0)));
    else if (look() == Look::spinner)
        content = kSpinnerSide;
    return {content + 2 * kMicPadding, kMicHeight};
}

bool VoiceToolbarWidget::event(QEvent *event)
{
    // paintEvent() reads underMouse() for the hover frame, so entering and leaving need a repaint.
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(event);
}

void VoiceToolbarWidget::paintEvent(QPaintEvent *)
{
    if (isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    if (underMouse() || isDown())
        paintRoundedFrame(p, area, 5, m_theme.hover(), std::nullopt);
    const qreal middle = area.height() / 2.0;
    switch (look()) {
    case Look::microphone:
    case Look::recording: {
        const QColor color = symbolColor();
        const QString symbol = look() == Look::recording ? QStringLiteral("mic.fill") : QStringLiteral("mic");
        SymbolIcon::paint(p, QRectF(kMicPadding, middle - kMicSymbol / 2.0, kMicSymbol, kMicSymbol), symbol, color);
        if (look() == Look::recording) {
            p.setFont(runningTimeFont());
            p.setPen(color);
            const qreal x = kMicPadding + kMicSymbol + kMicSpacing;
            p.drawText(QRectF(x, 0, area.width() - x, area.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       runningTimeText());
        }
        break;
    }
    case Look::spinner: {
        // Twelve spokes, the newest darkest, as the desktop's small busy indicators draw.
        const QPointF centre(kMicPadding + kSpinnerSide / 2.0, middle);
        for (int i = 0; i < kSpinnerSteps; ++i) {
            // Steps since this spoke was the newest; adding kSpinnerSteps keeps the value from
            // going negative. At step 3, spoke 3 has age 0 and an opaque colour gives alpha 1.0,
            // while spoke 4 has age 11 and gives 0.175.
            const int age = (m_spinStep - i + kSpinnerSteps) % kSpinnerSteps;
            QColor spoke = m_theme.textSecondary();
            spoke.setAlphaF(spoke.alphaF() * (1.0 - age / double(kSpinnerSteps)) * 0.9 + 0.1);
            p.save();
            p.translate(centre);
            p.rotate(i * 360.0 / kSpinnerSteps);
            p.setPen(QPen(spoke, 1.5, Qt::SolidLine, Qt::RoundCap));
            // The outer end is at radius 5.25, so the round cap of the 1.5 pen reaches 6, the edge
            // of the spinner.
            p.drawLine(QPointF(0, -kSpinnerSide / 2.0 + 0.75), QPointF(0, -kSpinnerSide / 4.5));
            p.restore();
        }
        break;
    }
    }
    if (showsFocusRing(this))
        paintFocusRing(p, area, 5, m_theme.accent());
}

} // namespace bramblet

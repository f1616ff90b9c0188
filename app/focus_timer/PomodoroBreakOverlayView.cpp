/*
 * Builds the break screen from an animated background, a centred column of headline, dial and
 * buttons, and a row of style dots in the corner. Every store change runs refresh, which reads the
 * store afresh and pushes the values into these widgets. Clicks and keys go the other way: they
 * call the store and change nothing on the screen themselves. No layout manages the three main
 * children, so place sets their geometry and stacking whenever sizes may have changed.
 */
#include "focus_timer/PomodoroBreakOverlayView.h"

#include "focus_timer/PomodoroAmbientBackground.h"
#include "focus_timer/PomodoroStore.h"
#include "focus_timer/PomodoroStyleDots.h"
#include "ui/ThemeFont.h"

#include <QConicalGradient>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace bramblet {

namespace {

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The tracking is extra space in pixels after each letter, not a percentage of its width.
QFont trackedFont(int size, QFont::Weight weight, double tracking)
{
    QFont font = systemFont(size, weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

} // namespace

// Pressing and releasing animate m_scale, which paintEvent applies to the whole face. The widget's
// own size never changes, so the row does not move.
PomodoroButton::PomodoroButton(const QString &text, bool primary, QColor accent, QWidget *parent)
    : QAbstractButton(parent)
    , m_primary(primary)
    , m_accent(accent)
    , m_press(new QVariantAnimation(this))
{
    setText(text);
    setFont(systemFont(14, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    // The overlay keeps the keyboard: Return and Space belong to it, not to a focused button.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_press->setDuration(300);
    // OutBack runs a little past its end value before settling, so a released button briefly grows
    // beyond 1.0.
    m_press->setEasingCurve(QEasingCurve::OutBack);
    connect(m_press, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_scale = value.toDouble();
        update();
    });
    // Starts from the scale reached so far: a quick click that releases at 0.98 grows back from
    // there without a jump.
    const auto pressTo = [this](double target) {
        m_press->stop();
        m_press->setStartValue(m_scale);
        m_press->setEndValue(target);
        m_press->start();
    };
    connect(this, &QAbstractButton::pressed, this, [pressTo] { pressTo(0.96); });
    connect(this, &QAbstractButton::released, this, [pressTo] { pressTo(1.0); });
}

QSize PomodoroButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Room for the shadow around the 24/12 padded face.
    return {metrics.horizontalAdvance(text()) + 48 + 2 * shadowRoom, metrics.height() + 24 + 2 * shadowRoom};
}

void PomodoroButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom);
    // Moving the centre to the origin and back makes the face shrink around its middle, not
    // towards the top left corner.
    p.translate(face.center());
    p.scale(m_scale, m_scale);
    p.translate(-face.center());
    if (m_primary) {
        // The shadow in the accent: wider while resting, close while pressed.
        const double spread = isDown() ? 2 : shadowRoom;
        // Stacked translucent outlines stand in for a blur. At rest they reach out by 8, 6, 4 and
        // 2 px, pressed by 2 only. They overlap, and the narrower ones are stronger (about 0.008
        // alpha at 8 px, 0.058 at 2 px), so the glow thickens towards the face.
        for (int i = int(spread); i > 0; i -= 2) {
            QColor glow = withAlpha(m_accent, 0.3 * 0.25 * (1.0 - double(i) / (spread + 1)));
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawRoundedRect(face.adjusted(-i, -i, i, i), 12 + i, 12 + i);
        }
        p.setBrush(m_accent);
        p.drawRoundedRect(face, 12, 12);
        p.setPen(Qt::black);
    } else {
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
        p.setBrush(QColor::fromRgbF(1, 1, 1, 0.08f));
        // Moved in by half a pixel so that the 1 px outline falls on whole pixels and stays sharp.
        p.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.setPen(Qt::white);
    }
    p.setFont(font());
    p.drawText(face, Qt::AlignCenter, text());
}

PomodoroDial::PomodoroDial(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(320, 320);
    // Clicks on the dial go to the content widget behind it, where the overlay's event filter
    // picks them up.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PomodoroDial::setValues(double progress, const QString &timeText, const QString &label, QColor accent)
{
    // Refresh may come with nothing new for the dial; equal values cost no repaint.
    if (m_progress == progress && m_time == timeText && m_label == label && m_accent == accent)
        return;
    m_progress = progress;
    m_time = timeText;
    m_label = label;
    m_accent = accent;
    setAccessibleName(timeText + QLatin1Char(' ') + label);
    update();
}

void PomodoroDial::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The glow: the accent at 0.04 over 160 px, softened over a further 40.
    QRadialGradient glow(centre, 200);
    glow.setColorAt(0, withAlpha(m_accent, 0.04));
    glow.setColorAt(0.6, withAlpha(m_accent, 0.04));
    glow.setColorAt(1, withAlpha(m_accent, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, 160, 160);

    const QRectF ring(centre.x() - 130, centre.y() - 130, 260, 260);
    QPen track(QColor::fromRgbF(1, 1, 1, 0.12f), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(track);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);

    // The arc from the top, clockwise; at least one per cent of it is always drawn.
    const double fraction = std::clamp(std::max(m_progress, 0.01), 0.0, 1.0);
    // Qt counts arcs in sixteenths of a degree from three o'clock, counterclockwise. So 90 * 16 is
    // the top and a negative span runs clockwise: a progress of 0.25 gives -1440, and 0 is raised
    // to 0.01 and gives -58.
    const int span = -int(std::lround(fraction * 360 * 16));
    QLinearGradient stroke(ring.topLeft(), ring.bottomRight());
    stroke.setColorAt(0, withAlpha(m_accent, 0.8));
    stroke.setColorAt(0.5, m_accent);
    stroke.setColorAt(1, withAlpha(m_accent, 0.8));
    // Four arcs, 13, 11, 9 and 7 px wide, lie over one another, so the shadow is densest next to
    // the 5 px stroke drawn last.
    for (int i = 4; i >= 1; --i) {
        // The arc's shadow: the accent at 0.3, spread over 8 px.
        p.setPen(QPen(withAlpha(m_accent, 0.3 * 0.25), 5 + 2 * i, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        p.drawArc(ring, 90 * 16, span);
    }
    p.setPen(QPen(QBrush(stroke), 5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    p.drawArc(ring, 90 * 16, span);

    QFont timeFont = systemFont(64, QFont::Light, true);
    const QFontMetricsF timeMetrics(timeFont);
    QFont labelFont = trackedFont(14, QFont::Medium, 2);
    const QFontMetricsF labelMetrics(labelFont);
    // Both texts and the 4 px gap between them are centred as one block, so the time itself sits a
    // little above the middle.
    const double block = timeMetrics.height() + 4 + labelMetrics.height();
    const double top = centre.y() - block / 2;
    p.setFont(timeFont);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, top, width(), timeMetrics.height()), Qt::AlignCenter, m_time);
    p.setFont(labelFont);
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.6f));
    p.drawText(QRectF(0, top + timeMetrics.height() + 4, width(), labelMetrics.height()), Qt::AlignCenter,
               m_label.toUpper());
}

// Creates every child before the first refresh, since refresh writes to the headline, dial,
// background, dots and button row and ends in place.
PomodoroBreakOverlayView::PomodoroBreakOverlayView(PomodoroStore &store, Options options, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("pomodoroBreakOverlay"));
    setFocusPolicy(Qt::StrongFocus);
    // Mouse events the overlay does not accept stop here instead of reaching the window it covers.
    setAttribute(Qt::WA_NoMousePropagation);
    const PomodoroVisualStyle style = store.settings().visualStyle;
    m_background = new PomodoroAmbientBackground(style, m_options.reduceMotion, this);

    m_content = new QWidget(this);
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    // A click between the texts and buttons reaches the background, as anywhere else.
    m_content->installEventFilter(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(32);
    m_headline = new QLabel(m_content);
    m_headline->setFont(trackedFont(24, QFont::Medium, 0.5));
    QPalette headlinePalette = m_headline->palette();
    headlinePalette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.9f));
    m_headline->setPalette(headlinePalette);
    m_headline->setAlignment(Qt::AlignCenter);
    column->addWidget(m_headline, 0, Qt::AlignHCenter);
    m_dial = new PomodoroDial(m_content);
    column->addWidget(m_dial, 0, Qt::AlignHCenter);
    m_buttonRow = new QHBoxLayout;
    // The buttons' faces stand 16 px apart: each button keeps 8 px of room for its shadow.
    m_buttonRow->setSpacing(0);
    column->addLayout(m_buttonRow);

    m_dots = new PomodoroStyleDots(
        style,
        [this](PomodoroVisualStyle chosen) {
            // Choosing the look already in use stores nothing. The background is not touched here
            // either: refresh sets it from the store's settings.
            if (chosen != m_store.settings().visualStyle && m_options.setVisualStyle)
                m_options.setVisualStyle(chosen);
        },
        this);

    // With `this` as receiver the connection ends with the view, although the store may live
    // longer.
    connect(&store, &PomodoroStore::changed, this, &PomodoroBreakOverlayView::refresh);
    refresh();
}

// The style's integer value picks the column and must lie between 0 and 3, so a further style
// needs a new column in every row. A long break with style value 2 gives 0xFFAB91.
QColor PomodoroBreakOverlayView::phaseAccent(PomodoroPhase phase, PomodoroVisualStyle style)
{
    // Rows: focus, short break, long break; columns: the four looks.
    static const QRgb table[3][4] = {{0x7AA2FF, 0xA6B0FF, 0xFFB86C, 0xB8A0FF},
                                     {0x64D4B0, 0x82D9C4, 0xFFD580, 0xA0D4C4},
                                     {0x8EC5FF, 0xB8A0FF, 0xFFAB91, 0xD4A0FF}};
    const int row = phase == PomodoroPhase::focus ? 0 : phase == PomodoroPhase::shortBreak ? 1 : 2;
    return QColor(table[row][int(style)]);
}

QString PomodoroBreakOverlayView::headlineText(bool awaiting, PomodoroPhase phase)
{
    // While the store waits for the user, the phase is still the one that has just ended, so focus
    // reads as complete here.
    if (awaiting)
        return phase == PomodoroPhase::focus ? QStringLiteral("Focus Complete") : QStringLiteral("Break Over");
    switch (phase) {
    case PomodoroPhase::focus:
        return QStringLiteral("Deep Focus");
    case PomodoroPhase::shortBreak:
        return QStringLiteral("Short Reset");
    case PomodoroPhase::longBreak:
        return QStringLiteral("Deep Rest");
    }
    return {};
}

QString PomodoroBreakOverlayView::headline() const
{
    return m_headline->text();
}

QList<PomodoroButton *> PomodoroBreakOverlayView::buttons() const
{
    QList<PomodoroButton *> out;
    for (int i = 0; i < m_buttonRow->count(); ++i) {
        // The stretches at both ends of the row have no widget and are passed over. Replaced
        // buttons have already left the row, so they are not listed even while they wait to be
        // deleted.
        if (auto *button = qobject_cast<PomodoroButton *>(m_buttonRow->itemAt(i)->widget()))
            out.append(button);
    }
    return out;
}

// Runs on every store change and so has to be cheap to repeat: the labels are always set, but the
// buttons are rebuilt only when their key differs.
void PomodoroBreakOverlayView::refresh()
{
    const PomodoroSettings &settings = m_store.settings();
    const PomodoroPhase phase = m_store.phase();
    const bool awaiting = m_store.isAwaitingManualContinuation();
    const QColor accent = phaseAccent(phase, settings.visualStyle);
    m_headline->setText(headlineText(awaiting, phase));

    QString time = m_store.timeText();
    if (awaiting && phase == PomodoroPhase::focus) {
        // The coming break's full length, not the finished round.
        const qint64 seconds = std::max<qint64>(0, m_store.displaySeconds());
        // Minutes are not split into hours: 300 seconds read 05:00 and 3725 read 62:05.
        time = QString::asprintf("%02lld:%02lld", static_cast<long long>(seconds / 60),
                                 static_cast<long long>(seconds % 60));
    }
    const QString label = m_store.completionStatusText().value_or(m_store.phaseTitle());
    m_dial->setValues(m_store.progress(), time, label, accent);
    m_background->setStyle(settings.visualStyle);
    m_dots->setSelectedStyle(settings.visualStyle);

    struct Spec {
        QString title;
        bool primary;
        std::function<void()> action;
    };
    // The order here is the order on screen. A running break gets Pause, Finish Early and Dismiss;
    // a finished focus round gets the store's primary action, Skip Break and Dismiss.
    QList<Spec> specs;
    if (awaiting) {
        specs.append({m_store.primaryActionTitle(), true, [this] { m_store.continueToNextPhase(); }});
        if (phase == PomodoroPhase::focus)
            specs.append({QStringLiteral("Skip Break"), false, [this] { m_store.skipBreak(); }});
    } else {
        specs.append({m_store.isRunning() ? QStringLiteral("Pause") : QStringLiteral("Resume"), true,
                      [this] { m_store.toggleRunning(); }});
        if (phase.isBreak())
            specs.append({QStringLiteral("Finish Early"), false, [this] { m_store.skip(); }});
    }
    specs.append({QStringLiteral("Dismiss"), false, [this] { m_store.dismissBreakTakeover(); }});

    // Accent and titles together stand for the row, for example #64d4b0|Pause|Finish
    // Early|Dismiss. The actions are not part of it, so a button whose action changes must also
    // change its title, or the old action stays in place.
    QString key = accent.name();
    for (const Spec &spec : specs)
        key += QLatin1Char('|') + spec.title;
    if (key == m_buttonsKey)
        return;
    m_buttonsKey = key;
    // takeAt hands over only the layout item; the button belongs to m_content and has to be
    // deleted separately. deleteLater keeps it alive until control is back in the event loop.
    while (QLayoutItem *item = m_buttonRow->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // A stretch on either side keeps the buttons in the middle of the row.
    m_buttonRow->addStretch(1);
    for (const Spec &spec : specs) {
        auto *button =
            new PomodoroButton(spec.title, spec.primary, spec.primary ? accent : QColor(Qt::white), m_content);
        // Queued: an action may rebuild this row, which deletes the button being clicked.
        connect(
            button, &QAbstractButton::clicked, this, [action = spec.action] { action(); }, Qt::QueuedConnection);
        m_buttonRow->addWidget(button);
    }
    m_buttonRow->addStretch(1);
    // Other titles or another number of buttons change the column's size hint, so it is centred
    // anew.
    place();
}

bool PomodoroBreakOverlayView::eventFilter(QObject *watched, QEvent *event)
{
    // New buttons join the row hidden and show a turn later, growing the column: placed again
    // then, so the row keeps its room below the dial instead of being pressed into it.
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &PomodoroBreakOverlayView::place, Qt::QueuedConnection);
    if (watched == m_content && event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        // The engine is missing until the background has been shown once.
        if (press->button() == Qt::LeftButton && m_background->engine()) {
            const QPointF at = m_background->mapFrom(m_content, press->position());
            m_background->engine()->addAttractor(at.x(), at.y(), m_background->width(), m_background->height());
        }
        // Stops the press here, whichever button it was, so m_content does not handle it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The keyboard's counterpart to the primary button: it continues while the store waits for the
// user, and otherwise pauses or resumes.
void PomodoroBreakOverlayView::goOn()
{
    if (m_store.isAwaitingManualContinuation())
        m_store.continueToNextPhase();
    else
        m_store.toggleRunning();
}

void PomodoroBreakOverlayView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Holding the key down counts as one press.
        if (!event->isAutoRepeat())
            m_store.dismissBreakTakeover();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat())
            goOn();
        break;
    case Qt::Key_Space:
        // Again on every repeat while the key is held.
        goOn();
        break;
    default:
        // Other keys go to QWidget, which leaves them unaccepted so that they can travel on to the
        // parent. Returning here skips the accept below.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PomodoroBreakOverlayView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The size hints can differ once the widgets are about to be shown, so the children are placed
    // again.
    place();
    setFocus(Qt::OtherFocusReason);
}

void PomodoroBreakOverlayView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// The column takes its size hint and is centred: 400x500 in a 1280x720 overlay lands at 440, 110.
// In a smaller overlay the offsets turn negative and it sticks out evenly on both sides. The dots
// keep 24 px from the right and bottom edges.
void PomodoroBreakOverlayView::place()
{
    m_background->setGeometry(rect());
    const QSize content = m_content->sizeHint();
    m_content->setGeometry(QRect(QPoint((width() - content.width()) / 2, (height() - content.height()) / 2), content));
    const QSize dots = m_dots->sizeHint();
    m_dots->setGeometry(QRect(QPoint(width() - 24 - dots.width(), height() - 24 - dots.height()), dots));
    // Raised in this order, the background stays lowest and the dots lie on top, so they remain
    // clickable where the column reaches over them.
    m_content->raise();
    m_dots->raise();
}

void PomodoroBreakOverlayView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Drawn below all children. At 0.82 the black lets a trace of the covered window show through.
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.82f));
}

} // namespace bramblet

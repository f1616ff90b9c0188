/*
 * Draws a button that appears when AppUpdate has a ready version and starts the install on a
 * click. refresh() turns the version into visibility and tooltip, and showing the button starts
 * the highlight. Two animations drive that highlight: one writes the angle, the other the opacity,
 * and each requests a repaint that reads both. The restarting flag, set by a click and cleared on
 * activation, picks the label.
 */
#include "shell/UpdateReadyButton.h"

#include "ui/HoverCursor.h"
#include "ui/PressButtonStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QApplication>
#include <QConicalGradient>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

namespace bramblet {

namespace {

constexpr int kDot = 6;
constexpr int kSpacing = 7;
constexpr int kPadding = 10;
constexpr qreal kRadius = 5;

QFont labelFont()
{
    return systemFont(12, QFont::Medium);
}

} // namespace

UpdateReadyButton::UpdateReadyButton(AppUpdate &appUpdate, Theme &theme, QWidget *parent)
    : QAbstractButton(parent)
    , m_update(appUpdate)
    , m_theme(theme)
    , m_spinAnimation(new QVariantAnimation(this))
    , m_fadeAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("updateReadyButton"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    new PressButtonStyle(this, 0.97);
    setHoverCursor(this);
    theme.repaintOnChange(this);

    m_spinAnimation->setDuration(sweepMs);
    m_spinAnimation->setEasingCurve(QEasingCurve::Linear);
    connect(m_spinAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_spin = v.toReal();
        update();
    });
    m_fadeAnimation->setDuration(fadeMs);
    m_fadeAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fadeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_spinOpacity = v.toReal();
        update();
    });

    connect(this, &QAbstractButton::clicked, this, &UpdateReadyButton::install);
    connect(&m_update, &AppUpdate::readyVersionChanged, this, &UpdateReadyButton::refresh);
    // The signal reports later changes only, so a version already waiting is picked up here.
    refresh();
}

QString UpdateReadyButton::helpText(const QString &version)
{
    return QStringLiteral("Bramblet ") + version +
        QStringLiteral(" is downloaded. Click to restart Bramblet and install the update.");
}

QString UpdateReadyButton::labelText() const
{
    return m_restarting ? QStringLiteral("Restarting\u2026") : QStringLiteral("Restart to Update");
}

QSize UpdateReadyButton::sizeHint() const
{
    // Wide enough for either text, so the click does not move the row.
    const QFontMetrics metrics(labelFont());
    const int text = qMax(metrics.horizontalAdvance(QStringLiteral("Restart to Update")),
                          metrics.horizontalAdvance(QStringLiteral("Restarting\u2026")));
    // The longer text sets the width; the other 33 pixels are 10 + 6 + 7 + 10, and paintEvent()
    // places the dot and text with the same constants.
    return {kPadding + kDot + kSpacing + text + kPadding, buttonHeight};
}

void UpdateReadyButton::refresh()
{
    const std::optional<QString> version = m_update.readyVersion();
    setToolTip(version ? helpText(*version) : QString());
    // When the button is already shown this causes no show event, so a newer version changes the
    // tooltip without repeating the sweep.
    setVisible(version.has_value());
    updateGeometry();
    update();
}

void UpdateReadyButton::install()
{
    if (!m_update.readyVersion()) {
        return;
    }
    m_restarting = true;
    update();
    m_update.installReadyUpdate();
}

void UpdateReadyButton::startSweep()
{
    // Both animations stop before the values are reset, or a running one would overwrite them on
    // its next step.
    m_spinAnimation->stop();
    m_fadeAnimation->stop();
    m_spin = 0;
    m_spinOpacity = 1;
    update();
    // On a later turn, as the highlight starts from where it was put.
    QTimer::singleShot(0, this, [this] {
        m_spinAnimation->setStartValue(0.0);
        // 1080 degrees are three turns, made in 3300 ms. The fade starts 3000 ms in, at about 982
        // degrees, and lasts 600 ms, so it ends some 300 ms after the turning does.
        m_spinAnimation->setEndValue(1080.0);
        m_spinAnimation->start();
        QTimer::singleShot(fadeDelayMs, this, [this] {
            m_fadeAnimation->setStartValue(1.0);
            m_fadeAnimation->setEndValue(0.0);
            m_fadeAnimation->start();
        });
    });
}

void UpdateReadyButton::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    startSweep();
}

void UpdateReadyButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void UpdateReadyButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool UpdateReadyButton::event(QEvent *event)
{
    if (event->type() == QEvent::ApplicationStateChange || event->type() == QEvent::WindowActivate) {
        if (QApplication::applicationState() == Qt::ApplicationActive && m_restarting) {
            m_restarting = false;
            update();
        }
    }
    return QAbstractButton::event(event);
}

void UpdateReadyButton::paintEvent(QPaintEvent *)
{
    if (!m_update.readyVersion()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Applied before any drawing, so what it changes on the painter holds for the background, dot,
    // text and border alike.
    if (auto *press = findChild<PressButtonStyle *>()) {
        press->apply(p);
    }
    // Half a pixel in on each side puts the centre line of the 1-pixel border in the middle of the
    // edge pixels, which keeps its straight sides sharp at a scale of 1.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(body, kRadius, kRadius);
    if (m_hovered) {
        p.fillPath(shape, m_theme.hover());
    }

    // Dot and text, centred vertically.
    const qreal midY = buttonHeight / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(m_theme.accent());
    p.drawEllipse(QRectF(kPadding, midY - kDot / 2.0, kDot, kDot));
    p.setFont(labelFont());
    p.setPen(m_theme.text());
    const QRectF textRect(kPadding + kDot + kSpacing, 0, width() - kPadding * 2 - kDot - kSpacing, buttonHeight);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, labelText());

    // Border, then the sweep along a 1.5-pixel band inside the same shape.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_theme.hairline(), 1));
    p.drawPath(shape);
    if (m_spinOpacity > 0.001) {
        QPainterPath inner;
        // The radius shrinks with the inset, 5 - 1.5 = 3.5, so the band keeps its width around the
        // corners.
        inner.addRoundedRect(body.adjusted(1.5, 1.5, -1.5, -1.5), kRadius - 1.5, kRadius - 1.5);
        const QPainterPath band = shape.subtracted(inner);
        // The negated angle turns clockwise as m_spin grows. The stops span 360 degrees: the
        // colour rises over the first 18, fades out by 108 and stays clear for the rest.
        QConicalGradient gradient(body.center(), -m_spin);
        QColor clear = m_theme.accent();
        clear.setAlpha(0);
        // Conical gradients in Qt run counter-clockwise; mirror the stops so the arc leads.
        gradient.setColorAt(0.0, clear);
        gradient.setColorAt(0.05, m_theme.accent());
        gradient.setColorAt(0.3, clear);
        gradient.setColorAt(1.0, clear);
        // Opacity is set only now, so the fade touches the sweep and not the text or border.
        p.setOpacity(m_spinOpacity);
        p.fillPath(band, gradient);
    }
}

} // namespace bramblet

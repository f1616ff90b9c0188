/*
 * Builds a row of process buttons from the current state, in one of three styles. Both a state
 * change and the theme callback end in rebuild(), which deletes the old buttons, creates new ones
 * wired to the owner's callbacks and records what each shows in m_infos. The buttons therefore
 * take their state and colours at construction and are replaced rather than updated. Two private
 * button classes draw the full and compact styles, sharing the spinner and the press effect; the
 * minimal style uses GradientButton.
 */
#include "ui/ProcessControlButtons.h"

#include "ui/GradientButton.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/PaneButtonFrame.h"
#include "ui/PressButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

namespace bramblet {

namespace {

using Size = ProcessControlButtons::Size;

int iconPixels(Size size)
{
    switch (size) {
    case Size::small:
        return 12;
    case Size::medium:
        return 16;
    case Size::large:
        return 20;
    }
    return 16;
}

// Draws three quarters of a circle. QPainter counts angles in sixteenths of a degree,
// counter-clockwise, so the negated angle makes the arc turn clockwise as it grows. The inset of 1
// is half the pen's width and keeps the stroke inside the rectangle.
void paintSpinner(QPainter &p, const QRectF &r, const QColor &color, qreal angle)
{
    p.save();
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r.adjusted(1, 1, -1, -1), int(-angle * 16), 270 * 16);
    p.restore();
}

// Returns the animation stopped; the button starts it only when it is loading. 0 and 360 degrees
// draw the same arc, so the endless loop has no visible seam. Each value only asks the owner to
// repaint, and paintEvent reads the angle back from currentValue().
QVariantAnimation *makeSpinner(QWidget *owner)
{
    auto *a = new QVariantAnimation(owner);
    a->setStartValue(0.0);
    a->setEndValue(360.0);
    a->setDuration(1000);
    a->setLoopCount(-1);
    QObject::connect(a, &QVariantAnimation::valueChanged, owner, qOverload<>(&QWidget::update));
    return a;
}

// The capsule button of the full arrangement: tinted symbol and text on a 15% tint, solid under
// the pointer.
// `from` moved toward `to` by `amount` (0 to 1), channel by channel.
QColor blend(const QColor &from, const QColor &to, qreal amount)
{
    const auto mix = [amount](qreal a, qreal b) { return a + (b - a) * amount; };
    return QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
                            float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF())));
}

// Holds no theme: its colours, including the grey for the disabled look, are copies made at
// construction. A theme change reaches it by way of rebuild(), which puts a new button in its
// place.
class ControlButton : public HoverButton {
public:
    ControlButton(const QString &icon, const QString &label, const QColor &color, bool isDisabled, bool isLoading,
                  Size size, const QColor &disabledGray)
        : m_icon(icon)
        , m_color(color)
        , m_disabled(isDisabled)
        , m_loading(isLoading)
        , m_size(size)
        , m_gray(disabledGray)
        , m_press(new PressButtonStyle(this, 0.95))
        , m_spinner(makeSpinner(this))
    {
        // The small size shows no text, so the accessible name is what still carries the label.
        // The empty text also makes the width below and paintEvent leave the label out.
        setText(size == Size::small ? QString() : label);
        setAccessibleName(label);
        setFont(themeFont(ThemeFont::captionMedium));
        // Loading blocks clicks just as disabling does, but the two flags are stored apart because
        // painting treats them differently: m_disabled turns the foreground grey and stops the
        // hover fill, m_loading swaps the symbol for the spinner.
        setEnabled(!isDisabled && !isLoading);
        if (isLoading)
            m_spinner->start();
        setHoverCursor(this);
        // The paddings and the gap of 6 are repeated in paintEvent and have to be changed in both
        // places. The font must be set before this point, as the text is measured with it. A
        // medium button whose text is 40 wide gets 16 + 6 + 40 + 2 * 12 = 86 pixels.
        const int h = size == Size::small ? 8 : 12;
        const int v = size == Size::small ? 6 : 8;
        int w = iconPixels(size);
        if (!text().isEmpty())
            w += 6 + fontMetrics().horizontalAdvance(text());
        setFixedSize(w + 2 * h, std::max(iconPixels(size), fontMetrics().height()) + 2 * v);
    }

    // Goes from the tint to white along with the capsule's fill, so the symbol and text stay
    // readable once the background has taken the full colour.
    QColor foreground() const
    {
        if (m_disabled)
            return m_gray;
        return blend(m_color, QColor(Qt::white), hoverAmount());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Has to come before any drawing, since the transform affects only what is painted after
        // it.
        m_press->apply(p);
        const QRectF r = QRectF(rect());
        // The capsule fills in as the hover eases in: 15% of the colour at rest, all of it hovered.
        const qreal solid = m_disabled ? 0 : hoverAmount();
        // Half hovered, the fill has an opacity of 0.15 + 0.85 * 0.5 = 0.575. A disabled button
        // stays at 0.15 and gets the fainter border.
        paintRoundedFrame(p, r, r.height() / 2, withOpacity(m_color, 0.15 + 0.85 * solid),
                          withOpacity(m_color, m_disabled ? 0.2 : 0.4));
        const int hp = m_size == Size::small ? 8 : 12;
        const int icon = iconPixels(m_size);
        const QRectF glyph(hp, (height() - icon) / 2.0, icon, icon);
        // The spinner is inset by a fifth of the icon on each side, which leaves 9.6 of 16 pixels
        // at medium size. It uses m_color and not foreground(), so it keeps its tint even when the
        // button is also disabled.
        if (m_loading)
            paintSpinner(p, glyph.adjusted(icon * 0.2, icon * 0.2, -icon * 0.2, -icon * 0.2), m_color,
                         m_spinner->currentValue().toReal());
        else
            SymbolIcon::paint(p, glyph, m_icon, foreground());
        if (!text().isEmpty()) {
            p.setPen(foreground());
            p.setFont(font());
            // The text begins 6 pixels after the glyph, the gap the constructor counted into the
            // width.
            p.drawText(QRectF(glyph.right() + 6, 0, width() - glyph.right() - 6, height()), Qt::AlignVCenter, text());
        }
        if (showsFocusRing(this))
            paintFocusRing(p, r, r.height() / 2, m_color);
    }

private:
    QString m_icon;
    QColor m_color;
    bool m_disabled;
    bool m_loading;
    Size m_size;
    QColor m_gray;
    PressButtonStyle *m_press;
    QVariantAnimation *m_spinner;
};

// The square pane-header button of the compact arrangement.
class CompactControlButton : public HoverButton {
public:
    CompactControlButton(Theme &theme, const QString &icon, const QColor &color, bool isDisabled, bool isLoading,
                         qreal side)
        : m_theme(theme)
        , m_icon(icon)
        , m_color(color)
        , m_disabled(isDisabled)
        , m_loading(isLoading)
        , m_side(side)
        , m_press(new PressButtonStyle(this, 0.92))
        , m_spinner(makeSpinner(this))
    {
        setEnabled(!isDisabled && !isLoading);
        setFixedSize(int(side), int(side));
        if (isLoading)
            m_spinner->start();
        setHoverCursor(this);
        // Unlike ControlButton, this class reads frame and accent colours from the theme while
        // painting, so a repaint is enough to renew those; m_color stays as passed in.
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_press->apply(p);
        PaneButtonFrame::paint(p, QRectF(rect()), false, isHovered(), m_theme);
        if (m_loading) {
            // The spinner grows with the button: 16 * 28 / 28 * 0.7 = 11.2 pixels for a side of
            // 28, and 17.6 for a side of 44.
            const qreal s = 16 * m_side / 28 * 0.7;
            paintSpinner(p, QRectF(width() / 2.0 - s / 2, height() / 2.0 - s / 2, s, s), m_color,
                         m_spinner->currentValue().toReal());
        } else {
            PaneButtonGlyph{m_icon, m_color, false, !m_disabled, m_side}.paint(p, QRectF(rect()), m_theme);
        }
        if (showsFocusRing(this))
            paintFocusRing(p, QRectF(rect()), 6, m_theme.accent());
    }

private:
    Theme &m_theme;
    QString m_icon;
    QColor m_color;
    bool m_disabled;
    bool m_loading;
    qreal m_side;
    PressButtonStyle *m_press;
    QVariantAnimation *m_spinner;
};

} // namespace

int ProcessControlButtons::fullSpacing(Size size)
{
    return size == Size::small ? 6 : size == Size::medium ? 10 : 14;
}

int ProcessControlButtons::compactSpacing(Size size)
{
    return size == Size::small ? 3 : size == Size::medium ? 5 : 7;
}

int ProcessControlButtons::compactSide(Size size)
{
    return size == Size::small ? 28 : size == Size::medium ? 36 : 44;
}

ProcessControlButtons::ProcessControlButtons(Theme &theme, ProcessState state, std::function<void()> onStart,
                                             std::function<void()> onStop, std::function<void()> onRestart, Style style,
                                             Size size, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_state(state)
    , m_onStart(std::move(onStart))
    , m_onStop(std::move(onStop))
    , m_onRestart(std::move(onRestart))
    , m_style(style)
    , m_size(size)
{
    // The layout must exist before the theme callback can run, because rebuild() fetches it
    // through layout() and empties it straight away. The constructor adds no buttons itself; they
    // come from rebuild().
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    theme.follow(this, [this] { rebuild(); });
}

void ProcessControlButtons::setSplitDragging(bool dragging)
{
    // The flag is kept as well as passed on, since a rebuild during the drag creates buttons that
    // have not heard of it. Buttons that are not a HoverButton are passed over.
    m_splitDragging = dragging;
    for (QAbstractButton *b : buttonWidgets()) {
        if (auto *h = dynamic_cast<HoverButton *>(b))
            h->setSplitDragging(dragging);
    }
}

void ProcessControlButtons::setState(ProcessState state)
{
    // An unchanged state keeps the existing buttons, and with them their hover, press and spinner
    // animations, which a rebuild would start afresh.
    if (state == m_state)
        return;
    m_state = state;
    rebuild();
}

QList<ProcessControlButtons::ButtonInfo> ProcessControlButtons::buttons() const
{
    return m_infos;
}

// Looks at direct children only, so the result follows the widgets that exist and needs no list of
// its own.
QList<QAbstractButton *> ProcessControlButtons::buttonWidgets() const
{
    return findChildren<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
}

void ProcessControlButtons::rebuild()
{
    auto *layout = static_cast<QHBoxLayout *>(this->layout());
    // takeAt() hands over the layout item but leaves the widget a child of this one, so both are
    // deleted here. The widget goes at once and not through deleteLater(), otherwise
    // buttonWidgets() would still find it when setSplitDragging() runs at the end.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_infos.clear();
    const QColor green = m_theme.fixed(FixedColor::successGreen);
    const QColor red = m_theme.fixed(FixedColor::errorRed);
    const QColor amber = m_theme.fixed(FixedColor::warningAmber);
    // The action is copied into the connection, and an empty one turns the click into a no-op.
    auto wire = [this](QAbstractButton *b, std::function<void()> action) {
        connect(b, &QAbstractButton::clicked, this, [action] {
            if (action)
                action();
        });
    };
    const ProcessState s = m_state;
    switch (m_style) {
    case Style::full: {
        layout->setSpacing(fullSpacing(m_size));
        struct Spec {
            QString icon, label;
            QColor color;
            bool enabled, loading;
            std::function<void()> action;
        };
        // All three buttons are present in every state; only their enabled and loading flags
        // change. While the process is starting, the spinner sits on Start, and while it is
        // stopping, on Stop. Restart never shows one.
        const Spec specs[] = {
            {"play.fill", "Start", green, s.canStart(), s == ProcessState::starting, m_onStart},
            {"stop.fill", "Stop", red, s.isRunningOrStarting(), s == ProcessState::stopping, m_onStop},
            {"arrow.clockwise", "Restart", amber, s.canRestart(), false, m_onRestart},
        };
        for (const Spec &spec : specs) {
            auto *b = new ControlButton(spec.icon, spec.label, spec.color, !spec.enabled, spec.loading, m_size,
                                        m_theme.textFaint());
            wire(b, spec.action);
            layout->addWidget(b);
            // Repeats the button's own rules: no label at the small size, and enabled only when it
            // is not loading. A change to the constructor of ControlButton has to be made here
            // too.
            m_infos << ButtonInfo{spec.icon, m_size == Size::small ? QString() : spec.label,
                                  spec.enabled && !spec.loading, spec.loading};
        }
        break;
    }
    case Style::compact: {
        layout->setSpacing(compactSpacing(m_size));
        // True for starting and running as well as stopping, so one button serves as Stop through
        // all three and as Start otherwise. While starting, for example, it is a disabled button
        // with a red spinner and the tooltip "Stop".
        const bool stopping = s == ProcessState::starting || s == ProcessState::running || s == ProcessState::stopping;
        const bool busy = s.isStartingOrStopping();
        const QString icon = stopping ? QStringLiteral("stop.fill") : QStringLiteral("play.fill");
        auto *toggle = new CompactControlButton(m_theme, icon, stopping ? red : green, busy, busy, compactSide(m_size));
        toggle->setToolTip(stopping ? QStringLiteral("Stop") : QStringLiteral("Start"));
        wire(toggle, stopping ? m_onStop : m_onStart);
        layout->addWidget(toggle);
        m_infos << ButtonInfo{icon, QString(), !busy, busy};
        // Restart exists only while the process runs, so this style changes between one and two
        // buttons and its width changes with them.
        if (s == ProcessState::running) {
            auto *restart = new CompactControlButton(m_theme, QStringLiteral("arrow.clockwise"), amber, false, false,
                                                     compactSide(m_size));
            restart->setToolTip(QStringLiteral("Restart"));
            wire(restart, m_onRestart);
            layout->addWidget(restart);
            m_infos << ButtonInfo{QStringLiteral("arrow.clockwise"), QString(), true, false};
        }
        break;
    }
    case Style::minimal: {
        // GradientButton is used in two sizes here, so large falls together with medium.
        const ButtonSize size = m_size == Size::small ? ButtonSize::small : ButtonSize::medium;
        GradientButton *b = nullptr;
        if (s.canStart()) {
            b = new GradientButton("Start", QStringLiteral("play.fill"), green, size);
            wire(b, m_onStart);
        } else if (s.isRunningOrStarting()) {
            b = new GradientButton("Stop", QStringLiteral("stop.fill"), red, size);
            wire(b, m_onStop);
        } else {
            // In the remaining states Start is shown without being wired, so a click on it calls
            // nothing back.
            b = new GradientButton("Start", QStringLiteral("play.fill"), green, size, false, true);
        }
        layout->addWidget(b);
        m_infos << ButtonInfo{b == nullptr ? QString() : (s.isRunningOrStarting() ? "stop.fill" : "play.fill"),
                              b->text(), b->isEnabled(), false};
        break;
    }
    }
    // The new buttons are given the current drag flag, and the widget then takes the size of its
    // new content, as the number and width of buttons may differ from before.
    setSplitDragging(m_splitDragging);
    adjustSize();
}

} // namespace bramblet

/*
 * Shows the focus timer as a small painted widget and, on a click, as a popover with buttons. Both
 * read the store afresh whenever it signals a change: the widget measures and repaints itself, the
 * popover refills its labels. The buttons only call the store, so what they show follows from that
 * signal and not from the click. The widget creates a new popover for each opening and keeps a
 * guarded pointer to it, which turns null once the popover is destroyed.
 */
#include "focus_timer/PomodoroToolbarWidget.h"

#include "focus_timer/PomodoroStore.h"
#include "ui/PopoverPlacement.h"
#include "ui/PopoverSurface.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// Both sizeHint and paintEvent build the row from these values, so a change to the layout in one
// must be matched in the other.
constexpr int kTimerPadX = 8;
constexpr int kTimerPadY = 3;
constexpr int kTimerGap = 6;
constexpr int kTimerIcon = 12;

QFont timerTimeFont()
{
    return systemFont(12, QFont::DemiBold, true);
}

QFont timerLabelFont()
{
    return systemFont(12, QFont::Medium);
}

QString phaseName(PomodoroPhase phase)
{
    switch (phase) {
    case PomodoroPhase::focus:
        return QStringLiteral("Focus");
    case PomodoroPhase::shortBreak:
        return QStringLiteral("Short Break");
    case PomodoroPhase::longBreak:
        return QStringLiteral("Long Break");
    }
    return {};
}

QString clockText(qint64 seconds)
{
    // Negative input shows as 00:00. Minutes are not carried into hours: 65 seconds give 01:05 and
    // 3905 seconds give 65:05.
    const qint64 s = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// The popover's progress: a capsule track in `hairline`, filled green in a break and in the accent
// during focus.
class PomodoroProgressTrack : public QWidget {
public:
    // The track does not listen to the store; the popover's refresh asks it to repaint.
    PomodoroProgressTrack(PomodoroStore &store, Theme &theme, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_store(store)
        , m_theme(theme)
    {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track = rect();
        const qreal radius = track.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_theme.hairline());
        painter.drawRoundedRect(track, radius, radius);
        const qreal filled = track.width() * m_store.progress();
        // Without this return the minimum width below would draw a green or accent dot at zero
        // progress.
        if (filled <= 0)
            return;
        painter.setBrush(m_store.phase().isBreak() ? m_theme.fixed(FixedColor::successGreen) : m_theme.accent());
        // The fill is never narrower than the track is high, so its round ends keep their shape:
        // in a track 292 px wide and 6 px high, a progress of 0.01 gives 2.92 px and is drawn 6 px
        // wide.
        painter.drawRoundedRect(QRectF(track.left(), track.top(), std::max(filled, track.height()), track.height()),
                                radius, radius);
    }

private:
    PomodoroStore &m_store;
    Theme &m_theme;
};

PomodoroControlPopover::PomodoroControlPopover(PomodoroStore &store, Theme &theme, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_store(store)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("pomodoroPopover"));
    applyPopoverSurface(this, theme);
    setFixedWidth(popoverWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title =
        new ThemedLabel(theme, {}, systemFont(13, QFont::DemiBold), [](const Theme &t) { return t.textStrong(); });
    m_round = new ThemedLabel(theme, {}, systemFont(12), [](const Theme &t) { return t.textTertiary(); });
    titles->addWidget(m_title);
    titles->addWidget(m_round);
    header->addLayout(titles);
    header->addStretch(1);
    m_time = new ThemedLabel(theme, {}, systemFont(22, QFont::DemiBold, true),
                             [](const Theme &t) { return t.textStrong(); });
    m_time->setObjectName(QStringLiteral("pomodoroTime"));
    header->addWidget(m_time);
    column->addLayout(header);

    // Created without a parent; adding it to the column, which is already installed on the
    // popover, makes the popover its owner.
    m_track = new PomodoroProgressTrack(store, theme);
    column->addWidget(m_track);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_primary = SettingsButtonStyle::makeButton(theme, {}, true);
    m_skip = SettingsButtonStyle::makeButton(theme, {});
    m_reset = SettingsButtonStyle::makeButton(theme, QStringLiteral("Reset"));
    connect(m_primary, &QPushButton::clicked, this, [this] { m_store.toggleRunning(); });
    connect(m_skip, &QPushButton::clicked, this, [this] { m_store.skip(); });
    connect(m_reset, &QPushButton::clicked, this, [this] { m_store.reset(); });
    buttons->addWidget(m_primary);
    buttons->addWidget(m_skip);
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_message = new ThemedLabel(theme, QStringLiteral("Focus finished. Start your break or skip it."), systemFont(12),
                                [](const Theme &t) { return t.textTertiary(); });
    column->addWidget(m_message);

    connect(&store, &PomodoroStore::changed, this, &PomodoroControlPopover::refresh);
    // The labels and two of the buttons were created without text, so the first fill must come
    // after all of them exist.
    refresh();
}

QString PomodoroControlPopover::timeText() const
{
    // After focus it announces the break that comes next.
    if (m_store.isAwaitingManualContinuation() && m_store.phase() == PomodoroPhase::focus)
        return clockText(m_store.displaySeconds());
    return m_store.timeText();
}

bool PomodoroControlPopover::showsMessage() const
{
    // The same condition as in timeText, so the message and the time of the coming break appear
    // together. A finished break shows neither.
    return m_store.isAwaitingManualContinuation() && m_store.phase() == PomodoroPhase::focus;
}

void PomodoroControlPopover::refresh()
{
    m_title->setText(m_store.phaseTitle());
    m_round->setText(
        QStringLiteral("Round %1/%2").arg(m_store.currentRound()).arg(m_store.settings().roundsBeforeLongBreak));
    m_time->setText(timeText());
    m_primary->setText(m_store.primaryActionTitle());
    m_skip->setText(m_store.skipActionTitle());
    m_message->setVisible(showsMessage());
    m_track->update();
    // Must follow the change of the message's visibility, which alters the height needed; the
    // width stays fixed at popoverWidth.
    adjustSize();
}

PomodoroToolbarWidget::PomodoroToolbarWidget(PomodoroStore &store, Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("pomodoroToolbarWidget"));
    setToolTip(QStringLiteral("Pomodoro timer"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    theme.repaintOnChange(this);
    connect(&store, &PomodoroStore::changed, this, [this] {
        // The text's length changes with the time and phase, and with a fixed size policy the
        // layout gives the widget exactly its size hint, so the hint has to be asked for again.
        updateGeometry();
        update();
        // The break screen covers the window: an open popover would stay above it and eat the
        // first click meant for the screen's buttons.
        if (m_popover && m_store.isBreakTakeoverVisible())
            m_popover->close();
    });
}

PomodoroToolbarWidget::~PomodoroToolbarWidget()
{
    // The popover is also a child of this widget, but the base class would delete it only after
    // the members here are gone. Deleting a null pointer does nothing when none is open.
    delete m_popover;
}

QString PomodoroToolbarWidget::iconName() const
{
    // Waiting comes first, here and in iconColor, so a finished phase shows the bell in amber
    // whether it was focus or a break.
    if (m_store.isAwaitingManualContinuation())
        return QStringLiteral("bell.fill");
    return m_store.isRunning() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

QColor PomodoroToolbarWidget::iconColor() const
{
    if (m_store.isAwaitingManualContinuation())
        return m_theme.fixed(FixedColor::warningAmber);
    return m_store.phase().isBreak() ? m_theme.fixed(FixedColor::successGreen) : m_theme.accent();
}

QStringList PomodoroToolbarWidget::texts() const
{
    // The number of entries selects the layout in sizeHint and paintEvent: one means a completion
    // text, two mean the time and the phase.
    if (const auto status = m_store.completionStatusText())
        return {*status};
    return {m_store.timeText(), phaseName(m_store.phase())};
}

QSize PomodoroToolbarWidget::sizeHint() const
{
    const QStringList parts = texts();
    int width = kTimerPadX * 2 + kTimerIcon;
    if (parts.size() == 1) {
        width += kTimerGap + QFontMetrics(timerLabelFont()).horizontalAdvance(parts.first());
    } else {
        width += kTimerGap + QFontMetrics(timerTimeFont()).horizontalAdvance(parts.first()) + kTimerGap +
            QFontMetrics(timerLabelFont()).horizontalAdvance(parts.last());
    }
    const int height = std::max(QFontMetrics(timerLabelFont()).height(), kTimerIcon);
    // With a time 34 px wide and a phase 36 px wide, the width is 16 + 12 + 6 + 34 + 6 + 36 = 110,
    // plus one spare pixel. With text 15 px high the height is 15 + 6 = 21.
    return {width + 1, height + kTimerPadY * 2};
}

void PomodoroToolbarWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    int x = kTimerPadX;
    const int middle = height() / 2;
    SymbolIcon::paint(painter, QRectF(x, middle - kTimerIcon / 2.0, kTimerIcon, kTimerIcon), iconName(), iconColor());
    x += kTimerIcon + kTimerGap;
    const QStringList parts = texts();
    if (parts.size() == 1) {
        painter.setFont(timerLabelFont());
        painter.setPen(m_theme.text());
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, parts.first());
        // With a single entry, first and last are the same, so going on would draw the text twice.
        return;
    }
    painter.setFont(timerTimeFont());
    painter.setPen(m_theme.text());
    // Measured after the time font is set, since the painter's metrics follow its current font;
    // sizeHint measures with the same font.
    const int timeWidth = painter.fontMetrics().horizontalAdvance(parts.first());
    // The extra pixel gives the last digit room in its rectangle; the phase's position is still
    // counted from the measured width.
    painter.drawText(QRect(x, 0, timeWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, parts.first());
    x += timeWidth + kTimerGap;
    painter.setFont(timerLabelFont());
    painter.setPen(m_theme.textSecondary());
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, parts.last());
}

void PomodoroToolbarWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must fall inside the widget, so a press can be called off by dragging away
    // before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        togglePopover();
}

void PomodoroToolbarWidget::togglePopover()
{
    if (m_popover) {
        m_popover->close();
        return;
    }
    m_popover = new PomodoroControlPopover(m_store, m_theme, this);
    // Closing destroys the popover, which clears the guarded pointer and lets the next click open
    // a new one.
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    // Sized before it is placed, so that the placement works with the final size, and shown last
    // so that it does not appear elsewhere first.
    m_popover->adjustSize();
    placePopover(m_popover, this, Qt::AlignHCenter);
    m_popover->show();
}

} // namespace bramblet

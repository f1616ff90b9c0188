/*
 * Paints the count and memory of idle agents as a small widget and opens a popover that lists them
 * and can stop them. The widget and the popover each keep their own copy of the store's current
 * list and take it anew when a store signals a change, the widget in recompute() and the popover
 * in rebuild(). Stop clicks and the switch write to the stores only; the screen follows when their
 * signals lead back to rebuild(). The popover deletes itself on closing, so the widget holds it
 * through a QPointer, which turns null by itself.
 */
#include "metrics_views/UnusedAgentsWidget.h"

#include "state/CommandPaletteRecency.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/UnusedAgentStore.h"
#include "ui/PopoverPlacement.h"
#include "ui/PopoverSurface.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

// sizeHint() adds these up and paintEvent() steps along them in the same order: padding, icon,
// gap, count, gap, memory, padding. A part added to one must be added to the other, or the text is
// cut.
constexpr int kUnusedPadX = 8;
constexpr int kUnusedPadY = 3;
constexpr int kUnusedGap = 4;
constexpr int kUnusedIcon = 12;

// This font and the next are shared by sizeHint(), which measures with them, and paintEvent(),
// which draws with them, so the reserved width fits the text.
QFont unusedCountFont()
{
    return systemFont(12, QFont::Medium);
}

QFont unusedMemoryFont()
{
    return systemFont(12, QFont::DemiBold, true);
}

// The sum is 64 bits wide and stays in KB; formatMemoryKB() turns it into text. An empty list
// gives 0.
qint64 totalMemoryKB(const QList<UnusedAgent> &agents)
{
    qint64 total = 0;
    for (const UnusedAgent &agent : agents)
        total += agent.memoryKB;
    return total;
}

} // namespace

UnusedAgentsWidget::UnusedAgentsWidget(AppState &state, Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("unusedAgentsWidget"));
    setToolTip(QStringLiteral("Agents not used for over an hour"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    theme.repaintOnChange(this);
    // recompute() reads the whole list again, so it does not matter which of these signals comes,
    // how often or in what order. The direct call below sets the first state, because connecting
    // delivers nothing by itself.
    connect(&unusedAgentStoreOf(state), &UnusedAgentStore::unusedAgentsChanged, this, &UnusedAgentsWidget::recompute);
    connect(&layoutStoreOf(state), &LayoutStore::runStatesChanged, this, &UnusedAgentsWidget::recompute);
    connect(&layoutStoreOf(state), &LayoutStore::layoutsChanged, this, &UnusedAgentsWidget::recompute);
    connect(&selectionStoreOf(state), &SelectionStore::selectedLayoutIdChanged, this, &UnusedAgentsWidget::recompute);
    recompute();
}

UnusedAgentsWidget::~UnusedAgentsWidget()
{
    // As a child the popover would also go with the QWidget base, but only after this class's
    // members are gone. Deleting it here ends it earlier; when none is open the pointer is null
    // and nothing happens.
    delete m_popover;
}

QString UnusedAgentsWidget::countText() const
{
    // The width of qsizetype depends on the platform, so the count is cast to the type that %lld
    // expects.
    return QString::asprintf("%lld unused", static_cast<long long>(m_agents.size()));
}

QString UnusedAgentsWidget::memoryText() const
{
    return formatMemoryKB(totalMemoryKB(m_agents));
}

UnusedAgentsPopover *UnusedAgentsWidget::popover() const
{
    return m_popover.data();
}

void UnusedAgentsWidget::recompute()
{
    // Taken before the list is replaced, to tell a change of presence from a change of count: 0 to
    // 2 agents and 3 to 0 emit presenceChanged(), 2 to 3 does not.
    const bool wasEmpty = m_agents.isEmpty();
    m_agents = unusedAgentStoreOf(m_state).currentUnusedAgents();
    if (m_agents.isEmpty() && m_popover)
        m_popover->close(); // it would otherwise come back by itself with the next idle agent
    // The size policy is Fixed, so the layout takes the width from sizeHint(). It must be told
    // that the texts changed; a repaint alone would draw the new text in the old width.
    updateGeometry();
    update();
    // Comes last, so a receiver that asks for agents() or sizeHint() already gets the new state.
    if (wasEmpty != m_agents.isEmpty())
        emit presenceChanged();
}

QSize UnusedAgentsWidget::sizeHint() const
{
    // With no agents the widget asks for no room, and paintEvent() draws nothing.
    if (m_agents.isEmpty())
        return {0, 0};
    const int count = QFontMetrics(unusedCountFont()).horizontalAdvance(countText());
    const int memory = QFontMetrics(unusedMemoryFont()).horizontalAdvance(memoryText());
    const int height = std::max(QFontMetrics(unusedCountFont()).height(), kUnusedIcon);
    // With a count 60 and a memory text 40 pixels wide this gives 16 + 12 + 4 + 60 + 4 + 40 = 136.
    // A text 15 pixels high gives a height of 21; the icon's 12 pixels are the least the content
    // can have.
    return {kUnusedPadX * 2 + kUnusedIcon + kUnusedGap + count + kUnusedGap + memory, height + kUnusedPadY * 2};
}

void UnusedAgentsWidget::paintEvent(QPaintEvent *)
{
    if (m_agents.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // x runs from part to part: the icon stands at 8, the count at 8 + 12 + 4 = 24, and after a
    // count 60 pixels wide the memory starts at 88.
    int x = kUnusedPadX;
    const int middle = height() / 2;
    SymbolIcon::paint(painter, QRectF(x, middle - kUnusedIcon / 2.0, kUnusedIcon, kUnusedIcon),
                      QStringLiteral("pause.circle"), m_theme.textSecondary());
    x += kUnusedIcon + kUnusedGap;
    painter.setFont(unusedCountFont());
    painter.setPen(m_theme.text());
    const QString count = countText();
    const int countWidth = painter.fontMetrics().horizontalAdvance(count);
    // The extra pixel is only room for the last glyph. x moves on by countWidth alone, to stay in
    // step with sizeHint().
    painter.drawText(QRect(x, 0, countWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, count);
    x += countWidth + kUnusedGap;
    painter.setFont(unusedMemoryFont());
    painter.setPen(m_theme.textSecondary());
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, memoryText());
}

void UnusedAgentsWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Acts on release and only inside the widget, so a press can be taken back by dragging off
    // before letting go, as with a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        togglePopover();
}

void UnusedAgentsWidget::togglePopover()
{
    // The pointer is set only while a popover exists, so it serves as the open state: a second
    // call closes what the first one opened.
    if (m_popover) {
        m_popover->close();
        return;
    }
    if (m_agents.isEmpty())
        return;
    // Each opening builds a new popover. With WA_DeleteOnClose, closing it in whatever way, such
    // as a click outside a Qt::Popup, also destroys it and clears m_popover.
    m_popover = new UnusedAgentsPopover(m_state, m_theme, this);
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    // The constructor has already run rebuild(), so the popover has its size when it is placed,
    // and it is placed before it is shown.
    placePopover(m_popover, this, Qt::AlignHCenter);
    m_popover->show();
}

// Builds the parts that stay and leaves the rows, the switch's state and the height to rebuild().
// An empty `now` means the system clock in UTC; a function passed in sets the moment that the
// "last used" texts are measured against.
UnusedAgentsPopover::UnusedAgentsPopover(AppState &state, Theme &theme, QWidget *parent, std::function<QDateTime()> now)
    : QFrame(parent, Qt::Popup)
    , m_state(state)
    , m_theme(theme)
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
{
    setObjectName(QStringLiteral("unusedAgentsPopover"));
    applyPopoverSurface(this, theme);
    // Inside this class `width` is the constant 400 and hides QWidget::width(). rebuild() works
    // out the height for the same constant.
    setFixedWidth(width);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto *header = new QVBoxLayout;
    header->setSpacing(3);
    header->addWidget(new ThemedLabel(theme, QStringLiteral("Unused agents"), systemFont(13, QFont::DemiBold),
                                      [](const Theme &t) { return t.textStrong(); }));
    auto *explanation = new ThemedLabel(
        theme,
        QStringLiteral("These agents haven't been used for over an hour. Stopping one ends its process and frees its "
                       "memory. You can resume it at any time: open it or press Resume, and it continues the same "
                       "conversation."),
        systemFont(12), [](const Theme &t) { return t.textTertiary(); });
    explanation->setWrapping(true);
    header->addWidget(explanation);
    column->addLayout(header);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // With no sideways scrolling the rows must fit the viewport's width, which is why rebuild()
    // lets their labels shrink.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    // The switch's text wraps beside the box: in a wide fallback font it would not fit one line
    // beside "Stop All", and a check box cuts its text. A click on the text toggles the box.
    auto *toggle = new QHBoxLayout;
    toggle->setSpacing(6);
    m_autoStop = new QCheckBox;
    m_autoStopLabel =
        new ThemedLabel(theme, QString(), systemFont(12), [](const Theme &t) { return t.textSecondary(); });
    m_autoStopLabel->setObjectName(QStringLiteral("unusedAgentsAutoStopText"));
    m_autoStopLabel->setWrapping(true);
    // The label does not toggle anything itself; eventFilter() catches its click and hands it to
    // the box.
    m_autoStopLabel->installEventFilter(this);
    toggle->addWidget(m_autoStop, 0, Qt::AlignTop);
    toggle->addWidget(m_autoStopLabel, 1);
    connect(m_autoStop, &QCheckBox::toggled, this, [this](bool enabled) {
        Configuration::Settings settings = settingsStoreOf(m_state).settings();
        // Works on a copy of the settings and writes it back whole. If the stored value already
        // matches, nothing is written, so no needless update goes out.
        if (settings.unusedAgentStop.enabled == enabled)
            return;
        settings.unusedAgentStop.enabled = enabled;
        settingsStoreOf(m_state).updateSettings(settings);
    });
    footer->addLayout(toggle, 1);
    m_stopAll = SettingsButtonStyle::makeButton(theme, QStringLiteral("Stop All"), true);
    connect(m_stopAll, &QPushButton::clicked, this, [this] { unusedAgentStoreOf(m_state).stopAllUnusedAgents(); });
    footer->addWidget(m_stopAll);
    column->addLayout(footer);

    // All three signals end in a full rebuild, so the rows, the switch and "Stop All" are set from
    // one reading of the stores.
    connect(&unusedAgentStoreOf(state), &UnusedAgentStore::unusedAgentsChanged, this, &UnusedAgentsPopover::rebuild);
    connect(&layoutStoreOf(state), &LayoutStore::runStatesChanged, this, &UnusedAgentsPopover::rebuild);
    connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, this, &UnusedAgentsPopover::rebuild);
    // Must stay last: rebuild() uses the scroll area, the box, its label and the "Stop All"
    // button, pointers that have no value until the lines above set them.
    rebuild();
}

QString UnusedAgentsPopover::detailText(const UnusedAgent &agent, const QDateTime &now)
{
    return agent.projectName + QStringLiteral(" \u00b7 last used ") +
        paletteRecency::relativeTimeText(agent.lastUsed, now);
}

bool UnusedAgentsPopover::eventFilter(QObject *watched, QEvent *event)
{
    // Takes only the release of the left button on the switch's text; other events go on to the
    // label. click() makes the box emit toggled(), so the settings are written just as for a click
    // on the box.
    if (watched == m_autoStopLabel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        m_autoStop->click();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void UnusedAgentsPopover::showEvent(QShowEvent *event)
{
    // The rows built earlier show at once and are replaced when the refresh is done. The coroutine
    // takes what it needs as parameters, not captures: its frame keeps copies of parameters, while
    // the lambda object is gone by the time it resumes.
    QFrame::showEvent(event);
    // A fresh list each time it opens; agents used since the last sweep drop out.
    [](QPointer<UnusedAgentsPopover> self, UnusedAgentStore *agents) -> QCoro::Task<> {
        // The popover may be closed and deleted during this wait, hence the QPointer test after
        // it. The store comes as a plain pointer and has to outlive the wait.
        co_await agents->refreshUnusedAgents();
        if (self)
            self->rebuild();
    }(QPointer<UnusedAgentsPopover>(this), &unusedAgentStoreOf(m_state));
}

// Sets everything that can change from the stores, builds a new widget of rows, swaps it into the
// scroll area and fits the popover's height. It keeps no rows from before, so it can run at any
// time after construction.
void UnusedAgentsPopover::rebuild()
{
    m_agents = unusedAgentStoreOf(m_state).currentUnusedAgents();
    const UnusedAgentStopSettings stop = settingsStoreOf(m_state).settings().unusedAgentStop;
    const QString autoStopText =
        QString::asprintf("Stop them automatically after %lld hours unused", static_cast<long long>(stop.afterHours));
    m_autoStopLabel->setText(autoStopText);
    // The box has no text of its own, so it gets the label's words as the name that assistive
    // tools read.
    m_autoStop->setAccessibleName(autoStopText);
    {
        // The value comes from the settings here; without the blocker setChecked() would emit
        // toggled() and run the handler that writes settings.
        const QSignalBlocker quiet(m_autoStop);
        m_autoStop->setChecked(stop.enabled);
    }
    m_stopAll->setEnabled(!m_agents.isEmpty());

    // These buttons belong to the old rows, which are about to go, so stopButtons() must not keep
    // them.
    m_stopButtons.clear();
    auto *rows = new QWidget;
    auto *stack = new QVBoxLayout(rows);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Read once, so all rows measure their age from the same moment.
    const QDateTime now = m_now();
    for (qsizetype i = 0; i < m_agents.size(); ++i) {
        // A copy, because the Stop handler below captures it: the next rebuild() replaces
        // m_agents, while an old row's button can live a little longer.
        const UnusedAgent agent = m_agents[i];
        // Lines stand between rows only: three agents get two lines.
        if (i > 0) {
            auto *line = new ThemeFill(
                m_theme, [](const Theme &t) { return t.hairline(); }, true);
            line->setFixedHeight(1);
            stack->addWidget(line);
        }
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("unusedAgentRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 7, 0, 7);
        line->setSpacing(10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new ThemedLabel(m_theme, agent.title, systemFont(13, QFont::Medium),
                                      [](const Theme &t) { return t.text(); });
        auto *detail = new ThemedLabel(m_theme, detailText(agent, now), systemFont(12),
                                       [](const Theme &t) { return t.textTertiary(); });
        for (ThemedLabel *label : {title, detail}) {
            // With Ignored the text's own length does not count, so a long title cannot push the
            // memory and the button out of the row.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            label->setMinimumWidth(0);
            texts->addWidget(label);
        }
        line->addLayout(texts, 1);
        auto *memory = new ThemedLabel(m_theme, formatMemoryKB(agent.memoryKB), systemFont(12, QFont::DemiBold, true),
                                       [](const Theme &t) { return t.textSecondary(); });
        memory->setObjectName(QStringLiteral("unusedAgentMemory"));
        line->addWidget(memory);
        QPushButton *stopButton = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Stop"));
        connect(stopButton, &QPushButton::clicked, this,
                [this, agent] { unusedAgentStoreOf(m_state).stopUnusedAgent(agent); });
        line->addWidget(stopButton);
        m_stopButtons.append(stopButton);
        stack->addWidget(row);
    }
    // Takes up spare height, so the rows stay together at the top.
    stack->addStretch(1);
    // A row's own Stop click may be what changed the list: the old rows go later.
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    // setWidget() deletes a widget the area still holds at once, so the old rows have to be taken
    // out first.
    m_scroll->setWidget(rows);
    rows->adjustSize();
    // Three rows of 50 pixels with two lines make a list 152 high; ten rows with nine lines would
    // need 509 and get 300, and the list scrolls.
    m_scroll->setFixedHeight(std::min(rows->sizeHint().height(), maxListHeight));
    // The explanation wraps: the height follows from the fixed width.
    layout()->activate();
    // Read after activate(), so the list's new fixed height is already counted.
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->totalSizeHint().height();
    resize(width, height);
}

} // namespace bramblet

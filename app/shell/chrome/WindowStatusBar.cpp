/*
 * Keeps a row of seven fixed places and shows or hides what was put in each. The constructor fills
 * the row with hidden placeholders, setWidget() swaps one out, and refresh() applies wantsShown()
 * to the widgets held in m_widgets. Signals of three state stores trigger refresh(). The two
 * supplied closures are read only when the conditions are evaluated, so a change in their answer
 * alone shows after the next refresh().
 */
#include "shell/chrome/WindowStatusBar.h"

#include "state/InterfaceFlagStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/UnusedAgentStore.h"
#include "state/WorkspaceStore.h"
#include "ui/KitPainting.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

namespace bramblet {

namespace {

// Each slot's place in the row: the first three lead, a stretch of at least 12, then the rest.
int rowIndex(WindowStatusBar::Slot slot)
{
    // Items 3 and 4 of the row are the spacing and the stretch, so slot 3 sits at item 5 and slot
    // 6 at item 8. The order in which the constructor adds items must match this.
    const int i = int(slot);
    return i < 3 ? i : i + 2;
}

} // namespace

WindowStatusBar::WindowStatusBar(AppState &state, Theme &theme, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.chrome(); }, false, parent)
    , m_state(state)
    , m_theme(theme)
    , m_row(new QHBoxLayout(this))
{
    setEdgeLine(Qt::TopEdge, [](const Theme &t) { return t.hairline(); });
    setObjectName(QStringLiteral("WindowStatusBar"));
    setFixedHeight(barHeight);
    m_row->setContentsMargins(10, 1, 10, 0);
    m_row->setSpacing(6);
    // Placeholders keep every slot's index; hidden widgets take no room and no spacing.
    for (int i = 0; i < 3; ++i) {
        auto *empty = new QWidget(this);
        empty->hide();
        m_row->addWidget(empty);
    }
    m_row->addSpacing(12);
    m_row->addStretch(1);
    for (int i = 3; i < slotCount; ++i) {
        auto *empty = new QWidget(this);
        empty->hide();
        m_row->addWidget(empty);
    }
    connect(&workspaceStoreOf(state), &WorkspaceStore::workspacesChanged, this, &WindowStatusBar::refresh);
    connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, this, &WindowStatusBar::refresh);
    connect(&interfaceFlagStoreOf(state), &InterfaceFlagStore::interfaceFlagsChanged, this, &WindowStatusBar::refresh);
}

// A null widget empties the slot: a fresh blank widget takes its place in the row, so the other
// slots keep their indexes, while m_widgets holds null and refresh() passes over it.
void WindowStatusBar::setWidget(Slot slot, QWidget *widget)
{
    const int index = rowIndex(slot);
    QLayoutItem *item = m_row->itemAt(index);
    QWidget *old = item ? item->widget() : nullptr;
    QWidget *replacement = widget ? widget : new QWidget(this);
    replacement->setParent(this);
    // replaceWidget() hands back the old layout item, which the caller must delete. That does not
    // delete the widget in it, which goes separately through deleteLater() once control is back in
    // the event loop.
    delete m_row->replaceWidget(old, replacement);
    if (old)
        old->deleteLater();
    m_widgets[std::size_t(slot)] = widget;
    refresh();
}

void WindowStatusBar::setPomodoroEnabled(std::function<bool()> enabled)
{
    m_pomodoroEnabled = std::move(enabled);
    refresh();
}

void WindowStatusBar::setVoiceAvailable(std::function<bool()> available)
{
    m_voiceAvailable = std::move(available);
    refresh();
}

bool WindowStatusBar::hasServices() const
{
    const QList<Workspace> workspaces = workspaceStoreOf(m_state).workspaces();
    return std::any_of(workspaces.cbegin(), workspaces.cend(),
                       [](const Workspace &w) { return !w.projects.isEmpty(); });
}

bool WindowStatusBar::wantsShown(Slot slot) const
{
    switch (slot) {
    case Slot::tasks:
    case Slot::systemMetrics:
        return hasServices();
    case Slot::pomodoro:
        return hasServices() && m_pomodoroEnabled && m_pomodoroEnabled();
    case Slot::jobs:
    case Slot::videoPlayer:
        return true;
    case Slot::unusedAgents:
        // Listed agents now on screen, busy again or suspended do not count.
        return !unusedAgentStoreOf(m_state).currentUnusedAgents().isEmpty();
    case Slot::voice:
        return hasServices() && m_voiceAvailable && m_voiceAvailable();
    }
    return false;
}

// Answers from the conditions and not from QWidget::isVisible(), so the result also holds while
// the window itself is hidden.
bool WindowStatusBar::isShown(Slot slot) const
{
    QWidget *widget = m_widgets[std::size_t(slot)];
    return widget && wantsShown(slot);
}

void WindowStatusBar::refresh()
{
    for (int i = 0; i < slotCount; ++i) {
        const Slot slot = Slot(i);
        if (QWidget *widget = m_widgets[std::size_t(i)])
            widget->setVisible(wantsShown(slot));
    }
}

} // namespace bramblet

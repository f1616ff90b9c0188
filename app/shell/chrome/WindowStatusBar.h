#pragma once

// The 28-pixel bar along the bottom of the main window. It gathers the small status widgets of
// other parts of the program in a fixed order (task board counts, focus timer, jobs | video
// player, idle agents, system metrics, voice input) and decides which of them show: the task
// badge, timer, metrics and voice only while some workspace has a service, the timer only while it
// is enabled, the voice widget only once voice input is set up, and the idle agents only while some
// are idle. The widgets themselves come from their own parts through setWidget.

#include "ui/ThemeFill.h"

#include <QWidget>

#include <array>
#include <functional>

class QHBoxLayout;

namespace bramblet {

class AppState;
class Theme;

class WindowStatusBar : public ThemeFill {
    Q_OBJECT

public:
    enum class Slot { tasks, pomodoro, jobs, videoPlayer, unusedAgents, systemMetrics, voice };
    static constexpr int slotCount = 7;

    WindowStatusBar(AppState &state, Theme &theme, QWidget *parent = nullptr);

    // Places the widget in its slot (replacing and deleting an earlier one).
    void setWidget(Slot slot, QWidget *widget);
    QWidget *widget(Slot slot) const { return m_widgets[std::size_t(slot)]; }
    // Whether the slot's widget shows now.
    bool isShown(Slot slot) const;
    // The focus timer's switch and whether voice input is set up; both read as off until given.
    void setPomodoroEnabled(std::function<bool()> enabled);
    void setVoiceAvailable(std::function<bool()> available);

    bool hasServices() const;
    // Evaluates every condition again (the state's changes do it by themselves).
    void refresh();

    static constexpr int barHeight = 28;

private:
    bool wantsShown(Slot slot) const;

    AppState &m_state;
    Theme &m_theme;
    QHBoxLayout *m_row;
    std::array<QWidget *, slotCount> m_widgets{};
    std::function<bool()> m_pomodoroEnabled;
    std::function<bool()> m_voiceAvailable;
};

} // namespace bramblet

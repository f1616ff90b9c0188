#pragma once

// The plain pieces an agent pane shows where no richer part was handed in: a header with the
// agent's name, one-line banners with their actions, the covers over the terminal, and the round
// scroll-to-bottom button (which the pane always uses).

#include "agent_panes/AgentPaneView.h"

#include <QWidget>

#include <functional>

namespace bramblet {

class Theme;

namespace agentpanes {

QWidget *makeStandInHeader(AgentPaneView &pane, QWidget *parent);
QWidget *makeStandInBanner(AgentPaneView &pane, AgentPaneBanner banner, QWidget *parent);
QWidget *makeStandInCover(AgentPaneView &pane, AgentPaneCover cover, QWidget *parent);
QWidget *makeScrollToBottomButton(Theme &theme, std::function<void()> action, QWidget *parent);

} // namespace agentpanes
} // namespace bramblet

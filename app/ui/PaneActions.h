#pragma once

#include "model/CollapseTarget.h"
#include "model/DropZone.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

class PanelContent;

// The commands through which pane views act on the layout. Views never change the layout
// themselves: the main window and each floating panel window fill this record with operations of
// the application state and hand it down. A record nobody filled does nothing, so a view can be
// built and tested on its own.
struct PaneActions {
    using Id = QUuid;
    template<class... Args>
    using Action = std::function<void(Args...)>;

    static constexpr auto nothing = [](auto &&...) {};

    Action<Id /*layout*/, Id /*split*/, CollapseTarget> collapseGroup = nothing;
    Action<Id /*layout*/, Id /*split*/, double /*ratio*/> updateLayoutRatio = nothing;
    Action<Id /*layout*/, Id /*panel*/> removePanel = nothing;
    Action<Id /*layout*/, Id /*target panel*/, Id /*service*/, DropZone> splitPanel = nothing;
    Action<Id /*layout*/, Id /*target panel*/, const PanelContent &, DropZone, bool /*starts minimized*/>
        splitPanelWithContent = nothing;
    Action<Id /*layout*/, Id /*moved*/, Id /*target*/, DropZone> movePanel = nothing;
    Action<Id /*layout*/, Id /*panel*/, Id /*other*/> swapPanels = nothing;
    Action<Id /*layout*/, Id /*panel*/> togglePanelMinimized = nothing;
    Action<Id /*layout*/, Id /*panel*/> restoreCollapsedGroup = nothing;
    Action<Id /*panel*/> startPanelDrag = nothing;
    Action<> endPanelDrag = nothing;
    Action<Id /*panel*/> toggleFullscreenPanel = nothing;
    Action<Id /*layout*/, Id /*panel*/, Id /*agent session*/> closeAgentPanel = nothing;
    Action<Id /*layout*/, Id /*panel*/, Id /*browser session*/> closeBrowserPanel = nothing;
    Action<Id /*layout*/, Id /*panel*/, const QString & /*address*/, std::optional<Id> /*service*/> addBrowserTab =
        nothing;
    Action<Id /*layout*/, Id /*panel*/, Id /*browser session*/> closeBrowserTab = nothing;
    Action<Id /*layout*/, Id /*panel*/, Id /*browser session*/> activateBrowserTab = nothing;
    Action<Id /*layout*/, Id /*panel*/, Id /*browser session*/, int /*new index*/> reorderBrowserTab = nothing;
    Action<Id /*layout*/, Id /*panel*/, Id /*browser session*/> breakOutBrowserTab = nothing;
    Action<Id /*source layout*/, Id /*panel*/, Id /*browser session*/, Id /*target layout*/> sendBrowserTab = nothing;
    Action<Id /*agent session*/> stopAgentSession = nothing;
    Action<Id /*agent session*/> startAgentSession = nothing;
    Action<Id /*agent session*/> newAgentSession = nothing;
    Action<Id /*agent session*/> restartAgentSession = nothing;
    Action<Id /*agent session*/, std::optional<QString> /*name*/> renameAgentSession = nothing;
    Action<Id /*layout*/, Id /*panel*/, Id /*agent session*/> forkAgentSession = nothing;
    Action<std::optional<Id> /*service*/> setActiveProjectId = nothing;
    Action<std::optional<Id> /*browser session*/> setActiveBrowserSessionId = nothing;
    Action<std::optional<Id> /*agent session*/> setActiveAgentSessionId = nothing;
    Action<Id /*browser session*/, const QString & /*address*/, const QString & /*title*/>
        updateBrowserSessionMetadata = nothing;
    Action<Id /*layout*/, Id /*panel*/, const PanelContent &> updatePanelContent = nothing;
    Action<Id /*layout*/, Id /*panel*/> detachPanel = nothing;
    Action<Id /*panel*/> reattachPanel = nothing;
};

} // namespace bramblet

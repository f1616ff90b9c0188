#pragma once

// The interface state several windows share and no file keeps whole: whether the sidebar shows,
// which workspaces the sidebar and its popovers have open, the mailing list's thanks, where links
// open in this run, the control the guide points at, and why the API server is not running.
// AppState owns the one store (interfaceFlagStore()), restores the expansion at load and saves
// the sidebar and the expansion through the transient state; a window that shows or changes a
// flag includes this header and nothing of AppState.

#include "model/GuideTask.h"
#include "model/LinkOpenPreference.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

struct TransientState;

class InterfaceFlagStore : public QObject {
    Q_OBJECT

public:
    explicit InterfaceFlagStore(QObject *parent = nullptr);
    ~InterfaceFlagStore() override;

    bool sidebarVisible() const { return m_sidebarVisible; }
    void setSidebarVisible(bool visible);

    // Which workspaces are unfolded in the sidebar, and in its popovers which workspaces, services
    // and view sections.
    const QSet<QUuid> &expandedWorkspaceIds() const { return m_expandedWorkspaceIds; }
    const QSet<QUuid> &popoverExpandedWorkspaceIds() const { return m_popoverExpandedWorkspaceIds; }
    const QSet<QUuid> &popoverExpandedProjectIds() const { return m_popoverExpandedProjectIds; }
    const QSet<QUuid> &popoverLayoutsSectionExpanded() const { return m_popoverLayoutsSectionExpanded; }
    // Unfolds the workspace in the sidebar; false when it was unfolded already.
    bool expandWorkspace(const QUuid &id);
    // The expansion saved in the transient state, as the load restores it.
    void restoreExpansion(const TransientState &transient);
    // A deleted workspace and its services leave every set.
    void forgetWorkspace(const QUuid &workspaceId, const QSet<QUuid> &serviceIds);
    // A removed service leaves the popovers' set (no signal: the caller's change follows).
    void forgetService(const QUuid &serviceId);

    bool showsMailingListThanks() const { return m_showsMailingListThanks; }
    void setShowsMailingListThanks(bool shows);

    // Where links open in this run; the load takes it from the settings.
    LinkOpenPreference linkOpenPreference() const { return m_linkOpenPreference; }
    void setLinkOpenPreference(LinkOpenPreference preference) { m_linkOpenPreference = preference; }

    // The control the guide points at now; the controls that are its targets draw their highlight.
    std::optional<GuideTask> guideTarget() const { return m_guideTarget; }
    void setGuideTarget(std::optional<GuideTask> task);

    // Why the local API server is not running; nothing while it runs or is off.
    std::optional<QString> apiServerError() const { return m_apiServerError; }
    void setApiServerError(std::optional<QString> error);

Q_SIGNALS:
    void sidebarVisibleChanged();
    void expansionChanged();
    // The mailing list's thanks, the guide's target or the API server's error.
    void interfaceFlagsChanged();

private:
    bool m_sidebarVisible = true;
    QSet<QUuid> m_expandedWorkspaceIds;
    QSet<QUuid> m_popoverExpandedWorkspaceIds;
    QSet<QUuid> m_popoverExpandedProjectIds;
    QSet<QUuid> m_popoverLayoutsSectionExpanded;
    bool m_showsMailingListThanks = false;
    LinkOpenPreference m_linkOpenPreference = LinkOpenPreference::panel;
    std::optional<GuideTask> m_guideTarget;
    std::optional<QString> m_apiServerError;
};

} // namespace bramblet

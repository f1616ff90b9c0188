/*
 * Opens the agent picker in a popup and carries a pick through to a started session. showPicker()
 * wires the picker's two callbacks to the launcher: a plain pick goes to launch(), one that needs
 * the MCP set-up goes to deferLaunchForMCPSetup(), which holds the type until finishMCPSetup() or
 * declineMCPSetup() passes it on. The sheet's presenter is a single slot shared by the launchers
 * of the process. The callbacks hold popup, launcher and anchor weakly, since these can go in
 * different orders.
 */
#include "agent_panes/AgentToggleButton.h"

#include "agent_panes/AgentPickerPopover.h"
#include "agent_panes/StateBindings.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"

#include <QFrame>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace bramblet {

namespace {

AgentLauncher::MCPSetupPresenter &presenter()
{
    static AgentLauncher::MCPSetupPresenter instance;
    return instance;
}

} // namespace

void AgentLauncher::setMCPSetupPresenter(MCPSetupPresenter value)
{
    presenter() = std::move(value);
}

AgentLauncher::AgentLauncher(AppState &state, std::optional<QUuid> projectId, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_projectId(projectId)
{}

void AgentLauncher::launch(const AgentType &type)
{
    const std::optional<AgentSession> session = startAgentFromPicker(m_state, m_projectId, type);
    if (!session)
        return;
    emit launched(session->id);
}

void AgentLauncher::deferLaunchForMCPSetup(const AgentType &type, QWidget *anchor)
{
    m_pending = type;
    QPointer<AgentLauncher> self(this);
    QPointer<QWidget> weakAnchor(anchor);
    // The pick is stored at once, while the sheet opens 300 ms later, after the picker's callback
    // has closed the popup. The anchor may be gone by then, in which case the presenter gets a
    // null one.
    QTimer::singleShot(mcpSheetDelayMs, this, [self, weakAnchor] {
        if (!self)
            return;
        if (!presenter()) {
            self->finishMCPSetup();
            return;
        }
        presenter()(
            weakAnchor.data(), [self] { self ? self->finishMCPSetup() : void(); },
            [self] { self ? self->declineMCPSetup() : void(); });
    });
}

void AgentLauncher::finishMCPSetup()
{
    // The pending type is emptied before the launch, so a second call starts nothing.
    if (const std::optional<AgentType> waiting = std::exchange(m_pending, std::nullopt))
        launch(*waiting);
}

void AgentLauncher::declineMCPSetup()
{
    // The whole settings are read, changed in one field and written back. Declining still launches
    // the waiting agent.
    SettingsStore &store = settingsStoreOf(m_state);
    Configuration::Settings settings = store.settings();
    settings.mcp.bannerDismissed = true;
    store.updateSettings(settings, QStringLiteral("ui"));
    finishMCPSetup();
}

AgentToggleButton::AgentToggleButton(AppState &state, Theme &theme, QUuid projectId, qreal size, QWidget *parent)
    : PaneIconButton(theme, QStringLiteral("message"), std::nullopt, false, true, size, QStringLiteral("Start Agent"),
                     parent)
    , m_state(state)
    , m_theme(theme)
    , m_launcher(state, projectId)
{
    setObjectName(QStringLiteral("pane.startAgent"));
    // Opens, never toggles: a click while open lands on the popup's outside and closes it first.
    connect(this, &QAbstractButton::clicked, this, &AgentToggleButton::openPicker);
}

AgentToggleButton::~AgentToggleButton()
{
    // The open popup is a child; its end turns the button off, which only a whole button can take.
    if (m_popup) {
        disconnect(m_popup, &QObject::destroyed, this, nullptr);
        delete m_popup.data();
    }
}

QFrame *AgentToggleButton::showPicker(AppState &state, Theme &theme, AgentLauncher &launcher, QWidget *anchor,
                                      const HarnessRegistry *registry)
{
    auto *popup = new QFrame(anchor, Qt::Popup);
    popup->setObjectName(QStringLiteral("agentPicker.popup"));
    // The popup deletes itself on close, so a caller that keeps the returned pointer needs a
    // QPointer, as openPicker() uses.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    QPointer<QFrame> weakPopup(popup);
    QPointer<AgentLauncher> weakLauncher(&launcher);
    QPointer<QWidget> weakAnchor(anchor);
    AgentPickerPopover::Callbacks callbacks;
    callbacks.onLaunch = [weakPopup, weakLauncher](const AgentType &type) {
        if (weakLauncher)
            weakLauncher->launch(type);
        if (weakPopup)
            weakPopup->close();
    };
    callbacks.onNeedsMCPSetup = [weakPopup, weakLauncher, weakAnchor](const AgentType &type) {
        if (weakLauncher)
            weakLauncher->deferLaunchForMCPSetup(type, weakAnchor.data());
        if (weakPopup)
            weakPopup->close();
    };
    auto *picker =
        new AgentPickerPopover(state, theme, launcher.projectId().value_or(QUuid()), callbacks, registry, popup);
    layout->addWidget(picker);
    popup->adjustSize();
    if (anchor) {
        // Below the anchor, its left edges lined up, kept on the anchor's screen.
        QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height() + 4));
        if (const QScreen *screen = anchor->screen()) {
            const QRect area = screen->availableGeometry();
            // With an area from 0 to 1919 and a popup 300 wide, an anchor at 1800 gives x 1619.
            // The inner max matters when the popup is wider than the screen: std::clamp does not
            // allow an upper bound below the lower one.
            at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - popup->width())));
            // An anchor top of 900 and height of 24 give y 928; a popup 200 high would reach 1128,
            // past a bottom of 1079, so it goes above the anchor at 900 - 200 - 4 = 696.
            if (at.y() + popup->height() > area.bottom())
                at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - popup->height() - 4);
        }
        popup->move(at);
    }
    popup->show();
    picker->setFocus(Qt::PopupFocusReason);
    return popup;
}

void AgentToggleButton::openPicker()
{
    if (m_popup)
        return;
    m_popup = showPicker(m_state, m_theme, m_launcher, this, m_registry);
    setOn(true);
    // Turning off hangs on the popup's destruction, so a pick, an outside click and closePicker()
    // are covered alike. close() deletes through the event loop, so isPickerOpen() stays true
    // until then.
    connect(m_popup, &QObject::destroyed, this, [this] { setOn(false); });
}

void AgentToggleButton::closePicker()
{
    if (m_popup)
        m_popup->close();
}

AgentPickerPopover *AgentToggleButton::picker() const
{
    return m_popup ? m_popup->findChild<AgentPickerPopover *>() : nullptr;
}

} // namespace bramblet

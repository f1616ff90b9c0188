/*
 * Shows the sidebar and zen buttons in the strip and shrinks it to a line when they have no place.
 * All of its changing state is worked out in update(), which reads the stores afresh and runs once
 * at construction and then on store signals. A click just changes a store or the guide; the strip
 * itself follows through those signals.
 */
#include "shell/window/MainWindowTitleStrip.h"

#include "state/InterfaceFlagStore.h"
#include "state/PanelUIStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StatePieces.h"
#include "ui/ChromeIconButton.h"
#include "ui/KitPainting.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace bramblet {

// The zen button starts without help text, because update() fills in the current key binding.
MainWindowTitleStrip::MainWindowTitleStrip(AppState &state, Theme &theme, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.titleRow(); }, false, parent)
    , m_state(state)
    , m_theme(theme)
    , m_sidebarButton(
          new ChromeIconButton(theme, QStringLiteral("sidebar.left"), QStringLiteral("Toggle project menu")))
    , m_zenButton(new ChromeIconButton(theme, QStringLiteral("menubar.rectangle"), QString()))
{
    setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    setObjectName(QStringLiteral("titleStrip"));
    m_sidebarButton->setObjectName(QStringLiteral("sidebarToggle"));
    m_zenButton->setObjectName(QStringLiteral("zenExitButton"));
    auto *row = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the buttons off the edge line: of 36 pixels, 35 are left for
    // them.
    row->setContentsMargins(leadingInset, 0, trailingInset, 1);
    row->setSpacing(0);
    row->addWidget(m_sidebarButton, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_zenButton, 0, Qt::AlignVCenter);
    connect(m_sidebarButton, &QAbstractButton::clicked, this, [this] { toggleSidebar(m_state); });
    connect(m_zenButton, &QAbstractButton::clicked, this, [this] { panelUIStoreOf(m_state).toggleTabRows(); });
    // The class's own update() hides the QWidget overloads, so this pointer is unambiguous.
    connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, this, &MainWindowTitleStrip::update);
    connect(&panelUIStoreOf(state), &PanelUIStore::changed, this, [this](PanelUIStore::Field field) {
        if (field == PanelUIStore::Field::tabRows || field == PanelUIStore::Field::nativeFullscreen) {
            update();
        }
    });
    update();
}

// When the state has its pieces, the guide's progress decides what a toggle does. Without them the
// flag is flipped directly, except during the welcome stage, when nothing happens.
void MainWindowTitleStrip::toggleSidebar(AppState &state)
{
    if (StatePieces *pieces = piecesOf(state)) {
        pieces->guideProgress().toggleSidebar();
        return;
    }
    if (settingsStoreOf(state).settings().guide.firstLaunch != GuideSettings::FirstLaunchStage::welcome) {
        InterfaceFlagStore &flags = interfaceFlagStoreOf(state);
        flags.setSidebarVisible(!flags.sidebarVisible());
    }
}

// The binding is looked up at each call, so a changed shortcut appears in the help after the next
// settings signal.
QString MainWindowTitleStrip::zenHelp() const
{
    const KeyBinding binding = settingsStoreOf(m_state).settings().keyBindings.binding(ShortcutAction::toggleZenMode);
    return QStringLiteral("Exit Zen Mode (") + binding.displayString() + QStringLiteral(")");
}

void MainWindowTitleStrip::update()
{
    const PanelUIStore &ui = panelUIStoreOf(m_state);
    const bool chrome =
        settingsStoreOf(m_state).settings().guide.firstLaunch != GuideSettings::FirstLaunchStage::welcome &&
        !ui.isNativeFullscreen();
    m_sidebarButton->setVisible(chrome);
    // The header row is not tested here: the main window shows this strip just while that row is
    // hidden, so the two other rows settle whether this is zen mode.
    m_zenButton->setVisible(chrome && !ui.isLayoutTabBarVisible() && !ui.isStatusBarVisible());
    m_zenButton->setToolTip(zenHelp());
    m_zenButton->setAccessibleName(m_zenButton->toolTip());
    // With nothing to carry the strip is only its line.
    setFixedHeight(chrome ? stripHeight : 1);
    // Must stay qualified: a plain update() would call this method again without end.
    QWidget::update();
}

} // namespace bramblet

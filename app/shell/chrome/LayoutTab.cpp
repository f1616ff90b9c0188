/*
 * Shows one view as a tab: an icon that gives way to a shortcut number, a name or, when collapsed,
 * a tooltip, and a context menu. The constructor builds the parts from m_inputs and passes click
 * and menu closures to ChromeTab. Colours are worked out on demand from the state and the tab's
 * hover and selection, and refreshLook() reapplies them after hover or shortcut hint changes. Menu
 * entries call m_callbacks or change the state directly.
 */
#include "shell/chrome/LayoutTab.h"

#include "model/ThemeAssignments.h"
#include "processes/ServiceViewModel.h"
#include "shell/chrome/ThemeMenu.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/ViewOperations.h"
#include "ui/ChromeTooltip.h"
#include "ui/KeyboardMonitor.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>

namespace bramblet {

LayoutTab::LayoutTab(AppState &state, Theme &theme, KeyboardMonitor &keyboard, Inputs inputs, Callbacks callbacks,
                     QWidget *parent)
    : ChromeTab(theme, parent)
    , m_state(state)
    , m_theme(theme)
    , m_keyboard(keyboard)
    , m_inputs(std::move(inputs))
    , m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("LayoutTab"));
    setAccessibleName(m_inputs.layout.name);
    setSelected(m_inputs.isSelected);
    setStripe(m_inputs.workspaceColor);
    setFill(theme.viewRow());
    setSelectedFill(theme.paneHeader());
    setHorizontalPadding(m_inputs.isCollapsed ? 11 : 15);
    setMarked(viewops::layoutHasUnread(state, m_inputs.layout));
    contentLayout()->setSpacing(7);

    // The icon and the shortcut number share one 14-pixel slot.
    auto *slot = new QWidget(this);
    slot->setFixedWidth(iconSlotWidth);
    // Clicks on the slot fall through to the tab, which handles press, drag and release itself.
    slot->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Both layers sit centred in the same cell; one of them shows at a time.
    auto *cell = new QGridLayout(slot);
    cell->setContentsMargins(0, 0, 0, 0);
    m_icon = new SymbolView(
        theme, m_inputs.layout.icon, 11, [this](const Theme &) { return iconColor(); }, slot);
    const int side = SymbolIcon::sideForPointSize(11);
    m_icon->setFixedSize(side, side);
    cell->addWidget(m_icon, 0, 0, Qt::AlignCenter);
    // Views 1 to 9 show their own digit and the tenth shows 0 (10 % 10); from 11 on, and in
    // recording mode, m_number stays null.
    if (m_inputs.index <= 10 && !m_inputs.isRecordingMode) {
        m_number = new ThemedLabel(
            theme, QString::number(m_inputs.index % 10), systemFont(11, QFont::Medium, true),
            [](const Theme &t) { return t.textSecondary(); }, slot);
        m_number->setAlignment(Qt::AlignCenter);
        cell->addWidget(m_number, 0, 0, Qt::AlignCenter);
    }
    contentLayout()->addWidget(slot);
    if (!m_inputs.isCollapsed) {
        const QFont font = systemFont(13, QFont::Medium);
        m_name = new ThemedLabel(
            theme, elidedTabName(m_inputs.layout.name, font), font, [this](const Theme &) { return titleColor(); },
            this);
        // A name containing markup is shown literally.
        m_name->setTextFormat(Qt::PlainText);
        m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
        contentLayout()->addWidget(m_name);
        // The two differ when the name was cut, so the tooltip appears just when it adds
        // something.
        if (m_name->text() != m_inputs.layout.name)
            setToolTip(m_inputs.layout.name);
    } else {
        m_tooltip = new ChromeTooltipAnchor(this, theme);
        m_tooltip->setText(m_inputs.layout.name);
    }

    // ChromeTab sets its hover flag before calling this, so the colours worked out here already
    // see the new state.
    onHoverChanged = [this](bool hovered) {
        if (m_tooltip)
            m_tooltip->setShown(hovered);
        refreshLook();
    };
    connect(&keyboard, &KeyboardMonitor::showsShortcutHintsChanged, this, &LayoutTab::refreshLook);

    Actions actions;
    actions.onClick = [this] {
        if (m_callbacks.onSelect)
            m_callbacks.onSelect();
    };
    actions.buildMenu = [this](QMenu &menu) { buildMenu(menu); };
    setActions(std::move(actions));
    refreshLook();
}

LayoutTab::~LayoutTab() = default;

// Empty both when the tab has no number and when the hints are hidden; refreshLook() uses that to
// choose between icon and number.
QString LayoutTab::shownNumber() const
{
    return m_number && m_keyboard.showsShortcutHints() ? m_number->text() : QString();
}

bool LayoutTab::hasFailedService() const
{
    for (const QUuid &id : m_inputs.layout.root.projectIds()) {
        // Projects without a view model are passed over, so they cannot count as failed.
        if (ServiceViewModel *model = serviceRunStoreOf(m_state).viewModel(id)) {
            const ProcessState state = model->effectiveState();
            if (state == ProcessState::failed || state == ProcessState::crashed)
                return true;
        }
    }
    return false;
}

// Failure red wins over everything, at full strength even on a collapsed tab; otherwise the view's
// colour drops to 60% while a collapsed tab is not hovered.
QColor LayoutTab::iconColor() const
{
    if (hasFailedService())
        return m_theme.fixed(FixedColor::errorRed);
    const QColor color = Theme::colorFromHex(viewops::colorOfLayout(m_state, m_inputs.layout));
    return m_inputs.isCollapsed && !isHovered() ? withOpacity(color, 0.6) : color;
}

// The first match wins: failure, then an active view that is selected or hovered, any other active
// view at 85%, a selected inactive view, and the rest muted. Hovering therefore changes the title
// only of an active view.
QColor LayoutTab::titleColor() const
{
    if (hasFailedService())
        return m_theme.fixed(FixedColor::errorRed);
    const bool active = viewops::isLayoutActive(m_state, m_inputs.layout);
    if (active && (isSelected() || isHovered()))
        return m_theme.textStrong();
    if (active)
        return withOpacity(m_theme.text(), 0.85);
    if (isSelected())
        return m_theme.textSecondary();
    return m_theme.textMuted();
}

void LayoutTab::refreshLook()
{
    const bool numbered = !shownNumber().isEmpty();
    m_icon->setVisible(!numbered);
    if (m_number)
        m_number->setVisible(numbered);
    // The colours depend on hover and service state as well as the theme, so the roles are set
    // again here.
    m_icon->setColorRole([this](const Theme &) { return iconColor(); });
    if (m_name)
        m_name->setColorRole([this](const Theme &) { return titleColor(); });
}

void LayoutTab::buildMenu(QMenu &menu)
{
    const auto add = [&menu](const QString &title, const std::function<void()> &f) {
        QAction *action = menu.addAction(title);
        // Each entry keeps its own copy of the callback, so it does not reach through the tab,
        // which may be gone while the menu is still open.
        QObject::connect(action, &QAction::triggered, &menu, [f] {
            if (f)
                f();
        });
        return action;
    };
    if (!m_inputs.isFocusOwned) {
        add(m_inputs.isInFocus ? QStringLiteral("Remove from Focus") : QStringLiteral("Add to Focus"),
            m_callbacks.onToggleFocus);
        menu.addSeparator();
    }
    add(QStringLiteral("Start All"), m_callbacks.onStartAll);
    add(QStringLiteral("Stop All"), m_callbacks.onStopAll);
    add(QStringLiteral("Restart All"), m_callbacks.onRestartAll);
    if (m_inputs.sharedProjectsNote) {
        QAction *note = menu.addAction(*m_inputs.sharedProjectsNote);
        note->setEnabled(false);
    }
    menu.addSeparator();

    AppState *state = &m_state;
    const QUuid id = m_inputs.layout.id;
    // Read when the menu is built and captured, so the entry does what its title says even if the
    // mark changes before the click.
    const bool unread = neighboursOf(*state).sessions->unreadLayoutIds.contains(id);
    add(unread ? QStringLiteral("Mark as Read") : QStringLiteral("Mark as Unread"),
        [state, id, unread, changed = m_callbacks.onMarksChanged] {
            QSet<QUuid> &ids = neighboursOf(*state).sessions->unreadLayoutIds;
            if (unread)
                ids.remove(id);
            else
                ids.insert(id);
            if (changed)
                changed();
        });
    ThemeMenu::add(menu, settingsStoreOf(*state).settings(),
                   ThemeAssignments::themeID(id, settingsStoreOf(*state).settings().themeAssignments.views),
                   QStringLiteral("Workspace Theme"), [state, id](std::optional<QString> themeId) {
                       // Settings are read again at the click, so changes made while the menu was
                       // open are not overwritten by an old copy.
                       settingsStoreOf(*state).updateSettings(
                           withViewTheme(settingsStoreOf(*state).settings(), id, themeId), QStringLiteral("ui"));
                   });
    add(QStringLiteral("Edit"), m_callbacks.onEdit);
    add(QStringLiteral("Rename"), m_callbacks.onRename);
    menu.addSeparator();
    add(QStringLiteral("Close View"), m_callbacks.onDelete);
}

} // namespace bramblet

/*
 * Builds the two kinds of tab in the workspace bar: a constructor styles the ChromeTab base, fills
 * its content row with labels and hands over closures for the click and the context menu. A tab is
 * a snapshot: its name, count and colours are read once during construction, so later changes in
 * the stores show only in a newly built tab. Menu items either call closures supplied by the bar
 * or, for themes and moves, change the stores directly. Helpers in the unnamed namespace keep both
 * kinds looking alike.
 */
#include "shell/chrome/WorkspaceTab.h"

#include "model/Json.h"
#include "model/ThemeAssignments.h"
#include "shell/chrome/ThemeMenu.h"
#include "state/SelectionStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace bramblet {

namespace {

// The 7-pixel square chip in the workspace's colour.
class ColorChip : public QWidget {
public:
    ColorChip(const QColor &color, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
    {
        setFixedSize(7, 7);
        // Mouse events pass through the chip to the tab beneath, so a press that lands on the chip
        // still counts as one on the tab.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The default pen would draw an outline around the square and eat into its few pixels.
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawRoundedRect(QRectF(rect()), 2, 2);
    }

private:
    QColor m_color;
};

// The colour rule captures the tab by pointer, so the label must not outlive it. The label starts
// without a parent; the callers put it into the tab's own content layout, which gives it one.
ThemedLabel *nameLabel(Theme &theme, const QString &text, ChromeTab *tab)
{
    const QFont font = systemFont(13, QFont::Medium);
    auto *label = new ThemedLabel(theme, elidedTabName(text, font), font, [tab](const Theme &t) {
        return tab->isSelected() || tab->isHovered() ? t.textStrong() : t.textSecondary();
    });
    // Names are free text. With Qt's automatic detection, a name such as "<b>x</b>" would be drawn
    // as markup instead of as typed.
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The label holds the elided text, so a difference means the name was cut. Only then does the
    // tab get a tooltip with the full name.
    if (label->text() != text)
        tab->setToolTip(text);
    return label;
}

// The count keeps one colour whether or not the tab is hovered or selected, so its colour rule
// captures nothing.
ThemedLabel *countLabel(Theme &theme, const QString &text)
{
    auto *label = new ThemedLabel(theme, text, systemFont(11, QFont::Normal, true),
                                  [](const Theme &t) { return t.textTertiary(); });
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

void setUpTab(ChromeTab *tab, Theme &theme, bool isSelected, const QColor &stripe, bool marked)
{
    tab->setSelected(isSelected);
    tab->setStripe(stripe);
    tab->setFill(theme.titleRow());
    tab->setSelectedFill(theme.viewRow());
    tab->setHorizontalPadding(WorkspaceTab::horizontalPadding);
    tab->setMarked(marked);
    tab->contentLayout()->setSpacing(WorkspaceTab::spacing);
}

} // namespace

// The tab keeps its own copy of the workspace and callbacks but only a reference to the state,
// which must outlive it. The body reads m_workspace, because the parameter has been moved from by
// then.
WorkspaceTab::WorkspaceTab(AppState &state, Theme &theme, Workspace workspace, bool isSelected, Callbacks callbacks,
                           QWidget *parent)
    : ChromeTab(theme, parent)
    , m_state(state)
    , m_workspace(std::move(workspace))
    , m_callbacks(std::move(callbacks))
{
    const QColor color = Theme::colorFromHex(m_workspace.color);
    setUpTab(this, theme, isSelected, color, viewops::workspaceHasUnread(state, m_workspace.id));
    setObjectName(QStringLiteral("WorkspaceTab"));
    setAccessibleName(m_workspace.name);

    contentLayout()->addWidget(new ColorChip(color, this), 0, Qt::AlignVCenter);
    // The qualified name is needed: inside the class, a plain nameLabel finds the member function
    // without parameters and hides the helper.
    m_name = bramblet::nameLabel(theme, m_workspace.name, this);
    contentLayout()->addWidget(m_name, 0, Qt::AlignVCenter);
    // While nothing runs, no label is created and m_count stays null.
    if (const QString count = countText(); !count.isEmpty()) {
        m_count = countLabel(theme, count);
        contentLayout()->addWidget(m_count, 0, Qt::AlignVCenter);
    }
    // Repeats the colour rule given at creation, so the label takes it up again on a hover change.
    // The argument is ignored because the rule asks the tab itself.
    onHoverChanged = [this](bool) {
        m_name->setColorRole([this](const Theme &t) {
            return this->isSelected() || this->isHovered() ? t.textStrong() : t.textSecondary();
        });
    };

    Actions actions;
    actions.onClick = [this] {
        // Callbacks are optional, and calling an empty std::function would throw.
        if (m_callbacks.onSelect)
            m_callbacks.onSelect();
    };
    actions.buildMenu = [this](QMenu &menu) { buildMenu(menu); };
    setActions(std::move(actions));
}

QString WorkspaceTab::countText() const
{
    const int running = m_workspace.runningServiceCount();
    if (running < 1)
        return {};
    return QStringLiteral("%1/%2").arg(running).arg(m_workspace.projects.size());
}

void WorkspaceTab::buildMenu(QMenu &menu)
{
    // The slot holds its own copy of the callback, so it does not reach back into the tab when the
    // item is chosen.
    const auto call = [](const std::function<void()> &f) {
        return [f] {
            if (f)
                f();
        };
    };
    QObject::connect(menu.addAction(QStringLiteral("Add Project")), &QAction::triggered, &menu,
                     call(m_callbacks.onAddProject));
    QObject::connect(menu.addAction(QStringLiteral("Edit")), &QAction::triggered, &menu, call(m_callbacks.onEdit));

    // The closures for themes and moves capture the state pointer and values, not the tab, for the
    // same reason.
    AppState *state = &m_state;
    const QUuid id = m_workspace.id;
    ThemeMenu::add(menu, settingsStoreOf(*state).settings(),
                   ThemeAssignments::themeID(id, settingsStoreOf(*state).settings().themeAssignments.workspaces),
                   QStringLiteral("App Theme"), [state, id](std::optional<QString> themeId) {
                       // Settings are fetched again when a theme is picked, so the update builds
                       // on what is stored then, not on what was stored when the menu was filled.
                       settingsStoreOf(*state).updateSettings(
                           withWorkspaceTheme(settingsStoreOf(*state).settings(), id, themeId), QStringLiteral("ui"));
                   });
    menu.addSeparator();
    QObject::connect(menu.addAction(QStringLiteral("Start All")), &QAction::triggered, &menu,
                     call(m_callbacks.onStartAll));
    QObject::connect(menu.addAction(QStringLiteral("Stop All")), &QAction::triggered, &menu,
                     call(m_callbacks.onStopAll));
    QObject::connect(menu.addAction(QStringLiteral("Restart All")), &QAction::triggered, &menu,
                     call(m_callbacks.onRestartAll));
    menu.addSeparator();

    // The position comes from the store, since the tab does not know its place. A workspace that
    // is no longer stored gets neither move item.
    const QList<Workspace> workspaces = workspaceStoreOf(*state).workspaces();
    const auto found =
        std::find_if(workspaces.cbegin(), workspaces.cend(), [&](const Workspace &w) { return w.id == id; });
    if (found != workspaces.cend()) {
        const int i = int(found - workspaces.cbegin());
        if (i > 0) {
            QObject::connect(menu.addAction(QStringLiteral("Move Left")), &QAction::triggered, &menu,
                             [state, i] { workspaceops::reorderWorkspaces(*state, {i}, i - 1); });
        }
        if (i < workspaces.size() - 1) {
            // The destination is a gap counted before the item is taken out. In A B C D, moving B
            // (i = 1) to gap 3 puts it after C, giving A C B D; gap 2 would leave it in place.
            QObject::connect(menu.addAction(QStringLiteral("Move Right")), &QAction::triggered, &menu,
                             [state, i] { workspaceops::reorderWorkspaces(*state, {i}, i + 2); });
        }
        menu.addSeparator();
    }
    // Deleting asks first (the bar's closure); the item ends with "…" for that reason.
    QAction *remove = menu.addAction(QStringLiteral("Delete…"));
    remove->setProperty("destructive", true);
    QObject::connect(remove, &QAction::triggered, &menu, call(m_callbacks.onDelete));
}

// The click closure takes onSelect over entirely, while onClearAll stays a member because the menu
// can be built many times.
FocusWorkspaceTab::FocusWorkspaceTab(AppState &state, Theme &theme, bool isSelected, int layoutCount, bool hasMark,
                                     std::function<void()> onSelect, std::function<void()> onClearAll,
                                     const QColor &focusColor, QWidget *parent)
    : ChromeTab(theme, parent)
    , m_state(state)
    , m_layoutCount(layoutCount)
    , m_onClearAll(std::move(onClearAll))
{
    setUpTab(this, theme, isSelected, focusColor, hasMark);
    setObjectName(QStringLiteral("FocusWorkspaceTab"));
    setAccessibleName(QStringLiteral("Focus"));
    m_name = bramblet::nameLabel(theme, QStringLiteral("Focus"), this);
    contentLayout()->addWidget(m_name, 0, Qt::AlignVCenter);
    if (m_layoutCount >= 1) {
        m_count = countLabel(theme, countText());
        contentLayout()->addWidget(m_count, 0, Qt::AlignVCenter);
    }
    onHoverChanged = [this](bool) {
        m_name->setColorRole([this](const Theme &t) {
            return this->isSelected() || this->isHovered() ? t.textStrong() : t.textSecondary();
        });
    };
    Actions actions;
    actions.onClick = [onSelect = std::move(onSelect)] {
        if (onSelect)
            onSelect();
    };
    actions.buildMenu = [this](QMenu &menu) { buildMenu(menu); };
    setActions(std::move(actions));
}

// Shows a plain number, not a pair: three views give "3", and none gives an empty string.
QString FocusWorkspaceTab::countText() const
{
    return m_layoutCount >= 1 ? QString::number(m_layoutCount) : QString();
}

void FocusWorkspaceTab::buildMenu(QMenu &menu)
{
    AppState *state = &m_state;
    // Focus has a fixed id in the same assignments as real workspaces, so its theme is read and
    // changed the same way.
    const QUuid id = SelectionStore::focusWorkspaceId;
    ThemeMenu::add(menu, settingsStoreOf(*state).settings(),
                   ThemeAssignments::themeID(id, settingsStoreOf(*state).settings().themeAssignments.workspaces),
                   QStringLiteral("App Theme"), [state, id](std::optional<QString> themeId) {
                       settingsStoreOf(*state).updateSettings(
                           withWorkspaceTheme(settingsStoreOf(*state).settings(), id, themeId), QStringLiteral("ui"));
                   });
    // The count was passed in at construction, so the item is offered when the list held views at
    // that time.
    if (m_layoutCount >= 1) {
        menu.addSeparator();
        QAction *clear = menu.addAction(QStringLiteral("Clear All"));
        clear->setProperty("destructive", true);
        QObject::connect(clear, &QAction::triggered, &menu, [f = m_onClearAll] {
            if (f)
                f();
        });
    }
}

} // namespace bramblet

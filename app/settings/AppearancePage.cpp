// The Appearance page: the app theme among the built-in and saved themes (saved ones can be
// deleted from their row's menu), a theme of its own for Focus, each workspace and each view that
// has one, the accent colour, and the font of terminals and logs. The groups are built again
// whenever one of those settings, the workspaces or the views change.

#include "settings/AppearancePage.h"
#include "settings/AppearanceChoices.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsPorts.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsOptionRow.h"
#include "ui/SettingsPage.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsStepper.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace bramblet {

// The size is fixed because paintEvent draws its bands with fixed pixel heights and does not scale
// them.
ThemeSwatch::ThemeSwatch(const ThemeColors &colors, QWidget *parent)
    : QWidget(parent)
    , m_colors(colors)
{
    setFixedSize(width, height);
}

void ThemeSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(0, 0, width, height);
    QPainterPath shape;
    shape.addRoundedRect(body, 3, 3);
    // The bands are plain rectangles, so this clip is what rounds the outer corners of the first
    // and last one.
    p.setClipPath(shape);
    // Chrome along the top, the pane filling most of it, a header band, a hairline, and the accent
    // as a strip along the bottom.
    struct Band {
        ThemeColorSlot slot;
        qreal height;
    };
    // The order is top to bottom, and the heights add up to 24 (5 + 4 + 1 + 10 + 4), so the bands
    // start at 0, 5, 9, 10 and 20. If the swatch were made taller than that, the rest would stay
    // unpainted.
    const Band bands[] = {{ThemeColorSlot::chrome, 5},
                          {ThemeColorSlot::paneHeader, 4},
                          {ThemeColorSlot::hairline, 1},
                          {ThemeColorSlot::pane, 10},
                          {ThemeColorSlot::accent, 4}};
    qreal y = 0;
    for (const Band &band : bands) {
        p.fillRect(QRectF(0, y, width, band.height), Theme::toColor(m_colors.color(band.slot)));
        y += band.height;
    }
    // The frame is drawn without the clip, which would otherwise cut into the border along the
    // edge.
    p.setClipping(false);
    paintRoundedFrame(p, body, 3, Qt::transparent, Theme::toColor(m_colors.color(ThemeColorSlot::popoverBorder)));
}

// The accent, the light flag and the selection are handed over ready-made. A change to any of them
// reaches the page through AppearanceGroups::rebuild, which makes new swatches.
AccentSwatch::AccentSwatch(Theme &theme, AccentID accent, QColor themeAccent, bool isLightTheme, bool isSelected,
                           QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_accent(accent)
    , m_themeAccent(themeAccent)
    , m_isLightTheme(isLightTheme)
    , m_selected(isSelected)
{
    // The name is built from the accent so that rebuild can find the matching new swatch and give
    // it the keyboard focus.
    setObjectName(QStringLiteral("accent-") + enumText(accent));
    setFixedSize(side, side);
    setToolTip(accentName(accent));
    setAccessibleName(accentName(accent));
    setFocusPolicy(Qt::StrongFocus);
    setHoverCursor(this);
    theme.repaintOnChange(this);
}

QColor AccentSwatch::faceColor() const
{
    // Accents with a colour of their own can differ between light and dark themes. When
    // accentColor gives none, the swatch takes the theme's own accent.
    if (const std::optional<HexColor> own = accentColor(m_accent, m_isLightTheme)) {
        return Theme::toColor(*own);
    }
    return m_themeAccent;
}

void AccentSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The circle starts 3 pixels in, which leaves room for the selection ring: that ring covers
    // the outer 1.5 pixels, so a gap of 1.5 remains between the two.
    const QRectF circle(3, 3, 16, 16);
    p.setPen(Qt::NoPen);
    if (accentColor(m_accent, m_isLightTheme)) {
        p.setBrush(faceColor());
        p.drawEllipse(circle);
    } else {
        // The theme's own accent: a ring with a dot inside.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(m_themeAccent, 1.5));
        // Qt centres a pen on its path, so half of the 1.5 width is taken off each side. The path
        // is 14.5 wide and the painted ring is exactly as large as the 16 pixel disc of the other
        // swatches.
        p.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
        p.setPen(Qt::NoPen);
        p.setBrush(m_themeAccent);
        // Taking 4 off each side of the 16 pixel circle leaves a dot 8 pixels wide.
        p.drawEllipse(circle.adjusted(4, 4, -4, -4));
    }
    if (m_selected) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(m_theme.text(), 1.5));
        p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }
    // Drawn last so that the focus ring stays visible on top of the selection ring.
    if (showsFocusRing(this)) {
        paintFocusRing(p, QRectF(rect()), side / 2.0, m_theme.accent());
    }
}

namespace {

using S = Configuration::Settings;

// Holds the settings that the groups display. A group that starts to show another setting needs it
// added here, or edits to that setting will leave the page as it was.
AppearanceGroups::Key appearanceKey(const S &s)
{
    return {s.theme, s.customThemes, s.themeAssignments, s.accent, s.terminalFont};
}

// A theme row; a saved theme's row offers "Delete Theme" in its context menu.
class ThemeOptionRow : public SettingsOptionRow {
public:
    // An empty onDelete marks a row that cannot be deleted; contextMenuEvent tests for it.
    ThemeOptionRow(Theme &theme, const ThemeDefinition &definition, bool selected, QWidget *swatch,
                   std::function<void()> onDelete)
        : SettingsOptionRow(theme, definition.name, themeRowDetail(definition), selected, swatch)
        , m_onDelete(std::move(onDelete))
    {
        setObjectName(QStringLiteral("theme-") + definition.id);
    }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (!m_onDelete) {
            // An ignored event goes on to the parent widget, as if the row had no context menu
            // handling.
            event->ignore();
            return;
        }
        QMenu menu(this);
        QAction *remove = menu.addAction(QStringLiteral("Delete Theme"));
        remove->setObjectName(QStringLiteral("deleteTheme"));
        // exec blocks until the menu closes and returns null when it is dismissed, so only a real
        // choice of the action deletes the theme.
        if (menu.exec(event->globalPos()) == remove) {
            m_onDelete();
        }
    }

private:
    std::function<void()> m_onDelete;
};

// Turns the optional ids into the picker's values, with an invalid QVariant for none. optionalText
// and variantOf follow the same convention, so a choice survives the way to the picker and back.
QList<QVariant> pickerOptions(const S &s)
{
    QList<QVariant> options;
    for (const std::optional<QString> &id : themePickerOptions(s)) {
        options.append(id ? QVariant(*id) : QVariant());
    }
    return options;
}

std::optional<QString> optionalText(const QVariant &value)
{
    // Validity decides, not emptiness: a QVariant that holds an empty string is still a value, not
    // none.
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QVariant variantOf(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

} // namespace

// The layout has to exist before the rebuild at the end, which adds the groups to it. That first
// rebuild is a direct call with m_groups still empty, so it deletes nothing.
AppearanceGroups::AppearanceGroups(SettingsModel &model, Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("appearanceGroups"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(22);
    AppState &state = model.state();
    connect(&model, &SettingsModel::settingsChanged, this, [this] {
        // The model's signal also arrives for settings this page does not show. Comparing with the
        // key of the last rebuild avoids replacing every control for those.
        if (appearanceKey(m_model.settings()) != m_shownKey) {
            scheduleRebuild();
        }
    });
    // The key does not cover workspaces and views, so their changes schedule a rebuild without a
    // comparison.
    connect(&workspaceStoreOf(state), &WorkspaceStore::workspacesChanged, this, &AppearanceGroups::scheduleRebuild);
    connect(&layoutStoreOf(state), &LayoutStore::layoutsChanged, this, &AppearanceGroups::scheduleRebuild);
    rebuild();
}

AppearanceGroups::~AppearanceGroups() = default;

void AppearanceGroups::scheduleRebuild()
{
    // A row's click changes the settings; its row is replaced after the click has returned.
    m_rebuildBurst.schedule();
}

// Replaces all groups in a fixed order: remember the focused control, delete the old groups, build
// new ones from the current settings, then restore the focus.
void AppearanceGroups::rebuild()
{
    m_rebuildBurst.begin();
    QString focusedName;
    if (QWidget *focused = focusWidget(); focused && isAncestorOf(focused)) {
        // The name is taken before the groups are deleted, because the widget itself will be gone
        // and only its name leads to its successor.
        focusedName = focused->objectName();
    }
    // Always run from the event loop (queued), so no control of the old groups is in a call now.
    qDeleteAll(m_groups);
    // qDeleteAll leaves the dangling pointers in the list; without this the next rebuild would
    // delete them a second time.
    m_groups.clear();
    const S &s = m_model.settings();
    // Taken from the same settings the groups are built from, so later comparisons refer to what
    // is really on the page.
    m_shownKey = appearanceKey(s);
    addThemeGroups(s);
    addWorkspaceGroups(s);
    addAccentGroup(s);
    addFontGroup(s);
    // The add functions only append to m_groups, so the order of their calls above is the order on
    // the page. Adding a group to the layout also gives it this widget as parent.
    for (QWidget *group : std::as_const(m_groups)) {
        layout()->addWidget(group);
    }
    // A control without an object name cannot be found again, so its focus is not restored. The
    // same happens when the control has no successor, as with the row of a deleted theme.
    if (!focusedName.isEmpty()) {
        // Keyboard focus stays on the control that changed the settings.
        for (QWidget *candidate : findChildren<QWidget *>(focusedName)) {
            // isVisibleTo asks whether the control would show if this widget did, so the test also
            // works while the page itself is hidden.
            if (candidate->isVisibleTo(this)) {
                candidate->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    // Sent last, when the new groups are in place and the focus has been handled.
    emit rebuilt();
}

void AppearanceGroups::addThemeGroups(const S &s)
{
    const AppearanceThemeGroups themes = appearanceThemeGroups(s);
    // The id comes from the resolved definition and not from s.theme, so a stored id that names no
    // theme still leaves the graphite row selected.
    const QString currentId = currentThemeDefinition(s).id;
    SettingsModel *model = &m_model;
    auto addGroup = [&](const QString &title, const QList<ThemeDefinition> &definitions) {
        auto *group = new SettingsGroup(m_theme, title, std::nullopt);
        QList<QWidget *> rows;
        for (const ThemeDefinition &definition : definitions) {
            // Each swatch previews its theme with the chosen accent, which is one reason why an
            // accent change has to rebuild the theme rows.
            const ThemeColors colors = definition.makeTheme().withAccent(s.accent);
            std::function<void()> onDelete;
            // For a built-in theme onDelete stays empty, and its row offers no menu.
            if (isSavedTheme(definition)) {
                // The id is copied into the lambda because the definitions are locals of
                // addThemeGroups and are gone by the time the user clicks.
                onDelete = [model, id = definition.id] {
                    model->edit([&](S &settings) { deleteSavedTheme(settings, id); });
                };
            }
            auto *row = new ThemeOptionRow(m_theme, definition, definition.id == currentId, new ThemeSwatch(colors),
                                           std::move(onDelete));
            connect(row, &QAbstractButton::clicked, this,
                    [model, id = definition.id] { model->edit([&](S &settings) { settings.theme = id; }); });
            rows.append(row);
        }
        addSettingsRows(m_theme, group, rows);
        m_groups.append(group);
    };
    // Both groups are added even when one of them has no themes.
    addGroup(QStringLiteral("Dark Themes"), themes.dark);
    addGroup(QStringLiteral("Light Themes"), themes.light);
}

// Serves Focus, the workspaces and the views. viewPicker decides which assignments are read and
// written, and what the none option is called.
SettingsMenuPicker *AppearanceGroups::themePicker(const S &s, const QUuid &id, bool viewPicker)
{
    const QVariant selection = variantOf(viewPicker ? viewThemeSelection(s, id) : workspaceThemeSelection(s, id));
    SettingsModel *model = &m_model;
    auto *picker =
        new SettingsMenuPicker(m_theme, pickerOptions(s), selection, [model, viewPicker](const QVariant &option) {
            // Titles are looked up in the model's current settings and not in s, because the
            // picker may ask for one after this function has returned.
            return themePickerTitle(model->settings(), optionalText(option), viewPicker);
        });
    // The prefix and the id together tell the pickers apart, which rebuild relies on when it
    // restores the focus.
    picker->setObjectName((viewPicker ? QStringLiteral("viewTheme-") : QStringLiteral("workspaceTheme-")) +
                          themeAssignmentKey(id));
    connect(picker, &SettingsMenuPicker::selectionChanged, this, [model, id, viewPicker](const QVariant &option) {
        // The picker reports an invalid value for its none option; optionalText turns that into
        // none, and the setter then removes the assignment.
        model->edit([&](S &settings) {
            if (viewPicker) {
                setViewTheme(settings, id, optionalText(option));
            } else {
                setWorkspaceTheme(settings, id, optionalText(option));
            }
        });
    });
    return picker;
}

void AppearanceGroups::addWorkspaceGroups(const S &s)
{
    AppState &state = m_model.state();
    const QList<Workspace> &workspaces = workspaceStoreOf(state).workspaces();
    auto *group = new SettingsGroup(m_theme, QStringLiteral("Workspace Themes"), std::nullopt);
    group->setObjectName(QStringLiteral("workspaceThemes"));
    // Focus has no entry of its own in the workspace list, so its row is put first by hand. Its
    // theme is stored among the workspace assignments under the fixed Focus id.
    QList<QWidget *> rows{new SettingsRow(m_theme, QStringLiteral("Focus"),
                                          QStringLiteral("The theme of the window while Focus is selected"),
                                          themePicker(s, SelectionStore::focusWorkspaceId, false))};
    for (const Workspace &workspace : workspacesBySortOrder(workspaces)) {
        rows.append(new SettingsRow(m_theme, workspace.name, std::nullopt, themePicker(s, workspace.id, false)));
    }
    addSettingsRows(m_theme, group, rows);
    m_groups.append(group);

    // Only views with an existing theme get a row. Choosing "Workspace theme" in one clears its
    // assignment, so the row disappears with the next rebuild, and the last such row takes the
    // whole group with it.
    const QList<Layout> views = viewsWithTheme(s, layoutStoreOf(state).layouts());
    if (views.isEmpty()) {
        return;
    }
    auto *viewGroup = new SettingsGroup(m_theme, QStringLiteral("View Themes"), std::nullopt);
    viewGroup->setObjectName(QStringLiteral("viewThemes"));
    QList<QWidget *> viewRows;
    for (const Layout &view : views) {
        viewRows.append(new SettingsRow(m_theme, view.name,
                                        viewWorkspaceName(view, workspaces, SelectionStore::focusWorkspaceId),
                                        themePicker(s, view.id, true)));
    }
    addSettingsRows(m_theme, viewGroup, viewRows);
    m_groups.append(viewGroup);
}

void AppearanceGroups::addAccentGroup(const S &s)
{
    // Made without withAccent, so the swatch for the theme default shows the theme's own accent
    // even while another accent is selected.
    const ThemeColors own = currentThemeDefinition(s).makeTheme();
    const QColor themeAccent = Theme::toColor(own.color(ThemeColorSlot::accent));
    auto *swatches = new QWidget;
    auto *row = new QHBoxLayout(swatches);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    SettingsModel *model = &m_model;
    for (AccentID accent : allAccentIDs()) {
        auto *swatch = new AccentSwatch(m_theme, accent, themeAccent, own.isLight, accent == s.accent);
        connect(swatch, &QAbstractButton::clicked, this,
                [model, accent] { model->edit([&](S &settings) { settings.accent = accent; }); });
        row->addWidget(swatch, 0, Qt::AlignVCenter);
    }
    auto *group = new SettingsGroup(m_theme, QStringLiteral("Accent Color"), std::nullopt);
    // The row's title is the name of the selected accent, as the swatches show their names only as
    // tool tips.
    group->addRow(new SettingsRow(m_theme, accentName(s.accent),
                                  s.accent == AccentID::themeDefault
                                      ? std::optional<QString>(QStringLiteral("The color that comes with each theme"))
                                      : std::nullopt,
                                  swatches));
    m_groups.append(group);
}

void AppearanceGroups::addFontGroup(const S &s)
{
    SettingsModel *model = &m_model;
    // The first option is the invalid value, which stands for the system's fixed font.
    QList<QVariant> options{QVariant()};
    for (const QString &family : monospacedFontFamilies()) {
        options.append(family);
    }
    // The family the fixed font resolves to ("DejaVu Sans Mono"), not its alias ("monospace").
    const QString systemFixed = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    auto *font = new SettingsMenuPicker(
        m_theme, options, variantOf(s.terminalFont.family),
        [systemFixed](const QVariant &option) { return terminalFontOptionTitle(optionalText(option), systemFixed); });
    font->setObjectName(QStringLiteral("terminalFont"));
    connect(font, &SettingsMenuPicker::selectionChanged, this, [model](const QVariant &option) {
        // Choosing the system entry clears the family instead of storing its current name, so the
        // setting does not pin one font.
        model->edit([&](S &settings) { settings.terminalFont.family = optionalText(option); });
    });
    // The stepper works in whole numbers, so a fractional size loses its fraction once the user
    // changes it here.
    auto *size = new SettingsStepper(m_theme, terminalFontStepperValue(s), 9, 24, 1, QStringLiteral("pt"));
    size->setObjectName(QStringLiteral("terminalFontSize"));
    connect(size, &SettingsStepper::valueChanged, this,
            [model](qint64 value) { model->edit([&](S &settings) { settings.terminalFont.size = double(value); }); });
    auto *group = new SettingsGroup(m_theme, QStringLiteral("Terminals and Logs"), std::nullopt);
    addSettingsRows(m_theme, group,
                    {new SettingsRow(m_theme, QStringLiteral("Font"),
                                     QStringLiteral("Agent terminals, quick command terminals and service logs"), font),
                     new SettingsRow(m_theme, QStringLiteral("Font size"),
                                     QStringLiteral("Pane zoom scales from this size"), size)});
    m_groups.append(group);
}

QWidget *makeAppearancePage(SettingsPageContext &c, QWidget *parent)
{
    auto *page = new SettingsPage(c.theme, parent);
    // The page sees one widget that stays in place, while AppearanceGroups replaces the real
    // groups inside it.
    page->addGroup(new AppearanceGroups(c.model, c.theme));
    return page;
}

} // namespace bramblet

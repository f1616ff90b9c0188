/*
 * Answers the Appearance page's questions about themes, accents and fonts from a settings value,
 * and applies its changes to a settings value the caller passes in. It keeps no state and saves
 * nothing itself. The list of built-in and saved themes feeds both the dark and light groups and
 * the picker options. Assignments are read and written under the same key text, so a change to
 * themeAssignmentKey would orphan the stored ones. A stored id may name a theme that no longer
 * exists, and each reader decides whether to fall back, report none or pass the id on.
 */
#include "settings/AppearanceChoices.h"

#include "model/HexColor.h"
#include "model/Json.h"

#include <algorithm>

namespace bramblet {

namespace {

const ThemeDefinition *builtInWithId(const QString &id)
{
    for (const ThemeDefinition &definition : ThemeDefinition::builtIns()) {
        if (definition.id == id) {
            return &definition;
        }
    }
    return nullptr;
}

// Tells a usable assignment from a stale one; built-in and saved themes both count.
bool namesTheme(const Configuration::Settings &settings, const QString &id)
{
    return ThemeDefinition::lookup(id, settings.customThemes).has_value();
}

} // namespace

QList<ThemeDefinition> appearanceThemeList(const Configuration::Settings &settings)
{
    QList<ThemeDefinition> list = ThemeDefinition::builtIns();
    list += settings.customThemes;
    return list;
}

bool isSavedTheme(const ThemeDefinition &definition)
{
    return builtInWithId(definition.id) == nullptr;
}

ThemeDefinition currentThemeDefinition(const Configuration::Settings &settings)
{
    return ThemeDefinition::lookup(settings.theme, settings.customThemes).value_or(ThemeDefinition::graphite());
}

bool isLightThemeDefinition(const ThemeDefinition &definition)
{
    const auto text = definition.colors.constFind(QStringLiteral("text"));
    const auto pane = definition.colors.constFind(QStringLiteral("pane"));
    // A definition that lacks either colour cannot be compared and counts as dark, so it still
    // gets a place in one of the groups.
    if (text == definition.colors.constEnd() || pane == definition.colors.constEnd()) {
        return false;
    }
    // The comparison is strict, so equal luminance counts as dark.
    return relativeLuminance(*pane) > relativeLuminance(*text);
}

AppearanceThemeGroups appearanceThemeGroups(const Configuration::Settings &settings)
{
    AppearanceThemeGroups groups;
    // Each theme goes into exactly one group, and both groups keep the order of the full list.
    for (const ThemeDefinition &definition : appearanceThemeList(settings)) {
        (isLightThemeDefinition(definition) ? groups.light : groups.dark).append(definition);
    }
    return groups;
}

QString themeRowDetail(const ThemeDefinition &definition)
{
    if (!isSavedTheme(definition)) {
        return definition.detail;
    }
    return definition.detail.isEmpty() ? QStringLiteral("Saved theme")
                                       : QStringLiteral("Saved theme \u00B7 ") + definition.detail;
}

QString themeAssignmentKey(const QUuid &id)
{
    return json::uuidText(id);
}

QList<std::optional<QString>> themePickerOptions(const Configuration::Settings &settings)
{
    // The none entry comes first, so a picker can clear an assignment even when there are no saved
    // themes.
    QList<std::optional<QString>> options{std::nullopt};
    for (const ThemeDefinition &definition : appearanceThemeList(settings)) {
        options.append(definition.id);
    }
    return options;
}

QString themePickerTitle(const Configuration::Settings &settings, const std::optional<QString> &themeId,
                         bool viewPicker)
{
    const QString none = viewPicker ? QStringLiteral("Workspace theme") : QStringLiteral("App theme");
    if (!themeId) {
        return none;
    }
    // An id that no longer names a theme gets the same title as none, rather than showing the raw
    // id.
    const std::optional<ThemeDefinition> found = ThemeDefinition::lookup(*themeId, settings.customThemes);
    return found ? found->name : none;
}

std::optional<QString> workspaceThemeSelection(const Configuration::Settings &settings, const QUuid &workspaceId)
{
    const auto it = settings.themeAssignments.workspaces.constFind(themeAssignmentKey(workspaceId));
    // A stale id is only hidden here; the entry stays in the map until it is set, cleared or
    // deleted.
    if (it == settings.themeAssignments.workspaces.constEnd() || !namesTheme(settings, *it)) {
        return std::nullopt;
    }
    return *it;
}

std::optional<QString> viewThemeSelection(const Configuration::Settings &settings, const QUuid &viewId)
{
    const auto it = settings.themeAssignments.views.constFind(themeAssignmentKey(viewId));
    // Unlike the workspace variant, this does not check that the theme exists; viewsWithTheme
    // makes that check itself.
    if (it == settings.themeAssignments.views.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void setWorkspaceTheme(Configuration::Settings &settings, const QUuid &workspaceId,
                       const std::optional<QString> &themeId)
{
    // None removes the entry instead of storing an empty id, so a present key means that a theme
    // was chosen. Whether the theme exists is not checked.
    if (themeId) {
        settings.themeAssignments.workspaces.insert(themeAssignmentKey(workspaceId), *themeId);
    } else {
        settings.themeAssignments.workspaces.remove(themeAssignmentKey(workspaceId));
    }
}

void setViewTheme(Configuration::Settings &settings, const QUuid &viewId, const std::optional<QString> &themeId)
{
    if (themeId) {
        // Inserting under an existing key replaces the old id, so a view has one theme at most.
        settings.themeAssignments.views.insert(themeAssignmentKey(viewId), *themeId);
    } else {
        settings.themeAssignments.views.remove(themeAssignmentKey(viewId));
    }
}

QList<Layout> viewsWithTheme(const Configuration::Settings &settings, const QList<Layout> &views)
{
    QList<Layout> shown;
    for (const Layout &view : views) {
        const std::optional<QString> id = viewThemeSelection(settings, view.id);
        if (id && namesTheme(settings, *id)) {
            shown.append(view);
        }
    }
    return shown;
}

QList<Workspace> workspacesBySortOrder(const QList<Workspace> &workspaces)
{
    QList<Workspace> sorted = workspaces;
    // Stability matters for equal orders: A, B, C with orders 2, 1, 1 become B, C, A, and B and C
    // do not swap from one call to the next.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Workspace &a, const Workspace &b) { return a.sortOrder < b.sortOrder; });
    return sorted;
}

std::optional<QString> viewWorkspaceName(const Layout &view, const QList<Workspace> &workspaces,
                                         const QUuid &focusWorkspaceId)
{
    // Focus is recognised by its id before the list is searched, so it needs no entry among the
    // workspaces. A view whose workspace is not in the list gets none.
    if (view.workspaceId == focusWorkspaceId) {
        return QStringLiteral("Focus");
    }
    for (const Workspace &workspace : workspaces) {
        if (workspace.id == view.workspaceId) {
            return workspace.name;
        }
    }
    return std::nullopt;
}

void deleteSavedTheme(Configuration::Settings &settings, const QString &themeId)
{
    // The id must be that of a saved theme, as nothing here checks it: for a built-in id the
    // assignments below would be dropped all the same.
    settings.customThemes.removeIf([&](const ThemeDefinition &d) { return d.id == themeId; });
    settings.themeAssignments.workspaces.removeIf(
        [&](QMap<QString, QString>::iterator it) { return it.value() == themeId; });
    settings.themeAssignments.views.removeIf(
        [&](QMap<QString, QString>::iterator it) { return it.value() == themeId; });
    // currentThemeDefinition would fall back to graphite anyway, but without this the settings
    // would go on storing the deleted id.
    if (settings.theme == themeId) {
        settings.theme = QStringLiteral("graphite");
    }
}

QString accentName(AccentID accent)
{
    switch (accent) {
    case AccentID::themeDefault:
        return QStringLiteral("Theme default");
    case AccentID::periwinkle:
        return QStringLiteral("Periwinkle");
    case AccentID::blue:
        return QStringLiteral("Blue");
    case AccentID::teal:
        return QStringLiteral("Teal");
    case AccentID::green:
        return QStringLiteral("Green");
    case AccentID::amber:
        return QStringLiteral("Amber");
    case AccentID::coral:
        return QStringLiteral("Coral");
    case AccentID::pink:
        return QStringLiteral("Pink");
    case AccentID::violet:
        return QStringLiteral("Violet");
    }
    // Reached only for a value outside the cases above. Leaving out a default case lets compilers
    // warn when an accent is added without a name.
    return {};
}

qint64 terminalFontStepperValue(const Configuration::Settings &settings)
{
    // A stored size of 13.5 gives 13. This only reads, so the stored size keeps its fraction.
    return qint64(settings.terminalFont.size); // truncated toward zero
}

QString terminalFontOptionTitle(const std::optional<QString> &family, const QString &systemFixedFamily)
{
    return family ? *family : systemFixedFamily + QStringLiteral(" (System)");
}

} // namespace bramblet

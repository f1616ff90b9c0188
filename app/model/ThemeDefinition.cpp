/*
 * Converts themes between their stored JSON form, their built-in form and the colours used for
 * drawing, and picks the theme that applies. Colour entries stay raw text through fromJson and
 * toJson; makeTheme is the step that validates them and fills gaps from graphite. resolve goes
 * from the most specific choice to the least, calling lookup at each level. saveAsLastUsed stores
 * the whole definition, so loadLastUsed can restore a custom theme without the list of custom
 * themes.
 */
#include "model/ThemeDefinition.h"

#include "model/HexColor.h"
#include "model/Json.h"

#include <QJsonDocument>

namespace bramblet {

namespace {

const QString lastUsedDefinitionKey = QStringLiteral("lastUsedThemeDefinition");
const QString lastUsedIdKey = QStringLiteral("lastUsedThemeID");

// Both numbers are rounded to one decimal: a ratio of 4.26 against 4.5 reads "4.3:1, under 4.5:1",
// and 4.48 reads "4.5:1, under 4.5:1". One arg call takes all the texts, so a "%1" inside a label
// is not replaced in turn.
QString contrastLine(const QString &foreground, const QString &foregroundHex, const QString &background,
                     const QString &backgroundHex, double ratio, double minimum)
{
    return QStringLiteral("%1 (#%2) on %3 (#%4) has contrast %5:1, under %6:1")
        .arg(foreground, foregroundHex, background, backgroundHex, QString::number(ratio, 'f', 1),
             QString::number(minimum, 'f', 1));
}

} // namespace

ThemeDefinition ThemeDefinition::fromJson(const QJsonObject &object)
{
    json::Reader r(object);
    ThemeDefinition definition;
    definition.id = r.string(QStringLiteral("id"));
    // Read after the id, which is its default.
    definition.name = r.string(QStringLiteral("name"), definition.id);
    definition.detail = r.string(QStringLiteral("detail"), QString());
    definition.colors = r.stringMap(QStringLiteral("colors"), &json::toString);
    definition.terminal = r.record(QStringLiteral("terminal"), &ThemeTerminalColors::fromJson,
                                   builtInThemeTerminalColors(BuiltInTheme::graphite));
    return definition;
}

QJsonObject ThemeDefinition::toJson() const
{
    return json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("detail"), detail)
        .stringMap(QStringLiteral("colors"), colors)
        .set(QStringLiteral("terminal"), terminal.toJson());
}

ThemeColors ThemeDefinition::makeTheme() const
{
    ThemeColors theme = builtInThemeColors(BuiltInTheme::graphite);
    // Walks the slots rather than the map, so unknown keys are passed over, and a missing or
    // malformed entry keeps the graphite colour already in place.
    for (ThemeColorSlot slot : allThemeColorSlots()) {
        const auto it = colors.constFind(enumText(slot));
        if (it == colors.constEnd())
            continue;
        if (const auto hex = normalizedHexColor(*it))
            theme.setColor(slot, HexColor::fromHex(*hex));
    }
    theme.terminal = terminal;
    theme.isLight = isLight();
    return theme;
}

bool ThemeDefinition::isLight() const
{
    const auto text = colors.constFind(QStringLiteral("text"));
    const auto pane = colors.constFind(QStringLiteral("pane"));
    if (text == colors.constEnd() || pane == colors.constEnd())
        return false;
    return relativeLuminance(*text) < relativeLuminance(*pane);
}

QStringList ThemeDefinition::contrastProblems() const
{
    QStringList problems;
    // Skips the pair when either colour is absent. The background is found by slot name, but the
    // foreground comes in as a value, so that terminal colours, which have no slot, can go through
    // the same check.
    auto check = [&](const QString &foregroundLabel, const std::optional<QString> &foreground,
                     const QString &backgroundSlot, double minimum) {
        const auto background = colors.constFind(backgroundSlot);
        if (!foreground || background == colors.constEnd())
            return;
        const double ratio = contrastRatio(*foreground, *background);
        if (ratio < minimum)
            problems.append(contrastLine(foregroundLabel, *foreground, backgroundSlot, *background, ratio, minimum));
    };
    auto slotColor = [&](const QString &slot) -> std::optional<QString> {
        const auto it = colors.constFind(slot);
        if (it == colors.constEnd())
            return std::nullopt;
        return *it;
    };
    auto checkSlots = [&](const char *foreground, const char *background, double minimum) {
        const QString fg = QString::fromLatin1(foreground);
        check(fg, slotColor(fg), QString::fromLatin1(background), minimum);
    };

    for (const char *background : {"pane", "sidebar", "paneHeader", "popover", "titleRow", "viewRow", "chrome"}) {
        checkSlots("text", background, 7);
        checkSlots("textSecondary", background, 4.5);
    }
    checkSlots("textStrong", "pane", 7);
    checkSlots("textTertiary", "pane", 3);
    checkSlots("textMuted", "sidebar", 3);
    checkSlots("text", "selection", 4.5);
    checkSlots("text", "hover", 4.5);
    checkSlots("accent", "pane", 3);
    checkSlots("onAccent", "accent", 4.5);
    const QString pane = QStringLiteral("pane");
    check(QStringLiteral("terminal.foreground"), terminal.foreground, pane, 7);
    const QStringList &names = ThemeTerminalColors::ansiNames();
    // Starts at 1, so black is not checked, and index 8 (brightBlack) gets the lower limit of 2.
    // The size test covers a palette shorter than 16 entries; the bound of 16 keeps names.at in
    // range for a longer one.
    for (qsizetype index = 1; index < 16 && index < terminal.ansi.size(); ++index)
        check(QStringLiteral("terminal.ansi.") + names.at(index), terminal.ansi.at(index), pane, index == 8 ? 2 : 3);
    return problems;
}

ThemeDefinition ThemeDefinition::forBuiltIn(BuiltInTheme theme)
{
    ThemeDefinition definition;
    definition.id = builtInThemeId(theme);
    definition.name = builtInThemeName(theme);
    definition.detail = builtInThemeDetail(theme);
    const ThemeColors &colors = builtInThemeColors(theme);
    for (ThemeColorSlot slot : allThemeColorSlots())
        definition.colors.insert(enumText(slot), colors.color(slot).hexString());
    definition.terminal = builtInThemeTerminalColors(theme);
    return definition;
}

const QList<ThemeDefinition> &ThemeDefinition::builtIns()
{
    static const QList<ThemeDefinition> all = [] {
        QList<ThemeDefinition> list;
        for (BuiltInTheme theme : allBuiltInThemes())
            list.append(forBuiltIn(theme));
        return list;
    }();
    return all;
}

const ThemeDefinition &ThemeDefinition::graphite()
{
    // Relies on the enumerator's value being its position in allBuiltInThemes, the order in which
    // the list is built.
    return builtIns().at(int(BuiltInTheme::graphite));
}

std::optional<ThemeDefinition> ThemeDefinition::lookup(const std::optional<QString> &id,
                                                       const QList<ThemeDefinition> &customThemes)
{
    if (!id)
        return std::nullopt;
    for (const ThemeDefinition &definition : builtIns()) {
        if (definition.id == *id)
            return definition;
    }
    // Reached only when no built-in has the id, so a custom theme that reuses a built-in id is not
    // returned. Among custom themes with equal ids the first one wins.
    for (const ThemeDefinition &definition : customThemes) {
        if (definition.id == *id)
            return definition;
    }
    return std::nullopt;
}

ThemeDefinition ThemeDefinition::resolve(const ThemeAssignments &assignments, const QString &appTheme,
                                         const QList<ThemeDefinition> &customThemes,
                                         const std::optional<QUuid> &workspaceId, const std::optional<QUuid> &viewId)
{
    // A level is left only when its lookup finds nothing: if the view names a deleted theme and
    // the workspace an existing one, the workspace's theme applies, whatever appTheme is.
    if (viewId) {
        if (auto found = lookup(ThemeAssignments::themeID(*viewId, assignments.views), customThemes))
            return *found;
    }
    if (workspaceId) {
        if (auto found = lookup(ThemeAssignments::themeID(*workspaceId, assignments.workspaces), customThemes))
            return *found;
    }
    if (auto found = lookup(appTheme, customThemes))
        return *found;
    return graphite();
}

void ThemeDefinition::saveAsLastUsed(QSettings &defaults) const
{
    defaults.setValue(lastUsedDefinitionKey, QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

ThemeDefinition ThemeDefinition::loadLastUsed(QSettings &defaults)
{
    const QVariant stored = defaults.value(lastUsedDefinitionKey);
    if (stored.isValid()) {
        // The conversion runs inside the try as well as the parsing, so a JsonError from either
        // leads to the id fallback.
        try {
            return fromJson(json::parseObject(stored.toByteArray()));
        } catch (const JsonError &) {
            // Unreadable data is ignored; the id fallback below still applies.
        }
    }
    // This path knows built-in themes only; any other id ends in graphite.
    const QString id = defaults.value(lastUsedIdKey, QStringLiteral("graphite")).toString();
    if (const auto builtIn = builtInThemeFromId(id))
        return forBuiltIn(*builtIn);
    return graphite();
}

QString themeIDFromName(const QString &name)
{
    QString dashed;
    // Goes by whole code points, so a letter that takes two UTF-16 units is tested as one. Letters
    // of any script count: "Été & Co 2" becomes "été---co-2", and dropping the empty parts gives
    // "été-co-2".
    for (char32_t c : name.toLower().toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            dashed.append(QString::fromUcs4(&c, 1));
        else
            dashed.append(u'-');
    }
    return dashed.split(u'-', Qt::SkipEmptyParts).join(u'-');
}

} // namespace bramblet

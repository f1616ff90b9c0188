// The theme routes of the bridge: list, read, apply, delete and save themes in the settings.

#include "api/APIRecords.h"
#include "api/APIResolvers.h"
#include "api/AppStateAPI.h"
#include "model/Json.h"

#include "model/HexColor.h"
#include "model/ThemeColorSlot.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace bramblet {

using namespace api;

namespace {

// Map key that holds the Focus workspace's theme in the workspace assignments.
// themeAssignmentsPayload reads it and applyTheme writes it, so changing the text would leave
// entries stored under it unread.
const QString kFocusKey = QStringLiteral("00000000-0000-0000-0000-000000000001");

// Built-in themes come first and resolveTheme takes the first match, so on an equal id or name a
// built-in wins over a custom theme. The result is a new list, independent of the settings it was
// made from.
QList<ThemeDefinition> allThemes(const Configuration::Settings &settings)
{
    return ThemeDefinition::builtIns() + settings.customThemes;
}

bool isBuiltIn(const QString &id)
{
    // Begin and end have to come from the same list; binding the result once ensures that, whether
    // builtIns() returns a value or a reference.
    const auto &builtIns = ThemeDefinition::builtIns();
    return std::any_of(builtIns.cbegin(), builtIns.cend(), [&](const ThemeDefinition &t) { return t.id == id; });
}

// Keeps the order of allThemeColorSlots(). saveTheme checks the keys of "colors" against this list
// and also reports filled slots from it, so both follow when a slot is added.
QStringList slotNames()
{
    QStringList names;
    for (ThemeColorSlot slot : allThemeColorSlots()) {
        names.append(enumText(slot));
    }
    return names;
}

// Finds a theme by id or by name. The identifier is percent-decoded and lower-cased first, so
// "My%20Theme" becomes "my theme" and finds a theme named "My Theme" when no id matches. Callers
// can pass a path parameter just as it arrived.
std::optional<ThemeDefinition> resolveTheme(const QString &identifier, const Configuration::Settings &settings)
{
    const QString key = APIRouter::percentDecoded(identifier).toLower();
    const QList<ThemeDefinition> themes = allThemes(settings);
    for (const ThemeDefinition &theme : themes) {
        if (theme.id == key) {
            return theme;
        }
    }
    // Names are tried only after every id has failed, so the id of a later theme beats the name of
    // an earlier one. Names are lower-cased for the comparison but ids are not, so an id is found
    // only if it is stored in lower case.
    for (const ThemeDefinition &theme : themes) {
        if (theme.name.toLower() == key) {
            return theme;
        }
    }
    return std::nullopt;
}

QString themeListText(const Configuration::Settings &settings)
{
    QStringList ids;
    for (const ThemeDefinition &theme : allThemes(settings)) {
        ids.append(theme.id);
    }
    return QStringLiteral("The themes are: ") + ids.join(QStringLiteral(", "));
}

// The message repeats the identifier as the caller sent it, still encoded, and lists the valid ids
// so that the caller can correct the request without another call.
HTTPResponse themeNotFound(const QString &identifier, const Configuration::Settings &settings)
{
    return HTTPResponse::error(
        QStringLiteral("Theme not found: ") + identifier + QStringLiteral(". ") + themeListText(settings), 404);
}

// An absent body, an empty one, malformed JSON and JSON that is not an object all give nullopt,
// because fromJson returns a null document on a parse error. The callers therefore need one check
// and one 400 answer.
std::optional<QJsonObject> jsonObjectBody(const std::optional<QByteArray> &body)
{
    if (!body || body->isEmpty()) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(*body);
    if (!document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// A missing member and one of another type both count as not given. An empty string does count as
// given, so callers that need text must check for that themselves.
std::optional<QString> textMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// Theme colors are kept as bare digits and get their "#" only on the way out: 1E2430 is sent as
// #1E2430.
QString hashed(const QString &digits)
{
    return QLatin1Char('#') + digits;
}

QJsonObject shortEntry(const ThemeDefinition &theme)
{
    return {{QStringLiteral("id"), theme.id},
            {QStringLiteral("name"), theme.name},
            {QStringLiteral("detail"), theme.detail},
            {QStringLiteral("builtIn"), isBuiltIn(theme.id)},
            {QStringLiteral("light"), theme.isLight()}};
}

// Extends the short list entry to the full record. getTheme and saveTheme both answer with it, so
// a member added here shows up in both.
QJsonObject themePayload(const ThemeDefinition &theme)
{
    QJsonObject record = shortEntry(theme);
    QJsonObject colors;
    // Walks the colors the theme really holds, so a slot without a value is left out of the answer
    // instead of being sent as a bare "#".
    for (auto it = theme.colors.cbegin(); it != theme.colors.cend(); ++it) {
        colors.insert(it.key(), hashed(it.value()));
    }
    record.insert(QStringLiteral("colors"), colors);
    QJsonObject ansi;
    const QStringList &names = ThemeTerminalColors::ansiNames();
    // Names and colors are paired by position. Checking both sizes keeps the access in range when
    // a theme holds fewer ANSI colors than there are names; the surplus names are left out.
    for (qsizetype i = 0; i < names.size() && i < theme.terminal.ansi.size(); ++i) {
        ansi.insert(names[i], hashed(theme.terminal.ansi[i]));
    }
    record.insert(QStringLiteral("terminal"),
                  QJsonObject{{QStringLiteral("foreground"), hashed(theme.terminal.foreground)},
                              {QStringLiteral("selection"), hashed(theme.terminal.selection)},
                              {QStringLiteral("ansi"), ansi}});
    // Contrast problems are only reported. saveTheme does not look at them, so a theme that has
    // some is still stored.
    record.insert(QStringLiteral("problems"), QJsonArray::fromStringList(theme.contrastProblems()));
    return record;
}

} // namespace

// Builds the answer from the stored settings, so a caller that changes a theme or an assignment
// has to store the change first and call this afterwards.
QJsonObject AppStateAPI::themeAssignmentsPayload() const
{
    const Configuration::Settings &settings = settingsStoreOf(*m_state).settings();
    // If the stored app theme is found neither among the built-ins nor among the custom themes,
    // the answer names graphite instead of the id that leads nowhere.
    const auto app = ThemeDefinition::lookup(settings.theme, settings.customThemes);
    QJsonArray workspaceEntries;
    const auto &assigned = settings.themeAssignments.workspaces;
    // Focus is read through its fixed key and its entry carries no "id" member, unlike the entries
    // of the loop below.
    if (assigned.contains(kFocusKey)) {
        workspaceEntries.append(QJsonObject{{QStringLiteral("workspace"), QStringLiteral("Focus")},
                                            {QStringLiteral("theme"), assigned.value(kFocusKey)}});
    }
    // The loop starts from the existing workspaces, not from the map. An assignment whose
    // workspace is not in the store is therefore not listed, and a workspace without one gets no
    // entry. The views below work the same way.
    for (const Workspace &workspace : workspaceStoreOf(*m_state).workspaces()) {
        if (const auto theme = ThemeAssignments::themeID(workspace.id, assigned)) {
            workspaceEntries.append(QJsonObject{{QStringLiteral("workspace"), workspace.name},
                                                {QStringLiteral("id"), json::uuidText(workspace.id)},
                                                {QStringLiteral("theme"), *theme}});
        }
    }
    QJsonArray viewEntries;
    for (const Layout &layout : layoutStoreOf(*m_state).layouts()) {
        if (const auto theme = ThemeAssignments::themeID(layout.id, settings.themeAssignments.views)) {
            viewEntries.append(QJsonObject{{QStringLiteral("view"), layout.name},
                                           {QStringLiteral("id"), json::uuidText(layout.id)},
                                           {QStringLiteral("theme"), *theme}});
        }
    }
    return {{QStringLiteral("app"), app ? app->id : ThemeDefinition::graphite().id},
            {QStringLiteral("workspaces"), workspaceEntries},
            {QStringLiteral("views"), viewEntries}};
}

// Resolves the theme for the workspace and layout selected at this moment, so the answer can
// change with the selection even when no setting does.
QString AppStateAPI::onScreenThemeId() const
{
    const Configuration::Settings &settings = settingsStoreOf(*m_state).settings();
    return ThemeDefinition::resolve(settings.themeAssignments, settings.theme, settings.customThemes,
                                    selectionStoreOf(*m_state).selectedWorkspaceId(),
                                    selectionStoreOf(*m_state).selectedLayoutId())
        .id;
}

// Each theme is listed without its colors; getTheme gives those for a single theme.
HTTPResponse AppStateAPI::listThemes(const Request &)
{
    QJsonArray themes;
    for (const ThemeDefinition &theme : allThemes(settingsStoreOf(*m_state).settings())) {
        themes.append(shortEntry(theme));
    }
    return HTTPResponse::json({{QStringLiteral("themes"), themes},
                               {QStringLiteral("onScreen"), onScreenThemeId()},
                               {QStringLiteral("assignments"), themeAssignmentsPayload()}});
}

HTTPResponse AppStateAPI::getTheme(const Request &request)
{
    // The name stays encoded here because resolveTheme decodes it. Decoding it here as well would
    // turn "%2541" into "A" instead of "%41".
    const QString identifier = request.params.value(QStringLiteral("name"));
    const auto theme = resolveTheme(identifier, settingsStoreOf(*m_state).settings());
    if (!theme) {
        return themeNotFound(identifier, settingsStoreOf(*m_state).settings());
    }
    QJsonObject record = themePayload(*theme);
    // Tells the caller what each color slot is used for. It covers every slot, also those for
    // which this theme has no color.
    QJsonObject uses;
    for (ThemeColorSlot slot : allThemeColorSlots()) {
        uses.insert(enumText(slot), themeColorSlotUsage(slot));
    }
    record.insert(QStringLiteral("colorUses"), uses);
    return HTTPResponse::json(record);
}

// Sets or clears the theme of one target: a workspace, a view or, when neither is named, the app.
// All checks run on a local copy of the settings, and the single store call near the end makes the
// change take effect.
HTTPResponse AppStateAPI::applyTheme(const Request &request)
{
    const auto body = jsonObjectBody(request.body);
    if (!body) {
        return HTTPResponse::error(QStringLiteral("Body must be a JSON object"), 400);
    }
    const auto workspaceText = textMember(*body, "workspace");
    const auto viewText = textMember(*body, "view");
    if (workspaceText && viewText) {
        return HTTPResponse::error(QStringLiteral("Pass workspace or view, not both"), 400);
    }
    // A copy on purpose: the error returns further down simply drop it, so a refused request
    // leaves the stored settings as they were.
    Configuration::Settings settings = settingsStoreOf(*m_state).settings();
    auto themeText = textMember(*body, "theme");
    // "default" in any letter case is treated like a missing theme. For a workspace or view that
    // removes its own entry; for the app it leads to the 400 below. A theme that is itself called
    // "default" cannot be reached through this route.
    if (themeText && themeText->toLower() == QLatin1String("default")) {
        themeText.reset();
    }
    std::optional<ThemeDefinition> chosen;
    if (themeText) {
        chosen = resolveTheme(*themeText, settings);
        if (!chosen) {
            return themeNotFound(*themeText, settings);
        }
    }
    QJsonObject answer;
    // Shared by the three branches for Focus, other workspaces and views. It captures by
    // reference, so chosen must be settled before the first call. Without a chosen theme the entry
    // is removed, not stored as empty text.
    const auto setEntry = [&](QMap<QString, QString> &map, const QString &key) {
        // Has to run before the map changes, or the caller would get the new theme as the previous
        // one. A target without an entry reports null.
        answer.insert(QStringLiteral("previous"), map.contains(key) ? QJsonValue(map.value(key)) : QJsonValue());
        if (chosen) {
            map.insert(key, chosen->id);
        } else {
            map.remove(key);
        }
    };
    // The app's theme can be replaced but not cleared, since there is no entry to remove, so a
    // theme is required here.
    if (!workspaceText && !viewText) {
        if (!chosen) {
            return HTTPResponse::error(
                QStringLiteral("theme is required to set the app's theme. ") + themeListText(settings), 400);
        }
        answer.insert(QStringLiteral("previous"), settings.theme);
        settings.theme = chosen->id;
    } else if (workspaceText) {
        // fromString gives a null id for text that is not a UUID. The isNull check keeps such text
        // from being compared as an id, so it goes on to resolveWorkspace, unless it is the word
        // "focus".
        const QUuid asId = QUuid::fromString(*workspaceText);
        if (workspaceText->toLower() == QLatin1String("focus") ||
            (!asId.isNull() && asId == SelectionStore::focusWorkspaceId)) {
            answer.insert(QStringLiteral("workspace"), QStringLiteral("Focus"));
            setEntry(settings.themeAssignments.workspaces, kFocusKey);
        } else {
            const auto workspace = APIResolvers::resolveWorkspace(*workspaceText, *this);
            if (!workspace) {
                return HTTPResponse::error(QStringLiteral("Workspace not found: ") + *workspaceText, 404);
            }
            answer.insert(QStringLiteral("workspace"), workspace->name);
            setEntry(settings.themeAssignments.workspaces, json::uuidText(workspace->id));
        }
    } else {
        const auto layout = APIResolvers::resolveLayout(*viewText, *this);
        if (!layout) {
            return HTTPResponse::error(QStringLiteral("View not found: ") + *viewText, 404);
        }
        answer.insert(QStringLiteral("view"), layout->name);
        setEntry(settings.themeAssignments.views, json::uuidText(layout->id));
    }
    // Must come before the last two members of the answer: onScreenThemeId and
    // themeAssignmentsPayload read the store, not the local copy, and would otherwise report the
    // state before the change.
    settingsStoreOf(*m_state).updateSettings(settings, QStringLiteral("agent"));
    // Null tells the caller that the entry was cleared and no theme was set.
    answer.insert(QStringLiteral("theme"), chosen ? QJsonValue(chosen->id) : QJsonValue());
    answer.insert(QStringLiteral("onScreen"), onScreenThemeId());
    answer.insert(QStringLiteral("assignments"), themeAssignmentsPayload());
    return HTTPResponse::json(answer);
}

HTTPResponse AppStateAPI::deleteTheme(const Request &request)
{
    const QString identifier = request.params.value(QStringLiteral("name"));
    const auto theme = resolveTheme(identifier, settingsStoreOf(*m_state).settings());
    if (!theme) {
        return themeNotFound(identifier, settingsStoreOf(*m_state).settings());
    }
    // The check uses the resolved id, so a built-in is refused whether the caller gave its id or
    // its name.
    if (isBuiltIn(theme->id)) {
        return HTTPResponse::error(
            QLatin1Char('"') + theme->name + QStringLiteral("\" is a built-in theme and cannot be deleted"), 400);
    }
    // theme is a copy made by resolveTheme, so its id is still valid for the answer after the
    // stored theme is gone. The assignments are read after the deletion.
    settingsStoreOf(*m_state).deleteCustomTheme(theme->id);
    return HTTPResponse::json(
        {{QStringLiteral("deleted"), theme->id}, {QStringLiteral("assignments"), themeAssignmentsPayload()}});
}

// Creates a custom theme or updates the one with the same id. Colors start from a base and the
// given ones are laid over it; each given value is checked before anything is stored, so one bad
// color refuses the whole request.
HTTPResponse AppStateAPI::saveTheme(const Request &request)
{
    const auto body = jsonObjectBody(request.body);
    if (!body) {
        return HTTPResponse::error(QStringLiteral("Body must be a JSON object"), 400);
    }
    // A missing name, a name that is not text and one of spaces only all end up empty and get the
    // same answer.
    const QString name = textMember(*body, "name").value_or(QString()).trimmed();
    if (name.isEmpty()) {
        return HTTPResponse::error(QStringLiteral("name is required"), 400);
    }
    // The id follows from the name alone, so saving under the same name again reaches the same
    // theme. Two names that give one id also mean one theme.
    const QString id = themeIDFromName(name);
    if (id.isEmpty()) {
        return HTTPResponse::error(QStringLiteral("name needs at least one letter or digit"), 400);
    }
    // Id and name are both compared, because resolveTheme finds built-ins first by either and
    // would hide a custom theme that shares one.
    for (const ThemeDefinition &builtIn : ThemeDefinition::builtIns()) {
        if (builtIn.id == id || builtIn.name.toLower() == name.toLower()) {
            return HTTPResponse::error(
                QStringLiteral("\"%1\" is a built-in theme and cannot be changed. Save the theme "
                               "under another name, with base: \"%2\" to start from its colors.")
                    .arg(name, id),
                400);
        }
    }
    const Configuration::Settings settings = settingsStoreOf(*m_state).settings();
    std::optional<ThemeDefinition> existing;
    for (const ThemeDefinition &theme : settings.customThemes) {
        if (theme.id == id) {
            existing = theme;
            break;
        }
    }
    // An update starts from the stored theme, so colors the caller leaves out keep their values. A
    // new theme starts from graphite.
    ThemeDefinition base = existing.value_or(ThemeDefinition::graphite());
    // A named base replaces that start even for an existing theme, so colors not given now come
    // from the base and the theme's own earlier ones are lost.
    if (const auto baseText = textMember(*body, "base")) {
        const auto found = resolveTheme(*baseText, settings);
        if (!found) {
            return HTTPResponse::error(QStringLiteral("base theme not found: ") + *baseText + QStringLiteral(". ") +
                                           themeListText(settings),
                                       404);
        }
        base = *found;
    }
    QMap<QString, QString> colors = base.colors;
    ThemeTerminalColors terminal = base.terminal;
    // Once merged, the maps no longer show which values came from the caller. These sets remember
    // it for the onAccent rule and for the "filled" list.
    QSet<QString> givenColors;
    QSet<QString> givenTerminal;
    const QStringList slotList = slotNames();
    const QStringList &ansiNames = ThemeTerminalColors::ansiNames();
    if (body->contains(QStringLiteral("colors"))) {
        const QJsonValue value = body->value(QStringLiteral("colors"));
        if (!value.isObject()) {
            return HTTPResponse::error(QStringLiteral("colors must be an object of color name to six-digit hex"), 400);
        }
        // Both iterators must belong to one object that outlives the loop, so the object is held
        // in a variable and not fetched again from the value.
        const QJsonObject given = value.toObject();
        for (auto it = given.constBegin(); it != given.constEnd(); ++it) {
            if (!slotList.contains(it.key())) {
                return HTTPResponse::error(QStringLiteral("Unknown color \"%1\". The colors are: %2")
                                               .arg(it.key(), slotList.join(QStringLiteral(", "))),
                                           400);
            }
            // Only text is tried as a color, so the JSON number 123456 is refused although its
            // digits would fit.
            const auto hex = it.value().isString() ? normalizedHexColor(it.value().toString()) : std::nullopt;
            if (!hex) {
                return HTTPResponse::error(
                    QStringLiteral("colors.%1 must be six-digit hex such as \"#1E2430\"").arg(it.key()), 400);
            }
            colors.insert(it.key(), *hex);
            givenColors.insert(it.key());
        }
    }
    // The base's onAccent was chosen for the base's accent. If the caller gives a new accent
    // alone, a matching onAccent is computed from it; if both are given, the caller's onAccent
    // stays.
    const bool derivedOnAccent =
        givenColors.contains(QStringLiteral("accent")) && !givenColors.contains(QStringLiteral("onAccent"));
    if (derivedOnAccent) {
        colors.insert(QStringLiteral("onAccent"), onAccentColor(colors.value(QStringLiteral("accent"))));
    }
    if (body->contains(QStringLiteral("terminal"))) {
        const QJsonValue value = body->value(QStringLiteral("terminal"));
        if (!value.isObject()) {
            return HTTPResponse::error(QStringLiteral("terminal must be an object with foreground, selection and ansi"),
                                       400);
        }
        const QJsonObject given = value.toObject();
        for (auto it = given.constBegin(); it != given.constEnd(); ++it) {
            const QString &field = it.key();
            if (field == QLatin1String("foreground") || field == QLatin1String("selection")) {
                const auto hex = it.value().isString() ? normalizedHexColor(it.value().toString()) : std::nullopt;
                if (!hex) {
                    return HTTPResponse::error(
                        QStringLiteral("terminal.%1 must be six-digit hex such as \"#E1E4E8\"").arg(field), 400);
                }
                (field == QLatin1String("foreground") ? terminal.foreground : terminal.selection) = *hex;
                givenTerminal.insert(field);
            } else if (field == QLatin1String("ansi")) {
                const QString names = ansiNames.join(QStringLiteral(", "));
                if (!it.value().isObject()) {
                    return HTTPResponse::error(
                        QStringLiteral("terminal.ansi must be an object of ANSI color name to hex. The names are: ") +
                            names,
                        400);
                }
                const QJsonObject ansi = it.value().toObject();
                for (auto a = ansi.constBegin(); a != ansi.constEnd(); ++a) {
                    const qsizetype index = ansiNames.indexOf(a.key());
                    // The name must be known and its position must exist in the base's list.
                    // Without the second check, a base with fewer ANSI colors would lead to a
                    // write past the end below.
                    if (index < 0 || index >= terminal.ansi.size()) {
                        return HTTPResponse::error(
                            QStringLiteral("Unknown ANSI color \"%1\". The names are: %2").arg(a.key(), names), 400);
                    }
                    const auto hex = a.value().isString() ? normalizedHexColor(a.value().toString()) : std::nullopt;
                    if (!hex) {
                        return HTTPResponse::error(
                            QStringLiteral("terminal.ansi.%1 must be six-digit hex such as \"#E06C75\"").arg(a.key()),
                            400);
                    }
                    terminal.ansi[index] = *hex;
                    // The prefix keeps ANSI names apart from the plain field names in the same
                    // set; the "filled" loop looks them up in this form.
                    givenTerminal.insert(QStringLiteral("ansi.") + a.key());
                }
            } else {
                return HTTPResponse::error(
                    QStringLiteral("Unknown terminal field \"%1\". The fields are: foreground, selection, ansi")
                        .arg(field),
                    400);
            }
        }
    }
    ThemeDefinition theme;
    theme.id = id;
    theme.name = name;
    // An empty text counts as given and clears the detail. A missing one keeps the detail of the
    // theme being updated; the detail of the base is not taken over.
    if (const auto detail = textMember(*body, "detail")) {
        theme.detail = *detail;
    } else if (existing) {
        theme.detail = existing->detail;
    }
    theme.colors = colors;
    theme.terminal = terminal;
    settingsStoreOf(*m_state).saveCustomTheme(theme);

    // Lists what the caller did not choose. A derived onAccent is left out because it comes from
    // the given accent, not from the base. With only "accent" given, every other slot, both
    // terminal fields and each ANSI name are listed.
    QJsonArray filled;
    for (const QString &slotName : slotList) {
        if (!givenColors.contains(slotName) && !(derivedOnAccent && slotName == QLatin1String("onAccent"))) {
            filled.append(slotName);
        }
    }
    for (const char *field : {"foreground", "selection"}) {
        if (!givenTerminal.contains(QLatin1String(field))) {
            filled.append(QStringLiteral("terminal.") + QLatin1String(field));
        }
    }
    for (const QString &ansiName : ansiNames) {
        if (!givenTerminal.contains(QStringLiteral("ansi.") + ansiName)) {
            filled.append(QStringLiteral("terminal.ansi.") + ansiName);
        }
    }
    // Built from the local theme that was handed to the store, not read back from it.
    QJsonObject answer = themePayload(theme);
    answer.insert(QStringLiteral("created"), !existing.has_value());
    answer.insert(QStringLiteral("filledFrom"), base.id);
    answer.insert(QStringLiteral("filled"), filled);
    answer.insert(QStringLiteral("note"),
                  QStringLiteral("The theme is saved. No window uses a saved theme until "
                                 "set_theme (POST /themes/apply) names it."));
    // 201 marks a new theme, 200 an update, matching the "created" member.
    return HTTPResponse::json(answer, existing ? 200 : 201);
}

} // namespace bramblet

// The five theme tools: their catalogue and the runner that sends one request to the application's
// theme routes and hands its answer back unchanged. Colour names, hex values and the built-in rules
// are checked by the application.

#include "CatalogueBuilder.h"
#include "MCPHandlers.h"
#include "ToolCatalogues.h"
#include "UrlEncoding.h"

#include "Errors.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace bramblet::mcp {

using namespace catalogue;

namespace {

// The theme argument of get_theme and delete_theme, kept in one place so that both schemas
// describe it in the same words. set_theme writes its own entry because its theme may also be
// "default".
const std::pair<QString, JSONSchemaProperty> &themeReferenceProperty()
{
    static const std::pair<QString, JSONSchemaProperty> entry{QStringLiteral("theme"),
                                                              text(u8("The theme's id or name, from list_themes"))};
    return entry;
}

// A body that is not valid UTF-8 gives the empty text.
QString answerText(const QByteArray &body)
{
    // Stateless makes a sequence cut off at the end of the body an error. Without it the decoder
    // would hold the odd bytes back for a next call: a body ending in the single byte C3 would
    // pass as valid with its last character missing.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The QString type matters. The decoder returns a lazy result that is converted only on this
    // assignment, so with auto the hasError() below would be asked before a byte had been decoded.
    const QString text = decoder(body);
    return decoder.hasError() ? QString() : text;
}

} // namespace

// The catalogue and runThemeTool are tied together only by the name strings. A tool added here
// also needs a branch there, or a call to it ends in unknownTool; a renamed one must change in
// both. The order here is the order in which the tools appear in "tools/list". Only the arguments
// named in the last list of an entry are required.
const QList<ToolDefinition> &themeToolDefinitions()
{
    // A function-local static is built on the first call and lives until the program ends, so
    // toolsListJson() and themeToolNames() can hold references and pointers into it without a
    // copy.
    static const QList<ToolDefinition> tools{
        tool("list_themes",
             u8("List Bramblet's themes, built-in and saved, with the theme on screen and which theme the app, each "
                "workspace and each view uses. Bramblet picks the theme of the selected view, else of the selected "
                "workspace, else the app's theme."),
             Properties{}),
        tool("get_theme",
             u8("Get one theme with every color, its terminal colors, what each color is used for (colorUses) and its "
                "contrast problems. Read a theme before you change it or write one like it."),
             Properties{themeReferenceProperty()}, QStringList{"theme"}),
        tool(
            "save_theme",
            u8("Save a theme in Bramblet's settings, only when the user asks for one. A name that no saved theme has "
               "creates a theme; the name of a saved theme changes that theme, and only the colors you pass change. "
               "Built-in themes cannot be changed: save under a new name with base set to the built-in theme. Colors "
               "you leave out of a new theme come from base. The answer lists the colors that were filled in (filled) "
               "and color pairs that are hard to read (problems): fix the problems and save again. Saving does not "
               "change what is on screen unless the theme is already in use; call set_theme to use it."),
            Properties{
                {"name", text(u8(R"~(The theme's name, e.g. "Harbour")~"))},
                {"detail",
                 text(u8(R"~(One short line under the name in Settings, e.g. "Dark blue-green with amber accent")~"))},
                {"base",
                 text(u8("The theme whose colors fill in what you leave out, by id or name. Default: the saved "
                         "theme being changed, else Bramblet's default theme"))},
                {"colors",
                 property(
                     "object",
                     u8(R"~(Color name to six-digit hex, e.g. {"pane": "#1B2028", "text": "#D6DCE4"}. Surfaces: window (behind everything, shown while the window resizes), titleRow (workspace tab row at the top), viewRow (view tab row and the selected workspace tab), sidebar, sidebarMarked (sidebar rows of the selected view), chrome (status bar and the row of pane tabs), pane (pane content and the terminal background), paneHeader (pane headers and the selected view tab), collapsedRow (a collapsed pane's row), control (text fields and chips), hover (a row under the pointer), selection (a selected row), popover, popoverBorder, needsInputRow (row tint for an agent that waits on the user). Lines: hairline (between panes and rows), separator (between groups of controls), tabDivider (between tabs). Text, strongest to faintest: textStrong, text, textSecondary, textTertiary, textFaint, and textMuted (sidebar group labels). accent (selected controls, links, focus rings) and onAccent (text on a solid accent fill; chosen for you when you pass accent alone). A theme whose text is darker than its pane is drawn as a light theme.)~"))},
                {"terminal",
                 property("object",
                          u8("Colors of agent terminals and quick command terminals: foreground (text with no color of "
                             "its own), selection (background of selected text) and ansi, an object of ANSI color "
                             "name to hex with the names black, red, green, yellow, blue, magenta, cyan, white, "
                             "brightBlack, brightRed, brightGreen, brightYellow, brightBlue, brightMagenta, "
                             "brightCyan, brightWhite. The terminal background is the pane color. Agent CLIs that "
                             "draw with fixed RGB colors keep those colors"))}},
            QStringList{"name"}),
        tool("delete_theme",
             u8("Delete a saved theme, only when the user asks. The app, workspaces and views that used the theme go "
                "back to the theme one level up. Built-in themes cannot be deleted."),
             Properties{themeReferenceProperty()}, QStringList{"theme"}),
        tool(
            "set_theme",
            u8(R"~(Set which theme Bramblet uses, only when the user asks. With no workspace and no view, sets the app's theme. With workspace, gives that workspace its own theme; with view, gives that view its own theme. theme "default" removes a workspace's or view's own theme. The answer has the previous theme, so the change can be undone.)~"),
            Properties{
                {"theme",
                 text(u8(R"~(The theme's id or name, or "default" to remove a workspace's or view's own theme)~"))},
                {"workspace", text(u8(R"~(A workspace by name or id, or "Focus")~"))},
                {"view", text(u8("A view by name or id (list_layouts shows them)"))}},
            QStringList{"theme"}),
    };
    return tools;
}

// Taken from the definitions instead of written out a second time, so the set follows the
// catalogue when a tool is added or renamed.
const QSet<QString> &themeToolNames()
{
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const ToolDefinition &definition : themeToolDefinitions()) {
            set.insert(definition.name);
        }
        return set;
    }();
    return names;
}

// Picks the route by exact, case-sensitive tool name. The two reading tools use GET. The changing
// ones go through send() with a method and a timeout: the saved or applied theme travels as a JSON
// body, the deleted one in the path. Whichever branch runs, the body of the answer goes through
// answerText, so an answer that is not valid UTF-8 comes back as empty text and not as an error
// from here.
QString runThemeTool(const QString &name, const ToolArguments &arguments, HTTPClient &http)
{
    constexpr double timeout = 10;
    // The whole arguments object is passed on as it came, not rebuilt member by member. Optional
    // members such as base, colors or view therefore reach the application without any code here,
    // and so does a member that the schema does not name. Only save_theme and set_theme use it.
    const QByteArray allArguments = QJsonDocument(arguments).toJson(QJsonDocument::Compact);
    if (name == QLatin1String("list_themes")) {
        return answerText(http.get(QStringLiteral("/themes")));
    }
    if (name == QLatin1String("get_theme")) {
        const QString theme = requiredStringArgument(QStringLiteral("theme"), arguments);
        // Encoding keeps the name one path segment: "R&D/Dark" asks for /themes/R%26D%2FDark,
        // where the bare slash would have made a different route.
        return answerText(http.get(QStringLiteral("/themes/") + percentEncoded(theme)));
    }
    if (name == QLatin1String("save_theme")) {
        // The returned text is dropped on purpose. The call is here for its check of the argument
        // before anything is sent; the name itself travels inside allArguments.
        requiredStringArgument(QStringLiteral("name"), arguments);
        return answerText(http.send(QStringLiteral("/themes"), "POST", allArguments, timeout));
    }
    if (name == QLatin1String("delete_theme")) {
        const QString theme = requiredStringArgument(QStringLiteral("theme"), arguments);
        // The theme is named by the path alone, so the request has no body.
        return answerText(
            http.send(QStringLiteral("/themes/") + percentEncoded(theme), "DELETE", std::nullopt, timeout));
    }
    if (name == QLatin1String("set_theme")) {
        requiredStringArgument(QStringLiteral("theme"), arguments);
        // The theme is in the body here, not in the path, because workspace and view go with it
        // and decide what the theme is set on.
        return answerText(http.send(QStringLiteral("/themes/apply"), "POST", allArguments, timeout));
    }
    // Reached by a name that matches none of the branches above, which includes a tool that is in
    // the catalogue but has no branch.
    throw MCPError::unknownTool(name);
}

} // namespace bramblet::mcp

// The browser and device tools. Their calls are forwarded to the application as they are, so the
// catalogue is all this program knows of them. Every browser tool also takes `tab` and `project`,
// every device tool `device` and `platform`, added last by one schema builder each.

#include "CatalogueBuilder.h"
#include "ToolCatalogues.h"

namespace bramblet::mcp {

using namespace catalogue;

namespace {

// A JSON Schema "number" takes fractions as well as whole values, so this helper suits positions,
// distances and coordinates, such as x and y of browser_click or latitude of device_settings,
// where 52.5 is valid. Only the type and the description are set: a range given in words, such as
// -90 to 90, informs the caller and isn't a bound in the schema.
JSONSchemaProperty number(const char *description)
{
    return property("number", u8(description));
}
// An "integer" schema admits whole values only: 2 passes and 2.5 doesn't. It serves limits, repeat
// counts and times in milliseconds. A default or maximum stands in the description alone, as in
// "default 10000, max 30000" for timeout of browser_wait_for; these builders neither fill it in
// nor clamp to it.
JSONSchemaProperty integer(const char *description)
{
    return property("integer", u8(description));
}
// A flag gets no default in its schema, so leaving it out is a third case next to true and false.
// The description has to say what that means when it isn't plainly false, as for cursor of
// browser_record, whose text says "default true".
JSONSchemaProperty boolean(const char *description)
{
    return property("boolean", u8(description));
}
// With enumValues the schema lists the accepted values; without them any text fits. Such values
// often appear again in the description, together with the default, so a new value belongs in both
// places. Some properties name their values in words alone: device of browser_resize, and key of
// device_press_key, which also takes a single letter or digit.
JSONSchemaProperty string(const char *description, std::optional<QStringList> enumValues = std::nullopt)
{
    return text(u8(description), std::move(enumValues));
}
// itemEnum limits the elements, not the array as a whole. For modifiers of browser_click it makes
// ["shift", "alt"] valid and ["space"] invalid. Without it an element can be any text, as for
// paths of browser_upload.
JSONSchemaProperty stringArray(const char *description, std::optional<QStringList> itemEnum = std::nullopt)
{
    // The allowed values go into the item schema made by stringItems. JSON Schema compares an enum
    // with the whole value it is attached to, so the same list on the array property itself would
    // match no array of texts.
    return property("array", u8(description), std::nullopt, stringItems(std::move(itemEnum)));
}

// Sets each shared property, replacing an own property of the same name.
JSONSchema withShared(Properties own, const Properties &shared, std::optional<QStringList> required)
{
    // The added entries follow the order of shared: own {text} with shared {tab, project} gives
    // text, tab, project. own is taken by value, so the changes below touch this function's copy,
    // while shared is only read.
    for (const auto &[name, schema] : shared) {
        // "&name = name" makes a new reference for the lambda, because a structured binding can't
        // be captured by its bare name before C++20. The entries are a list of pairs and not a
        // map, which keeps the properties in the order they were written but makes this linear
        // search necessary.
        const auto existing =
            std::find_if(own.begin(), own.end(), [&name = name](const auto &entry) { return entry.first == name; });
        if (existing != own.end()) {
            // Only the schema is exchanged, so the entry keeps its place. With own {tab, text} and
            // shared {tab, project} the result is tab, text, project, with tab taken from shared.
            // Appending without this check would leave two entries of one name, which a JSON
            // object can't represent properly.
            existing->second = schema;
        } else {
            // Appending can reallocate the list and invalidate iterators, so existing has to be
            // looked up anew in each round and can't be kept from one to the next.
            own.emplace_back(name, schema);
        }
    }
    // required passes through unchanged. The shared names aren't added to it, so tab, project,
    // device and platform stay optional, and std::nullopt means that the tool names no required
    // property. Both arguments are moved from here, so this has to remain their last use.
    return JSONSchema{QStringLiteral("object"), std::move(own), std::move(required)};
}

// The schema getters here each hold one function-local static, built on the first call and then
// returned by reference. C++ makes that first initialization thread-safe, and it runs on demand,
// so the order in which static objects of other files are set up doesn't matter. withShared copies
// the schema into every browser tool, so a change of wording here reaches all of them.
const JSONSchemaProperty &tabPropertySchema()
{
    // The text states the order of choice: the given tab, then the tab the agent last used, then
    // the one in its view. Nothing here looks up a tab, so the words have to follow what the
    // application does.
    static const JSONSchemaProperty schema =
        string("Tab id from browser_tabs (8 characters) or its list number. Optional: without it, the tool uses the "
               "tab this agent last used, else the browser tab in the agent's view.");
    return schema;
}
// When tab and project are both given, tab wins. The property schemas don't express that rule, so
// both are plain optional texts and the description carries it.
const JSONSchemaProperty &projectPropertySchema()
{
    static const JSONSchemaProperty schema =
        string("Optional service name or id. Picks that service's browser tab when tab is not given.");
    return schema;
}
// Used by browser_tabs and browser_navigate, the two tools that open a tab on request and so need
// to know in which view. It is an own property of both and not a shared one, because it is
// required there and the other browser tools do without it. The word "Required." in the text
// enforces nothing: each of the two also has to name working_directory in its required list.
const JSONSchemaProperty &workingDirectoryPropertySchema()
{
    static const JSONSchemaProperty schema = string(
        "Required. The absolute path of the folder you are working in, such as /home/name/code/app. Bramblet finds the "
        "project that holds this folder and uses the view that shows that project, so the browser opens there and "
        "not in the view the user has on screen.");
    return schema;
}
// For tools where ref picks the element to act on or look at. browser_read_page, browser_press_key
// and browser_scroll write their own text for a property of the same name, because ref plays
// another part there: the root of a subtree, the element to focus first, or the one to scroll to
// or inside. The form "e12" has to agree with "(e1, e2, ...)" in the text of browser_read_page,
// which hands the refs out.
const JSONSchemaProperty &refPropertySchema()
{
    // In a raw string the quotes around e12 need no backslashes. The ~ in the delimiter lets such
    // a text contain a closing parenthesis followed by a quote without ending early.
    static const JSONSchemaProperty schema =
        string(R"~(Element ref from browser_read_page or browser_find, e.g. "e12")~");
    return schema;
}
// Several tools offer both ref and selector as ways to pick one element. Neither is in their
// required lists, since a name listed there must be sent in every call, even when the other one
// already picks the element.
const JSONSchemaProperty &selectorPropertySchema()
{
    static const JSONSchemaProperty schema = string("CSS selector (the first match is used)");
    return schema;
}

// browser_hover, for example, passes ref, selector, x and y; tab and project follow, which makes
// six properties, none of them required. A new browser tool has to be built through this function
// too, because a bare JSONSchema would give its caller no way to choose the tab.
JSONSchema browserToolSchema(Properties own, std::optional<QStringList> required = std::nullopt)
{
    // The braces build a temporary list of pairs that lives until withShared returns. That is long
    // enough, because withShared copies the schemas out of it and keeps no reference.
    return withShared(std::move(own), {{"tab", tabPropertySchema()}, {"project", projectPropertySchema()}},
                      std::move(required));
}

// The text names several forms of id because the platforms identify devices differently: a UDID on
// iOS, an AVD name or adb serial on Android. The default it describes is picked by the
// application, so a change of that choice has to be repeated in these words.
const JSONSchemaProperty &devicePropertySchema()
{
    static const JSONSchemaProperty schema =
        string("Device name or id: an iOS simulator's UDID, an Android AVD name or adb serial (e.g. emulator-5554). "
               "Optional: defaults to the running device, preferring one shown in a Bramblet pane");
    return schema;
}
// platform doesn't pick a device by itself but narrows the default, so it matters when device is
// left out and both kinds are running. An enum compares exact texts, so "ios" fits the schema and
// "iOS" doesn't.
const JSONSchemaProperty &platformPropertySchema()
{
    static const JSONSchemaProperty schema =
        string("ios or android. Optional: narrows the default device when both an iOS simulator and an Android "
               "device are running",
               QStringList{"ios", "android"});
    return schema;
}

// The device counterpart of browserToolSchema. An empty own list is valid: for device_home the
// search in withShared finds nothing, both shared entries are appended, and the schema consists of
// device and platform.
JSONSchema deviceToolSchema(Properties own, std::optional<QStringList> required = std::nullopt)
{
    return withShared(std::move(own), {{"device", devicePropertySchema()}, {"platform", platformPropertySchema()}},
                      std::move(required));
}

// fromLatin1 maps one byte to one character, which is right for the plain ASCII tool names, while
// a description goes through u8(). The name is what a client sends in its call and what the
// application then receives, so renaming a tool here needs the same change in the application.
ToolDefinition definition(const char *name, const char *description, JSONSchema schema)
{
    // The braces fill ToolDefinition by position, so the name has to stay before the description.
    // Both are texts, and the compiler may not notice a swap.
    return {QString::fromLatin1(name), u8(description), std::move(schema)};
}

} // namespace

// Outside the unnamed namespace, unlike the builders above, so other files can link to it. It
// hands out a reference to one list that lives until the program ends. A copy is cheap as well,
// because QList shares its data until one side changes it.
const QList<ToolDefinition> &browserToolDefinitions()
{
    // required names only what a call can't do without, such as url for browser_navigate or code
    // for browser_evaluate. Choices between properties stand in the words: browser_click takes
    // ref, selector or a point, so requiring any one of them would refuse valid calls. Numbers
    // such as "default 20" for limit of browser_find are words too and have to match what the
    // application does. The texts also refer to other tools, as browser_screenshot does to
    // browser_click, so a renamed tool has to be followed through all of them.
    static const QList<ToolDefinition> tools{
        definition(
            "browser_tabs",
            "List, open, switch or close tabs in Bramblet's built-in browser panels. List first to see which tab other "
            "browser_* tools will use. new opens the tab in the view that shows the project holding working_directory, "
            "without switching the user's view. Opening a tab may need the user's approval.",
            browserToolSchema(
                {{"action",
                  string("list (default), new, switch, or close", QStringList{"list", "new", "switch", "close"})},
                 {"url", string("For new: the address to open")},
                 {"working_directory", workingDirectoryPropertySchema()}},
                QStringList{"working_directory"})),
        definition(
            "browser_navigate",
            "Load a URL, or go back, forward or reload. Without tab, it uses the tab you used last, else the front tab "
            "of a browser pane in the view that shows the project holding working_directory; when that view has no "
            "browser tab, it opens one there. It never uses a tab in another view unless you pass tab, and it doesn't "
            "switch the user's view. Waits for the page to load and reports the title, HTTP status, console errors "
            "and the tab id. Opening a different site may need the user's approval.",
            browserToolSchema(
                {{"url", string(R"~(Address to load ("localhost:3000" works), or "back", "forward", "reload")~")},
                 {"hard", boolean("With reload: bypass the cache")},
                 {"working_directory", workingDirectoryPropertySchema()}},
                QStringList{"url", "working_directory"})),
        definition(
            "browser_read_page",
            R"~(Get the page as an accessibility-style tree of elements with refs (e1, e2, ...) to pass to browser_click, browser_type and others. Cheaper than a screenshot. Use filter="interactive" for only controls.)~",
            browserToolSchema({{"filter", string("all (default) or interactive", QStringList{"all", "interactive"})},
                               {"ref", string("Only the subtree under this element")},
                               {"viewport_only", boolean("Only elements currently on screen")},
                               {"max_depth", integer("Tree depth limit (default 60)")},
                               {"max_chars", integer("Output limit (default 40000)")}})),
        definition(
            "browser_find",
            "Find elements by CSS selector, visible text, or ARIA role. Returns refs with position and a short "
            "description.",
            browserToolSchema({{"selector", selectorPropertySchema()},
                               {"text", string("Visible text or accessible name to match (case-insensitive, partial)")},
                               {"role", string("ARIA role, e.g. button, link, textbox")},
                               {"limit", integer("Maximum results (default 20)")}})),
        definition("browser_get_text", "Get the readable text of the page or of one element, without markup.",
                   browserToolSchema({{"ref", refPropertySchema()},
                                      {"main_only",
                                       boolean("Only the main content (article/main), without navigation "
                                               "and footers")},
                                      {"max_chars", integer("Output limit (default 30000)")}})),
        definition("browser_screenshot",
                   "Capture the visible part of the tab as an image, or one element, or the full page. 1 image px = 1 "
                   "CSS px unless a scale is reported, so coordinates can be passed to browser_click x/y. Prefer "
                   "browser_read_page when you only need structure or text.",
                   browserToolSchema({{"ref", refPropertySchema()},
                                      {"selector", selectorPropertySchema()},
                                      {"padding",
                                       integer("With ref/selector: pixels of context around the element "
                                               "(default 8)")},
                                      {"full_page", boolean("Capture the whole page height (up to 6000 CSS px)")},
                                      {"show_cursor", boolean("Keep the agent cursor in the image")}})),
        definition(
            "browser_inspect",
            "Inspect an element like DevTools: box model (margin, border, padding, content), computed styles, "
            "matching CSS rules with their stylesheet, and outer HTML.",
            browserToolSchema(
                {{"ref", refPropertySchema()},
                 {"selector", selectorPropertySchema()},
                 {"x", number("Viewport x of the element to inspect")},
                 {"y", number("Viewport y of the element to inspect")},
                 {"include",
                  stringArray("Sections to return (default all)", QStringList{"box", "styles", "rules", "html"})},
                 {"properties", stringArray(R"~(Computed style properties to return, e.g. ["display", "gap"])~")},
                 {"all_styles",
                  boolean("Return every computed property instead of the usual layout and "
                          "typography set")}})),
        definition("browser_click",
                   "Click an element (by ref or selector) or a viewport point. The user sees a cursor move to it. "
                   "Reports navigation, dialogs, new tabs and console errors caused by the click. May need the user's "
                   "approval.",
                   browserToolSchema(
                       {{"ref", refPropertySchema()},
                        {"selector", selectorPropertySchema()},
                        {"x", number("Viewport x in CSS px (from a screenshot)")},
                        {"y", number("Viewport y in CSS px")},
                        {"button", string("left (default), middle, right", QStringList{"left", "middle", "right"})},
                        {"click_count", integer("2 for a double click")},
                        {"modifiers",
                         stringArray("Keys held during the click", QStringList{"shift", "ctrl", "alt", "meta"})}})),
        definition("browser_hover",
                   "Move the cursor over an element or point and fire mouse-over events (JS hover handlers run; CSS "
                   ":hover styles do not apply to synthetic events).",
                   browserToolSchema({{"ref", refPropertySchema()},
                                      {"selector", selectorPropertySchema()},
                                      {"x", number("Viewport x")},
                                      {"y", number("Viewport y")}})),
        definition("browser_type",
                   "Type text into an input, textarea or contenteditable element (focuses it first). Works with React "
                   "and other frameworks. May need the user's approval.",
                   browserToolSchema({{"text", string("Text to type")},
                                      {"ref", refPropertySchema()},
                                      {"selector", selectorPropertySchema()},
                                      {"clear", boolean("Replace the current value instead of appending")},
                                      {"submit", boolean("Press Enter afterwards")}},
                                     QStringList{"text"})),
        definition(
            "browser_press_key",
            R"~(Press keys or shortcuts, e.g. "Enter", "Tab", "Escape", "ArrowDown", "cmd+a". Space-separated keys are pressed in order. May need the user's approval.)~",
            browserToolSchema({{"keys", string(R"~(Keys to press, e.g. "Tab Tab Enter" or "shift+Tab")~")},
                               {"ref", string("Element to focus first")},
                               {"repeat", integer("Times to repeat the sequence")}},
                              QStringList{"keys"})),
        definition("browser_form_input",
                   "Set a form control's value directly: select options, checkboxes, radios, range, date and other "
                   "inputs. May need the user's approval.",
                   browserToolSchema({{"ref", refPropertySchema()},
                                      {"selector", selectorPropertySchema()},
                                      {"value", string("New value; for a select, the option value or label")},
                                      {"values", stringArray("For a multi-select")},
                                      {"checked", boolean("For checkboxes and radios")}})),
        definition(
            "browser_scroll", "Scroll the page or a scrollable element, or scroll an element into view.",
            browserToolSchema(
                {{"ref", string("Element to scroll into view, or to scroll inside when direction is given")},
                 {"selector", selectorPropertySchema()},
                 {"direction", string("up, down (default), left, right", QStringList{"up", "down", "left", "right"})},
                 {"amount", number("CSS pixels (default 80% of the visible height or width)")},
                 {"to", string("top or bottom", QStringList{"top", "bottom"})}})),
        definition("browser_upload", "Attach local files to a file input. May need the user's approval.",
                   browserToolSchema({{"paths", stringArray("Absolute file paths (25 MB total)")},
                                      {"ref", refPropertySchema()},
                                      {"selector", selectorPropertySchema()}},
                                     QStringList{"paths"})),
        definition("browser_wait_for",
                   "Wait until text appears or disappears, an element reaches a state, the DOM stops changing, or a "
                   "fixed time passes (up to 30 s).",
                   browserToolSchema({{"text", string("Wait until this text is on the page")},
                                      {"text_gone", string("Wait until this text is gone")},
                                      {"selector", selectorPropertySchema()},
                                      {"state",
                                       string("With selector: visible (default), hidden, attached, detached",
                                              QStringList{"visible", "hidden", "attached", "detached"})},
                                      {"idle", integer("Wait until the DOM has not changed for this many ms")},
                                      {"time", integer("Just wait this many ms")},
                                      {"timeout", integer("Give up after this many ms (default 10000, max 30000)")}})),
        definition("browser_evaluate",
                   "Run JavaScript in the page and return the result (promises are awaited; objects are returned as "
                   "JSON, elements as HTML). Pass an expression, or statements that end with return. Needs the user's "
                   "approval unless allowed in settings.",
                   browserToolSchema({{"code", string("JavaScript expression or function body")},
                                      {"max_chars", integer("Output limit (default 20000)")}},
                                     QStringList{"code"})),
        definition("browser_console",
                   "Read the tab's console messages (log, info, warn, error, debug, uncaught errors) since the page "
                   "loaded or was last cleared.",
                   browserToolSchema({{"level",
                                       string("all (default), errors, warnings (errors and warnings), log, info, debug",
                                              QStringList{"all", "errors", "warnings", "log", "info", "debug"})},
                                      {"search", string("Only messages containing this text")},
                                      {"limit", integer("Most recent messages to return (default 50, max 300)")},
                                      {"clear", boolean("Clear the history instead of reading it")}})),
        definition("browser_network",
                   "List fetch/XHR requests the page made (method, status, duration, size), or one request's request "
                   "and response bodies by id. resources=true lists images, scripts and stylesheets from Resource "
                   "Timing instead.",
                   browserToolSchema({{"filter", string("Only URLs containing this text, or a method like POST")},
                                      {"failed_only", boolean("Only failed requests and 4xx/5xx responses")},
                                      {"id", integer("Show one request with its bodies")},
                                      {"limit", integer("Most recent requests to return (default 50)")},
                                      {"resources", boolean("List all loaded resources instead")},
                                      {"clear", boolean("Clear the history")}})),
        definition("browser_dialog",
                   "List JavaScript alert/confirm/prompt dialogs that appeared during agent actions, or set how the "
                   "next one is answered. While an agent acts, alerts are closed with OK and confirm/prompt are "
                   "dismissed unless set here first. A set answer holds while an agent acts in the tab and for 10 "
                   "seconds after; a dialog that opens later goes to the person.",
                   browserToolSchema({{"action",
                                       string("list (default), accept, dismiss, clear",
                                              QStringList{"list", "accept", "dismiss", "clear"})},
                                      {"text", string("With accept: the answer for a prompt()")}})),
        definition("browser_resize",
                   "Emulate a phone or tablet viewport, turn emulation off, or list devices. The open page is resized "
                   "and keeps its state; the pixel ratio and user agent apply on its next load.",
                   browserToolSchema({{"device",
                                       string("list (default), off, iphone-se, iphone-16-pro, "
                                              "iphone-16-pro-max, pixel-8, ipad-mini")},
                                      {"landscape", boolean("Rotate the device")}})),
        definition(
            "browser_record",
            "Record the tab as a product video. start captures the tab's page to recording.mov in a new folder in "
            "~/Videos/Bramblet Recordings. The video shows your cursor as a plain arrow that moves to what you click, "
            "hover and type in, so act through browser_click, browser_hover and browser_type instead of "
            "browser_navigate or browser_evaluate. Bramblet also writes the cursor moves, clicks and page loads to "
            "timeline.json. Pass cursor=false for a video without a cursor, when the video edit draws the cursor, "
            "click effects and zooms from timeline.json. Moves, scrolling and typing take the time a person would. "
            "Before the capture starts, the user is asked once to allow clicking, typing, opening pages and running "
            "JavaScript on the site until the recording stops, so no approval card appears in the video; opening "
            "another site still asks. stop saves both files and returns the folder. Screenshots don't flash the pane "
            "while it records. The tab has to be on screen, and only one tab records at a time.",
            browserToolSchema(
                {{"action", string("start, stop, or status (default)", QStringList{"start", "stop", "status"})},
                 {"cursor",
                  boolean("With start: draw the cursor in the video (default true). false "
                          "records no cursor and leaves it to the edit.")}})),
        definition(
            "browser_storage",
            "Read or change localStorage, sessionStorage, or cookies for the current site. Changes may need the "
            "user's approval.",
            browserToolSchema(
                {{"area", string("local (default), session, cookies", QStringList{"local", "session", "cookies"})},
                 {"action", string("get (default), set, remove, clear", QStringList{"get", "set", "remove", "clear"})},
                 {"key", string("Key or cookie name; get without key lists everything")},
                 {"value", string("With set: the value")}})),
    };
    // The static initializer has finished before this line is reached. A second thread that calls
    // in the meantime waits for it, so no caller sees a half-built list.
    return tools;
}

// Separate from the browser list, so a caller can take one set without the other. These tools
// depend on each other through their words: device_tap, device_swipe and device_ui_tree share one
// coordinate system, the pixels of the device_screenshot image. device_rotate and device_fold ask
// for a new screenshot, because older coordinates no longer fit after either.
const QList<ToolDefinition> &deviceToolDefinitions()
{
    // device_tap requires both x and y, and device_swipe all four ends, because half a point is of
    // no use. Other dependencies are left to the words: latitude and longitude of device_settings
    // go together but may both be absent, and device_app needs app for every action but list.
    // modifiers of device_press_key has one enum for both platforms, so the schema also admits
    // command for Android and only the text tells them apart. The doubled backslash in device_type
    // puts a backslash and an n in the text, not a line break.
    static const QList<ToolDefinition> tools{
        definition("device_screenshot",
                   "Capture a running iOS simulator's or Android device's screen as an image, upright for the device's "
                   "rotation. The header gives the image size; pass coordinates in its pixels to device_tap and "
                   "device_swipe. Works whether or not the device is shown in Bramblet.",
                   deviceToolSchema({})),
        definition("device_tap",
                   "Tap the device's screen at x/y, in pixels of the device_screenshot image. Pass duration_ms for a "
                   "long press.",
                   deviceToolSchema({{"x", number("From the left edge of the screenshot, in image pixels")},
                                     {"y", number("From the top edge of the screenshot, in image pixels")},
                                     {"duration_ms",
                                      integer("Hold the touch this long, up to 10000 (a long press). "
                                              "Default: a short tap")}},
                                    QStringList{"x", "y"})),
        definition(
            "device_swipe",
            "Drag one finger across the device's screen, in pixels of the device_screenshot image: scroll a list "
            "(swipe up to scroll down), page through a carousel, dismiss a sheet.",
            deviceToolSchema({{"from_x", number("Start, from the left edge")},
                              {"from_y", number("Start, from the top edge")},
                              {"to_x", number("End, from the left edge")},
                              {"to_y", number("End, from the top edge")},
                              {"duration_ms",
                               integer("How long the drag takes, 50-5000 (default 300). Shorter "
                                       "is a fling")}},
                             QStringList{"from_x", "from_y", "to_x", "to_y"})),
        definition("device_type",
                   "Type text into the focused text field (tap the field first). \\n presses Return. iOS types through "
                   "a US hardware keyboard and refuses other characters. Android types ASCII through adb; other "
                   "characters are pasted when the device is shown in a Bramblet pane.",
                   deviceToolSchema({{"text", string("The text to type")}}, QStringList{"text"})),
        definition(
            "device_press_key",
            "Press one key, optionally with modifiers, e.g. return, delete, escape, tab, arrows, or command+a on "
            "iOS. On Android also back, home, app_switch, menu, volume_up, volume_down and power.",
            deviceToolSchema({{"key",
                               string("return, delete, forward_delete, escape, tab, space, up, down, left, right, "
                                      "page_up, page_down, or one letter or digit. Android only: back, home, "
                                      "app_switch, menu, move_home, move_end, volume_up, volume_down, power")},
                              {"modifiers",
                               stringArray("iOS: command, shift, option, control. Android: shift, alt, control, meta",
                                           QStringList{"command", "shift", "option", "alt", "control", "meta"})}},
                             QStringList{"key"})),
        definition("device_home",
                   "Go to the device's home screen, like pressing the home button. The app keeps running in the "
                   "background.",
                   deviceToolSchema({})),
        definition("device_rotate",
                   "Rotate the device. A Bramblet pane showing it turns with it. Take a new screenshot afterwards: "
                   "coordinates follow the rotation. On Android, an app that fixes its orientation stays as it is. On "
                   "an zAvodo Zud it turns the screen in use, and an error says when the app in front doesn't turn.",
                   deviceToolSchema(
                       {{"orientation",
                         string("portrait, landscape_left (top of the device on the left), landscape_right "
                                "(top on the right), or portrait_upside_down",
                                QStringList{"portrait", "landscape_left", "landscape_right", "portrait_upside_down"})}},
                       QStringList{"orientation"})),
        definition(
            "device_fold",
            "Fold or unfold an zAvodo Zud, which also switches the screen in use: closed uses the cover screen, "
            "half and open the inner screen. Without state it reports the fold, screen and rotation. Take a new "
            "screenshot afterwards: the screen size and coordinates change with the fold. Other devices return "
            "an error.",
            deviceToolSchema({{"state", string("closed, half or open", QStringList{"closed", "half", "open"})}})),
        definition("device_open_url",
                   "Open a URL on the device, as tapping a link there would: a web address opens in the browser, a "
                   "custom scheme, universal link or app link opens the app that handles it (deep links).",
                   deviceToolSchema({{"url",
                                      string("Full URL with its scheme, e.g. lingoapp://lesson/42 or "
                                             "https://example.com")}},
                                    QStringList{"url"})),
        definition(
            "device_ui_tree",
            "List the elements on the device's screen from its accessibility tree: each one's role, label, "
            "value, id and center in pixels of the device_screenshot image, ready for device_tap. Faster and "
            "more exact than reading coordinates off a screenshot, and shows labels an image doesn't. On iOS it "
            "lists the app in front (not system alerts or the keyboard); on Android, the views uiautomator "
            "dumps.",
            deviceToolSchema(
                {{"query",
                  string(
                      R"~(Only the elements whose label, value, id or role contains this text, e.g. "Sign in")~")}})),
        definition("device_settings",
                   "Change the device's system settings: dark or light appearance, text size, simulated location (iOS "
                   "simulators and Android emulators), and a clean status bar for screenshots (9:41, full signal and "
                   "battery). Pass any combination; with none it reports the current appearance and text size.",
                   deviceToolSchema(
                       {{"appearance", string("light or dark", QStringList{"light", "dark"})},
                        {"text_size",
                         string("The system text size (Dynamic Type on iOS, font scale on Android)",
                                QStringList{"small", "default", "large", "extra_large", "largest"})},
                        {"latitude", number("Simulated location, -90 to 90. Pass with longitude")},
                        {"longitude", number("Simulated location, -180 to 180. Pass with latitude")},
                        {"clear_location", boolean("iOS only: stop simulating a location")},
                        {"status_bar",
                         string("clean: 9:41, full signal and battery, no notifications. default: the device's own",
                                QStringList{"clean", "default"})}})),
        definition(
            "device_app",
            "List the apps installed on the device, or act on one: launch, terminate, restart, grant or revoke "
            "permissions, reset permissions so the app asks again, clear its data (Android), uninstall it, or send it "
            "a push notification (iOS simulators).",
            deviceToolSchema(
                {{"action",
                  string("list, launch, terminate, restart, grant_permission, revoke_permission, "
                         "reset_permissions, clear_data (Android only), uninstall, or push (iOS only)",
                         QStringList{"list", "launch", "terminate", "restart", "grant_permission", "revoke_permission",
                                     "reset_permissions", "clear_data", "uninstall", "push"})},
                 {"app",
                  string("The app's bundle id or Android package, or its name as list shows it. Every action "
                         "but list needs it")},
                 {"permission",
                  string("grant_permission and revoke_permission: one permission instead of all. iOS: calendar, "
                         "contacts, contacts-limited, location, location-always, media-library, microphone, motion, "
                         "photos, photos-add, reminders or siri (simulators have no camera). Android: a permission "
                         "the app requests, e.g. CAMERA or android.permission.CAMERA")},
                 {"payload",
                  string("push: the notification as an APNs JSON object with an aps key. Default: a test "
                         "notification")}},
                QStringList{"action"})),
    };
    // The caller gets the static object itself as const and has to copy it to change anything, for
    // instance to join both catalogues in one list.
    return tools;
}

} // namespace bramblet::mcp

// browser_tabs and browser_navigate: the tab overview, new tabs, navigation and load waits.

#include "browser_agent/BrowserAgentController.h"

#include "browser/BrowserAgentApprovals.h"
#include "browser/ClickLog.h"
#include "browser/LogText.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>

#include <chrono>

namespace bramblet {

namespace {

QString notLookingAt(const QString &layoutName)
{
    return QStringLiteral("The tab is in the view \"") + layoutName +
        QStringLiteral("\", which the user is not looking at.");
}

bool isLocalHost(const QString &host)
{
    const QString lower = host.toLower();
    return lower == QLatin1String("localhost") || lower == QLatin1String("127.0.0.1") ||
        lower == QLatin1String("::1") || lower == QLatin1String("[::1]") || lower == QLatin1String("0.0.0.0") ||
        lower.endsWith(QLatin1String(".localhost"));
}

} // namespace

std::optional<QUrl> BrowserAgentController::parseAgentURL(const QString &given)
{
    const QString text = given.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    static const QStringList accepted{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                                      QStringLiteral("about"), QStringLiteral("data")};
    const QUrl direct(text, QUrl::StrictMode);
    // A scheme by itself proves little: "localhost:3000" parses with "localhost" as its scheme.
    // The list sends such a text on to the host rules below, and it keeps out schemes an agent may
    // not open.
    if (direct.isValid() && !direct.scheme().isEmpty() && accepted.contains(direct.scheme().toLower())) {
        return direct;
    }
    QString host = text;
    const QStringList pieces = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!pieces.isEmpty()) {
        host = pieces.first();
    }
    const QStringList hostPieces = host.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (!hostPieces.isEmpty()) {
        host = hostPieces.first();
    }
    QString scheme = QStringLiteral("http");
    const bool numeric =
        std::all_of(host.cbegin(), host.cend(), [](QChar c) { return c.isDigit() || c == QLatin1Char('.'); });
    // Local names, .local and .test hosts and plain IPv4 numbers get http, as development servers
    // there often have no certificate. Every other host gets https.
    if (!isLocalHost(host) && !host.endsWith(QLatin1String(".local")) && !host.endsWith(QLatin1String(".test")) &&
        !numeric) {
        scheme = QStringLiteral("https");
    }
    // A single word such as "settings" is not taken for a host. This also means that "back",
    // "forward" and "reload" can never be addresses, so navigateInTab is free to use them as
    // commands.
    if (!host.contains(QLatin1Char('.')) && !isLocalHost(host)) {
        return std::nullopt;
    }
    // The strict parse turns down text with characters a URL may not hold, instead of repairing
    // it.
    const QUrl built(scheme + QStringLiteral("://") + text, QUrl::StrictMode);
    if (!built.isValid() || built.host().isEmpty()) {
        return std::nullopt;
    }
    return built;
}

// Waits in two steps, first for the load to begin and then for it to end. It returns false only
// when a page is still loading at the limit; a tab whose page has gone counts as finished, since
// there is nothing left to wait for.
QCoro::Task<bool> BrowserAgentController::waitForLoad(QUuid sessionId, std::optional<QUrl> previous, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto page = [this, sessionId] { return livePage(sessionId); };
    // A load that was just asked for may not have begun yet, and a page that is not loading would
    // then pass for a finished one. A changed address counts as a beginning too, which catches
    // loads that are over between two looks. If neither shows within 1.5 seconds, the wait moves
    // on.
    while (clock.elapsed() < 1500) {
        BrowserAgentPage *now = page();
        if (now == nullptr || now->isLoading() || now->url() != previous) {
            break;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    }
    // The clock is not restarted, so the first step counts against the limit: of 25,000 ms, 23,500
    // remain after a full first step. The page is fetched anew in each round because it can be
    // destroyed during a sleep.
    while (clock.elapsed() < limitMs) {
        BrowserAgentPage *now = page();
        if (now == nullptr || !now->isLoading()) {
            break;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
    BrowserAgentPage *now = page();
    co_return now == nullptr || !now->isLoading();
}

// Everything read from the page is collected before the script call, and the page is not touched
// after it, so a tab closed meanwhile still gets its description. Without a page the text says
// "(no page)" and leaves out title and status.
QCoro::Task<QString> BrowserAgentController::describeLoadedPage(QUuid sessionId, QString prefix)
{
    QPointer<BrowserAgentPage> page = livePage(sessionId);
    QString text = prefix + QLatin1Char(' ');
    const std::optional<QUrl> url = page ? page->url() : std::nullopt;
    text += url ? pageText(url->toString()) : QStringLiteral("(no page)");
    const QString title = page ? pageText(page->title()) : QString();
    if (!title.isEmpty()) {
        text += QStringLiteral(" — \"") + title + QLatin1Char('"');
    }
    if (page) {
        // The status comes from the browser's own navigation timing entry. The script answers 0
        // when there is no entry or no numeric status in it, and the check below then prints no
        // status line.
        const QString body = QStringLiteral("const e = performance.getEntriesByType('navigation')[0]; return e && "
                                            "typeof e.responseStatus === 'number' ? e.responseStatus : 0;");
        const QJsonObject noArguments;
        const BrowserAgentPage::ScriptResult status =
            co_await page->callJS(body, noArguments, BrowserAgentPage::World::page, jsTimeoutMs);
        if (status.ok() && status.value->isDouble() && status.value->toInt() > 0) {
            text += QStringLiteral("\nHTTP status: ") + QString::number(status.value->toInt());
        }
    }
    text += QStringLiteral("\nTab: [") + shortId(sessionId) + QLatin1Char(']');
    co_return text;
}

// MARK: - New tabs

QCoro::Task<ToolResult> BrowserAgentController::openNewTab(QString address, HomeView home, Caller caller)
{
    // Without an address the tab opens blank, and the user's approval is asked for that as well.
    QUrl url(QStringLiteral("about:blank"));
    if (!address.isEmpty()) {
        const std::optional<QUrl> parsed = parseAgentURL(address);
        if (!parsed) {
            co_return makeToolErrorResult(QLatin1Char('"') + address + QStringLiteral("\" is not a valid URL."));
        }
        url = *parsed;
    }
    // The project for the tab comes from the first source that knows one: the caller, then a
    // service with a link for this address, then the caller's current tab in this view, then the
    // agent's own session. It may stay empty, and the tab then opens without a project.
    std::optional<QUuid> service = caller.projectId;
    if (!service && home.match) {
        service = m_world.serviceWithLinkFor(url, home.match->second.id);
    }
    if (!service) {
        if (const std::optional<QUuid> current = currentTabInLayout(caller, home.layoutId)) {
            service = m_world.browserSessions().value(*current).projectId;
        }
    }
    if (!service && caller.agentSessionId) {
        service = m_world.agentSessions().value(*caller.agentSessionId).projectId;
    }
    // The filled-in project serves the approval alone. It goes into a copy, so the choice of
    // service above and the caller remembered below are unaffected.
    Caller asking = caller;
    if (!asking.projectId) {
        asking.projectId = projectIdForCall(caller);
    }
    const QString detail = QStringLiteral("Open ") + url.toString() + QStringLiteral(" in a new tab");
    const std::optional<QUrl> asked = url;
    const std::optional<QUuid> noTab;
    // An empty answer means approved; otherwise the refusal is already a finished tool result.
    // Nothing has been opened at this point, so a refusal leaves no trace in the panels.
    std::optional<ToolResult> refusal = co_await approveAction(ActionGroup::navigate, asked, detail, asking, noTab);
    if (refusal) {
        co_return *refusal;
    }
    // The layouts are read after the approval, since panels may have been closed or moved while
    // the user was deciding. A panel that already holds a tab of the same project is preferred,
    // then the view's first browser panel. With neither, openTab gets no panel.
    std::optional<QUuid> panel;
    for (const Layout &layout : m_world.layouts()) {
        if (layout.id != home.layoutId) {
            continue;
        }
        const QMap<QUuid, BrowserSession> sessions = m_world.browserSessions();
        if (service) {
            panel = layout.root.firstBrowserPanelIdMatching([&](const LayoutNode::PanelNode &node) {
                const BrowserTabsState *tabs = node.content.asBrowser();
                if (tabs == nullptr) {
                    return false;
                }
                for (const QUuid &tab : tabs->tabs) {
                    // A tab id with no session behind it is skipped, so it cannot pass for a tab
                    // of the project.
                    if (sessions.contains(tab) && sessions.value(tab).projectId == service) {
                        return true;
                    }
                }
                return false;
            });
        }
        if (!panel) {
            panel = layout.root.firstBrowserPanelId();
        }
    }
    clicklog::record(QStringLiteral("agent"), QStringLiteral("open new tab ") + logtext::address(url));
    const QUuid tab = m_world.openTab(url, service, home.layoutId, panel);
    // Only a tab in the view on screen becomes the active one; a tab opened elsewhere leaves the
    // user's active tab alone.
    if (m_world.selectedLayoutId() == home.layoutId) {
        m_world.setActiveBrowserSessionId(tab);
    }
    // Comes before the check for a live page, so that the agent's later calls go to this tab even
    // if its page does not exist yet.
    rememberTarget(tab, caller);
    if (livePage(tab) == nullptr) {
        co_return makeToolTextResult(QStringLiteral("Opened tab [") + shortId(tab) + QStringLiteral("] for ") +
                                     url.toString() + QLatin1Char('.'));
    }
    // Every way out from here on has to pass endActivity; a new early return would leave the tab
    // marked as busy.
    beginActivity(tab);
    // A new tab has no earlier address, so with none given here any address the page reports
    // counts as the load having begun.
    const std::optional<QUrl> none;
    const bool loaded = co_await waitForLoad(tab, none, loadLimitMs);
    // The 25 seconds are written out in the text here and in navigateInTab, so both have to follow
    // a change of loadLimitMs.
    const QString prefix = loaded ? QStringLiteral("Opened a new tab and loaded")
                                  : QStringLiteral("Opened a new tab; still loading after 25 seconds:");
    const QString description = co_await describeLoadedPage(tab, prefix);
    ToolResult result = makeToolTextResult(description);
    result.appendNote(QStringLiteral("Later browser_* calls use this tab."));
    // Asked again after the waits, because the user may have changed views while the page was
    // loading.
    if (m_world.selectedLayoutId() != home.layoutId) {
        result.appendNote(notLookingAt(home.layoutName));
    }
    endActivity(tab);
    co_return result;
}

// MARK: - Navigation

QCoro::Task<ToolResult> BrowserAgentController::navigateInTab(QUuid sessionId, QJsonObject arguments, Caller caller)
{
    const QString given = arguments.value(QLatin1String("url")).toString().trimmed();
    // Taken before anything moves. It serves twice: its address tells waitForLoad when the page
    // has changed, and the whole is compared with the page afterwards to describe the changes.
    const ActionBaseline baseline = makeActionBaseline(sessionId);
    QPointer<BrowserAgentPage> page = livePage(sessionId);
    if (!page) {
        co_return makeToolErrorResult(QStringLiteral("The browser tab was closed."));
    }
    if (const std::shared_ptr<BrowserRecorder> recorder = m_recordings.value(sessionId)) {
        recorder->recordNavigation(given);
    }
    const QString word = given.toLower();
    if (word == QLatin1String("back")) {
        if (!page->canGoBack()) {
            co_return makeToolErrorResult(QStringLiteral("There is no previous page in this tab's history."));
        }
        page->goBack();
    } else if (word == QLatin1String("forward")) {
        if (!page->canGoForward()) {
            co_return makeToolErrorResult(QStringLiteral("There is no next page in this tab's history."));
        }
        page->goForward();
    } else if (word == QLatin1String("reload")) {
        // Only the JSON value true for hard bypasses the cache; anything else is an ordinary
        // reload.
        page->reload(arguments.value(QLatin1String("hard")) == QJsonValue(true));
    } else if (given.isEmpty()) {
        // A missing url or one that is not text also ends here, since toString gives an empty text
        // for it.
        co_return makeToolErrorResult(QStringLiteral("Pass url: an address, or \"back\", \"forward\", or \"reload\"."));
    } else {
        const std::optional<QUrl> url = parseAgentURL(given);
        if (!url) {
            co_return makeToolErrorResult(QLatin1Char('"') + given + QStringLiteral("\" is not a valid URL."));
        }
        const std::optional<QUrl> current = page->url();
        // Moving within the page's present origin needs no new approval. The test for "null"
        // stands apart because opaque origins all read as that same word: two unrelated ones would
        // compare equal and skip the question.
        if (!current || originOf(current) != originOf(url) || originOf(url) == QLatin1String("null")) {
            const QString detail = QStringLiteral("Open ") + url->toString();
            const std::optional<QUuid> tab = sessionId;
            std::optional<ToolResult> refusal = co_await approveAction(ActionGroup::navigate, url, detail, caller, tab);
            if (refusal) {
                co_return *refusal;
            }
            // The user may take a long time to answer, and the tab can be closed or its page
            // replaced meanwhile.
            page = livePage(sessionId);
            if (!page) {
                co_return makeToolErrorResult(QStringLiteral("The browser tab was closed."));
            }
        }
        clicklog::record(shortId(sessionId), QStringLiteral("agent navigate ") + logtext::address(url));
        page->load(*url);
    }
    // After a reload the address stays the same, so only the loading state can show that it began;
    // a reload that finishes unseen uses up the 1.5 seconds of the first step.
    const bool loaded = co_await waitForLoad(sessionId, baseline.url, loadLimitMs);
    const QString prefix = loaded ? QStringLiteral("Loaded") : QStringLiteral("Still loading after 25 seconds:");
    const QString description = co_await describeLoadedPage(sessionId, prefix);
    ToolResult result = makeToolTextResult(description);
    const QString summary = co_await summarizeChanges(baseline, sessionId);
    QStringList kept;
    // The description already gives the new address and title, so the summary lines about them are
    // dropped. They are known by their opening words, which ties this filter to the wording of
    // summarizeChanges.
    for (const QString &line : summary.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("The page changed to")) &&
            !line.startsWith(QLatin1String("The page title changed"))) {
            kept.append(line);
        }
    }
    result.appendNote(kept.join(QLatin1Char('\n')));
    const BrowserSession session = m_world.browserSessions().value(sessionId);
    page = livePage(sessionId);
    // The error is reported only when the tab did not get anywhere: no page, no address, or still
    // the address from before. Once the page has moved to a new address, a stored error is left
    // out.
    if (session.lastNavigationError && !session.lastNavigationError->isEmpty() &&
        (!page || !page->url() || page->url() == baseline.url)) {
        result.appendNote(QStringLiteral("Navigation error: ") + pageText(*session.lastNavigationError));
    }
    co_return result;
}

// MARK: - Tabs

ToolResult BrowserAgentController::tabOverview(const Caller &caller) const
{
    const QList<TabEntry> entries = tabEntries(caller);
    if (entries.isEmpty()) {
        return makeToolTextResult(
            QStringLiteral("No browser tabs are open. Open one with browser_tabs action=\"new\" url=\"...\"."));
    }
    const std::optional<QUuid> current = currentTab(caller);
    std::optional<QUuid> home;
    // The caller may have no view of its own. The list is made all the same, only without the
    // "your view" mark.
    if (const auto view = homeView(caller); std::holds_alternative<HomeView>(view)) {
        home = std::get<HomeView>(view).layoutId;
    }
    const std::optional<QUuid> selected = m_world.selectedLayoutId();
    const QMap<QUuid, BrowserSession> sessions = m_world.browserSessions();
    const QList<Workspace> workspaces = m_world.workspaces();
    QStringList lines{QStringLiteral("Browser tabs (→ marks the tab browser_* tools use when tab is omitted):")};
    std::optional<QUuid> previousLayout;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TabEntry &entry = entries[i];
        // A heading is written whenever the view differs from that of the entry before, and the
        // first entry always gets one because previousLayout starts empty. This relies on the
        // entries coming grouped by view; mixed ones would repeat headings.
        if (previousLayout != entry.layoutId) {
            QStringList markers;
            if (selected == entry.layoutId) {
                markers.append(QStringLiteral("on screen"));
            }
            if (home == entry.layoutId) {
                markers.append(QStringLiteral("your view: browser_navigate and new tabs open here"));
            }
            lines.append(QStringLiteral("View \"") + entry.layoutName + QLatin1Char('"') +
                         (markers.isEmpty()
                              ? QString()
                              : QStringLiteral(" (") + markers.join(QStringLiteral(", ")) + QLatin1Char(')')) +
                         QLatin1Char(':'));
            previousLayout = entry.layoutId;
        }
        const BrowserSession session = sessions.value(entry.sessionId);
        QStringList markers{entry.isActiveInPanel ? QStringLiteral("front tab") : QStringLiteral("background tab")};
        if (session.attachmentState == BrowserSession::AttachmentState::attached) {
            markers.append(QStringLiteral("visible"));
        }
        if (session.projectId) {
            // The flag keeps the mark to the first match across both loops, which a break in the
            // inner loop alone would not do. A project found in no workspace adds no mark.
            bool named = false;
            for (const Workspace &workspace : workspaces) {
                for (const Service &service : workspace.projects) {
                    if (!named && service.id == *session.projectId) {
                        markers.append(QStringLiteral("project ") + service.name);
                        named = true;
                    }
                }
            }
        }
        QString title = pageText(session.title);
        // Titles come from the page and may hold line breaks; these are replaced to keep each tab
        // on one line.
        title.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (title.isEmpty()) {
            title = QStringLiteral("(untitled)");
        } else {
            // Long titles are cut to 80 characters plus an ellipsis, so one of 100 characters is
            // shown as 81 inside its quotes.
            if (title.size() > 80) {
                title = title.left(80) + QChar(0x2026);
            }
            title = QLatin1Char('"') + title + QLatin1Char('"');
        }
        // The number counts through the whole list and does not begin again with each view, while
        // the arrow follows the caller's current tab.
        lines.append((current == entry.sessionId ? QStringLiteral("→") : QStringLiteral(" ")) + QLatin1Char(' ') +
                     QString::number(i + 1) + QStringLiteral(". [") + shortId(entry.sessionId) + QStringLiteral("] ") +
                     title + QLatin1Char(' ') + pageText(session.url) + QStringLiteral(" (") +
                     markers.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
    return makeToolTextResult(lines.join(QLatin1Char('\n')));
}

// A missing action means list, which changes nothing. The new action needs only a view to open in;
// switch and close share the tab lookup below and part ways after it.
QCoro::Task<ToolResult> BrowserAgentController::tabsTool(QJsonObject arguments, Caller caller)
{
    const QJsonValue actionValue = arguments.value(QLatin1String("action"));
    const QString action = actionValue.isString() ? actionValue.toString().toLower() : QStringLiteral("list");
    if (action == QLatin1String("list")) {
        co_return tabOverview(caller);
    }
    if (action == QLatin1String("new")) {
        auto home = homeView(caller);
        if (const auto *error = std::get_if<ResolveError>(&home)) {
            co_return makeToolErrorResult(error->text);
        }
        const QJsonValue url = arguments.value(QLatin1String("url"));
        // A url that is missing or not text becomes an empty address, which openNewTab opens as a
        // blank tab.
        const QString address = url.isString() ? url.toString().trimmed() : QString();
        const HomeView view = std::get<HomeView>(home);
        ToolResult result = co_await openNewTab(address, view, caller);
        co_return result;
    }
    if (action != QLatin1String("switch") && action != QLatin1String("close")) {
        co_return makeToolErrorResult(QStringLiteral("action must be list, new, switch, or close."));
    }
    const std::optional<QString> text = stringArgument(arguments.value(QLatin1String("tab")));
    // There is no fallback to the current tab here, so a close cannot hit a tab the agent did not
    // name.
    if (!text || text->isEmpty()) {
        co_return makeToolErrorResult(QStringLiteral("Pass tab: the id shown by browser_tabs."));
    }
    const ToolResult noMatch = makeToolErrorResult(QStringLiteral("No browser tab matches \"") + *text +
                                                   QStringLiteral("\". Call browser_tabs to list tabs."));
    const std::optional<QUuid> tab = matchTabReference(*text, caller);
    if (!tab) {
        co_return noMatch;
    }
    // The reference gives only the tab's id, but switching and closing also need the view and
    // panel that hold it, which the entry supplies. A tab with no entry gets the same answer as an
    // unknown reference.
    std::optional<TabEntry> entry;
    for (const TabEntry &candidate : tabEntries(caller)) {
        if (candidate.sessionId == *tab) {
            entry = candidate;
            break;
        }
    }
    if (!entry) {
        co_return noMatch;
    }
    if (action == QLatin1String("switch")) {
        m_world.activateBrowserTab(entry->layoutId, entry->panelId, *tab);
        rememberTarget(*tab, caller);
        ToolResult result = makeToolTextResult(QStringLiteral("Switched to tab [") + shortId(*tab) +
                                               QStringLiteral("]. Later browser_* calls use this tab."));
        if (m_world.selectedLayoutId() != entry->layoutId) {
            result.appendNote(notLookingAt(entry->layoutName));
        }
        // Built after the switch, so that the list shows the state the agent will now work with.
        result.appendNote(tabOverview(caller).text());
        co_return result;
    }
    // Read before the tab is closed, because its session may no longer be there afterwards.
    const QString url = pageText(m_world.browserSessions().value(*tab).url);
    m_world.closeBrowserTab(entry->layoutId, entry->panelId, *tab);
    // Drops the agent's remembered target if it was this tab, so that its later calls are not sent
    // to a closed one. A target set on another tab stays.
    if (caller.agentSessionId && m_agentTargets.value(*caller.agentSessionId) == *tab) {
        m_agentTargets.remove(*caller.agentSessionId);
    }
    co_return makeToolTextResult(QStringLiteral("Closed tab [") + shortId(*tab) + QStringLiteral("] ") + url +
                                 QLatin1Char('.'));
}

} // namespace bramblet

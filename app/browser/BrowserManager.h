#pragma once

// The one owner of the tabs' live pages. Each awake tab has one page in the one persistent
// profile; a pane borrows it by showing it in its own view, and a tab no pane shows is parked in a
// hidden 600x400 view of its own, where it keeps running and rendering (so it can be grabbed) and
// is never loaded again by the move. The manager mirrors each page's load into the tab's record
// through `updateSession` and waits for a development server that does not listen yet (see
// ServerRetry) while the tab's service runs. Callers name tabs by session id and never keep a page.

#include "browser/BrowserAgentHooks.h"
#include "browser/BrowserDevToolsSession.h"
#include "browser/PositionSource.h"
#include "browser/SchemeHandlers.h"
#include "model/BrowserDevicePreset.h"
#include "model/BrowserSession.h"
#include "model/ConsoleLogEntry.h"
#include "model/GuideTask.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QMap>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QWebEnginePage;
class QWebEngineProfile;
class QTimer;
class QWidget;
class QWebEngineView;

namespace bramblet {

class BrowserCoordinator;
class BrowserDownloads;
class BrowserPageDialogs;
class ShutterSound;
class ServerRetry;

class BrowserManager : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<std::optional<BrowserSession>(const QUuid &)> session;
        // Changes a tab's record; nothing for a closed tab.
        std::function<void(const QUuid &, const std::function<void(BrowserSession &)> &)> updateSession;
        // The tab's service runs, so a refused connection means "not yet".
        std::function<bool(const QUuid &serviceId)> serviceRunning;
        // The tab's service is starting or stopping, so a reload of its local page waits until the
        // server answers again; unset: never.
        std::function<bool(const QUuid &serviceId)> serviceChanging;
        // Opens the address as a new tab beside the tab (with its service when `inheritProject`);
        // false when there is no pane to open it in.
        std::function<bool(const QUrl &, const QUuid &besideSessionId, bool inheritProject)> openLinkInNewTab;
        // The default browser or the program for the address's scheme.
        std::function<void(const QUrl &)> openExternally;
        // The program that opens a scheme no browser handles; unset: the desktop's default.
        std::function<std::optional<SchemeHandler>(const QString &scheme)> schemeHandler;
        // Files for a page's file chooser (`multiple`: more than one may be chosen); unset: the
        // file dialog.
        std::function<QStringList(bool multiple, const QStringList &previous)> chooseFiles;
        // A tab opened from another (`opener`) did nothing but start a download: when both are
        // tabs of one pane, `moveDownloads` hands its downloads to the opener, the opener is shown
        // again and the tab closes; otherwise nothing happens and the tab stays.
        std::function<void(const QUuid &popup, const QUuid &opener, const std::function<void()> &moveDownloads)>
            returnDownloadTabToOpener;
        // Seconds a parked tab may stay unused before it sleeps; none: never.
        std::function<std::optional<qint64>(const QUuid &, bool underPressure)> sleepDelay;
        // The user's "flash after a screenshot" setting; unset: off.
        std::function<bool()> screenshotFlashEnabled;
        // The stored tabs of a service, with a page or not; unset: the tabs with a page.
        std::function<QList<QUuid>(const QUuid &serviceId)> sessionIdsOfService;
        // The tab sleeps in the background: it has a sleep delay, some pane holds it and none
        // shows it. Such a tab is left without a page when its service runs again; unset: none.
        std::function<bool(const QUuid &)> sleepsInBackground;
        // Puts the tab's page back into the floating window that shows it, which reports it
        // attached; false when no window shows the tab.
        std::function<bool(const QUuid &)> rehostFloating;

        // The tab's inspector panel as the panes' state keeps it: whether it is open, opening or
        // closing it, forgetting it (a closed tab). Unset: the manager keeps the open flag itself.
        std::function<bool(const QUuid &)> isInspectorOpen;
        std::function<void(const QUuid &, bool open)> setInspectorOpen;
        std::function<void(const QUuid &)> forgetInspector;
        // Analytics and the guide: an event with its properties, a feature used from the
        // interface, a guide task done. Unset: nothing is recorded.
        std::function<void(const QString &event, const QMap<QString, QString> &properties)> track;
        std::function<void(const QString &feature)> trackFeatureUse;
        std::function<void(GuideTask)> completeGuideTask;
    };

    static constexpr int consoleLogLimit = 500;
    static constexpr int failedRequestLimit = 100;

    // Where a page was scrolled, kept while it sleeps and over reloads.
    struct ScrollPosition {
        QString url;
        double x = 0;
        double y = 0;
        std::optional<QString> elementPath;
    };

    explicit BrowserManager(Hooks hooks, QObject *parent = nullptr);
    ~BrowserManager() override;

    // The profile every tab shares; a named one keeps cookies and storage between runs. Made on
    // first use: making it starts the web engine and its helper processes, which a program that
    // shows no page does without.
    QWebEngineProfile *profile();
    bool hasProfile() const { return m_profile != nullptr; }

    // Makes the tab's page (parked) and loads its address; nothing when it has one.
    void createBrowser(const QUuid &sessionId);
    void destroyBrowser(const QUuid &sessionId);
    bool hasLiveBrowser(const QUuid &sessionId) const;
    int liveBrowserCount() const;
    // The render process of each live tab whose process id is known (at least 1), in no order.
    QList<QPair<QUuid, qint32>> webContentProcessIds() const;
    // The tab's page zoom; nothing for a tab without a page.
    void setPageZoom(const QUuid &sessionId, double factor);
    QWebEnginePage *page(const QUuid &sessionId) const;

    // Shows the tab's page in a pane's view (the page is not loaded again) and reports it
    // attached, or parked when that view is hidden.
    void attach(const QUuid &sessionId, QWebEngineView *host);
    // Back to the tab's hidden parking view, which keeps the size the page had (at least
    // 600 x 400); the page keeps running. A page parked already is only reported parked again.
    void parkWebView(const QUuid &sessionId);
    bool isAttached(const QUuid &sessionId) const;
    // The tab's page is in a view other than its parking view, and that view is not hidden itself
    // or through a parent (whether its window shows is not asked).
    bool isWebViewShownInPane(const QUuid &sessionId) const;

    // Where a tab's page is, as its reporters (the panes, floating windows, parking) last said.
    struct PendingAttachmentState {
        BrowserSession::AttachmentState state = BrowserSession::AttachmentState::parked;
        std::optional<QString> reason;
        qint64 attemptCount = 0;
        bool operator==(const PendingAttachmentState &) const = default;
    };
    // Records a reported state. Reports are coalesced: only the last one of an event-loop turn is
    // committed (one queued commit per tab), and a commit equal to the committed state changes
    // nothing. The commit mirrors the state into the tab's record, keeps the time since which the
    // tab is parked, and starts (or stops) the attaching watchdog. No attempt count: `attached`
    // counts 0, any other state keeps the committed count.
    void updateAttachmentState(const QUuid &sessionId, BrowserSession::AttachmentState state,
                               std::optional<QString> reason = std::nullopt,
                               std::optional<qint64> attemptCount = std::nullopt);
    std::optional<PendingAttachmentState> committedAttachmentState(const QUuid &sessionId) const
    {
        return m_committedAttachmentStateBySession.contains(sessionId)
            ? std::optional<PendingAttachmentState>(m_committedAttachmentStateBySession.value(sessionId))
            : std::nullopt;
    }
    bool hasScheduledAttachmentCommit(const QUuid &sessionId) const
    {
        return m_scheduledAttachmentCommits.contains(sessionId);
    }
    // Since when the committed state is parked; none while it is anything else.
    std::optional<QDateTime> parkedSince(const QUuid &sessionId) const
    {
        return m_parkedSince.contains(sessionId) ? std::optional<QDateTime>(m_parkedSince.value(sessionId))
                                                 : std::nullopt;
    }
    // A tab that stays `attaching` this long counts as parked again (its page is not moved).
    static constexpr int attachingWatchdogTimeoutMs = 3000;
    bool isAttachingWatchdogArmed(const QUuid &sessionId) const { return m_attachingWatchdogs.contains(sessionId); }
    // Tests shorten the wait.
    void setAttachingWatchdogTimeout(int ms) { m_attachingWatchdogTimeoutMs = ms; }
    bool isLoading(const QUuid &sessionId) const;
    QWebEngineView *parkingView(const QUuid &sessionId) const;
    // The view that shows the tab's page now: the pane's while attached, else the parking view.
    QWebEngineView *webViewForSession(const QUuid &sessionId) const;

    void load(const QUuid &sessionId, const QUrl &url);
    void goBack(const QUuid &sessionId);
    void goForward(const QUuid &sessionId);
    // The user gives up on the server wait; the page stays as it is.
    void cancelRetry(const QUuid &sessionId);
    // Whether the tab's page comes from a development server on this computer: the page's address,
    // else the tab's stored one, is local or has no host. A tab without a page counts as local.
    bool usesLocalServer(const QUuid &sessionId) const;
    // Before a service's process starts again: its local tabs stop their automatic retries and
    // count their attempts afresh.
    void cancelRetriesOfService(const QUuid &serviceId);
    // Before a service's process stops or restarts: its local tabs stop retrying and loading and
    // wait for their server (a tab that has loaded keeps its page); with `park`, the ones shown in a
    // pane go to parking. True when at least one was parked.
    bool holdProjectPagesForRestart(const QUuid &serviceId, bool park);
    // The tab is shown afresh: it drops its automatic retries and reports `attaching`, and the pane
    // that shows it attaches it again (reattachRequested); when no pane does, the attaching
    // watchdog counts it as parked again. A tab without a page gets one first.
    void forceReattach(const QUuid &sessionId);
    // The service ran again: its local tabs are reattached, and its tabs without a page get one
    // first, except those that sleep in the background.
    void forceReattachProject(const QUuid &serviceId);
    // The stored tabs of the service, with a page or not, in no particular order.
    QList<QUuid> browserSessionIdsOfProject(const QUuid &serviceId) const;
    // The tabs shown in floating windows (a reattachment puts their page back there).
    void setFloating(const QUuid &sessionId, bool floating);
    bool isFloating(const QUuid &sessionId) const { return m_floatingSessions.contains(sessionId); }
    // A window of the program shows the tab's page (a floating window): it counts as attached.
    void markAttached(const QUuid &sessionId);
    // The tab's server answers again: its page loads afresh, unless it has loaded and keeps its own
    // connection to a development server, which reloads the page itself.
    void reloadAfterServerReady(const QUuid &sessionId);
    // A reload asked for while the tab's service starts or stops waits: true when one waits, with
    // whether any of the waiting requests bypassed the cache.
    std::optional<bool> deferredReload(const QUuid &sessionId) const
    {
        return m_deferredReloads.contains(sessionId) ? std::optional<bool>(m_deferredReloads.value(sessionId))
                                                     : std::nullopt;
    }
    // The service runs again: the reloads its tabs kept waiting are done now.
    void performDeferredReloads(const QUuid &serviceId);
    // Where the tab's page is, for log lines: "missing-webview", "hiddenContainer" (parked),
    // "detached" (in no view), or the pane's view as "Type@0x…" (16 hexadecimal digits).
    QString webViewStateDescription(const QUuid &sessionId) const;
    // A failed later navigation is dismissed: the page that is shown counts as loaded.
    void dismissNavigationError(const QUuid &sessionId);
    // `automatic`: a retry, not the user; the retry count stays.
    void reload(const QUuid &sessionId, bool automatic = false);
    void stop(const QUuid &sessionId);
    // Reloads from the server, not the cache.
    void hardReload(const QUuid &sessionId);
    // The page's site forgets what it kept: its cookies, its storage (by the page's own script),
    // and the HTTP cache (the profile's, for every site); then the page loads from the server.
    void clearSiteData(const QUuid &sessionId);
    const ServerRetry *serverRetry(const QUuid &sessionId) const;

    // A page sometimes takes a reload and then starts nothing. A watched reload (every user
    // reload) that has not begun loading within the delay gets the tab a new page, once; when the
    // new page stalls too before a reload started in time, the tab fails with a message.
    static constexpr int reloadWatchdogDelayMs = 1000;
    static constexpr int maxStaleReloadRecoveries = 1;
    // The longest a reload waits for the page's scroll position.
    static constexpr int reloadScrollCaptureLimitMs = 250;
    // A reload was asked for and still reads the page's scroll position.
    bool isReloadPending(const QUuid &sessionId) const { return m_reloadsWaitingForScroll.value(sessionId) > 0; }
    void armReloadWatchdog(const QUuid &sessionId);
    void cancelReloadWatchdog(const QUuid &sessionId);
    bool isReloadWatchdogArmed(const QUuid &sessionId) const { return m_reloadWatchdogs.contains(sessionId); }
    int staleReloadRecoveries(const QUuid &sessionId) const { return m_staleReloadRecoveries.value(sessionId); }
    // Tests shorten the wait.
    void setReloadWatchdogDelay(int ms) { m_reloadWatchdogDelayMs = ms; }

    BrowserCoordinator *coordinator(const QUuid &sessionId) const;
    // "[Browser] [ABCDEF12] text" and the same line in the click log.
    void trace(const QUuid &sessionId, const QString &text) const;
    // The manager's own lines, which name the tab in their text ("… session=ABCDEF12"):
    // "[Browser] text", and the text in the click log under "manager".
    void managerLog(const QString &text) const;
    // The first 8 characters of the tab's id, upper-case, as log lines name it.
    static QString shortSessionId(const QUuid &sessionId);
    bool belongsToProject(const QUuid &sessionId) const;

    // Location: the first page that wants the position has the program's authorization asked for,
    // once; later requests ask nothing, even while the first is unanswered. The engine's location
    // request of a page is answered from that authorization (locationPermissionFor) once the user
    // allowed the page's origin on its card.
    void requestLocationAuthorization();
    bool didRequestLocationAuthorization() const { return m_didRequestLocationAuthorization; }
    // notDetermined until asked and answered.
    LocationAuthorization locationAuthorization() const;
    // Tests hand in a stand-in; unset: the desktop's location service.
    void setPositionSourceFactory(PositionSourceFactory factory) { m_positionSourceFactory = std::move(factory); }

    const BrowserAgentHooks &agentHooks() const { return m_agentHooks; }
    void setAgentHooks(BrowserAgentHooks hooks) { m_agentHooks = std::move(hooks); }

    // Gives a window of the browser's own (a page's pop-up, its developer tools) the program's look
    // and keeps it so for the window's life. Set by the side that draws panes, which has the theme;
    // unset: such windows keep the platform's look.
    using WindowStyler = std::function<void(QWidget *window)>;
    const WindowStyler &windowStyler() const { return m_windowStyler; }
    void setWindowStyler(WindowStyler styler) { m_windowStyler = std::move(styler); }

    void openExternally(const QUrl &url, const QUuid &sessionId);
    bool openLinkInNewTab(const QUrl &url, const QUuid &besideSessionId, bool inheritProject);
    // The tab a tab was opened from (a page's new window or link), for the life of its page.
    std::optional<QUuid> openerOf(const QUuid &sessionId) const
    {
        return m_openers.contains(sessionId) ? std::optional<QUuid>(m_openers.value(sessionId)) : std::nullopt;
    }
    const std::function<QStringList(bool, const QStringList &)> &chooseFilesHook() const { return m_hooks.chooseFiles; }

    BrowserPageDialogs &pageDialogs() { return *m_pageDialogs; }
    BrowserDownloads &downloads() { return *m_downloads; }
    // Leaf certificates the user accepted, by "host:port", for the rest of the run.
    QHash<QString, QByteArray> &acceptedCertificates() { return m_acceptedCertificates; }
    // Camera and microphone grants by origin, for the rest of the run.
    QHash<QString, QSet<int>> &allowedMediaCapture() { return m_allowedMediaCapture; }
    // Origins the user let have the computer's location, for the rest of the run.
    QSet<QString> &allowedLocationOrigins() { return m_allowedLocationOrigins; }
    // A site (origin key) was allowed on a card and the grant remembered: every tab's cards of
    // that site asking for no more than it was given are answered with it.
    void serveCardsOfAllowedSite(const QString &originKey);
    // The site was refused the location on a card: the engine refused its waiting requests in
    // every tab, whose location cards of the site go.
    void dropLocationCardsOfRefusedSite(const QString &originKey);

    // The page's console, oldest first, the newest consoleLogLimit kept.
    QList<ConsoleLogEntry> consoleLogs(const QUuid &sessionId) const { return m_consoleLogs.value(sessionId); }
    void appendConsoleLog(const QUuid &sessionId, const ConsoleLogEntry &entry);
    void clearConsoleLogs(const QUuid &sessionId);
    // The page's requests that failed (an error or a status of 400 and more), newest last.
    QList<QJsonObject> failedRequests(const QUuid &sessionId) const { return m_failedRequests.value(sessionId); }
    void noteNetworkMessage(const QUuid &sessionId, const QJsonObject &message);

    // "Inspect Element": the element under the page's last secondary click becomes the tab's
    // selected element, described by the page script at this moment (what "Send to agent" pastes);
    // `done` says whether there was one. The page asks for the same when the developer tools
    // select another element. A new page forgets it.
    void pickContextElement(const QUuid &sessionId, std::function<void(bool found)> done = {});
    std::optional<QString> selectedElement(const QUuid &sessionId) const
    {
        return m_selectedElements.contains(sessionId) ? std::optional<QString>(m_selectedElements.value(sessionId))
                                                      : std::nullopt;
    }

    QString hoveredLink(const QUuid &sessionId) const { return m_hoveredLinks.value(sessionId); }
    void setEditableFocused(const QUuid &sessionId, bool focused);
    void setScriptNavigationURL(const QUuid &sessionId, const std::optional<QString> &url);
    // The tab's page as the device: its requests carry the device's user agent at once, and its
    // next document sees the device's user agent, pixel ratio and touch points (the engine cannot
    // change the real pixel ratio of a page). None: the desktop again, from the next load. Kept
    // for the tab's pages made later (after sleep or a crash).
    void setDeviceEmulation(const QUuid &sessionId, const std::optional<BrowserDevicePreset> &preset);
    std::optional<BrowserDevicePreset> deviceEmulation(const QUuid &sessionId) const
    {
        return m_devicePresets.contains(sessionId)
            ? std::optional<BrowserDevicePreset>(m_devicePresets.value(sessionId))
            : std::nullopt;
    }
    // The page script that makes a document see the device.
    static QString deviceMetricsScript(const BrowserDevicePreset &preset);
    // The link under the pointer as the page's hover script reports it; none: off any link.
    void setHoveredLink(const QUuid &sessionId, const std::optional<QString> &url);
    // A new page committed: what belonged to the previous page goes.
    void noteCommit(const QUuid &sessionId);
    void failAfterRepeatedProcessEnd(const QUuid &sessionId);

    // The shown (or parked) page as an image of at most `maxSide` pixels on its longer side; a null
    // image and the reason when there is no page.
    void takeScreenshot(const QUuid &sessionId, int maxSide,
                        std::function<void(const QImage &, const QString &error)> done);
    // The page as a PNG in a new private folder ("bramblet-screenshot-…", readable only by this
    // user: the temporary folder is shared) for handing to an agent. A tab that is not shown is
    // brought forward first and waited for up to about a second. `done` gets the file's path, or
    // none (nothing to grab, or the file could not be written; the latter is logged).
    void saveScreenshot(const QUuid &sessionId, std::function<void()> bringForward,
                        std::function<void(std::optional<QString>)> done);
    // "localhost-screenshot.png": the page's host, else its file's base name, kept to letters,
    // digits, "-", "_" and "." and 60 characters; "screenshot.png" when nothing is left.
    static QString screenshotFileName(const QUrl &url);
    // A screenshot of the tab was taken: the pane showing it flashes, when the user wants that.
    // The program's own screenshot also sounds the shutter then; an agent's does not.
    void noteScreenshotTaken(const QUuid &sessionId, bool withSound = false);
    // How often the program's own screenshots sounded the shutter (none when no sound is installed).
    int shutterSounds() const { return m_shutterSounds; }
    // Scrolls the first occurrence of the text into the middle of the page.
    void scrollToText(const QUuid &sessionId, const QString &text);
    // Dictated text into the page's focused field: typed at the caret of an editable element, or
    // put in place of the selection of a text field or text area (which then hears "input" and
    // "change", as after typing). `done` says whether there was such a field; a tab without a
    // page, a focused button or a failed script say no.
    void pasteTextIntoFocusedField(const QUuid &sessionId, const QString &text, std::function<void(bool)> done);
    // The tab whose page has an editable element focused while its view holds the keyboard focus.
    std::optional<QUuid> focusedBrowser() const;
    // Finds in the page; `done` gets the current match (1-based, 0 for none) and the count.
    void findInPage(const QUuid &sessionId, const QString &text, bool backward, std::function<void(int, int)> done);
    void stopFinding(const QUuid &sessionId);

    // Sleep: a parked tab unused longer than its delay lets go of its page's memory (the page is
    // discarded and loads again when shown, at the scroll position it had). A page that plays or
    // paused media, has typed text or uses the camera or microphone is kept awake.
    void sweepParkedTabs(bool underPressure);
    // Nobody sees the page, nor waits on it, types into it or drives it.
    bool canUnloadParkedSession(const QUuid &sessionId) const;
    // The page of the tab's current document was given the camera or microphone; the next
    // document starts without.
    void noteMediaCaptureGranted(const QUuid &sessionId);
    bool hasMediaCaptureGrant(const QUuid &sessionId) const { return m_mediaCaptureGranted.contains(sessionId); }
    // A pass's look at the tab (its page's probe, its scroll position) has not finished yet.
    bool isUnloadCheckInFlight(const QUuid &sessionId) const { return m_unloadChecksInFlight.contains(sessionId); }
    bool isAsleep(const QUuid &sessionId) const;
    void sleepNow(const QUuid &sessionId);
    void captureScrollPosition(const QUuid &sessionId, std::function<void(std::optional<ScrollPosition>)> done);
    void forgetScrollPosition(const QUuid &sessionId) { m_scrollPositions.remove(sessionId); }

    // The inspector beside a tab's page: the engine's developer tools of that page. The panel's
    // state (open, width) is the panes'; the tools themselves (`devToolsSession`) are made while
    // the panel is open and the tab has a page, and are kept while it is open, also over a new
    // page of the tab, which they then inspect. toggleInspector, inspectElement, forceReattach and
    // forceReattachProject may be called from any thread: elsewhere they are queued to the
    // manager's thread and do nothing once the manager is gone.
    void toggleInspector(const QUuid &sessionId);
    // "Inspect Element": the element under the page's last context menu becomes the tab's
    // selected element, the panel opens and the tools inspect the element, as soon as they are
    // ready when they are not yet.
    void inspectElement(const QUuid &sessionId);
    bool isInspectorOpen(const QUuid &sessionId) const;
    // The tab's tools, made when the panel is open and the tab has a page; none otherwise.
    BrowserDevToolsSession *devToolsSession(const QUuid &sessionId);
    void closeDevToolsSession(const QUuid &sessionId);
    // The tab goes: its panel state is forgotten and its tools closed. Callable from any thread.
    void closeInspector(const QUuid &sessionId);
    const QHash<QUuid, BrowserDevToolsSession *> &devToolsSessions() const { return m_devToolsSessions; }
    // The program's look for the tools: every open inspector takes it, and so do later ones.
    void applyThemeToInspectors(const BrowserDevToolsSession::Look &look);

signals:
    // The tab's record was changed by the manager (load state, address, attachment).
    void sessionChanged(const QUuid &sessionId);
    void browserCreated(const QUuid &sessionId);
    // The profile was just made (the web engine starts), before any page is made in it.
    void profileCreated(QWebEngineProfile *profile);
    // The pane that shows the tab attaches its page again.
    void reattachRequested(const QUuid &sessionId);
    // A pane's or floating window's view that held the tab's page went away and parked it: any
    // other pane that shows the tab takes it at once. Sent on the turn after the parking.
    void webViewParkedByRemovedPortal(const QUuid &sessionId);
    void browserDestroyed(const QUuid &sessionId);
    // The page asks for the pane's address field or find bar (its keyboard shortcuts).
    void focusURLBarRequested(const QUuid &sessionId);
    void findInPageToggleRequested(const QUuid &sessionId);
    // The tab's inspector panel opened or closed, or its tools were made or closed.
    void inspectorChanged(const QUuid &sessionId);
    void consoleLogChanged(const QUuid &sessionId);
    void hoveredLinkChanged(const QUuid &sessionId);
    void sleepChanged(const QUuid &sessionId);
    // A screenshot of the tab was taken (the pane flashes its page, unless a recording runs).
    void screenshotCaptured(const QUuid &sessionId);
    // The program's location authorization is known (or changed).
    void locationAuthorizationChanged();

private:
    struct LiveBrowser;

    LiveBrowser *live(const QUuid &sessionId) const;
    void stopLocalTab(const QUuid &sessionId, LiveBrowser &browser);
    void settleAfterStop(const QUuid &sessionId,
                         BrowserSession::LifecycleState neverLoaded = BrowserSession::LifecycleState::idle);
    void navigateHistory(const QUuid &sessionId, bool forward);
    void connectPage(const QUuid &sessionId, LiveBrowser &browser);
    void restoreScrollPosition(const QUuid &sessionId);
    void wake(const QUuid &sessionId);
    void setLifecycle(const QUuid &sessionId, BrowserSession::LifecycleState state, std::optional<QString> error,
                      std::optional<bool> loaded);
    void update(const QUuid &sessionId, const std::function<void(BrowserSession &)> &change);
    void satisfyReloadWatchdog(const QUuid &sessionId);
    // Keeps the reload for later when the tab's service is starting or stopping; true then.
    bool deferReloadIfServiceChanges(const QUuid &sessionId, bool bypassCache);
    struct ReloadFlags {
        bool bypassCache = false;
        // A page that starts nothing within the delay gets a new one (see armReloadWatchdog).
        bool watchdog = false;
        // A server-wait retry or the reload after a page's process ended: it keeps the retry's
        // count and loads the address that failed.
        bool automatic = false;
    };
    // Reads the page's scroll position (waiting at most reloadScrollCaptureLimitMs), keeps it for
    // the reloaded page and then reloads.
    void scheduleReload(const QUuid &sessionId, ReloadFlags flags);
    void saveScrollPositionAndReload(const std::optional<ScrollPosition> &position, const QUuid &sessionId,
                                     const QPointer<BrowserCoordinator> &page, ReloadFlags flags);
    void performReload(const QUuid &sessionId, ReloadFlags flags);
    QUrl reloadAddress(const QUuid &sessionId) const;
    void reloadWatchdogExpired(const QUuid &sessionId, const QUuid &token);
    void recoverFromStalledReload(const QUuid &sessionId);
    void commitAttachmentState(const QUuid &sessionId);
    void armAttachingWatchdog(const QUuid &sessionId);
    void cancelAttachingWatchdog(const QUuid &sessionId);
    void attachingWatchdogFired(const QUuid &sessionId);
    void forgetAttachmentState(const QUuid &sessionId);
    void unloadParkedSession(const QUuid &sessionId, const QDateTime &parkedAt, const QString &reason);
    void putToSleep(const QUuid &sessionId, const std::optional<ScrollPosition> &position);

    Hooks m_hooks;
    QWebEngineProfile *m_profile = nullptr;
    QHash<QUuid, std::shared_ptr<LiveBrowser>> m_browsers;
    // Browsers destroyed while their page waited in a dialog call: they go once it returned.
    QList<std::shared_ptr<LiveBrowser>> m_closing;
    BrowserAgentHooks m_agentHooks;
    WindowStyler m_windowStyler;
    std::unique_ptr<BrowserPageDialogs> m_pageDialogs;
    std::unique_ptr<ShutterSound> m_shutter;
    int m_shutterSounds = 0;
    std::unique_ptr<BrowserDownloads> m_downloads;
    QHash<QString, QByteArray> m_acceptedCertificates;
    QHash<QString, QSet<int>> m_allowedMediaCapture;
    QSet<QString> m_allowedLocationOrigins;
    QHash<QUuid, QList<ConsoleLogEntry>> m_consoleLogs;
    QHash<QUuid, QList<QJsonObject>> m_failedRequests;
    QHash<QUuid, QString> m_hoveredLinks;
    QHash<QUuid, QString> m_selectedElements;
    QSet<QUuid> m_editableFocused;
    QHash<QUuid, BrowserDevicePreset> m_devicePresets;
    void applyDeviceEmulation(const QUuid &sessionId, QWebEnginePage &page);
    QHash<QUuid, ScrollPosition> m_scrollPositions;
    QTimer *m_sweepTimer = nullptr;
    // The armed watchdog's token per tab; an expiry carrying another token is stale.
    QHash<QUuid, QUuid> m_reloadWatchdogs;
    QHash<QUuid, int> m_staleReloadRecoveries;
    int m_reloadWatchdogDelayMs = reloadWatchdogDelayMs;
    QHash<QUuid, QUuid> m_openers;
    // Attachment states: the latest report not yet committed, the committed one, the tabs whose
    // commit is queued, the running attaching watchdogs, and since when each parked tab is parked.
    QHash<QUuid, PendingAttachmentState> m_pendingAttachmentStateBySession;
    QHash<QUuid, PendingAttachmentState> m_committedAttachmentStateBySession;
    QSet<QUuid> m_scheduledAttachmentCommits;
    QHash<QUuid, QTimer *> m_attachingWatchdogs;
    int m_attachingWatchdogTimeoutMs = attachingWatchdogTimeoutMs;
    QHash<QUuid, QDateTime> m_parkedSince;
    // Tabs whose unload task runs; tabs whose document was given the camera or microphone.
    QSet<QUuid> m_unloadChecksInFlight;
    QSet<QUuid> m_mediaCaptureGranted;
    // Reloads asked for whose scroll capture has not finished yet, by tab.
    QHash<QUuid, int> m_reloadsWaitingForScroll;
    // Reloads waiting for their service, by tab: whether one of them bypassed the cache.
    QHash<QUuid, bool> m_deferredReloads;
    // Services whose pages were held before a stop or restart and that have not run again since.
    QSet<QUuid> m_heldServices;
    QSet<QUuid> m_floatingSessions;
    QList<QNetworkCookie> m_cookies;
    // While a page's new tab is being opened: its opener.
    std::optional<QUuid> m_pendingOpener;
    PositionSourceFactory m_positionSourceFactory;
    std::unique_ptr<PositionSource> m_locationManager;
    bool m_didRequestLocationAuthorization = false;

    // Queues `call` to the manager's thread when called elsewhere (true then).
    bool queuedToOwnThread(std::function<void(BrowserManager &)> call);
    void setInspectorOpen(const QUuid &sessionId, bool open);
    QHash<QUuid, BrowserDevToolsSession *> m_devToolsSessions;
    // The open panels, while no hook keeps them.
    QSet<QUuid> m_openInspectors;
    std::optional<BrowserDevToolsSession::Look> m_inspectorLook;
};

} // namespace bramblet

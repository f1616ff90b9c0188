/*
 * Turns what the web engine asks for one tab into decisions: whether a navigation goes on, where a
 * new window opens, and how script dialogs, certificate errors, sign-ins and permission requests
 * are answered. Questions for the user become cards in the manager's page dialogs, and the card's
 * answer closure settles the requests waiting on it. Script dialogs and sign-ins must return their
 * result to the engine, so they wait in a nested event loop; certificates and permissions are
 * answered later. A load is bracketed by noteLoadStarted and noteCommit: the first forgets
 * refusals and marks the open permission cards, the second drops the marked ones. Messages from
 * page scripts come in through receiveBridgeMessage and are checked before they reach the manager.
 */
#include "browser/BrowserCoordinator.h"

#include "browser/AddressRules.h"
#include "browser/BrowserAgentHooks.h"
#include "browser/BrowserManager.h"
#include "browser/BrowserPopupWindow.h"
#include "browser/ClickLog.h"
#include "browser/LogText.h"
#include "browser/TracedWebView.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <utility>

namespace bramblet {

namespace {

// An empty URL has an empty scheme and gives false, so it is handled like any other address that
// is not a web page.
bool coordinatorIsWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// Names a server in the certificate and sign-in keys. The host is lowered so that case makes no
// second key, and an address for which effectivePort gives no port ends in ":0".
QString coordinatorHostPort(const QUrl &url)
{
    return url.host().toLower() + QLatin1Char(':') + QString::number(effectivePort(url).value_or(0));
}

// "scheme://host[:port]" of a requesting origin.
QString mediaOriginKey(const QUrl &origin)
{
    QString key = origin.scheme() + QStringLiteral("://") + origin.host();
    if (origin.port() > 0) {
        key += QLatin1Char(':') + QString::number(origin.port());
    }
    return key;
}

QString mediaMessage(QWebEnginePage::Feature feature)
{
    switch (feature) {
    case QWebEnginePage::MediaVideoCapture:
        return QStringLiteral("This page wants to use your camera.");
    case QWebEnginePage::MediaAudioCapture:
        return QStringLiteral("This page wants to use your microphone.");
    // Reached for the combined camera and microphone request; answerPermission has turned away the
    // features that are not media capture before it asks for a text.
    default:
        return QStringLiteral("This page wants to use your camera and microphone.");
    }
}

// Splits the combined request into its two devices, so that grants are kept per device: camera and
// microphone allowed on two separate cards together cover a later request for both.
QList<QWebEnginePage::Feature> mediaParts(QWebEnginePage::Feature feature)
{
    if (feature == QWebEnginePage::MediaAudioVideoCapture) {
        return {QWebEnginePage::MediaVideoCapture, QWebEnginePage::MediaAudioCapture};
    }
    return {feature};
}

} // namespace

BrowserPageBridge::BrowserPageBridge(std::function<void(const QString &)> receive, QObject *parent)
    : QObject(parent)
    , m_receive(std::move(receive))
{}

void BrowserPageBridge::post(const QString &message)
{
    // Calling an empty std::function throws, so a bridge made without a receiver drops its
    // messages here.
    if (m_receive) {
        m_receive(message);
    }
}

// One open certificate or sign-in question and the calls that wait for its answer.
struct BrowserCoordinator::Challenge {
    // Tells a sign-in whose card was answered before its event loop started that it must not start
    // the loop.
    bool resolved = false;
    bool approved = false;
    QString user;
    QString password;
    // Deferred errors for one host and port; resolveChallenge accepts or rejects them together,
    // since one card speaks for them.
    QList<QWebEngineCertificateError> certificates;
    // Loops that live on the stack of answerSignIn calls. The list does not own them, and a call
    // takes its pointer out before the loop goes out of scope.
    QList<QEventLoop *> waiting;
};

// The page gets a profile but no QObject parent, so its creator has to delete it, and must do so
// before the profile goes. The engine's requests arrive as signals wired here; dialogs, file
// choosers and navigation decisions arrive through the overridden methods.
BrowserCoordinator::BrowserCoordinator(BrowserManager &manager, const QUuid &sessionId, QWebEngineProfile *profile)
    : QWebEnginePage(profile)
    , m_manager(&manager)
    , m_sessionId(sessionId)
{
    connect(this, &QWebEnginePage::newWindowRequested, this, &BrowserCoordinator::routeNewWindow);
    connect(this, &QWebEnginePage::certificateError, this, &BrowserCoordinator::answerCertificateError);
    connect(this, &QWebEnginePage::authenticationRequired, this, &BrowserCoordinator::answerSignIn);
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &BrowserCoordinator::answerPermission);
    connect(this, &QWebEnginePage::renderProcessTerminated, this, &BrowserCoordinator::renderProcessEnded);
    connect(&manager, &BrowserManager::locationAuthorizationChanged, this,
            &BrowserCoordinator::answerWaitingLocationRequests);
    // Kept for the click log, where traceNative writes whether the page was loading at the time of
    // the action.
    connect(this, &QWebEnginePage::loadStarted, this, [this] { m_loading = true; });
    connect(this, &QWebEnginePage::loadFinished, this, [this] { m_loading = false; });
}

// Must be called directly by the operation it records, because the number of skipped stack frames
// is fixed at two. The first eight characters of the session id label the line, and handleAction
// cuts the id the same way, so native actions and page events of one tab can be matched.
void BrowserCoordinator::traceNative(const QString &action)
{
    // Skips this function and the operation that calls it.
    clicklog::record(m_sessionId.toString(QUuid::WithoutBraces).left(8).toLower(),
                     clicklog::nativeMessage(action, url().isEmpty() ? std::nullopt : std::optional<QUrl>(url()),
                                             m_loading, clicklog::callerFrames(2)));
}

// QWebEnginePage::load is not virtual: a call through a base class pointer goes past this trace.
// Loading does not mark the load as requested either; noteLoadRequested and setRequestedNavigation
// are separate calls.
void BrowserCoordinator::load(const QUrl &address)
{
    traceNative(QStringLiteral("load url=") +
                logtext::address(address.isEmpty() ? std::nullopt : std::optional<QUrl>(address)));
    QWebEnginePage::load(address);
}

// Logs the length and not the text. Like load, it hides a base method that is not virtual, so it
// has to be called on this class to be traced.
void BrowserCoordinator::setHtml(const QString &html, const QUrl &baseUrl)
{
    traceNative(QStringLiteral("loadHTMLString length=") + QString::number(html.size()));
    QWebEnginePage::setHtml(html, baseUrl);
}

// Traces the actions that move or stop the page and passes the rest, such as copy or paste, on
// without a trace. The base call comes last, so the log line is written before the engine acts.
void BrowserCoordinator::triggerAction(WebAction action, bool checked)
{
    switch (action) {
    case Reload:
        traceNative(QStringLiteral("reload"));
        break;
    case ReloadAndBypassCache:
        traceNative(QStringLiteral("reloadFromOrigin"));
        break;
    case Stop:
        traceNative(QStringLiteral("stopLoading"));
        break;
    case Back:
        traceNative(QStringLiteral("goBack"));
        break;
    case Forward:
        traceNative(QStringLiteral("goForward"));
        break;
    default:
        break;
    }
    QWebEnginePage::triggerAction(action, checked);
}

void BrowserCoordinator::goToHistoryItem(const QWebEngineHistoryItem &item)
{
    traceNative(QStringLiteral("go to=") + logtext::address(item.url()));
    history()->goToItem(item);
}

// Closes the popup through closePopupWindow, which first takes away the handler that points back
// to this page.
BrowserCoordinator::~BrowserCoordinator()
{
    closePopupWindow();
}

void BrowserCoordinator::trace(const QString &text) const
{
    if (m_manager) {
        m_manager->trace(m_sessionId, text);
    }
}

// Remembers the address the browser itself asked for. acceptNavigationRequest hands it to
// decideNavigation, and it holds until noteCommit clears it.
void BrowserCoordinator::setRequestedNavigation(const QUrl &url)
{
    m_requested.set(url);
}

void BrowserCoordinator::noteScriptNavigation(const std::optional<QUrl> &url)
{
    m_requested.noteScriptNavigation(url);
}

// Opens the short span between asking for a load and the engine starting it. noteLoadStarted ends
// the span; a stopLoading inside it is recorded as a load stopped before it started.
void BrowserCoordinator::noteLoadRequested()
{
    m_loadRequested = true;
}

void BrowserCoordinator::stopLoading()
{
    // Reads and clears the flag in one step, so a second stop does not report the same load again.
    // A first load has no page address yet, and the trace then falls back to the requested one.
    if (std::exchange(m_loadRequested, false)) {
        m_loadWasStoppedBeforeStart = true;
        trace(QStringLiteral("load stopped before it started url=") +
              logtext::address(url().isEmpty() ? m_requested.url : std::optional<QUrl>(url())));
    }
    // Sent even when no load was pending, since a load already under way has cleared
    // m_loadRequested in noteLoadStarted.
    triggerAction(QWebEnginePage::Stop);
}

void BrowserCoordinator::noteLoadStarted()
{
    m_loadRequested = false;
    m_loadWasStoppedBeforeStart = false;
    // Arms noteCommit: the first call after this does the work and further calls do nothing until
    // another load starts.
    m_awaitingCommit = true;
    // A refusal holds for one navigation.
    m_refusedChallenges.clear();
    // Counts the sign-ins answered during one navigation. Cleared here so that a new navigation
    // does not open its sign-in card with the message about a wrong password.
    m_signInAnswers.clear();
    // Takes down which location and media cards are open now, while the old document is still
    // shown. A card added after this point is not in the set and survives the commit, as the new
    // document may have asked for it.
    m_permissionCardsBeforeLoad.clear();
    for (const LocationCard &card : std::as_const(m_locationCards)) {
        m_permissionCardsBeforeLoad.insert(card.dialogId);
    }
    for (const QUuid &dialogId : std::as_const(m_mediaCards)) {
        m_permissionCardsBeforeLoad.insert(dialogId);
    }
}

void BrowserCoordinator::noteCommit()
{
    // One load can report its address more than once. Without this test a repeat would clear the
    // requested address and the dev server mark again, after the new document had set them.
    if (!std::exchange(m_awaitingCommit, false)) {
        return;
    }
    trace(QStringLiteral("didCommit url=") + logtext::address(url()));
    m_requested.clear();
    // Belongs to the document that was left; the new one sets it again by sending
    // "devServerClient".
    m_hasDevServerClient = false;
    dropPermissionCardsOfTheLeftDocument();
    if (m_manager) {
        m_manager->noteCommit(m_sessionId);
    }
}

// Turns the engine's empty URL into no value, so that the navigation rules and routeNewWindow can
// tell a tab that shows nothing from one with an address to compare.
std::optional<QUrl> BrowserCoordinator::shownURL() const
{
    if (!url().isEmpty()) {
        return url();
    }
    return std::nullopt;
}

std::optional<QUrl> BrowserCoordinator::backForwardCurrent() const
{
    QWebEngineHistory *list = history();
    // An empty history has no current item to ask for its address.
    if (list->count() == 0) {
        return std::nullopt;
    }
    const QUrl current = list->currentItem().url();
    return current.isEmpty() ? std::nullopt : std::optional<QUrl>(current);
}

// Gives false without a manager or with the hook unset, so a tab no agent works in follows the
// rules for the user.
bool BrowserCoordinator::agentDrives() const
{
    return m_manager && m_manager->agentHooks().agentActive(m_sessionId);
}

// Reports the refused address to the agent tools and stops nothing itself: the caller has to
// return without opening the link. The hook is tested here because, unlike isAgentActive, it has
// no wrapper that does so.
void BrowserCoordinator::blockForAgent(const QUrl &url)
{
    if (m_manager && m_manager->agentHooks().noteBlockedNavigation) {
        m_manager->agentHooks().noteBlockedNavigation(m_sessionId, url);
    }
}

// Tries a tab first and goes to the external opener if the manager declines. It does not ask
// whether an agent drives the tab, so callers settle that beforehand.
void BrowserCoordinator::openOutsideLink(const QUrl &url)
{
    if (m_manager && m_manager->openLinkInNewTab(url, m_sessionId, false)) {
        trace(QStringLiteral("outside link opened as tab url=") + logtext::address(url));
        return;
    }
    trace(QStringLiteral("outside link opened externally url=") + logtext::address(url));
    if (m_manager) {
        m_manager->openExternally(url, m_sessionId);
    }
}

// Gathers the facts, lets decideNavigation judge them, then carries out its traces and follow-up.
// The follow-up is separate from the verdict: a cancelled navigation can still open its target
// elsewhere, and then the false returned here keeps this tab where it is.
bool BrowserCoordinator::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    NavigationAction action;
    switch (type) {
    case NavigationTypeLinkClicked:
        action.type = bramblet::NavigationType::linkActivated;
        break;
    case NavigationTypeFormSubmitted:
        action.type = bramblet::NavigationType::formSubmitted;
        break;
    case NavigationTypeBackForward:
        action.type = bramblet::NavigationType::backForward;
        break;
    case NavigationTypeReload:
        action.type = bramblet::NavigationType::reload;
        break;
    // Typed addresses and redirects land here together with the engine's own "other" type.
    default:
        action.type = bramblet::NavigationType::other;
        break;
    }
    // An empty address stays unset instead of becoming an empty QUrl that the rules would compare
    // with real ones.
    if (!url.isEmpty()) {
        action.url = url;
    }
    action.targetIsMainFrame = isMainFrame;
    NavigationContext context;
    context.shown = shownURL();
    context.backForwardCurrent = backForwardCurrent();
    context.belongsToProject = m_manager && m_manager->belongsToProject(m_sessionId);
    context.agentDrives = agentDrives();
    const NavigationDecision decision = decideNavigation(action, context, m_requested);
    for (const QString &line : decision.traces) {
        trace(line);
    }
    const QUrl target = decision.followUpURL;
    switch (decision.followUp) {
    case NavigationFollowUp::none:
        break;
    case NavigationFollowUp::openExternally:
        if (m_manager) {
            m_manager->openExternally(target, m_sessionId);
        }
        break;
    case NavigationFollowUp::openInNewTab:
        openOutsideLink(target);
        break;
    case NavigationFollowUp::noteBlockedForAgent:
        blockForAgent(target);
        break;
    // The zero timer loads once control is back in the event loop. This page is the timer's
    // context, so nothing fires if the page is destroyed first, and the target is copied because
    // the local is gone by then.
    case NavigationFollowUp::loadRequestedAgain:
        // Not from inside the engine's own decision.
        QTimer::singleShot(0, this, [this, target] { load(target); });
        break;
    }
    return decision.verdict != NavigationVerdict::cancel;
}

// Sorts the request by the first case that fits: background web link, sized dialog, same origin or
// nothing to compare, other web address, other scheme. The order matters, since a sized dialog
// becomes a popup window whatever its origin. The popup case alone calls openIn; the others give
// the request no page and open the address by other means, refuse it, or do nothing when it is
// empty.
void BrowserCoordinator::routeNewWindow(QWebEngineNewWindowRequest &request)
{
    const QUrl target = request.requestedUrl();
    const QString logged = logtext::address(target);
    // Ctrl-click (and a middle click) asks for a background tab: a web link goes to the default
    // browser.
    if (request.destination() == QWebEngineNewWindowRequest::InNewBackgroundTab && coordinatorIsWebScheme(target)) {
        // Leaving the tab for the default browser would take the page out of the agent's reach, so
        // the link is refused and reported instead.
        if (agentDrives()) {
            trace(QStringLiteral("command-click blocked while an agent drives the tab url=") + logged);
            blockForAgent(target);
        } else {
            trace(QStringLiteral("command-click opened in default browser url=") + logged);
            if (m_manager) {
                m_manager->openExternally(target, m_sessionId);
            }
        }
        return;
    }
    const QRect geometry = request.requestedGeometry();
    // One given dimension is enough: 500 by 0 opens a popup window, while 0 by 0 goes on to the
    // rules for tabs below.
    if (request.destination() == QWebEngineNewWindowRequest::InNewDialog &&
        (geometry.width() > 0 || geometry.height() > 0)) {
        // A page has at most one popup window, so the earlier one goes before m_popup is set
        // again.
        closePopupWindow();
        m_popup = std::make_unique<BrowserPopupWindow>(profile(), geometry, QWebEngineView::forPage(this),
                                                       m_manager ? m_manager->windowStyler()
                                                                 : BrowserManager::WindowStyler());
        // Handles a close that starts in the window. Its own code may still be running, so it is
        // released from the unique_ptr and deleted later from the event loop; a plain reset would
        // destroy it in the middle of its call.
        m_popup->onClose = [self = QPointer<BrowserCoordinator>(this)] {
            if (self && self->m_popup) {
                self->m_popup.release()->deleteLater();
            }
        };
        trace(QStringLiteral("popup window opened url=") + logged);
        request.openIn(m_popup->page());
        // The new window comes to the front with the keyboard.
        m_popup->show();
        m_popup->raise();
        m_popup->activateWindow();
        return;
    }
    const std::optional<QUrl> shown = shownURL();
    if (target.isEmpty() || !shown || hasSameOrigin(target, *shown)) {
        if (!target.isEmpty() && m_manager && m_manager->openLinkInNewTab(target, m_sessionId, true)) {
            trace(QStringLiteral("popup opened as tab url=") + logged);
            return;
        }
        if (!target.isEmpty()) {
            load(target);
        }
        trace(QStringLiteral("popup routed in-place url=") + logged);
        return;
    }
    if (coordinatorIsWebScheme(target)) {
        if (agentDrives()) {
            trace(QStringLiteral("outside popup blocked while an agent drives the tab url=") + logged);
            blockForAgent(target);
            return;
        }
        openOutsideLink(target);
        return;
    }
    // What remains has a scheme other than http and https, such as mailto, and would start another
    // application.
    if (agentDrives()) {
        trace(QStringLiteral("external popup blocked while an agent drives the tab url=") + logged);
        blockForAgent(target);
        return;
    }
    trace(QStringLiteral("popup opened externally url=") + logged);
    if (m_manager) {
        m_manager->openExternally(target, m_sessionId);
    }
}

void BrowserCoordinator::closePopupWindow()
{
    if (m_popup) {
        // Cleared before close(), so that a call of the handler cannot release m_popup for later
        // deletion. The window is then destroyed by reset() within this call.
        m_popup->onClose = nullptr;
        m_popup->close();
        m_popup.reset();
    }
}

BrowserPopupWindow *BrowserCoordinator::popupWindow() const
{
    return m_popup.get();
}

// Shows a card and blocks the calling script in a nested event loop until it is answered. Callers
// must have checked m_manager, which is used here without a test. The state is shared with the
// answer closure because the closure may outlive this call.
BrowserPageDialog::Answer BrowserCoordinator::waitForDialog(BrowserPageDialog dialog)
{
    struct Wait {
        bool done = false;
        BrowserPageDialog::Answer answer;
        QEventLoop loop;
    };
    auto wait = std::make_shared<Wait>();
    dialog.answer = [wait](const BrowserPageDialog::Answer &answer) {
        // The first answer counts. A later one, for example from a dismissal after the user's
        // click, must not change the result.
        if (wait->done) {
            return;
        }
        wait->done = true;
        wait->answer = answer;
        wait->loop.quit();
    };
    m_manager->pageDialogs().add(m_sessionId, std::move(dialog));
    ++m_dialogDepth;
    // The card may be answered while it is being added. quit() has no effect on a loop that is not
    // running yet, so starting it then would wait for an answer that has already come.
    if (!wait->done) {
        wait->loop.exec();
    }
    // Dialogs can nest, since the loop keeps handling events. The signal is sent when the
    // outermost wait ends, and after it nothing but the local wait is read.
    if (--m_dialogDepth == 0) {
        emit dialogsEnded();
    }
    return wait->answer;
}

void BrowserCoordinator::javaScriptAlert(const QUrl &securityOrigin, const QString &msg)
{
    // An answer of either kind ends an alert, as the script gets no result; what counts is that
    // the optional holds one.
    if (m_manager && m_manager->agentHooks().autoAnswerDialog &&
        m_manager->agentHooks().autoAnswerDialog(m_sessionId, QStringLiteral("alert"), msg, std::nullopt)) {
        return;
    }
    if (!m_manager) {
        return;
    }
    BrowserPageDialog dialog;
    dialog.kind = BrowserPageDialog::Kind::alert;
    dialog.title = pageDialogTitle(securityOrigin.host(), securityOrigin.port());
    dialog.message = msg;
    waitForDialog(std::move(dialog));
}

bool BrowserCoordinator::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg)
{
    if (m_manager && m_manager->agentHooks().autoAnswerDialog) {
        // The optional is tested first and its content second: a hook that answers "not accepted"
        // settles the question, while an empty optional leaves it to the user.
        if (const auto answer =
                m_manager->agentHooks().autoAnswerDialog(m_sessionId, QStringLiteral("confirm"), msg, std::nullopt)) {
            return answer->accepted;
        }
    }
    if (!m_manager) {
        return false;
    }
    BrowserPageDialog dialog;
    dialog.kind = BrowserPageDialog::Kind::confirm;
    dialog.title = pageDialogTitle(securityOrigin.host(), securityOrigin.port());
    dialog.message = msg;
    return waitForDialog(std::move(dialog)).accepted;
}

bool BrowserCoordinator::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                                          QString *result)
{
    if (m_manager && m_manager->agentHooks().autoAnswerDialog) {
        if (const auto answer =
                m_manager->agentHooks().autoAnswerDialog(m_sessionId, QStringLiteral("prompt"), msg, defaultValue)) {
            if (answer->accepted && answer->text && result) {
                *result = *answer->text;
            }
            // An answer accepted without a text counts as cancelled, because there is nothing to
            // hand to the script.
            return answer->accepted && answer->text.has_value();
        }
    }
    if (!m_manager) {
        return false;
    }
    BrowserPageDialog dialog;
    dialog.kind = BrowserPageDialog::Kind::prompt;
    dialog.title = pageDialogTitle(securityOrigin.host(), securityOrigin.port());
    dialog.message = msg;
    dialog.defaultText = defaultValue;
    // An accepted empty field returns true with an empty text, which the script receives as "" and
    // can tell from the null of a cancelled prompt.
    const BrowserPageDialog::Answer answer = waitForDialog(std::move(dialog));
    if (answer.accepted && result) {
        *result = answer.text;
    }
    return answer.accepted;
}

void BrowserCoordinator::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &)
{
    // The console capture script reports the page's console with its levels; the engine's own copy
    // would only fill standard output.
}

QStringList BrowserCoordinator::chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                                            const QStringList &acceptedMimeTypes)
{
    // An installed hook replaces the file dialogs altogether. It learns whether several files may
    // be chosen, but a folder request looks to it like one for a single file.
    if (m_manager && m_manager->chooseFilesHook()) {
        return m_manager->chooseFilesHook()(mode == FileSelectOpenMultiple, oldFiles);
    }
    if (mode == FileSelectOpenMultiple) {
        return QFileDialog::getOpenFileNames(QWebEngineView::forPage(this));
    }
    if (mode == FileSelectUploadFolder) {
        const QString folder = QFileDialog::getExistingDirectory(QWebEngineView::forPage(this));
        // A cancelled dialog gives an empty string. It must become an empty list, since a list
        // with one empty string would count as one chosen path.
        return folder.isEmpty() ? QStringList() : QStringList{folder};
    }
    Q_UNUSED(acceptedMimeTypes);
    // value(0) gives an empty string when no file was chosen before, where indexing an empty list
    // would be out of range.
    const QString file = QFileDialog::getOpenFileName(QWebEngineView::forPage(this), QString(), oldFiles.value(0));
    return file.isEmpty() ? QStringList() : QStringList{file};
}

// Settles one question for every request that joined it. The key is noted as refused first, so a
// retry in the same navigation is turned down without a card. Taking the challenge out of the map
// makes a second answer for the same key find nothing.
void BrowserCoordinator::resolveChallenge(const QString &key, bool approved, const QString &user,
                                          const QString &password)
{
    if (!approved) {
        m_refusedChallenges.insert(key);
    }
    const std::shared_ptr<Challenge> challenge = m_challenges.take(key);
    if (!challenge) {
        return;
    }
    challenge->resolved = true;
    challenge->approved = approved;
    challenge->user = user;
    challenge->password = password;
    for (QWebEngineCertificateError &error : challenge->certificates) {
        if (approved) {
            error.acceptCertificate();
        } else {
            error.rejectCertificate();
        }
    }
    challenge->certificates.clear();
    // quit() just asks the loops to end; the answerSignIn calls go on after this method has
    // returned. They read the name and password from the challenge, which their own shared
    // pointers keep alive.
    for (QEventLoop *loop : std::as_const(challenge->waiting)) {
        loop->quit();
    }
}

void BrowserCoordinator::answerCertificateError(const QWebEngineCertificateError &error)
{
    // The signal hands over a const reference, while answering and deferring need an object that
    // can change. The copy can also be stored in the challenge until the user decides.
    QWebEngineCertificateError pending = error;
    const QUrl address = error.url();
    // Such an error cannot be accepted, so a card would offer a choice without effect.
    if (!error.isOverridable()) {
        return;
    }
    if (isLocalHostName(address.host())) {
        pending.acceptCertificate();
        return;
    }
    const QList<QSslCertificate> chain = error.certificateChain();
    if (!m_manager || chain.isEmpty()) {
        pending.rejectCertificate();
        return;
    }
    const QString hostPort = coordinatorHostPort(address);
    // The chain starts with the server's own certificate. Its whole DER form is compared, so an
    // acceptance holds for exactly this certificate on this host and port: if the server shows
    // another one, the user is asked again.
    const QByteArray leaf = chain.first().toDer();
    const auto accepted = m_manager->acceptedCertificates().constFind(hostPort);
    if (accepted != m_manager->acceptedCertificates().cend() && *accepted == leaf) {
        pending.acceptCertificate();
        return;
    }
    const QString key = QStringLiteral("certificate ") + hostPort;
    if (m_refusedChallenges.contains(key)) {
        pending.rejectCertificate();
        return;
    }
    // Keeps the request paused after this slot returns. It has to come before either way of
    // storing the error, as both the joined and the new one are answered later.
    pending.defer();
    // A page may fetch many things from one server; their errors join the open card instead of
    // each adding one.
    if (const auto open = m_challenges.value(key)) {
        open->certificates.append(pending);
        return;
    }
    auto challenge = std::make_shared<Challenge>();
    challenge->certificates.append(pending);
    m_challenges.insert(key, challenge);
    BrowserPageDialog dialog;
    dialog.kind = BrowserPageDialog::Kind::confirm;
    dialog.title = address.host();
    dialog.message = QStringLiteral(
        "This computer doesn't trust this site's certificate. Another server could be posing as this site, or "
        "someone could be reading the connection. Continue only if this is a server you know.");
    dialog.acceptTitle = QStringLiteral("Continue");
    dialog.answer = [self = QPointer<BrowserCoordinator>(this), key, hostPort,
                     leaf](const BrowserPageDialog::Answer &answer) {
        if (!self) {
            return;
        }
        // Remembered before the waiting errors are accepted, so that a further request to the same
        // server finds the certificate and passes without a card.
        if (answer.accepted && self->m_manager) {
            self->m_manager->acceptedCertificates().insert(hostPort, leaf);
        }
        self->resolveChallenge(key, answer.accepted, {}, {});
    };
    m_manager->pageDialogs().add(m_sessionId, std::move(dialog));
}

// The engine reads the authenticator when this slot returns, so the answer cannot be given later
// as with certificates: the call waits in its own event loop. Assigning an empty QAuthenticator is
// how Qt is told that the sign-in was cancelled.
void BrowserCoordinator::answerSignIn(const QUrl &address, QAuthenticator *authenticator)
{
    const auto refuse = [authenticator] { *authenticator = QAuthenticator(); };
    const QString realm = authenticator->realm();
    // The realm is part of the key, because one server can have areas with different passwords:
    // "login example.com:8443 Staff" and "login example.com:8443 Admin" are separate questions.
    const QString key = QStringLiteral("login ") + coordinatorHostPort(address) + QLatin1Char(' ') + realm;
    if (m_refusedChallenges.contains(key) || !m_manager) {
        refuse();
        return;
    }
    std::shared_ptr<Challenge> challenge = m_challenges.value(key);
    if (!challenge) {
        challenge = std::make_shared<Challenge>();
        m_challenges.insert(key, challenge);
        QStringList lines;
        // A name and password were already given for this key during this navigation, and the
        // server asks again.
        if (m_signInAnswers.value(key) > 0) {
            lines << QStringLiteral("That username or password didn't work.");
        }
        if (!realm.isEmpty()) {
            lines << QStringLiteral("The site says: ") + realm;
        }
        if (address.scheme() == u"http" && !isLocalHostName(address.host())) {
            lines << QStringLiteral("This connection isn't encrypted, so the password can be read on the way.");
        }
        BrowserPageDialog dialog;
        dialog.kind = BrowserPageDialog::Kind::login;
        dialog.title = address.host();
        dialog.message = lines.join(QLatin1Char('\n'));
        dialog.acceptTitle = QStringLiteral("Sign In");
        dialog.defaultText = authenticator->user();
        dialog.answer = [self = QPointer<BrowserCoordinator>(this), key](const BrowserPageDialog::Answer &answer) {
            if (self) {
                self->resolveChallenge(key, answer.accepted, answer.userName, answer.password);
            }
        };
        m_manager->pageDialogs().add(m_sessionId, std::move(dialog));
    }
    // Requests that share a key each run a loop of their own and get the same answer. The loops
    // nest on the stack, so an earlier one returns after those started later have ended.
    QEventLoop loop;
    challenge->waiting.append(&loop);
    ++m_dialogDepth;
    if (!challenge->resolved) {
        loop.exec();
    }
    // The loop is about to go out of scope, so its address must not stay in the list.
    challenge->waiting.removeOne(&loop);
    if (challenge->approved) {
        m_signInAnswers[key] += 1;
        authenticator->setUser(challenge->user);
        authenticator->setPassword(challenge->password);
    } else {
        refuse();
    }
    // Sent after the authenticator is filled in, when the last of the nested waits of this page is
    // over.
    if (--m_dialogDepth == 0) {
        emit dialogsEnded();
    }
}

// Splits permission requests three ways: location has its own path, capture devices may be asked
// about, and the rest is denied at once. A capture request passes without a card when the site
// already has every device it needs.
void BrowserCoordinator::answerPermission(const QUrl &origin, Feature feature)
{
    if (feature == Geolocation) {
        answerLocationPermission(origin);
        return;
    }
    if (feature != MediaAudioCapture && feature != MediaVideoCapture && feature != MediaAudioVideoCapture) {
        // Notifications, pointer lock and screen capture are not offered to pages.
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
        return;
    }
    if (!m_manager) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
        return;
    }
    const QString originKey = mediaOriginKey(origin);
    const QList<Feature> parts = mediaParts(feature);
    const QSet<int> granted = m_manager->allowedMediaCapture().value(originKey);
    // Tested per device: a site with the camera alone is asked again when it wants camera and
    // microphone. An unknown site has an empty set and so fails the test.
    if (std::all_of(parts.cbegin(), parts.cend(), [&](Feature each) { return granted.contains(each); })) {
        m_manager->noteMediaCaptureGranted(m_sessionId);
        setFeaturePermission(origin, feature, PermissionGrantedByUser);
        return;
    }
    // The feature's number keeps different requests of one site on separate cards, while a repeat
    // of the same request joins the card already open.
    const QString requestKey = originKey + QLatin1Char(' ') + QString::number(static_cast<int>(feature));
    if (m_mediaRequests.contains(requestKey)) {
        m_mediaRequests[requestKey].append(feature);
        return;
    }
    // This list and the card's id are stored before the card is added at the end, so that an
    // answer arriving at once finds them.
    m_mediaRequests.insert(requestKey, {feature});
    BrowserPageDialog dialog;
    m_mediaCards.insert(requestKey, dialog.id);
    dialog.kind = BrowserPageDialog::Kind::confirm;
    dialog.title =
        origin.port() > 0 ? origin.host() + QLatin1Char(':') + QString::number(origin.port()) : origin.host();
    dialog.message = mediaMessage(feature);
    dialog.acceptTitle = QStringLiteral("Allow");
    dialog.cancelTitle = QStringLiteral("Don't Allow");
    dialog.answer = [self = QPointer<BrowserCoordinator>(this), origin, originKey, requestKey,
                     parts](const BrowserPageDialog::Answer &answer) {
        if (!self) {
            return;
        }
        bool remembered = false;
        if (answer.accepted && self->m_manager) {
            for (const Feature each : parts) {
                QSet<int> &granted = self->m_manager->allowedMediaCapture()[originKey];
                // Tested before the insert, as it records whether this answer gave the site
                // something new. Cards served because of the grant find their devices already in
                // the set, so their answers do not start another round.
                remembered = !granted.contains(each) || remembered;
                granted.insert(each);
            }
        }
        self->m_mediaCards.remove(requestKey);
        if (answer.accepted && self->m_manager) {
            self->m_manager->noteMediaCaptureGranted(self->m_sessionId);
        }
        // A dismissed card is not accepted either, so its capture requests are denied here. The
        // entry is taken out first, which lets the site's next request open a new card.
        const QList<Feature> waiting = self->m_mediaRequests.take(requestKey);
        for (const Feature each : waiting) {
            self->setFeaturePermission(origin, each,
                                       answer.accepted ? PermissionGrantedByUser : PermissionDeniedByUser);
        }
        // The grant holds for the site: its other cards waiting for no more than it gave go.
        if (remembered && self->m_manager) {
            self->m_manager->serveCardsOfAllowedSite(originKey);
        }
    };
    m_manager->pageDialogs().add(m_sessionId, std::move(dialog));
}

void BrowserCoordinator::answerLocationPermission(const QUrl &origin)
{
    if (!m_manager) {
        setFeaturePermission(origin, Geolocation, PermissionDeniedByUser);
        return;
    }
    const QString originKey = mediaOriginKey(origin);
    // Two consents are needed: the site's, kept in this set, and the authorization of the
    // application itself. A remembered site therefore still goes through the second test.
    if (m_manager->allowedLocationOrigins().contains(originKey)) {
        answerFromLocationAuthorization(origin);
        return;
    }
    if (m_locationCards.contains(originKey)) {
        m_locationCards[originKey].waiting.append(origin);
        return;
    }
    BrowserPageDialog dialog;
    // Stored under the site before the card is added, so that further requests join it and an
    // early answer finds it.
    m_locationCards.insert(originKey, {dialog.id, {origin}});
    dialog.kind = BrowserPageDialog::Kind::confirm;
    dialog.title =
        origin.port() > 0 ? origin.host() + QLatin1Char(':') + QString::number(origin.port()) : origin.host();
    dialog.message = QStringLiteral("This page wants to use your location.");
    dialog.acceptTitle = QStringLiteral("Allow");
    dialog.cancelTitle = QStringLiteral("Don't Allow");
    dialog.answer = [self = QPointer<BrowserCoordinator>(this), originKey](const BrowserPageDialog::Answer &answer) {
        if (!self) {
            return;
        }
        // Taken out before the test for a dismissal, so that the card is forgotten in that case
        // too and a later request can open a new one.
        const QList<QUrl> waiting = self->m_locationCards.take(originKey).waiting;
        // The engine answers a site's location requests for every page at once, so the answer for
        // a page that went would reach the site's pages still waiting in other tabs: none is given.
        if (answer.dismissed) {
            return;
        }
        const bool allowed = answer.accepted && self->m_manager;
        bool remembered = false;
        // True for the first grant alone. Cards answered because of it find the site already in
        // the set and do not serve the others again.
        if (allowed && !self->m_manager->allowedLocationOrigins().contains(originKey)) {
            self->m_manager->allowedLocationOrigins().insert(originKey);
            remembered = true;
        }
        for (const QUrl &each : waiting) {
            if (allowed) {
                self->answerFromLocationAuthorization(each);
            } else {
                self->setFeaturePermission(each, Geolocation, PermissionDeniedByUser);
            }
        }
        // Remembered for the site: the site's cards in other tabs are answered with it. A refusal
        // is not remembered, but the engine refused the site's waiting requests in every tab with
        // it: their cards go too, and the site's next request asks again.
        if (remembered && self->m_manager) {
            self->m_manager->serveCardsOfAllowedSite(originKey);
        } else if (!allowed && self->m_manager) {
            self->m_manager->dropLocationCardsOfRefusedSite(originKey);
        }
    };
    m_manager->pageDialogs().add(m_sessionId, std::move(dialog));
}

// Answers this tab's open cards that the site's grants now cover. The ids are collected first and
// answered afterwards, because a card's answer removes its entry from the maps read here.
void BrowserCoordinator::serveCardsOfAllowedSite(const QString &originKey)
{
    if (!m_manager) {
        return;
    }
    QList<QUuid> served;
    if (m_manager->allowedLocationOrigins().contains(originKey) && m_locationCards.contains(originKey)) {
        served.append(m_locationCards.value(originKey).dialogId);
    }
    const QSet<int> granted = m_manager->allowedMediaCapture().value(originKey);
    for (auto it = m_mediaCards.cbegin(); it != m_mediaCards.cend(); ++it) {
        const QList<Feature> waiting = m_mediaRequests.value(it.key());
        if (waiting.isEmpty() || !it.key().startsWith(originKey + QLatin1Char(' '))) {
            continue;
        }
        const QList<Feature> parts = mediaParts(waiting.first());
        if (std::all_of(parts.cbegin(), parts.cend(), [&](Feature each) { return granted.contains(each); })) {
            served.append(it.value());
        }
    }
    // Each card's own answer grants its waiting requests and forgets it.
    BrowserPageDialog::Answer allow;
    allow.accepted = true;
    for (const QUuid &dialogId : std::as_const(served)) {
        m_manager->pageDialogs().answer(m_sessionId, dialogId, allow);
    }
}

// Closes the card as dismissed and not as refused. The refusal has already been given, and a
// second one would start dropLocationCardsOfRefusedSite again from within itself.
void BrowserCoordinator::dropLocationCardOfRefusedSite(const QString &originKey)
{
    if (!m_manager || !m_locationCards.contains(originKey)) {
        return;
    }
    BrowserPageDialog::Answer dismissed;
    dismissed.dismissed = true;
    m_manager->pageDialogs().answer(m_sessionId, m_locationCards.value(originKey).dialogId, dismissed);
}

void BrowserCoordinator::dropPermissionCardsOfTheLeftDocument()
{
    // Emptied before the cards are answered, so that a commit reached while doing so does not go
    // through the same ids again. Dismissing denies the requests of a media card but gives the
    // engine no answer for a location card.
    const QSet<QUuid> left = std::exchange(m_permissionCardsBeforeLoad, {});
    if (left.isEmpty() || !m_manager) {
        return;
    }
    BrowserPageDialog::Answer dismissed;
    dismissed.dismissed = true;
    for (const QUuid &dialogId : left) {
        // The card's own answer forgets its requests.
        m_manager->pageDialogs().answer(m_sessionId, dialogId, dismissed);
    }
}

// Joins the application's location authorization with a site that is already allowed. While the
// authorization is undecided, the origin is kept until answerWaitingLocationRequests runs. The
// manager must exist: both callers test it before they come here.
void BrowserCoordinator::answerFromLocationAuthorization(const QUrl &origin)
{
    switch (locationPermissionFor(m_manager->locationAuthorization())) {
    case LocationPermission::grant:
        setFeaturePermission(origin, Geolocation, PermissionGrantedByUser);
        return;
    case LocationPermission::deny:
        setFeaturePermission(origin, Geolocation, PermissionDeniedByUser);
        return;
    case LocationPermission::wait:
        break;
    }
    // One entry per origin is enough, since the engine's answer covers the site's waiting requests
    // together.
    if (!m_locationRequests.contains(origin)) {
        m_locationRequests.append(origin);
    }
    // The page's script asks for the authorization too, but its message and the engine's request
    // come in no fixed order, and a call through a frame the script never ran in sends no message:
    // the request asks itself (only the first ask counts), so it is never left waiting.
    m_manager->requestLocationAuthorization();
}

// Runs when the authorization changes. It may still be undecided then, and the requests stay in
// the list for the next change. Without a manager they are denied, as no further change would
// come.
void BrowserCoordinator::answerWaitingLocationRequests()
{
    if (m_locationRequests.isEmpty()) {
        return;
    }
    const LocationPermission answer =
        m_manager ? locationPermissionFor(m_manager->locationAuthorization()) : LocationPermission::deny;
    if (answer == LocationPermission::wait) {
        return;
    }
    // Emptied before answering: a request that arrives during the loop goes into the new list and
    // does not alter the one being read.
    const QList<QUrl> waiting = std::exchange(m_locationRequests, {});
    for (const QUrl &origin : waiting) {
        setFeaturePermission(origin, Geolocation,
                             answer == LocationPermission::grant ? PermissionGrantedByUser : PermissionDeniedByUser);
    }
}

void BrowserCoordinator::renderProcessEnded(RenderProcessTerminationStatus status, int exitCode)
{
    Q_UNUSED(exitCode);
    // A page that the tab has already replaced can still report its end; acting on it would reload
    // or destroy its successor.
    if (!m_manager || m_manager->page(m_sessionId) != this) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Compared with the previous end and not with the first: ends at 0, 9 and 18 seconds count as
    // repeated at 9 and at 18, while a gap of exactly 10 seconds does not.
    const bool repeated = m_lastProcessTermination && m_lastProcessTermination->msecsTo(now) < 10000;
    m_lastProcessTermination = now;
    const bool visible = m_manager->isAttached(m_sessionId);
    trace(QStringLiteral("web content process terminated url=%1 visible=%2 repeated=%3 status=%4")
              .arg(logtext::address(url()), visible ? QStringLiteral("true") : QStringLiteral("false"),
                   repeated ? QStringLiteral("true") : QStringLiteral("false"))
              .arg(static_cast<int>(status)));
    ConsoleLogEntry entry;
    entry.level = ConsoleLogEntry::Level::error;
    entry.message = QStringLiteral("The page's process ended");
    entry.source = url().toString();
    m_manager->appendConsoleLog(m_sessionId, entry);
    m_manager->pageDialogs().dismissAll(m_sessionId);
    // A visible page is reloaded after its first end. If it ends again within ten seconds it is
    // shown as failed, which keeps a page that ends on every load from reloading without stop.
    if (visible && repeated) {
        m_manager->failAfterRepeatedProcessEnd(m_sessionId);
    } else if (visible) {
        m_manager->reload(m_sessionId, true);
    } else {
        // A hidden tab gets a new page when it is shown again.
        QTimer::singleShot(0, m_manager, [manager = m_manager, self = QPointer<BrowserCoordinator>(this)] {
            // Runs after the slot has returned, so the tab's page is not taken down inside its own
            // signal. In the meantime the tab may have received another page or lost this one, so
            // both are tested again.
            if (manager && self && manager->page(self->m_sessionId) == self) {
                manager->destroyBrowser(self->m_sessionId);
            }
        });
    }
}

// Unpacks an envelope of the form {"handler": ..., "body": ...} and passes the body on by handler
// name. A missing key gives an undefined value, which reads as an empty string and fails the type
// tests, so no separate test for presence is needed. Whether the main frame sent it comes from the
// caller, not from the message.
void BrowserCoordinator::receiveBridgeMessage(const QString &json, bool mainFrame)
{
    // Page input: anything that is not an object of the expected form is dropped.
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject()) {
        return;
    }
    const QJsonObject envelope = document.object();
    const QString handler = envelope.value(QStringLiteral("handler")).toString();
    const QJsonValue body = envelope.value(QStringLiteral("body"));
    if (handler == u"brambletNetwork") {
        if (body.isObject() && m_manager && m_manager->agentHooks().recordNetworkMessage) {
            m_manager->agentHooks().recordNetworkMessage(m_sessionId, body.toObject());
        }
        // The manager gets the message whether or not agent tools are installed, so this stands
        // apart from the hook's test.
        if (body.isObject() && m_manager) {
            m_manager->noteNetworkMessage(m_sessionId, body.toObject());
        }
        return;
    }
    if (handler == u"consoleLog") {
        if (!body.isObject() || !m_manager) {
            return;
        }
        const QJsonObject object = body.toObject();
        const auto level = enumFromText<ConsoleLogEntry::Level>(object.value(QStringLiteral("level")).toString());
        const QJsonValue message = object.value(QStringLiteral("message"));
        // The level must be one of the known names and the message a string, otherwise the entry
        // is dropped. The source may be missing.
        if (!level || !message.isString()) {
            return;
        }
        ConsoleLogEntry entry;
        entry.level = *level;
        entry.message = message.toString();
        if (const QJsonValue source = object.value(QStringLiteral("source")); source.isString()) {
            entry.source = source.toString();
        }
        m_manager->appendConsoleLog(m_sessionId, entry);
        return;
    }
    if (handler == u"bramblet" && body.isObject()) {
        handleAction(body.toObject(), mainFrame);
    }
}

// Carries out what the injected scripts ask for. Actions that change this page's own state come
// before the test for a manager and work without one; those after it just pass the call on. An
// unknown action does nothing.
void BrowserCoordinator::handleAction(const QJsonObject &body, bool mainFrame)
{
    const QJsonValue actionValue = body.value(QStringLiteral("action"));
    if (!actionValue.isString()) {
        return;
    }
    const QString action = actionValue.toString();
    BrowserManager *manager = m_manager;
    if (action == u"focusURLBar") {
        if (manager) {
            emit manager->focusURLBarRequested(m_sessionId);
        }
        return;
    }
    if (action == u"findInPage") {
        if (manager) {
            emit manager->findInPageToggleRequested(m_sessionId);
        }
        return;
    }
    if (action == u"devServerClient") {
        m_hasDevServerClient = true;
        trace(QStringLiteral("dev server client detected"));
        return;
    }
    if (action == u"scriptNavigation") {
        const QJsonValue value = body.value(QStringLiteral("url"));
        const std::optional<QString> text = value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
        trace(QStringLiteral("scriptNavigation url=") + (text ? logtext::address(*text) : QStringLiteral("none")));
        if (manager) {
            manager->setScriptNavigationURL(m_sessionId, text);
        }
        // Strict parsing rejects an address with characters a URL may not hold, such as a plain
        // space, instead of repairing it. The navigation is then noted without an address, while
        // the manager has received the text as the page sent it.
        const QUrl parsed = text ? QUrl(*text, QUrl::StrictMode) : QUrl();
        noteScriptNavigation(parsed.isValid() && !parsed.isEmpty() ? std::optional<QUrl>(parsed) : std::nullopt);
        return;
    }
    if (!manager) {
        return;
    }
    // An address that is missing or not a string clears the hovered link, which is how the page
    // reports that the pointer left it.
    if (action == u"hoverLink") {
        const QJsonValue value = body.value(QStringLiteral("url"));
        manager->setHoveredLink(m_sessionId,
                                value.isString() ? std::optional<QString>(value.toString()) : std::nullopt);
        return;
    }
    if (action == u"toggleInspector") {
        manager->toggleInspector(m_sessionId);
    } else if (action == u"reload") {
        manager->reload(m_sessionId, false);
    } else if (action == u"hardReload") {
        manager->hardReload(m_sessionId);
    } else if (action == u"goBack") {
        manager->goBack(m_sessionId);
    } else if (action == u"goForward") {
        manager->goForward(m_sessionId);
    } else if (action == u"elementInspected") {
        // A message from an embedded frame is ignored, so that a frame cannot choose the inspected
        // element for the whole page.
        if (mainFrame) {
            manager->pickContextElement(m_sessionId);
        }
    } else if (action == u"editableFocused") {
        manager->setEditableFocused(m_sessionId, true);
    } else if (action == u"editableBlurred") {
        manager->setEditableFocused(m_sessionId, false);
    } else if (action == u"geolocationRequested") {
        manager->requestLocationAuthorization();
    } else if (action == u"clickLog") {
        // Uses the same eight characters of the id as traceNative, which puts page events under
        // the same label as the tab's native actions.
        clicklog::recordPageEvent(m_sessionId.toString(QUuid::WithoutBraces).left(8).toLower(), body, mainFrame);
    }
}

} // namespace bramblet

#pragma once

// The page of one live browser tab and the place where the application decides for it: which
// navigations load in the tab, open beside it, leave for another program or are refused while an
// agent drives it (NavigationPolicy); what becomes of new windows; the page's alerts,
// confirmations and prompts, camera and microphone requests, untrusted certificates and HTTP
// sign-ins, all of which wait as page dialogs over the tab; location requests, which wait as a card
// too until the user allows the origin and are then answered from the program's one location
// authorization (PositionSource); the file chooser; and the end of the
// page's render process. It also receives the page scripts' messages (BrowserPageBridge).
//
// The engine's dialog and sign-in calls are synchronous: each waits in a nested event loop that the
// dialog's answer (or BrowserPageDialogs::dismissAll) quits. A page waiting so is never deleted
// under its own call: the manager holds it until the last dialog call returned.

#include "browser/BrowserPageDialogs.h"
#include "browser/NavigationPolicy.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QWebEnginePage>

#include <functional>
#include <memory>
#include <optional>

class QWebEngineHistoryItem;

class QAuthenticator;
class QWebEngineCertificateError;
class QWebEngineNewWindowRequest;

namespace bramblet {

class BrowserManager;
class BrowserPopupWindow;

// The page's end of the message bridge: the private script world posts every page script's
// message here as JSON text. Every message is page input.
class BrowserPageBridge : public QObject {
    Q_OBJECT
public:
    explicit BrowserPageBridge(std::function<void(const QString &)> receive, QObject *parent = nullptr);
    Q_INVOKABLE void post(const QString &message);

private:
    std::function<void(const QString &)> m_receive;
};

class BrowserCoordinator : public QWebEnginePage {
    Q_OBJECT
public:
    BrowserCoordinator(BrowserManager &manager, const QUuid &sessionId, QWebEngineProfile *profile);
    ~BrowserCoordinator() override;

    QUuid sessionId() const { return m_sessionId; }

    // Loads, reloads, stops and history steps write a native line to the click log with their
    // nearest callers (see TracedWebView.h) before they act.
    void load(const QUrl &url);
    void setHtml(const QString &html, const QUrl &baseUrl = QUrl());
    void triggerAction(WebAction action, bool checked = false) override;
    void goToHistoryItem(const QWebEngineHistoryItem &item);
    // Between the start of a load and its end.
    bool isLoading() const { return m_loading; }
    void traceNative(const QString &action);

    // The manager's own loads and reloads ask for an address.
    void setRequestedNavigation(const QUrl &url);
    // Before a reload or a history step: no address asked for any more.
    void clearRequestedNavigation() { m_requested.clear(); }
    void noteScriptNavigation(const std::optional<QUrl> &url);
    bool hasDevServerClient() const { return m_hasDevServerClient; }

    // The load lifecycle, as the manager sees it: it asked for a load (an address, a reload); a new
    // load began; the new page committed.
    void noteLoadRequested();
    void noteLoadStarted();
    void noteCommit();
    // Every stop of the page's load goes through here. A load asked for that had not begun yet is
    // remembered as stopped before it started: the engine may keep no entry of it, so the next
    // reload loads the address again and is watched, and a page that keeps its own
    // development-server connection is reloaded all the same. Cleared when a load begins.
    void stopLoading();
    bool loadWasStoppedBeforeStart() const { return m_loadWasStoppedBeforeStart; }

    // Dialog calls of the engine still waiting in a nested loop.
    int dialogDepth() const { return m_dialogDepth; }
    void closePopupWindow();
    BrowserPopupWindow *popupWindow() const;

    // One message of the page scripts (JSON text); `mainFrame`: from the top document.
    void receiveBridgeMessage(const QString &json, bool mainFrame = true);

signals:
    // The last waiting dialog call returned.
    void dialogsEnded();

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;

private:
    struct Challenge;
    bool m_loading = false;

    std::optional<QUrl> shownURL() const;
    std::optional<QUrl> backForwardCurrent() const;
    bool agentDrives() const;
    void blockForAgent(const QUrl &url);
    void openOutsideLink(const QUrl &url);
    void routeNewWindow(QWebEngineNewWindowRequest &request);
    void answerCertificateError(const QWebEngineCertificateError &error);
    void answerSignIn(const QUrl &url, QAuthenticator *authenticator);
    void answerPermission(const QUrl &origin, Feature feature);
    // A location request: a card asks whether the origin may have the location, once per run.
    void answerLocationPermission(const QUrl &origin);
    // An allowed origin's request: answered from the program's location authorization.
    void answerFromLocationAuthorization(const QUrl &origin);

public:
    // The user allowed the site (origin key) on a card and the answer is remembered: this tab's
    // cards of that site which ask for no more than is now allowed are answered "Allow".
    void serveCardsOfAllowedSite(const QString &originKey);
    // The user refused the site its location in another tab, and the engine refused this tab's
    // waiting request of the site with it: the card goes, unanswered.
    void dropLocationCardOfRefusedSite(const QString &originKey);

private:
    // A new document replaced the one whose location, camera or microphone cards were open when
    // its load started: the engine dropped their requests without a word, so the cards go, refused.
    void dropPermissionCardsOfTheLeftDocument();
    // The program's location authorization is known: the page's held location requests hear it.
    void answerWaitingLocationRequests();
    void renderProcessEnded(RenderProcessTerminationStatus status, int exitCode);
    void handleAction(const QJsonObject &body, bool mainFrame);
    void trace(const QString &text) const;
    // Puts the dialog over the tab and waits for its answer.
    BrowserPageDialog::Answer waitForDialog(BrowserPageDialog dialog);
    void resolveChallenge(const QString &key, bool approved, const QString &user, const QString &password);

    QPointer<BrowserManager> m_manager;
    QUuid m_sessionId;
    RequestedNavigation m_requested;
    bool m_hasDevServerClient = false;
    bool m_awaitingCommit = false;
    bool m_loadRequested = false;
    bool m_loadWasStoppedBeforeStart = false;
    std::optional<QDateTime> m_lastProcessTermination;
    int m_dialogDepth = 0;
    QHash<QString, std::shared_ptr<Challenge>> m_challenges;
    QSet<QString> m_refusedChallenges;
    // Sign-ins given per challenge in this navigation: another ask for the same one means the
    // user name or password did not work.
    QHash<QString, int> m_signInAnswers;
    QHash<QString, QList<Feature>> m_mediaRequests;
    // The camera and microphone cards on screen, by request key.
    QHash<QString, QUuid> m_mediaCards;
    // Location requests waiting for the user's answer on a card, by origin key.
    struct LocationCard {
        QUuid dialogId;
        QList<QUrl> waiting;
    };
    QHash<QString, LocationCard> m_locationCards;
    // The location, camera and microphone cards open when the current load started.
    QSet<QUuid> m_permissionCardsBeforeLoad;
    // Origins whose location request waits for the program's authorization.
    QList<QUrl> m_locationRequests;
    std::unique_ptr<BrowserPopupWindow> m_popup;
};

} // namespace bramblet

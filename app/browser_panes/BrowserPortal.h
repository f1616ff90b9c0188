#pragma once

// The place in a browser pane where the tab's page shows: the pane's own view, into which the
// manager lends the tab's one page. The portal decides when to take the page: only while the
// view is shown (a pane of a view that is not the selected one, or of a stopped tab, is hidden),
// never while a floating window shows the tab, and only once the view sits in a shown window with
// a usable size. It verifies that the move took, tries again every 80 ms when it cannot, and
// gives up at the 25th deferral. Every outcome goes to the manager as the tab's attachment state:
// `attaching` with the reason and the attempt while it waits (once its view has been shown),
// `attached` once the page is in, `attachFailed` when it gives up, and `parked` when the view is
// hidden while holding the page (the page stays in it). The pane's covers show those states from
// the tab's record. While another pane shows the page, this one's waiting and giving up are not
// reported: the tab is shown, and its panes would say it failed to attach.
//
// The view's show, hide, resize and reparenting, its window becoming active and the program
// becoming active try again; a forced refresh (a reattachment the manager asks for) starts a new
// series of attempts. Keys the page leaves unused, Escape among them, stop at the view and go no
// further up. When another pane or floating window of the same tab goes while holding the
// page, it parks the page and announces it; the portal then starts a new series and takes the page
// at once, even while a clicked notification holds the window's activation back.
//
// A portal is dismantled when its pane stops showing the tab or goes (its destructor does it if
// the owner did not): it stops trying, and gives the page back to parking only when its view
// still holds it, since another pane may have taken it already. GUI thread only.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>

class QTimer;
class QWebEngineView;

namespace bramblet {

class BrowserManager;

class BrowserPortal : public QObject {
    Q_OBJECT
public:
    static constexpr int retryDelayMs = 80;
    static constexpr int maxAttachAttempts = 25;

    BrowserPortal(BrowserManager *manager, QWebEngineView *container, const QUuid &sessionId,
                  QObject *parent = nullptr);
    // Dismantles the portal if its owner has not.
    ~BrowserPortal() override;

    // The pane stops showing the tab: no more attempts or wake-ups, and the page goes to parking
    // (announced to the tab's other panes) when the view still holds it. Once; later calls do
    // nothing, and so does the portal afterwards.
    void dismantleView();
    // What dismantling does with the page, for any view that lent it (a floating window's too):
    // parks it and announces that when `host` holds the tab's page, else leaves it where it is.
    static void dismantleHost(BrowserManager *manager, const QWebEngineView *host, const QUuid &sessionId);
    // Tells the tab's portals, on the next turn of the event loop, that a view which went away
    // parked its page.
    static void postWebViewParked(BrowserManager &manager, const QUuid &sessionId);

    QUuid sessionId() const { return m_sessionId; }
    // Takes the page when it can; `forceRefresh` starts a new series and reports `attaching`
    // unless the page is in place already.
    void update(bool forceRefresh = false);
    int attachAttemptCount() const { return m_attachAttemptCount; }
    bool isRetryPending() const;
    // The page is in this portal's view.
    bool holdsPage() const;

    // Until this instant the program's and the window's activation do not take the page (a
    // notification was just clicked); unset: never held back.
    std::function<QDateTime()> wakeSuppressedUntil;
    // The page has just moved into this portal's view.
    std::function<void()> onAttached;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isActive() const;
    // Another pane's view that is not hidden holds the tab's page.
    bool isPageShownElsewhere() const;
    // Notes whether the view is shown; true when it is.
    bool syncActive();
    void attach();
    void deferAttach(const QString &reason);
    void scheduleRetry();
    void cancelRetry();
    void wake();
    void installWakeObservers();
    void removeWakeObservers();
    QString containerDescription() const;
    void log(const QString &message) const;

    QPointer<BrowserManager> m_manager;
    QPointer<QWebEngineView> m_container;
    QUuid m_sessionId;
    bool m_active = false;
    bool m_everShown = false;
    bool m_dismantled = false;
    int m_attachAttemptCount = 0;
    QTimer *m_retry = nullptr;
    QList<QMetaObject::Connection> m_wakeObservers;
    // The engine hands a key the page did not use to the view's parent: the portal stops it there,
    // so that a key typed into the page (Escape too) never acts on the pane or the window around it.
    QPointer<QWidget> m_keyHolder;
    void watchKeyHolder();
};

} // namespace bramblet

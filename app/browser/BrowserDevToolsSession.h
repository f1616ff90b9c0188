#pragma once

// The developer tools of one tab: the engine's own front end in a page of its own, made the tab
// page's developer tools page. The manager keeps one per tab while the tab's inspector panel is
// open, also while the tab has no page (it slept or its process was replaced): the tab's next page
// becomes the inspected one and the tools connect to it. A pane shows the front end by lending it
// its view, as it shows the tab's page.
//
// The front end picks its dark or light set as it loads, from a setting of its own; the session
// keeps that set matched to the program's look (storing the setting and loading the tools again,
// once per change of appearance) and puts the look's colours on top. The tools are ready once they
// have loaded in the right set with the colours on; an "Inspect Element" asked for before that is
// carried out then.
//
// The tools' front end is the program's own page: its navigations stay inside the tools (their own
// scheme and about: pages), a web address it tries to open goes to the desktop's browser instead,
// and it never opens windows. When the front end's process ends, the tools load again and connect
// to the page once more.
//
// What the page can give a coding agent ("Send to agent") is asked of the session by kind: the
// console's errors and warnings, its recent output, the failed requests and the element selected
// in the Elements panel; `availableContext` says which of them there is something to send for.
//
// Several views may want to show the tools at once (a pane and the floating window of that pane
// while one hands over to the other): they register as hosts, and the tools sit in one shown host
// at a time. A host that is hidden or goes hands them to the next shown host, if there is one.

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class QUrl;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace bramblet {

class BrowserManager;

class BrowserDevToolsSession : public QObject {
    Q_OBJECT
public:
    // The kinds of context the page can give an agent, in menu order; stored and sent as text.
    enum class AgentContextKind { errors, console, network, element };
    static QList<AgentContextKind> agentContextKinds();
    static QString agentContextKindText(AgentContextKind kind);
    static std::optional<AgentContextKind> agentContextKindFromText(const QString &text);

    // What the tools look like: their dark or light set, a script giving them the theme's colours,
    // and the colour behind them before they draw.
    struct Look {
        bool dark = true;
        QString themeScript;
        QColor background;
        bool operator==(const Look &) const = default;
    };

    // `inspected` may be null: the tools wait for a page.
    BrowserDevToolsSession(const QUuid &sessionId, QWebEngineProfile *profile, QWebEnginePage *inspected,
                           std::optional<Look> look, QObject *parent = nullptr);
    ~BrowserDevToolsSession() override;

    QUuid browserSessionId() const { return m_sessionId; }
    // The front end's page, owned by the session; null once closed.
    QWebEnginePage *frontEnd() const { return m_frontEnd; }
    QWebEnginePage *inspectedPage() const;
    // The tools inspect `page` from now on (null: none).
    void setInspectedPage(QWebEnginePage *page);

    bool isFrontendReady() const { return m_ready; }
    bool inspectWhenReady() const { return m_inspectWhenReady; }
    // The tools inspect the element under the page's last context menu as soon as they are ready.
    void setInspectWhenReady(bool inspect) { m_inspectWhenReady = inspect; }
    // Has the engine inspect the element under the page's last context menu now.
    void inspectContextTarget();

    // The program's look changed (or is given for the first time).
    void applyLook(const Look &look);
    std::optional<Look> look() const { return m_look; }

    // A host was shown or hidden (and is registered if it was not): a shown host takes the tools
    // unless it has them; a hidden one that has them hands them on.
    void attachHost(QWebEngineView *host);
    // The host goes: it is forgotten and hands the tools on when it has them.
    void detachHost(QWebEngineView *host);
    // The tools move to the first shown host other than `skip`, in the order the hosts came; with
    // none they stay where they are.
    void rehomeView(QWebEngineView *skip);
    QList<QWebEngineView *> hosts() const;
    // The view the tools are in now (none: in no view).
    QWebEngineView *shownIn() const;

    // Lets go of the inspected page and drops the front end; later calls do nothing.
    void close();
    bool isClosed() const { return m_closed; }

    // Has the tools tell the page which element their Elements panel selected (for "Send to agent").
    static QString selectionScript();

    // Where the context comes from (the manager sets it); unset: there is none.
    std::function<std::optional<QString>(AgentContextKind)> contextSource;
    // The kinds there is something to send for now, in menu order.
    QList<AgentContextKind> availableContext() const;
    // The text of one kind (none: nothing to send).
    std::optional<QString> agentContext(AgentContextKind kind) const;

    // Opens a web address the front end wanted outside the tools; unset: nothing opens.
    std::function<void(const QUrl &)> openExternally;
    // Whether the front end may go to `url` (else it stays, and a web address opens outside).
    bool allowsFrontEndNavigation(const QUrl &url);

signals:
    void readyChanged(bool ready);
    // The tools' own close button was pressed: the tab's inspector should close.
    void closeRequested();

private:
    void frontEndLoaded(bool ok);
    void frontEndEnded();
    void openOutside(const QUrl &url);
    void readAppearance(int triesLeft);
    void style();
    void setReady(bool ready);
    void moveInto(QWebEngineView *host);

    static constexpr int appearanceTries = 40;

    QUuid m_sessionId;
    QWebEnginePage *m_frontEnd = nullptr;
    QPointer<QWebEnginePage> m_inspected;
    std::vector<QPointer<QWebEngineView>> m_hosts;
    std::optional<Look> m_look;
    bool m_loaded = false;
    bool m_ready = false;
    bool m_inspectWhenReady = false;
    bool m_closed = false;
    // The set the tools were loaded in, once read; the appearance they were last loaded again for.
    std::optional<bool> m_shownDark;
    std::optional<bool> m_reloadedForDark;
};

// What "Send to agent" pastes for "errors", "console", "network" or "element" (none: nothing to
// send), from the page's own records, made safe for a terminal.
std::optional<QString> browserInspectorContext(const BrowserManager &manager, const QUuid &sessionId,
                                               const QString &address, const QString &kind);

} // namespace bramblet

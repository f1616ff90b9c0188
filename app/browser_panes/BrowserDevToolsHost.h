#pragma once

// The view an inspector panel shows its tab's developer tools in. The tools belong to the tab's
// session and may move between several hosts (a pane's panel and the panel of that pane's
// floating window); this view registers with the session it is bound to and tells it whenever it is
// shown, hidden or goes, so the tools always sit in a shown host.

#include <QPointer>
#include <QWebEngineView>

namespace bramblet {

class BrowserDevToolsSession;

class BrowserDevToolsHost : public QWebEngineView {
    Q_OBJECT
public:
    explicit BrowserDevToolsHost(QWidget *parent = nullptr);
    ~BrowserDevToolsHost() override;

    // Shows `session`'s tools from now on: a host bound to other tools lets go of them first.
    void bind(BrowserDevToolsSession *session);
    BrowserDevToolsSession *session() const { return m_session; }
    // True while the bound tools are in this view.
    bool showsTools() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QPointer<BrowserDevToolsSession> m_session;
};

} // namespace bramblet

#pragma once

// The state's window on the live pages: the application state asks through BrowserPort, the
// manager answers.

#include "state/StateNeighbours.h"

namespace bramblet {

class BrowserManager;

class BrowserManagerPort : public BrowserPort {
public:
    explicit BrowserManagerPort(BrowserManager &manager);

    int liveBrowserCount() const override;
    bool hasLiveBrowser(const QUuid &sessionId) const override;
    bool hasWebView(const QUuid &sessionId) const override;
    bool isWebViewHostVisible(const QUuid &sessionId) const override;
    void createBrowser(const QUuid &sessionId) override;
    void parkWebView(const QUuid &sessionId) override;

private:
    BrowserManager &m_manager;
};

} // namespace bramblet

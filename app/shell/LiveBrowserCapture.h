#pragma once

// Quick add's browser screenshot over the program's browser manager. A tab counts while it has a
// live page; the one captured is the focused tab, else the first shown tab of the selected view's
// browser panes that has a page (and none when no such tab has one), else the first stored tab
// with a page. The capture keeps the page as drawn and its bytes as JPEG at most 2,048 pixels wide.

#include "tasks/BrowserCapture.h"

#include <QList>

#include <functional>

namespace bramblet {

class AppState;
class BrowserManager;
class NavigationStore;

class LiveBrowserCapture : public BrowserCapture {
public:
    LiveBrowserCapture(const AppState &state, const NavigationStore &navigation, BrowserManager &browsers);

    bool hasBrowserAvailable() const override;
    std::optional<QUuid> screenshotSessionId() const override;
    QCoro::Task<ScreenshotCapture::CaptureResult> takeScreenshot(QUuid sessionId) override;

    // The choice over plain lists: the focused tab when it has a page; else, with a view selected
    // (`viewTabs` set: the shown tab of each of its browser panes), the first of those with a
    // page, or none; else the first stored tab with a page.
    static std::optional<QUuid> chooseSession(const std::optional<QUuid> &focused, bool focusedHasPage,
                                              const std::optional<QList<QUuid>> &viewTabs,
                                              const QList<QUuid> &storedTabs,
                                              const std::function<bool(const QUuid &)> &hasPage);

private:
    bool isLive(const QUuid &sessionId) const;

    const AppState &m_state;
    const NavigationStore &m_navigation;
    BrowserManager &m_browsers;
};

} // namespace bramblet

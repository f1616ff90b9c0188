#pragma once

// The one pop-up window a tab may have: a page that asked for a window of a given size (a sign-in
// with another site, a payment form) gets a real window of its own, in the tab's profile, kept
// above the program's window and centred on it. Its title follows the page's; a page that closes
// itself closes the window; a further window it opens loads in the same pop-up. Its context menu
// is the page view's own, whose "Inspect Element" opens the engine's developer tools for the
// pop-up in a window beside it (a pop-up sits in no pane that could hold them). Both windows take the
// program's look through the styler the manager was given.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace bramblet {

class InspectableWebView;

class BrowserPopupWindow : public QWidget {
    Q_OBJECT
public:
    // `opener`: the window of the tab that asked; the pop-up stays above it. `styleWindow`, when set,
    // is given the pop-up now and its developer tools' window when they open.
    BrowserPopupWindow(QWebEngineProfile *profile, const QRect &requested, QWidget *opener = nullptr,
                       std::function<void(QWidget *)> styleWindow = {});
    ~BrowserPopupWindow() override;

    // Where a pop-up of the requested size goes: 500 x 650 unless the page asked for a width or a
    // height, at least 320 x 240, at most 90 % of the screen's free area (1440 x 900 without a
    // screen), centred on the opener's frame, else on that area.
    static QRect placement(const QRect &requested, const std::optional<QRect> &openerFrame,
                           const std::optional<QRect> &available);
    // Where the pop-up's developer tools go: beside it, to its right where they fit on the screen's
    // free area, else to its left (narrowed to the room there, down to 480 points), else over it as
    // far right as they fit; top-aligned with it, and moved up as far as needed to stay on the
    // screen (never above its top).
    static QRect inspectorPlacement(const QRect &popupFrame, const QSize &size, const std::optional<QRect> &available);

    QWebEnginePage *page() const { return m_page; }
    InspectableWebView *view() const { return m_view; }
    // The developer tools' window, once opened.
    QWebEngineView *inspector() const;
    void openInspector();
    // Runs once when the window closes.
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    InspectableWebView *m_view = nullptr;
    QWebEnginePage *m_page = nullptr;
    QPointer<QWebEngineView> m_inspector;
    std::function<void(QWidget *)> m_styleWindow;
};

} // namespace bramblet

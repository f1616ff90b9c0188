#pragma once

// The one pop-up window a tab may have: a page that asked for a window of a given size (a sign-in
// with another site, a payment form) gets a real window of its own, in the tab's profile. Its title
// follows the page's; a page that closes itself closes the window; a further window it opens loads
// in the same pop-up.

#include <QWidget>

#include <functional>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace bramblet {

class BrowserPopupWindow : public QWidget {
    Q_OBJECT
public:
    BrowserPopupWindow(QWebEngineProfile *profile, const QRect &requested, QWidget *parent = nullptr);
    ~BrowserPopupWindow() override;

    QWebEnginePage *page() const { return m_page; }
    QWebEngineView *view() const { return m_view; }
    // Runs once when the window closes.
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWebEngineView *m_view = nullptr;
    QWebEnginePage *m_page = nullptr;
};

} // namespace bramblet

#pragma once

// A browser pane: its header (the globe and the tab's title, the address field, Back, Forward and
// Reload) and its page area, where the manager lends the tab's page into the pane's own view and
// a cover or an error bar says why there is no page yet or what went wrong. The pane follows the
// tab's record through the manager's change signal; when the pane goes, the page goes back to
// parking and keeps running.

#include "model/BrowserSession.h"

#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWebEngineView;

namespace bramblet {

class BrowserManager;
class BrowserDownloadsOverlay;
class BrowserPageCover;
class BrowserPageDialogOverlay;
class ChromeIconButton;
class Theme;

struct BrowserPaneServices {
    BrowserManager *manager = nullptr;
    std::function<std::optional<BrowserSession>(const QUuid &)> session;
    std::function<bool(const QUuid &)> isStopped;
    // True for a tab without a service.
    std::function<bool(const std::optional<QUuid> &serviceId)> isServiceRunning;
    std::function<void(const BrowserSession &)> startStoppedTab;
    // The label of the project link the tab was opened from, if any.
    std::function<std::optional<QString>(const BrowserSession &)> linkLabel;
    std::function<void(const QUrl &)> openExternally;
    // Calls `changed` while `receiver` lives whenever what the pane reads changes: the tabs'
    // records, the stopped tabs, the services' states and links.
    std::function<void(QObject *receiver, std::function<void()> changed)> onChanged;
    // The pane's tabs in order (the shown one among them), and what the tab strip does.
    std::function<QList<QUuid>()> tabs;
    std::function<void(const QUuid &)> activateTab;
    std::function<void(const QUuid &)> closeTab;
};

class BrowserPaneView : public QWidget {
    Q_OBJECT
public:
    BrowserPaneView(Theme &theme, BrowserPaneServices services, const QUuid &sessionId, QWidget *parent = nullptr);
    ~BrowserPaneView() override;

    QUuid sessionId() const { return m_sessionId; }
    QWebEngineView *webView() const { return m_webView; }
    BrowserPageCover *cover() const { return m_cover; }
    QLineEdit *addressField() const { return m_address; }
    // The text of the error bar; empty while it is hidden.
    QString errorBarText() const;
    QString reloadHelp() const;

    // Reads the record again and shows what it says.
    void refresh();

    BrowserPageDialogOverlay *dialogOverlay() const { return m_dialogs; }
    BrowserDownloadsOverlay *downloadsOverlay() const { return m_downloads; }
    QWidget *tabStrip() const { return m_tabStrip; }
    QLineEdit *findField() const { return m_findField; }
    QLabel *statusLine() const { return m_statusLine; }
    void toggleFindBar();
    void focusAddressField();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildHeader();
    void buildPageArea();
    void buildTabStrip();
    void buildFindBar();
    void refreshStatusLine();
    void runFind(bool backward);
    void layoutPageArea();
    void commitAddress();
    void runCoverAction(int action);
    void runReload();

    Theme &m_theme;
    BrowserPaneServices m_services;
    QUuid m_sessionId;
    BrowserSession m_session;

    QWidget *m_header = nullptr;
    QLabel *m_globe = nullptr;
    QLabel *m_title = nullptr;
    QLineEdit *m_address = nullptr;
    ChromeIconButton *m_back = nullptr;
    ChromeIconButton *m_forward = nullptr;
    ChromeIconButton *m_reload = nullptr;
    QWidget *m_pageArea = nullptr;
    QWebEngineView *m_webView = nullptr;
    BrowserPageCover *m_cover = nullptr;
    QWidget *m_errorBar = nullptr;
    QLabel *m_errorText = nullptr;
    BrowserPageDialogOverlay *m_dialogs = nullptr;
    BrowserDownloadsOverlay *m_downloads = nullptr;
    QWidget *m_tabStrip = nullptr;
    QWidget *m_findBar = nullptr;
    QLineEdit *m_findField = nullptr;
    QLabel *m_findCount = nullptr;
    QLabel *m_statusLine = nullptr;
};

} // namespace bramblet

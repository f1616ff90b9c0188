#pragma once

// The desktop as the application state sees it: addresses open through the desktop's handlers, and
// an address that is not a web page (http or https) leaves the application only after the user has
// seen it and said yes. Views that open links themselves (log views, notifications) use
// openOutside for the same rule. Idle notices taken back, the state's own notices and the keyboard
// monitor's install go to the shell's services once attached; until then they do nothing.

#include "state/StateNeighbours.h"

#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace bramblet {

struct ConfirmationRequest;
class ShellServices;

class ShellDesktop : public DesktopPort {
public:
    // Asks and answers the chosen button's index; null: the application-modal confirmation panel.
    using Ask = std::function<std::optional<int>(const ConfirmationRequest &)>;
    using Open = std::function<bool(const QUrl &)>;

    explicit ShellDesktop(Ask ask = {}, Open open = {});

    // False, and the window says so, when the desktop has nothing to open the address with.
    bool openUrl(const QUrl &url) override;
    // What the window says then.
    static QString notOpenedNotice(const QUrl &url);
    bool confirmOpenOutside(const QUrl &url) override;

    static bool opensDirectly(const QUrl &url);
    // "Open this link?" with the whole address, "Cancel" and "Open Link".
    static ConfirmationRequest outsideLinkRequest(const QUrl &url);
    // Opens a web page at once; anything else only after the question. True when it was opened.
    bool openOutside(const QUrl &url);

    void attach(ShellServices *services) { m_services = services; }
    void removeIdleNotification(const QUuid &sessionId) override;
    void installKeyboardMonitor() override;
    void sendNotification(const QString &title, const QString &body, ServiceHost::NotificationKind kind,
                          const std::optional<QUuid> &serviceId) override;
    // The main window shows the state's brief notices once it is there.
    void setNoticeSink(std::function<void(const QString &)> sink) { m_notice = std::move(sink); }
    void showNotice(const QString &text) override;

private:
    ShellServices *m_services = nullptr;
    Ask m_ask;
    Open m_open;
    std::function<void(const QString &)> m_notice;
};

} // namespace bramblet

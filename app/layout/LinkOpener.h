#pragma once

// Opens addresses found in logs and links. Only http and https go straight to the desktop's
// handler; any other scheme (file, a custom handler, ...) can start a program, and agents can put
// such addresses in a log, so the address is shown and the user decides.

#include <QUrl>

#include <functional>

class QWidget;

namespace bramblet {

class Theme;

struct LinkOpener {
    // Hands the address to the desktop; false when nothing there could open it. Tests record
    // instead.
    std::function<bool(const QUrl &)> openExternally;
    // Shows the address and calls back with the answer; the default asks with a sheet over `view`.
    std::function<void(const QUrl &, QWidget *view, std::function<void(bool)>)> ask;
    // Says in the window that an address went to the browser; none: nothing is said.
    std::function<void(const QString &)> notice;

    static bool opensDirectly(const QUrl &url);
    // What is said when the desktop had nothing to open an address with.
    static QString notOpenedNotice(const QUrl &url);
    void open(const QUrl &url, QWidget *view) const;
    // The desktop's handler and a confirmation sheet in `theme`.
    static LinkOpener desktop(Theme &theme);
};

} // namespace bramblet

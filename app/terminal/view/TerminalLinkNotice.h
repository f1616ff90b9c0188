#pragma once

// The prompt before a link from terminal output opens, and the notice when one is refused. The view
// hands a clicked link to openCheckedLink: an allowed link opens at once, a link that needs consent
// is shown as a sheet over the view's window with its real target in a box ("Cancel" is the default,
// so Return never opens), and a refused one says why. A host may install its own presenter.

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace bramblet {
class Theme;
struct ConfirmationRequest;
} // namespace bramblet

namespace Gossamvex {

struct TerminalLinkNotice {
    enum class Kind { confirm, blocked };
    Kind kind = Kind::blocked;
    std::optional<QString> application; // confirm: the program that would open the link
    QString reason;                     // blocked: the refusal's message
    QString target;                     // what the box shows
    QPointer<QWidget> window;

    using Completion = std::function<void(bool open)>;
    using Presenter = std::function<void(const TerminalLinkNotice &, Completion)>;

    // The presenter every terminal view of the process uses; none shows the built-in sheet.
    static Presenter &presenter();
    // The theme of the built-in sheet; none uses the fallback theme.
    static bramblet::Theme *&theme();
    // The built-in sheet (or a modal dialog without a window).
    static void present(const TerminalLinkNotice &notice, Completion completion);
    // The sheet's title, message and buttons ("Cancel" first, then "Open Link"; one "OK" when blocked).
    static bramblet::ConfirmationRequest request(const TerminalLinkNotice &notice);

    static constexpr int targetBoxHeight = 96;
};

class TerminalLinkOpener {
public:
    using UrlOpener = std::function<void(const QUrl &)>;
    using ApplicationLookup = std::function<std::optional<QString>(const QUrl &)>;

    // Opens through QDesktopServices and names the handler from the desktop's MIME defaults unless
    // told otherwise (tests record instead).
    static UrlOpener &urlOpener();
    static ApplicationLookup &applicationLookup();

    // The guarded opening of a clicked link. `visibleText` is what the user clicked when it may
    // differ from the target. Notices are presented after the current event has finished.
    static void openCheckedLink(const QString &link, const std::optional<QString> &visibleText, QWidget *view);
};

} // namespace Gossamvex

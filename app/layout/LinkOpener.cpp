/*
 * Decides whether an address is opened at once or only after the user agrees, then reports the
 * outcome as a notice. open() packs the opening and the notice into one closure, which either runs
 * immediately for http and https or waits inside the answer callback given to ask. desktop() fills
 * in the callbacks that do this on a real desktop and leaves notice unset.
 */
#include "layout/LinkOpener.h"

#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheetPresenter.h"

#include <QDesktopServices>
#include <QPointer>

namespace bramblet {

bool LinkOpener::opensDirectly(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void LinkOpener::open(const QUrl &url, QWidget *view) const
{
    if (!url.isValid() || url.isEmpty())
        return;
    // Copied, not reached through this: the closure may run long after open() has returned, when
    // the answer arrives.
    const auto opener = openExternally;
    const auto say = notice;
    const auto openAndSay = [opener, say, url] {
        if (!opener)
            return;
        if (!opener(url)) {
            if (say)
                say(notOpenedNotice(url));
            return;
        }
        if (say)
            say(opensDirectly(url) ? QStringLiteral("Opening %1 in your web browser").arg(url.toDisplayString())
                                   : QStringLiteral("Opening %1").arg(url.toDisplayString()));
    };
    if (opensDirectly(url)) {
        openAndSay();
        return;
    }
    if (!ask)
        return;
    ask(url, view, [openAndSay](bool confirmed) {
        if (confirmed)
            openAndSay();
    });
}

QString LinkOpener::notOpenedNotice(const QUrl &url)
{
    return QStringLiteral("Couldn't open %1: no app on this computer is set to open this kind of link.")
        .arg(url.toDisplayString());
}

LinkOpener LinkOpener::desktop(Theme &theme)
{
    LinkOpener opener;
    opener.openExternally = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    // The theme is held by reference, so it must outlive every copy of the returned opener.
    opener.ask = [&theme](const QUrl &url, QWidget *view, std::function<void(bool)> answer) {
        if (view == nullptr) {
            answer(false);
            return;
        }
        auto *presenter = new ConfirmationSheetPresenter(view, theme);
        ConfirmationRequest request;
        request.title = QStringLiteral("Open This Address?");
        request.message =
            QStringLiteral("This address is not a web page and may start another program:\n\n") + url.toDisplayString();
        request.selectableMessage = true;
        request.buttons = {
            {QStringLiteral("Open"), ConfirmationButton::Role::normal, [answer] { answer(true); }},
            {QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, [answer] { answer(false); }},
        };
        // When no sheet can be shown nobody will press a button, so the refusal is given here.
        if (!presenter->present(request)) {
            presenter->deleteLater();
            answer(false);
            return;
        }
        // The presenter must last as long as its panel, so the panel's destruction releases it.
        QObject::connect(presenter->panel(), &QObject::destroyed, presenter, &QObject::deleteLater);
    };
    return opener;
}

} // namespace bramblet

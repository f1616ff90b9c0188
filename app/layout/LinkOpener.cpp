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
    if (opensDirectly(url)) {
        if (openExternally)
            openExternally(url);
        return;
    }
    if (!ask)
        return;
    const auto opener = openExternally;
    ask(url, view, [opener, url](bool confirmed) {
        if (confirmed && opener)
            opener(url);
    });
}

LinkOpener LinkOpener::desktop(Theme &theme)
{
    LinkOpener opener;
    opener.openExternally = [](const QUrl &url) { QDesktopServices::openUrl(url); };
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
        if (!presenter->present(request)) {
            presenter->deleteLater();
            answer(false);
            return;
        }
        QObject::connect(presenter->panel(), &QObject::destroyed, presenter, &QObject::deleteLater);
    };
    return opener;
}

} // namespace bramblet

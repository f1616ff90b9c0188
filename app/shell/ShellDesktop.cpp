/*
 * Decides how an address leaves the application and carries it out. openOutside is the guarded
 * entry: it rejects invalid addresses, lets web pages through, asks about the others, and then
 * hands over to openUrl. Both the question and the opening can be replaced by functions given to
 * the constructor.
 */
#include "shell/ShellDesktop.h"

#include "layout/LinkOpener.h"
#include "model/ConfirmationRequest.h"
#include "ui/ConfirmationPanel.h"
#include "ui/Theme.h"

#include <QDesktopServices>

namespace bramblet {

ShellDesktop::ShellDesktop(Ask ask, Open open)
    : m_ask(std::move(ask))
    , m_open(std::move(open))
{}

// Does not ask by itself; an address that needs the question has to come through openOutside.
bool ShellDesktop::openUrl(const QUrl &url)
{
    const bool opened = m_open ? m_open(url) : QDesktopServices::openUrl(url);
    // A desktop with no browser (or no handler for the scheme) refuses; the person hears of it.
    if (!opened) {
        showNotice(notOpenedNotice(url));
    }
    return opened;
}

QString ShellDesktop::notOpenedNotice(const QUrl &url)
{
    return LinkOpener::notOpenedNotice(url);
}

bool ShellDesktop::opensDirectly(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

ConfirmationRequest ShellDesktop::outsideLinkRequest(const QUrl &url)
{
    ConfirmationRequest request;
    request.title = QStringLiteral("Open this link?");
    // The address as it will be handed over, so nothing hides behind a label.
    request.message = url.toString(QUrl::FullyEncoded) + QStringLiteral("\n\n") +
        QStringLiteral("Open the link only if you trust where it came from.");
    request.selectableMessage = true;
    request.buttons = {ConfirmationButton{QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}},
                       ConfirmationButton{QStringLiteral("Open Link"), ConfirmationButton::Role::destructive, {}}};
    return request;
}

bool ShellDesktop::confirmOpenOutside(const QUrl &url)
{
    const ConfirmationRequest request = outsideLinkRequest(url);
    const std::optional<int> chosen =
        m_ask ? m_ask(request) : ConfirmationPanel::runModal(request, Theme::fallback()).chosenIndex;
    // The index follows the button order in outsideLinkRequest: 0 is Cancel, 1 is Open Link.
    // Reordering the buttons there would change what counts as consent. A question closed without
    // a choice counts as no.
    return chosen == 1;
}

bool ShellDesktop::openOutside(const QUrl &url)
{
    if (!url.isValid()) {
        // An invalid address is dropped without a notice.
        return false;
    }
    if (!opensDirectly(url) && !confirmOpenOutside(url)) {
        return false;
    }
    return openUrl(url);
}

void ShellDesktop::showNotice(const QString &text)
{
    if (m_notice)
        m_notice(text);
}

} // namespace bramblet

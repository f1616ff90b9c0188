/*
 * Works out which button Return and Escape answer and how the buttons are ordered, and builds the
 * request for a failure. Indexes are positions in buttons, not places on screen. buttonOrder
 * relies on cancelButtonIndex for the leading button.
 */
#include "model/ConfirmationRequest.h"

#include "model/Error.h"

namespace bramblet {

using Role = ConfirmationButton::Role;

std::optional<int> ConfirmationRequest::defaultButtonIndex() const
{
    if (buttons.isEmpty())
        return std::nullopt;
    if (buttons.size() == 1)
        return buttons.first().role == Role::destructive ? std::nullopt : std::optional<int>(0);
    // The first button that is not a cancel button settles it: Cancel, a destructive Delete, then
    // Save gives no default, though Save is normal.
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i).role == Role::cancel)
            continue;
        if (buttons.at(i).role == Role::destructive)
            return std::nullopt;
        return i;
    }
    return std::nullopt;
}

std::optional<int> ConfirmationRequest::cancelButtonIndex() const
{
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i).role == Role::cancel)
            return i;
    }
    if (buttons.size() == 1)
        return 0;
    return std::nullopt;
}

QList<int> ConfirmationRequest::buttonOrder() const
{
    QList<int> order;
    const std::optional<int> cancel = cancelButtonIndex();
    if (cancel)
        order.append(*cancel);
    for (int i = int(buttons.size()) - 1; i >= 0; --i) {
        // Without a cancel button the optional is empty and differs from each index, so none is
        // skipped. Save, Discard, Cancel gives 2, 1, 0.
        if (i != cancel)
            order.append(i);
    }
    return order;
}

ConfirmationRequest ConfirmationRequest::forError(const QString &description, const std::optional<QString> &suggestion,
                                                  const QStringList &recoveryOptions)
{
    ConfirmationRequest request;
    request.title = description;
    request.message = suggestion;
    request.selectableMessage = true;
    // The match is exact, so "cancel" gets the normal role. The empty lambda keeps the action
    // callable.
    for (const QString &option : recoveryOptions)
        request.buttons.append({option, option == u"Cancel" ? Role::cancel : Role::normal, [] {}});
    if (request.buttons.isEmpty())
        request.buttons.append({QStringLiteral("OK"), Role::normal, [] {}});
    return request;
}

ConfirmationRequest ConfirmationRequest::forError(const Error &error)
{
    return forError(error.description());
}

} // namespace bramblet

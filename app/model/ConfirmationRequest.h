#pragma once

// A question to the user as plain data, so the state can ask one without knowing the window that
// shows it; the kit's sheet, panel and presenter draw it (ui/ConfirmationSheet.h).

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace bramblet {

class Error;

struct ConfirmationButton {
    enum class Role { normal, destructive, cancel };

    QString title;
    Role role = Role::normal;
    // Run only when the request was shown by a ConfirmationSheetPresenter; the other forms hand
    // the chosen index back to the caller instead.
    std::function<void()> action;
};

// A question to the user: a title, an optional message, an optional text field and "ask again"
// checkbox, and buttons with roles. Button indexes identify the answer everywhere.
struct ConfirmationRequest {
    struct Field {
        QString placeholder;
        QString text;                                     // the initial text
        std::function<void(const QString &)> textChanged; // every keystroke reaches the caller
    };
    struct AskAgain {
        QString title;
        bool isOn = false; // the initial state
    };

    QString title;
    std::optional<QString> message; // shown only when present and not empty
    bool selectableMessage = false;
    std::optional<Field> field;
    std::optional<AskAgain> askAgain;
    QList<ConfirmationButton> buttons;

    // Return answers the first button that is not a cancel button, or the lone button, unless
    // that button is destructive: a destructive button is never reached with Return.
    std::optional<int> defaultButtonIndex() const;
    // Escape answers the first cancel button, or the lone button of any role.
    std::optional<int> cancelButtonIndex() const;
    // Footer order, left to right: the cancel button, then the others in reverse, so the first
    // button of the request stands at the right edge.
    QList<int> buttonOrder() const;
    // The form for a failure: the description as title, an optional suggestion as message, one
    // button per recovery option ("Cancel" gets the cancel role), or a lone "OK".
    static ConfirmationRequest forError(const QString &description,
                                        const std::optional<QString> &suggestion = std::nullopt,
                                        const QStringList &recoveryOptions = {});
    static ConfirmationRequest forError(const Error &error);
};

} // namespace bramblet

#pragma once

// "Stay in the Loop": the sheet behind Help > Join Mailing List. The user types an address and
// joins; "Join" and Return act only while the address follows the e-mail rule and no sign-up runs.
// An accepted sign-up replaces the field with "You're on the list." and "Not Now" with "Done", and
// is recorded through the callback given, which outlives the sheet: closing it does not cancel a
// request, and a success that arrives afterwards is still recorded. The sheet also points to the
// community chat and the legal pages. It owns only view state; the request is the service's.

#include "shell/MailingListService.h"
#include "ui/ModalSheet.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace bramblet {

class SettingsGroup;
class SettingsTextField;
class SheetField;
class SheetMessage;
class SplashSpinner;

class MailingListSheet : public ModalSheet {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const QString &email)> recordSubscription; // called on success, also after close
        std::function<void()> onSubscribed;                           // "Done"
        std::function<void()> onDismiss;                              // "Not Now" and the close button
        std::function<void(const QUrl &)> openUrl;
    };
    MailingListSheet(Theme &theme, std::shared_ptr<MailingListService> service, Actions actions,
                     QWidget *parent = nullptr);
    ~MailingListSheet() override;

    bool isValidEmail() const;
    void submit();

    QString email() const;
    void setEmail(const QString &email);
    bool isSubmitting() const { return m_submitting; }
    bool isSubscribed() const { return m_subscribed; }
    std::optional<QString> errorMessage() const { return m_error; }

    QPushButton *joinButton() const { return m_join; }
    QPushButton *notNowButton() const { return m_notNow; }
    QPushButton *doneButton() const { return m_done; }
    SettingsTextField *emailField() const { return m_email; }

signals:
    void submitFinished();

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;

private:
    QCoro::Task<> runSubmit();
    void refresh();

    Theme &m_theme;
    std::shared_ptr<MailingListService> m_service;
    Actions m_actions;
    bool m_submitting = false;
    bool m_subscribed = false;
    std::optional<QString> m_error;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    SheetField *m_field;
    SettingsTextField *m_email;
    SplashSpinner *m_progress;
    QPushButton *m_join;
    SheetMessage *m_errorLine = nullptr;
    QWidget *m_errorHolder;
    SettingsGroup *m_confirmation;
    QPushButton *m_notNow;
    QPushButton *m_done;
};

} // namespace bramblet

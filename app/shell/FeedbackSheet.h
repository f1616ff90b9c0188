#pragma once

// The sheet in which the user writes feedback, picks a category and may leave an e-mail address.
// "Send" stays disabled while the message is only white space or a send is in flight; a failure
// shows its description in the error style and keeps what was typed; success leaves one line and
// "Done". The sheet owns only view state; the request is the FeedbackService's.

#include "shell/FeedbackService.h"
#include "ui/ModalSheet.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace bramblet {

class SplashSpinner;
class SettingsSegmentedPicker;
class SettingsTextEditor;
class SettingsTextField;
class SheetMessage;
class SheetText;

class FeedbackSheet : public ModalSheet {
    Q_OBJECT

public:
    FeedbackSheet(Theme &theme, std::shared_ptr<FeedbackService> service, std::function<void()> onDismiss,
                  QWidget *parent = nullptr);
    ~FeedbackSheet() override;

    static bool canSend(const QString &message);
    void submit();

    QString message() const;
    void setMessage(const QString &message);
    QString email() const;
    void setEmail(const QString &email);
    FeedbackCategory category() const { return m_category; }
    void setCategory(FeedbackCategory category);
    bool isSubmitting() const { return m_submitting; }
    std::optional<QString> error() const { return m_error; }
    bool showsSuccess() const { return m_success; }

    QPushButton *sendButton() const { return m_send; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *doneButton() const { return m_done; }
    SheetMessage *errorLine() const { return m_errorLine; }
    SheetText *successLine() const { return m_successLine; }

signals:
    void submitFinished();

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;

private:
    QCoro::Task<> runSubmit();
    void refresh();

    Theme &m_theme;
    std::shared_ptr<FeedbackService> m_service;
    std::function<void()> m_onDismiss;
    FeedbackCategory m_category = FeedbackCategory::general;
    bool m_submitting = false;
    bool m_success = false;
    std::optional<QString> m_error;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QWidget *m_fields;
    SettingsSegmentedPicker *m_picker;
    SettingsTextEditor *m_message;
    SettingsTextField *m_email;
    SheetMessage *m_errorLine = nullptr;
    SheetText *m_successLine = nullptr;
    SplashSpinner *m_progress;
    QPushButton *m_cancel;
    QPushButton *m_send;
    QPushButton *m_done;
};

} // namespace bramblet

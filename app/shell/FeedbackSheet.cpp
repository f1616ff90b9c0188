/*
 * Shows the feedback form, sends it through the service and then swaps it for a thank-you line.
 * submit() checks and marks the send as running, runSubmit() waits for the service and stores the
 * outcome, and refresh() redraws from m_submitting, m_success and m_error. Each change to these
 * three must be followed by refresh(), as no widget follows them by itself. The coroutine can
 * outlive the sheet, so the two share m_alive.
 */
#include "shell/FeedbackSheet.h"

#include "shell/StartupSplashView.h"
#include "state/StartupValues.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsSegmentedPicker.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SheetText.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

// The base is initialised before the members, so it is given onDismiss before the callback is
// moved into m_onDismiss.
FeedbackSheet::FeedbackSheet(Theme &theme, std::shared_ptr<FeedbackService> service, std::function<void()> onDismiss,
                             QWidget *parent)
    : ModalSheet(theme, QStringLiteral("Send Feedback"), displayVersionString(), 440, onDismiss, true, parent)
    , m_theme(theme)
    , m_service(std::move(service))
    , m_onDismiss(std::move(onDismiss))
    , m_fields(new QWidget)
    , m_picker(new SettingsSegmentedPicker(
          theme,
          {QVariant::fromValue(int(FeedbackCategory::bug)), QVariant::fromValue(int(FeedbackCategory::feature)),
           QVariant::fromValue(int(FeedbackCategory::general))},
          QVariant::fromValue(int(FeedbackCategory::general)),
          [](const QVariant &v) { return feedbackCategoryLabel(FeedbackCategory(v.toInt())); }))
    , m_message(new SettingsTextEditor(theme, QString(), 120))
    , m_email(new SettingsTextField(theme, QStringLiteral("you@example.com")))
    , m_progress(new SplashSpinner(theme))
    , m_cancel(SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel")))
    , m_send(SettingsButtonStyle::makeButton(theme, QStringLiteral("Send"), true))
    , m_done(SettingsButtonStyle::makeButton(theme, QStringLiteral("Done"), true))
{
    setObjectName(QStringLiteral("feedbackSheet"));
    auto *column = new QVBoxLayout(m_fields);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(new SheetField(theme, QStringLiteral("Category"), std::nullopt, std::nullopt, m_picker));
    column->addWidget(new SheetField(theme, QStringLiteral("Message"), std::nullopt, std::nullopt, m_message));
    column->addWidget(new SheetField(theme, QStringLiteral("Email"),
                                     QStringLiteral("Optional. Used only to reply to your feedback."), std::nullopt,
                                     m_email));
    addContent(m_fields);
    m_successLine = new SheetText(theme, QStringLiteral("Your feedback was sent. Thank you."));
    m_successLine->hide();
    addContent(m_successLine);

    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_send->setObjectName(QStringLiteral("send"));
    m_done->setObjectName(QStringLiteral("done"));
    m_done->hide();
    addFooter(m_progress);
    addFooter(m_cancel);
    addFooter(m_send);
    addFooter(m_done);

    // m_category, not the picker, is what runSubmit() sends, so each choice is copied over here.
    connect(m_picker, &SettingsSegmentedPicker::selectionChanged, this,
            [this](const QVariant &v) { m_category = FeedbackCategory(v.toInt()); });
    connect(m_message, &SettingsTextEditor::textChanged, this, &FeedbackSheet::refresh);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onDismiss) {
            m_onDismiss();
        }
    });
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_onDismiss) {
            m_onDismiss();
        }
    });
    connect(m_send, &QPushButton::clicked, this, &FeedbackSheet::submit);
    setFocusPolicy(Qt::StrongFocus);
    // Sets the first state: form shown, success line and Done hidden, Send disabled until there is
    // a message.
    refresh();
}

FeedbackSheet::~FeedbackSheet()
{
    // A send still in flight finishes without touching the closed sheet.
    *m_alive = false;
}

// Trimming is for the test only: a message of spaces and line breaks is refused, while " hi "
// passes and is sent with its spaces.
bool FeedbackSheet::canSend(const QString &message)
{
    return !message.trimmed().isEmpty();
}

QString FeedbackSheet::message() const
{
    return m_message->text();
}

void FeedbackSheet::setMessage(const QString &message)
{
    m_message->setText(message);
    // Called directly so that Send matches the new text whether or not setText() emits
    // textChanged.
    refresh();
}

QString FeedbackSheet::email() const
{
    return m_email->text();
}

void FeedbackSheet::setEmail(const QString &email)
{
    m_email->setText(email);
}

// Sets both the value to be sent and the picker's display, so neither depends on the other's
// signal.
void FeedbackSheet::setCategory(FeedbackCategory category)
{
    m_category = category;
    m_picker->setSelection(QVariant::fromValue(int(category)));
}

void FeedbackSheet::submit()
{
    // The same conditions hold for direct calls as for the button: one send at a time, none after
    // a success, none without a message.
    if (m_submitting || m_success || !canSend(message())) {
        return;
    }
    // Set before the coroutine starts, since that runs at once up to its first wait and may even
    // finish there; setting it afterwards could leave the sheet busy for good.
    m_submitting = true;
    m_error.reset();
    refresh();
    (void)runSubmit();
}

QCoro::Task<> FeedbackSheet::runSubmit()
{
    // Copied into the coroutine's own frame: after the wait the sheet may be gone, and with it
    // m_alive and m_service. The flag tells whether members may be touched, and the service copy
    // keeps the service alive until its send ends.
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<FeedbackService> service = m_service;
    const QString text = message();
    const QString address = email();
    // An empty field becomes no address at all, so the key is left out of the request; a field of
    // spaces is passed on.
    const std::optional<QString> mail = address.isEmpty() ? std::nullopt : std::optional<QString>(address);
    std::optional<QString> failure;
    // The task is dropped by submit(), so no caller would see a failure; it is turned into text
    // here for the error line.
    try {
        co_await service->submit(text, mail, m_category);
    } catch (const Error &error) {
        failure = error.description();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // Must come before any use of a member after the wait. A closed sheet gets no state change and
    // no submitFinished.
    if (!*alive) {
        co_return;
    }
    if (failure) {
        m_error = failure;
    } else {
        m_success = true;
    }
    // After a failure this enables Send again with the typed text still in place, so the user can
    // retry.
    m_submitting = false;
    refresh();
    emit submitFinished();
}

void FeedbackSheet::refresh()
{
    m_fields->setVisible(!m_success);
    m_successLine->setVisible(m_success);
    m_progress->setVisible(m_submitting && !m_success);
    m_cancel->setVisible(!m_success);
    m_send->setVisible(!m_success);
    m_done->setVisible(m_success);
    m_done->setDefault(m_success);
    m_send->setEnabled(canSend(message()) && !m_submitting);
    // refresh() also runs on each text change, so the old line is removed before a new one is
    // added; otherwise they would pile up. The error stays on view while the user edits, until the
    // next submit() clears it.
    if (m_errorLine != nullptr) {
        m_errorLine->deleteLater();
        m_errorLine = nullptr;
    }
    if (m_error && !m_success) {
        m_errorLine = new SheetMessage(m_theme, *m_error, true);
        m_errorLine->setObjectName(QStringLiteral("feedbackError"));
        m_fields->layout()->addWidget(m_errorLine);
        // A child added to a sheet already on screen is hidden until shown.
        m_errorLine->show();
    }
}

// While the form is open Escape cancels; once sent, Return closes. The other key goes on.
ModalSheet::KeyAction FeedbackSheet::defaultAction()
{
    if (!m_success)
        return {};
    // Going through the button keeps one path for key and mouse.
    return {[this] { m_done->click(); }};
}

ModalSheet::KeyAction FeedbackSheet::cancelAction()
{
    if (m_success)
        return {};
    return {[this] { m_cancel->click(); }};
}

} // namespace bramblet

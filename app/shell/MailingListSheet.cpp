/*
 * Builds the sign-up sheet and runs one sign-up at a time through the MailingListService. Return
 * in the field or a click on Join leads to submit, which starts the coroutine runSubmit; its
 * outcome lands in m_subscribed or m_error. The widgets for both states are built once in the
 * constructor, and refresh then shows, hides and enables them from m_submitting, m_subscribed and
 * m_error, so a change to one of these must be followed by refresh. The owner is reached through
 * the callbacks in m_actions.
 */
#include "shell/MailingListSheet.h"

#include "shell/AppLinks.h"
#include "shell/StartupSplashView.h"
#include "ui/FixedColor.h"
#include "ui/HoverButton.h"
#include "ui/HoverCursor.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SheetText.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// A plain text button in the accent colour, as links in running text are drawn.
class SheetLinkButton : public HoverButton {
public:
    // The accent colour is read at paint time, so a repaint on Theme::changed is enough to follow
    // a new theme. With Qt::TabFocus a mouse click does not take the focus, and so does not bring
    // up the focus underline.
    SheetLinkButton(Theme &theme, const QString &text, QWidget *parent = nullptr)
        : HoverButton(parent)
        , m_theme(theme)
    {
        setText(text);
        setFont(systemFont(12));
        setFocusPolicy(Qt::TabFocus);
        setHoverCursor(this);
        connect(&theme, &Theme::changed, this, qOverload<>(&QWidget::update));
    }
    // The two extra points of height leave room for the focus underline, which paintEvent draws on
    // the bottom row of pixels.
    QSize sizeHint() const override { return fontMetrics().size(Qt::TextSingleLine, text()) + QSize(0, 2); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(m_theme.accent());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (hasFocus()) {
            painter.drawLine(0, height() - 1, width(), height() - 1);
        }
    }

private:
    Theme &m_theme;
};

ThemedLabel *legalText(Theme &theme, const QString &text)
{
    return new ThemedLabel(theme, text, systemFont(12), [](const Theme &t) { return t.textTertiary(); });
}

} // namespace

// The base class is initialised before the members, so it still reads actions.onDismiss before
// actions is moved into m_actions.
MailingListSheet::MailingListSheet(Theme &theme, std::shared_ptr<MailingListService> service, Actions actions,
                                   QWidget *parent)
    : ModalSheet(theme, QStringLiteral("Stay in the Loop"), std::nullopt, 480, actions.onDismiss, true, parent)
    , m_theme(theme)
    , m_service(std::move(service))
    , m_actions(std::move(actions))
    , m_email(new SettingsTextField(theme, QStringLiteral("you@example.com")))
    , m_progress(new SplashSpinner(theme))
    , m_join(SettingsButtonStyle::makeButton(theme, QStringLiteral("Join"), true))
    , m_errorHolder(new QWidget)
    , m_notNow(SettingsButtonStyle::makeButton(theme, QStringLiteral("Not Now")))
    , m_done(SettingsButtonStyle::makeButton(theme, QStringLiteral("Done"), true))
{
    setObjectName(QStringLiteral("mailingListSheet"));
    addContent(new SheetText(theme, QStringLiteral("Leave your email to hear about new features and releases.")));

    auto *control = new QWidget;
    auto *column = new QVBoxLayout(control);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_email, 1);
    row->addWidget(m_progress, 0, Qt::AlignVCenter);
    row->addWidget(m_join, 0, Qt::AlignVCenter);
    column->addLayout(row);
    // refresh puts the error line in through m_errorHolder->layout(), so the holder needs this
    // layout before the first error arrives.
    auto *errors = new QVBoxLayout(m_errorHolder);
    errors->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_errorHolder);
    m_field = new SheetField(theme, QStringLiteral("Email"), std::nullopt, std::nullopt, control);
    addContent(m_field);

    auto *onList = new QWidget;
    auto *onListRow = new QHBoxLayout(onList);
    onListRow->setContentsMargins(0, 0, 0, 0);
    onListRow->setSpacing(6);
    onListRow->addWidget(new SymbolView(theme, QStringLiteral("checkmark.circle.fill"), 13,
                                        [](const Theme &t) { return t.fixed(FixedColor::successGreen); }));
    onListRow->addWidget(new ThemedLabel(theme, QStringLiteral("You're on the list."), systemFont(13, QFont::Medium),
                                         [](const Theme &t) { return t.text(); }));
    onListRow->addStretch(1);
    m_confirmation = new SettingsGroup(theme, std::nullopt, std::nullopt);
    m_confirmation->setObjectName(QStringLiteral("onTheList"));
    m_confirmation->addRow(new SettingsContentRow(onList));
    addContent(m_confirmation);

    QPushButton *discord = SettingsButtonStyle::makeButton(theme, QStringLiteral("Join Discord"));
    discord->setObjectName(QStringLiteral("joinDiscord"));
    auto *community = new SettingsGroup(theme, std::nullopt, std::nullopt);
    community->addRow(new SettingsRow(theme, QStringLiteral("Discord"),
                                      QStringLiteral("Chat with us and other Bramblet users."), discord));
    addContent(community);

    auto *legal = new QWidget;
    auto *legalRow = new QHBoxLayout(legal);
    legalRow->setContentsMargins(0, 0, 0, 0);
    legalRow->setSpacing(4);
    auto *privacy = new SheetLinkButton(theme, QStringLiteral("Privacy Policy"));
    privacy->setObjectName(QStringLiteral("privacyPolicy"));
    auto *terms = new SheetLinkButton(theme, QStringLiteral("Terms"));
    terms->setObjectName(QStringLiteral("terms"));
    legalRow->addWidget(legalText(theme, QStringLiteral("By joining you agree to the")));
    legalRow->addWidget(privacy);
    legalRow->addWidget(legalText(theme, QStringLiteral("and")));
    legalRow->addWidget(terms);
    legalRow->addStretch(1);
    addContent(legal);

    m_join->setObjectName(QStringLiteral("join"));
    m_notNow->setObjectName(QStringLiteral("notNow"));
    m_done->setObjectName(QStringLiteral("done"));
    addFooter(m_notNow);
    addFooter(m_done);

    // Each connection below keeps its own copy of this lambda, with the sheet as context object,
    // so none of them can run once the sheet is gone.
    const auto open = [this](const QUrl &url) {
        if (m_actions.openUrl) {
            m_actions.openUrl(url);
        }
    };
    connect(discord, &QPushButton::clicked, this, [open] { open(AppLinks::communityInvite()); });
    connect(privacy, &QAbstractButton::clicked, this, [open] { open(AppLinks::privacy()); });
    connect(terms, &QAbstractButton::clicked, this, [open] { open(AppLinks::terms()); });
    connect(m_email, &SettingsTextField::textChanged, this, &MailingListSheet::refresh);
    connect(m_email->lineEdit(), &QLineEdit::returnPressed, this, &MailingListSheet::submit);
    connect(m_join, &QPushButton::clicked, this, &MailingListSheet::submit);
    connect(m_notNow, &QPushButton::clicked, this, [this] {
        if (m_actions.onDismiss) {
            m_actions.onDismiss();
        }
    });
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_actions.onSubscribed) {
            m_actions.onSubscribed();
        }
    });
    setFocusPolicy(Qt::StrongFocus);
    // This must stay last: refresh touches the field, the confirmation and the buttons, and it
    // sets the initial state, with the confirmation and Done hidden.
    refresh();
}

MailingListSheet::~MailingListSheet()
{
    // A sign-up still in flight is recorded without touching the closed sheet.
    *m_alive = false;
}

bool MailingListSheet::isValidEmail() const
{
    return MailingListService::isValidEmail(email());
}

QString MailingListSheet::email() const
{
    return m_email->text();
}

void MailingListSheet::setEmail(const QString &email)
{
    m_email->setText(email);
    refresh();
}

void MailingListSheet::submit()
{
    // Return in the field arrives here without passing the Join button, so its disabled state does
    // not guard this path and the conditions are checked again.
    if (m_submitting || m_subscribed || !isValidEmail()) {
        return;
    }
    // The flag is set before runSubmit starts, because the coroutine runs at once up to its first
    // suspension. If it ended without suspending, a flag set afterwards would never be cleared.
    m_submitting = true;
    m_error.reset();
    refresh();
    (void)runSubmit();
}

QCoro::Task<> MailingListSheet::runSubmit()
{
    // The sheet may be destroyed while the request is under way, so whatever is needed after the
    // co_await is copied into the coroutine first. The copied service pointer also keeps the
    // service alive until its answer is in, and record gets the very address that was sent.
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<MailingListService> service = m_service;
    const auto record = m_actions.recordSubscription;
    const QString address = email();
    std::optional<MailingListResponse> response;
    std::optional<QString> failure;
    // submit drops the returned task, so an exception that left this coroutine would reach no one;
    // it is turned into text for the error line instead.
    try {
        response = co_await service->subscribe(address);
    } catch (const Error &error) {
        failure = error.description();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    const bool accepted = response && response->success;
    // This comes before the check of alive because the service has already accepted the address,
    // whether or not the sheet is still open.
    if (accepted && record) {
        record(address);
    }
    // From here on the code uses members, which is allowed only while the sheet exists. A closed
    // sheet therefore emits no submitFinished either.
    if (!*alive) {
        co_return;
    }
    if (accepted) {
        m_subscribed = true;
    } else if (response) {
        // The service answered but refused: {"success": false} without a message shows the
        // fallback text. In the last branch nothing was returned, so one of the catch clauses has
        // filled failure.
        m_error = response->message.value_or(QStringLiteral("Something went wrong."));
    } else {
        m_error = failure;
    }
    // Cleared before refresh, which would otherwise leave the field disabled and the spinner
    // showing. The signal comes last, so its receivers find the settled state.
    m_submitting = false;
    refresh();
    emit submitFinished();
}

void MailingListSheet::refresh()
{
    m_field->setVisible(!m_subscribed);
    m_confirmation->setVisible(m_subscribed);
    m_email->setEnabled(!m_submitting);
    m_progress->setVisible(m_submitting);
    m_join->setEnabled(isValidEmail() && !m_submitting);
    m_notNow->setVisible(!m_subscribed);
    m_done->setVisible(m_subscribed);
    m_done->setDefault(m_subscribed);
    // The error line is made anew on each refresh, also while the user types. m_error itself stays
    // until the next submit, so the message remains during corrections. The pointer is cleared at
    // once because deleteLater removes the widget only later.
    if (m_errorLine != nullptr) {
        m_errorLine->deleteLater();
        m_errorLine = nullptr;
    }
    if (m_error && !m_subscribed) {
        m_errorLine = new SheetMessage(m_theme, *m_error, true);
        m_errorLine->setObjectName(QStringLiteral("mailingListError"));
        m_errorHolder->layout()->addWidget(m_errorLine);
        m_errorLine->show();
    }
    // A hidden holder takes no part in the column layout, so no empty gap of 6 points is left
    // under the field.
    m_errorHolder->setVisible(m_errorLine != nullptr);
}

// Escape is "Not Now" until the sign-up went through; then Return is "Done".
ModalSheet::KeyAction MailingListSheet::defaultAction()
{
    // Before the sign-up there is no default action here; Return in the field reaches submit
    // through returnPressed.
    if (!m_subscribed)
        return {};
    return {[this] { m_done->click(); }};
}

ModalSheet::KeyAction MailingListSheet::cancelAction()
{
    if (m_subscribed)
        return {};
    // Going through the button's click keeps the check for an empty onDismiss in one place, the
    // handler connected in the constructor.
    return {[this] { m_notNow->click(); }};
}

} // namespace bramblet

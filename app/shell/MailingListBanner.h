#pragma once

// The full-width strip above the views that invites the user to the news e-mails: an address typed
// into the strip and Return signs up, "join the Discord" opens the community chat, the close
// button hides it for good ("Don't show again"). It decides its own visibility from the state
// (`AppState::shouldShowMailingListBanner`: only once the guide was closed and while its drawer tab
// is not open, and not after a sign-up or a close) and slides open or shut over 0.25 s. After a
// sign-up, here or in the sheet, it thanks the user until it is closed or the program restarts.
// The address is trimmed before it is checked and sent; the field keeps what was typed.

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QVariantAnimation;

class QImage;

namespace bramblet {

class AppState;
class MailingListService;
class SplashSpinner;
class Theme;
class ThemedLabel;

class MailingListBannerContent;

class MailingListBanner : public QWidget {
    Q_OBJECT

public:
    MailingListBanner(AppState &state, Theme &theme, std::shared_ptr<MailingListService> service,
                      std::function<void(const QUrl &)> openUrl, QWidget *parent = nullptr);
    ~MailingListBanner() override;

    static constexpr int stripHeight = 68;

    // Asks the state again whether the strip shows; the owner calls it when the drawer changes.
    void refresh();
    bool isShown() const { return m_shown; }
    MailingListBannerContent *content() const { return m_content; }
    // Ends the open or shut movement at once (tests and snapshots).
    void finishAnimation();

private:
    AppState &m_state;
    Theme &m_theme;
    std::shared_ptr<MailingListService> m_service;
    std::function<void(const QUrl &)> m_openUrl;
    MailingListBannerContent *m_content = nullptr;
    QVariantAnimation *m_animation;
    bool m_shown = false;
};

// The strip itself, with the view's own state and the sign-up.
class MailingListBannerContent : public QWidget {
    Q_OBJECT

public:
    MailingListBannerContent(AppState &state, Theme &theme, std::shared_ptr<MailingListService> service,
                             std::function<void(const QUrl &)> openUrl, QWidget *parent = nullptr);
    ~MailingListBannerContent() override;

    void submit();
    QString email() const;
    void setEmail(const QString &email);
    bool isSubmitting() const { return m_submitting; }
    std::optional<QString> errorMessage() const { return m_error; }
    QString titleText() const;
    // The second line as drawn: the error (cut to the column), the invitation or the Discord line,
    // or nothing where that line would not fit whole.
    QString secondLineText() const;
    QString closeToolTip() const;
    QLineEdit *field() const { return m_field; }
    QWidget *closeButton() const { return m_close; }
    QWidget *discordLink() const { return m_link; }

    // The example address of the placeholder and the validation message.
    static QString exampleAddress();
    // The illustration with its shadow, `airshipMargin` points larger on every side than its place.
    static QImage airshipPicture(qreal devicePixelRatio);
    static constexpr int airshipMargin = 12;

signals:
    void submitFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> runSubmit(QString address);
    void refresh();
    bool subscribed() const;

    AppState &m_state;
    Theme &m_theme;
    std::shared_ptr<MailingListService> m_service;
    std::function<void(const QUrl &)> m_openUrl;
    bool m_submitting = false;
    std::optional<QString> m_error;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QWidget *m_art;
    ThemedLabel *m_title;
    QWidget *m_invitation; // the line with the link; shown only when it fits
    ThemedLabel *m_invitationLead;
    ThemedLabel *m_errorLine;
    QWidget *m_link;
    QWidget *m_fieldBox;
    QLineEdit *m_field;
    QLabel *m_returnHint;
    SplashSpinner *m_progress;
    QWidget *m_close;
};

} // namespace bramblet

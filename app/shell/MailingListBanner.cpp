/*
 * Shows a strip that asks for an email address for the mailing list, and slides it in and out as
 * the settings require. The container compares the wanted state with the shown one, animates its
 * own height, and creates or drops the content. The content derives its look from the settings,
 * the current error and the submission flag in one refresh(), run after each of them changes. A
 * sign-up runs as a coroutine that may outlast the strip, so it holds what it needs itself. The
 * illustration and its shadow are rendered once per pixel ratio and painted by the strip.
 */
#include "shell/MailingListBanner.h"

#include "shell/AppLinks.h"
#include "shell/MailingListService.h"
#include "shell/StartupSplashView.h"
#include "state/InterfaceFlagStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "ui/FixedColor.h"
#include "ui/HoverButton.h"
#include "ui/HoverCursor.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <vector>

namespace bramblet {

namespace {

// Shown when a refusal comes without a message, or when a failure has no clearer text of its own.
const QString kNotAdded = QStringLiteral("The email wasn't added. Press Return to try again.");

// The illustration's place in the row. The strip paints the picture itself, so that its soft shadow
// may spread past this place.
class AirshipArt : public QWidget {
public:
    explicit AirshipArt(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        // Must stay the size of the place airshipPicture() fits the artwork into, because the
        // strip positions the picture by this widget's corner.
        setFixedSize(68, MailingListBanner::stripHeight);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

// Three box blurs of a black image's alpha, each `radius` device pixels to either side: close to a
// Gaussian of the shadow's blur radius.
void blurBlackShadow(QImage &image, int radius)
{
    const int w = image.width();
    const int h = image.height();
    // The blur works on a copy of the alpha alone, since the colour channels of a black image are
    // 0 throughout.
    std::vector<int> alpha(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        // Reading a row as QRgb needs a 32-bit format, like the premultiplied one the caller
        // creates.
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            alpha[std::size_t(y) * std::size_t(w) + std::size_t(x)] = qAlpha(row[x]);
        }
    }
    // One buffer serves both directions, so it is as long as the longer side.
    std::vector<int> line(std::size_t(std::max(w, h)));
    // One pass along rows (step 1) or columns (step w).
    const auto pass = [&](int lines, int length, int lineStep, int step) {
        for (int l = 0; l < lines; ++l) {
            // For rows, lines start w entries apart and their pixels lie 1 apart; for columns the
            // two steps change places.
            int *first = alpha.data() + std::ptrdiff_t(l) * lineStep;
            for (int i = 0; i < length; ++i) {
                // The line is copied out first, because the averages overwrite values that the
                // moving window has still to subtract.
                line[std::size_t(i)] = first[std::ptrdiff_t(i) * step];
            }
            // The sum starts as the window of pixel 0: its own value and up to `radius` values
            // after it, fewer on a short line.
            int sum = 0;
            for (int i = 0; i <= std::min(radius, length - 1); ++i) {
                sum += line[std::size_t(i)];
            }
            for (int i = 0; i < length; ++i) {
                // The divisor is the full window even near the ends, so whatever lies outside the
                // image counts as transparent. With radius 2, a lone alpha of 255 becomes 51 on
                // each of five pixels.
                first[std::ptrdiff_t(i) * step] = sum / (2 * radius + 1);
                // Moves the window on by one pixel at constant cost, whatever the radius. With
                // radius 2 and i = 2 it covers indexes 0 to 4; index 0 leaves and index 5 enters,
                // which gives 1 to 5 for pixel 3.
                if (i - radius >= 0) {
                    sum -= line[std::size_t(i - radius)];
                }
                if (i + radius + 1 < length) {
                    sum += line[std::size_t(i + radius + 1)];
                }
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(h, w, w, 1);
        pass(w, h, 1, w);
    }
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Premultiplied black: only the alpha is not zero.
            row[x] = qRgba(0, 0, 0, alpha[std::size_t(y) * std::size_t(w) + std::size_t(x)]);
        }
    }
}

} // namespace

QImage MailingListBannerContent::airshipPicture(qreal devicePixelRatio)
{
    // Made once per pixel ratio: the artwork scaled to fit its 68-point place, over a shadow of
    // black at 0.6, blurred by 5 and 4 points down, in a margin the shadow may spread into.
    static QHash<int, QImage> cache;
    // The ratio is keyed in whole hundredths, so 1.25 becomes 125, and ratios that round alike
    // share one picture. The cache has no lock, so calls must come from one thread.
    const int key = qRound(devicePixelRatio * 100);
    if (const auto found = cache.constFind(key); found != cache.cend()) {
        return *found;
    }
    QSvgRenderer artwork(QStringLiteral(":/images/AirshipImage.svg"));
    const QSize place(68, MailingListBanner::stripHeight);
    const QSize outer = place + QSize(2 * airshipMargin, 2 * airshipMargin);
    // The image is allocated in device pixels; the ratio set on it next lets the drawing below
    // stay in points.
    QImage picture((QSizeF(outer) * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds uninitialised memory, so it has to be cleared before anything is blended
    // onto it.
    picture.fill(Qt::transparent);
    // If the artwork can't be loaded the picture stays fully transparent, and it is cached in that
    // form.
    if (artwork.isValid()) {
        // The artwork keeps its proportions, and whatever room is left over is halved on both
        // sides to centre it.
        const QSizeF fitted = QSizeF(artwork.defaultSize()).scaled(QSizeF(place), Qt::KeepAspectRatio);
        const QRectF target(QPointF(airshipMargin + (place.width() - fitted.width()) / 2,
                                    airshipMargin + (place.height() - fitted.height()) / 2),
                            fitted);
        QImage shadow(picture.size(), QImage::Format_ARGB32_Premultiplied);
        shadow.setDevicePixelRatio(devicePixelRatio);
        shadow.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the blur writes to the same image's pixels.
            QPainter p(&shadow);
            artwork.render(&p, target.translated(0, 4));
            // Keep the shape, paint it black.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            // SourceIn keeps the fill only where the artwork left some alpha, and in proportion to
            // it. The alpha of 153 is 0.6 of 255.
            p.fillRect(shadow.rect(), QColor(0, 0, 0, 153));
        }
        // At ratio 1 the radius is 2, so three rounds spread the shadow by at most 6 pixels to
        // each side; at ratio 2 it is 4 and 12. A radius of 0 would leave the shadow unblurred,
        // hence the lower limit of 1.
        blurBlackShadow(shadow, std::max(1, qRound(2 * devicePixelRatio)));
        // Premultiplied black: the colour channels stay 0 whatever the alpha.
        QPainter p(&picture);
        // The shadow has to go down first, so that the artwork covers it.
        p.drawImage(QPointF(0, 0), shadow);
        artwork.render(&p, target);
    }
    cache.insert(key, picture);
    return picture;
}

namespace {

// "join the Discord": text that brightens under the pointer over a 1-pixel underline.
class BannerLink : public HoverButton {
public:
    BannerLink(Theme &theme, QWidget *parent = nullptr)
        : HoverButton(parent)
        , m_theme(theme)
    {
        setText(QStringLiteral("join the Discord"));
        setFont(systemFont(13));
        setHoverCursor(this);
        // The link can be reached with Tab, while a click on it doesn't take the focus from the
        // email field.
        setFocusPolicy(Qt::TabFocus);
        setObjectName(QStringLiteral("joinDiscord"));
    }
    // The 2 extra points leave room under the text for the underline.
    QSize sizeHint() const override { return fontMetrics().size(Qt::TextSingleLine, text()) + QSize(0, 2); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QFontMetrics metrics(font());
        p.setFont(font());
        // Keyboard focus brightens the text as the pointer does, since nothing else drawn here
        // marks it.
        p.setPen(isHovered() || hasFocus() ? m_theme.text() : m_theme.textSecondary());
        p.drawText(QRect(0, 0, width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop, text());
        // The line runs 2 points under the baseline and only as wide as the text, even where the
        // layout makes the widget wider.
        p.fillRect(QRect(0, metrics.ascent() + 2, metrics.horizontalAdvance(text()), 1), m_theme.separator());
    }

private:
    Theme &m_theme;
};

// The close button: an x-mark on a square that fills under the pointer.
class BannerClose : public HoverButton {
public:
    BannerClose(Theme &theme, QWidget *parent = nullptr)
        : HoverButton(parent)
        , m_theme(theme)
    {
        setFixedSize(24, 24);
        setHoverCursor(this);
        setAccessibleName(QStringLiteral("Close"));
        setObjectName(QStringLiteral("closeBanner"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool lit = isHovered() || hasFocus();
        if (lit) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_theme.control());
            p.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        const QPixmap mark = SymbolIcon::pixmap(QStringLiteral("xmark"), 11, lit ? m_theme.text() : m_theme.textFaint(),
                                                devicePixelRatioF());
        // The pixmap counts device pixels, so its ratio is divided out before centring. A mark of
        // 22 pixels at ratio 2 is 11 points wide and gets 6.5 points on either side of the
        // 24-point square.
        const QSizeF size = QSizeF(mark.size()) / mark.devicePixelRatio();
        p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), mark);
    }

private:
    Theme &m_theme;
};

// The e-mail field's rounded box, outlined in the accent while the field has focus.
class FieldBox : public QWidget {
public:
    FieldBox(Theme &theme, QLineEdit *field, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_theme(theme)
        , m_field(field)
    {
        setFixedSize(270, 30);
        setAccessibleName(QStringLiteral("Email"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(m_theme.control());
        // A hairline keeps the box visible where the control colour is close to the strip's.
        p.setPen(QPen(m_field->hasFocus() ? m_theme.accent() : m_theme.hairline(), 1));
        // Half a point of inset keeps the 1-point pen wholly inside the widget; on the bare edge,
        // half of it would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }

private:
    Theme &m_theme;
    // Read only for its focus. The box gets no focus events of its own, so the strip's event
    // filter repaints it when the field's focus changes.
    QLineEdit *m_field;
};

// The light streaks behind the illustration, each brightest at its middle.
void paintAirshipLines(QPainter &p)
{
    static const QLineF segments[] = {{14, 24, 74, 1}, {34, 72, 104, 45}, {92, 34, 106, 28}};
    for (const QLineF &segment : segments) {
        QLinearGradient gradient(segment.p1(), segment.p2());
        gradient.setColorAt(0, QColor(255, 255, 255, 0));
        // The gradient runs along the segment itself: clear at both ends, with an alpha of 107
        // (0.42 of 255) halfway.
        gradient.setColorAt(0.5, QColor(255, 255, 255, qRound(0.42 * 255)));
        gradient.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(QPen(QBrush(gradient), 1));
        p.drawLine(segment);
    }
}

} // namespace

// ---- The container

MailingListBanner::MailingListBanner(AppState &state, Theme &theme, std::shared_ptr<MailingListService> service,
                                     std::function<void(const QUrl &)> openUrl, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_theme(theme)
    , m_service(std::move(service))
    , m_openUrl(std::move(openUrl))
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("mailingListBanner"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Starts closed, so a strip that isn't wanted takes no room in the window.
    setFixedHeight(0);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The content keeps its full height and is held at the top, so the growing container uncovers
    // it and doesn't squeeze it.
    column->setAlignment(Qt::AlignTop);
    m_animation->setDuration(250);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setFixedHeight(value.toInt()); });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // An opening slide ends here too and must keep its content, hence the test of m_shown.
        if (!m_shown && m_content) {
            // Hidden: the view's state goes with it.
            m_content->deleteLater();
            m_content = nullptr;
        }
    });
    // A change in either store may alter the answer, so both lead to refresh(), which returns at
    // once when the answer is the same.
    connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, this, &MailingListBanner::refresh);
    connect(&interfaceFlagStoreOf(state), &InterfaceFlagStore::interfaceFlagsChanged, this,
            &MailingListBanner::refresh);
    refresh();
    finishAnimation(); // the first answer shows at once
}

MailingListBanner::~MailingListBanner() = default;

void MailingListBanner::refresh()
{
    const bool want = settingsStoreOf(m_state).shouldShowMailingListBanner();
    if (want == m_shown) {
        return;
    }
    m_shown = want;
    // A strip wanted again while it is still sliding out keeps its content, with any address
    // already typed.
    if (want && !m_content) {
        m_content = new MailingListBannerContent(m_state, m_theme, m_service, m_openUrl);
        m_content->setFixedHeight(stripHeight);
        layout()->addWidget(m_content);
    }
    m_animation->stop();
    // Starting from the present height lets a slide reversed midway turn back from where it is,
    // with no jump.
    m_animation->setStartValue(height());
    m_animation->setEndValue(want ? stripHeight : 0);
    m_animation->start();
}

void MailingListBanner::finishAnimation()
{
    if (m_animation->state() == QAbstractAnimation::Running) {
        // Moving the time to the end finishes the animation in the usual way, so its finished
        // handler also drops the content of a hidden strip here.
        m_animation->setCurrentTime(m_animation->duration());
    }
    // Sets the height outright, so that it is also right when no animation was running.
    setFixedHeight(m_shown ? stripHeight : 0);
}

// ---- The strip

MailingListBannerContent::MailingListBannerContent(AppState &state, Theme &theme,
                                                   std::shared_ptr<MailingListService> service,
                                                   std::function<void(const QUrl &)> openUrl, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_theme(theme)
    , m_service(std::move(service))
    , m_openUrl(std::move(openUrl))
    , m_art(new AirshipArt)
    , m_title(
          new ThemedLabel(theme, QString(), systemFont(14, QFont::DemiBold), [](const Theme &t) { return t.text(); }))
    , m_invitation(new QWidget)
    , m_invitationLead(
          new ThemedLabel(theme, QString(), systemFont(13), [](const Theme &t) { return t.textSecondary(); }))
    , m_errorLine(new ThemedLabel(theme, QString(), systemFont(13),
                                  [](const Theme &t) { return t.fixed(FixedColor::errorRed); }))
    , m_link(new BannerLink(theme))
    , m_field(new QLineEdit)
    , m_returnHint(new QLabel(QStringLiteral("\u21B5")))
    , m_progress(new SplashSpinner(theme))
    , m_close(new BannerClose(theme))
{
    setObjectName(QStringLiteral("mailingListBannerContent"));
    // Qt then doesn't clear the background, so paintEvent() must go on filling the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 0, 12, 0);
    row->setSpacing(14);
    row->addWidget(m_art);
    // The row's own spacing of 14 is added to this, which puts 30 points between the illustration
    // and the text.
    row->addSpacing(30 - 14);

    auto *textColumn = new QWidget;
    auto *column = new QVBoxLayout(textColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // With the equal stretch at the bottom this keeps the lines centred, whichever of them are
    // visible.
    column->addStretch(1);
    column->addWidget(m_title);
    auto *invitationRow = new QHBoxLayout(m_invitation);
    invitationRow->setContentsMargins(0, 0, 0, 0);
    invitationRow->setSpacing(0);
    invitationRow->addWidget(m_invitationLead);
    invitationRow->addWidget(m_link);
    invitationRow->addWidget(
        new ThemedLabel(theme, QStringLiteral("."), systemFont(13), [](const Theme &t) { return t.textSecondary(); }));
    invitationRow->addStretch(1);
    column->addWidget(m_invitation);
    column->addWidget(m_errorLine);
    column->addStretch(1);
    m_errorLine->setWrapping(false);
    m_title->setWrapping(false);
    m_errorLine->setMinimumWidth(0);
    // With its width ignored, a long error can't widen the column and press on the field and the
    // close button; resizeEvent() cuts the text to the room there is.
    m_errorLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Nor does the invitation hold the column open: where it doesn't fit whole it is left out.
    m_invitation->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    textColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    textColumn->setMinimumWidth(0);
    row->addWidget(textColumn, 1);

    m_fieldBox = new FieldBox(theme, m_field);
    auto *fieldRow = new QHBoxLayout(m_fieldBox);
    fieldRow->setContentsMargins(8, 0, 8, 0);
    fieldRow->setSpacing(6);
    m_field->setObjectName(QStringLiteral("mailingListEmail"));
    m_field->setFrame(false);
    m_field->setFont(systemFont(13));
    m_field->setPlaceholderText(exampleAddress());
    // The box draws its own focus outline, so the platform's ring would be a second one.
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->installEventFilter(this);
    fieldRow->addWidget(m_field, 1);
    m_returnHint->setFont(systemFont(11));
    fieldRow->addWidget(m_returnHint);
    fieldRow->addWidget(m_progress);
    row->addWidget(m_fieldBox, 0, Qt::AlignVCenter);
    row->addSpacing(6);
    row->addWidget(m_close, 0, Qt::AlignVCenter);

    const auto applyColours = [this] {
        // A palette keeps the colour values it was given, so this runs again at each theme change.
        QPalette palette = m_field->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, m_theme.text());
        palette.setColor(QPalette::PlaceholderText, m_theme.textFaint());
        m_field->setPalette(palette);
        QPalette hint = m_returnHint->palette();
        hint.setColor(QPalette::WindowText, m_theme.textFaint());
        m_returnHint->setPalette(hint);
        update();
    };
    applyColours();
    connect(&theme, &Theme::changed, this, applyColours);
    connect(m_field, &QLineEdit::returnPressed, this, &MailingListBannerContent::submit);
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        // An error stays until the text is changed. Without one, typing causes no refresh.
        if (m_error) {
            m_error.reset();
            refresh();
        }
    });
    connect(static_cast<HoverButton *>(m_link), &QAbstractButton::clicked, this, [this] {
        if (m_openUrl) {
            m_openUrl(AppLinks::communityInvite());
        }
    });
    // The click only records the dismissal; sliding the strip away is left to the container, which
    // follows the settings.
    connect(static_cast<HoverButton *>(m_close), &QAbstractButton::clicked, this,
            [this] { settingsStoreOf(m_state).dismissMailingListBanner(); });
    connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, this, &MailingListBannerContent::refresh);
    refresh();
}

// A sign-up still waiting shares this flag and reads it afterwards to learn that the strip is
// gone.
MailingListBannerContent::~MailingListBannerContent()
{
    *m_alive = false;
}

QString MailingListBannerContent::exampleAddress()
{
    return QStringLiteral("you@example.com");
}

bool MailingListBannerContent::subscribed() const
{
    return settingsStoreOf(m_state).settings().mailingList.subscribed;
}

QString MailingListBannerContent::email() const
{
    return m_field->text();
}

void MailingListBannerContent::setEmail(const QString &email)
{
    m_field->setText(email);
}

QString MailingListBannerContent::titleText() const
{
    return m_title->text();
}

QString MailingListBannerContent::secondLineText() const
{
    // isVisibleTo() tells whether a line would show once the strip itself does, so the answer also
    // holds while the window is hidden.
    if (m_errorLine->isVisibleTo(this)) {
        return m_errorLine->text();
    }
    // The link's words and the full stop are repeated here by hand, so they must be changed
    // together with the widgets that show them.
    return m_invitation->isVisibleTo(this) ? m_invitationLead->text() + QStringLiteral("join the Discord.") : QString();
}

QString MailingListBannerContent::closeToolTip() const
{
    return m_close->toolTip();
}

void MailingListBannerContent::submit()
{
    // The flag is cleared only near the end of runSubmit(), so pressing Return again can't start a
    // second sign-up alongside the first.
    if (m_submitting) {
        return;
    }
    const QString address = email().trimmed();
    if (!MailingListService::isValidEmail(address)) {
        m_error = QStringLiteral("Enter a full email address, like ") + exampleAddress() + QLatin1Char('.');
        refresh();
        return;
    }
    // Set ahead of refresh(), which reads it to disable the field and show the spinner.
    m_submitting = true;
    m_error.reset();
    refresh();
    (void)runSubmit(address);
}

// Runs with no one awaiting it; submit() drops the task and the coroutine carries on. The address
// is taken by value because it has to last across the wait.
QCoro::Task<> MailingListBannerContent::runSubmit(QString address)
{
    // The strip may be deleted during the wait. These copies belong to the coroutine, and until
    // the flag has been checked only they are used; the guarded pointer turns null if the settings
    // store goes first.
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<MailingListService> service = m_service;
    QPointer<SettingsStore> settings(&settingsStoreOf(m_state));
    std::optional<MailingListResponse> response;
    // Stays as it is for an invalid response and for other standard exceptions; the remaining
    // error kinds replace it.
    QString failure = kNotAdded;
    try {
        response = co_await service->subscribe(address);
    } catch (const MailingListError &error) {
        switch (error.kind()) {
        case MailingListError::Kind::serverError:
            failure = error.description();
            break;
        case MailingListError::Kind::transfer:
            failure =
                QStringLiteral("Bramblet couldn't reach the server. Check the connection and press Return again.");
            break;
        case MailingListError::Kind::invalidResponse:
            break;
        }
    } catch (const std::exception &) {}
    // A sign-up that went through is recorded even if the strip was closed meanwhile.
    if (response && response->success && settings) {
        settings->recordMailingListSubscription(address);
    }
    // Members may be touched only after this check.
    if (!*alive) {
        co_return;
    }
    // A refusal shows the server's own message if it sent one; with no response at all, the text
    // chosen while catching the error is shown.
    if (response && !response->success) {
        m_error = response->message.value_or(kNotAdded);
    } else if (!response) {
        m_error = failure;
    }
    // Cleared before refresh(), so that the field is enabled again, and the signal comes last, so
    // its listeners find the strip settled.
    m_submitting = false;
    refresh();
    emit submitFinished();
}

void MailingListBannerContent::refresh()
{
    const bool thanks = subscribed();
    m_title->setText(thanks ? QStringLiteral("Subscribed. Thanks.") : QStringLiteral("Bramblet news by email"));
    m_invitationLead->setText(thanks ? QStringLiteral("Questions and feedback go in the Discord: ")
                                     : QStringLiteral("New features and releases, nothing else. Or "));
    m_fieldBox->setVisible(!thanks);
    m_field->setEnabled(!m_submitting);
    // The spinner and the Return hint take turns at the end of the field, so exactly one of them
    // is switched on.
    m_progress->setVisible(m_submitting);
    m_returnHint->setVisible(!m_submitting);
    m_close->setToolTip(thanks ? QStringLiteral("Close") : QStringLiteral("Don't show again"));
    // An error left from an earlier attempt isn't shown once the address is subscribed.
    const bool showsError = m_error.has_value() && !thanks;
    m_errorLine->setVisible(showsError);
    if (showsError) {
        // Holds the full message, since the line itself may be cut short.
        m_errorLine->setToolTip(*m_error);
    }
    // New texts and a changed error alter what fits without any real resize, so the fitting is run
    // directly. The null event tells it to leave out the base class's handling.
    resizeEvent(nullptr);
}

void MailingListBannerContent::resizeEvent(QResizeEvent *event)
{
    if (event) {
        QWidget::resizeEvent(event);
    }
    // The invitation line is shown whole or not at all; an error line is cut at its end instead.
    const QWidget *column = m_title->parentWidget();
    const int available = column->width();
    if (m_errorLine->isVisibleTo(this) && m_error) {
        // Cut from m_error and not from the label's present text, so the missing words come back
        // when the strip widens.
        m_errorLine->setText(m_errorLine->fontMetrics().elidedText(*m_error, Qt::ElideRight, std::max(0, available)));
        m_invitation->setVisible(false);
    } else {
        const int natural = m_invitation->sizeHint().width();
        // Without a width there is nothing to judge by, so the invitation is left on. A line that
        // needs 300 points is hidden at 280 and shown from 300 on.
        m_invitation->setVisible(available <= 0 || natural <= available);
    }
    // The lines move at once, not at the next turn of the event loop.
    column->layout()->activate();
}

bool MailingListBannerContent::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed for the repaint and still goes on to the field.
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_fieldBox->update();
    }
    return QWidget::eventFilter(watched, event);
}

void MailingListBannerContent::paintEvent(QPaintEvent *)
{
    static const QColor darkFill = Theme::colorFromHex(u"0F1011");
    QPainter p(this);
    p.fillRect(rect(), m_theme.isLight() ? m_theme.chrome() : darkFill);
    p.setRenderHint(QPainter::Antialiasing);
    // Saving and restoring limits the clip to the streaks, so the illustration's shadow and the
    // bottom line are drawn without it.
    p.save();
    p.setClipRect(QRect(0, 0, 140, MailingListBanner::stripHeight));
    paintAirshipLines(p);
    p.restore();
    // The illustration over the streaks, in its place in the row.
    const QImage picture = airshipPicture(devicePixelRatioF());
    // The picture carries a margin on each side for its shadow; moving it back by that margin puts
    // the artwork itself exactly on its place in the row.
    p.drawImage(m_art->geometry().topLeft() - QPoint(airshipMargin, airshipMargin), picture);
    p.fillRect(QRect(0, height() - 1, width(), 1), Qt::black);
}

} // namespace bramblet

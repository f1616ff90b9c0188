/*
 * Draws two overlays for a browser pane: a dimming layer with a card for the page's current
 * dialog, and a stack of download rows in the bottom right corner. Each reads its model again when
 * the model's changed signal names its session, and again when the theme changes. Buttons and keys
 * only call the model; the widgets do not close or remove themselves but follow at the next
 * refresh(). The dialog card is kept as long as the dialog's id stays the same, while the download
 * rows are built anew each time.
 */
#include "browser_panes/BrowserPageCards.h"

#include "browser/BrowserDownloads.h"
#include "browser/BrowserPageDialogs.h"
#include "ui/ChromeIconButton.h"
#include "ui/FileManagerReveal.h"
#include "ui/ProgressBar.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsTextField.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// The card's layout has margins of 16 on both sides, so its content is 32 narrower than this.
constexpr int cardMaxWidth = 360;
constexpr int rowMaxWidth = 420;

// A rounded panel on the pane's colour with a hairline and a soft shadow.
class CardPanel : public QWidget {
public:
    // The radius also picks the shadow: 10, the dialog card, gets a blur of 20, an offset of 6 and
    // alpha 64; 8, a download row, gets a blur of 16, an offset of 3 and alpha 51.
    CardPanel(Theme &theme, int radius, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
        , m_radius(radius)
    {
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(radius * 2);
        shadow->setOffset(0, radius == 10 ? 6 : 3);
        shadow->setColor(QColor(0, 0, 0, radius == 10 ? 64 : 51));
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset centres the one-pixel pen within the outermost pixels, so the
        // hairline is neither blurred over two pixels nor cut off at the widget's edge.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        painter.fillPath(path, m_theme.pane());
        painter.setPen(QPen(m_theme.hairline(), 1));
        painter.drawPath(path);
    }

private:
    Theme &m_theme;
    int m_radius;
};

// Plain text format keeps QLabel from reading markup in the text, which is shown exactly as it
// came. The colour is fixed when the label is made, which is why a theme change has to build the
// labels again.
QLabel *cardLabel(const QString &text, int size, bool strong, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(size);
    if (strong) {
        font.setWeight(QFont::DemiBold);
    }
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

// The overlay keeps references to the theme and the dialogs, so both must outlive it. The
// refresh() at the end picks up a dialog that was already waiting before the signal was connected.
BrowserPageDialogOverlay::BrowserPageDialogOverlay(Theme &theme, BrowserPageDialogs &dialogs, const QUuid &sessionId,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_dialogs(dialogs)
    , m_sessionId(sessionId)
{
    setObjectName(QStringLiteral("browserPageDialog"));
    setFocusPolicy(Qt::StrongFocus);
    connect(&dialogs, &BrowserPageDialogs::changed, this, [this](const QUuid &id) {
        if (id == m_sessionId) {
            refresh();
        }
    });
    theme.follow(this, [this] {
        // Forgetting the id makes refresh() take the current dialog for a new one and build its
        // card again in the new colours.
        m_dialogId = {};
        refresh();
    });
    refresh();
}

// Safe to call repeatedly: for a dialog already shown the card and what was typed in it stay, and
// the overlay is only raised, placed and focused again.
void BrowserPageDialogOverlay::refresh()
{
    const std::optional<BrowserPageDialog> dialog = m_dialogs.current(m_sessionId);
    if (!dialog) {
        // The keys go back to the page once its last dialog is answered.
        const QWidget *focused = window()->focusWidget();
        // Has to be read before the card is deleted, because a focused field takes the focus away
        // with it.
        const bool hadFocus = focused == this || isAncestorOf(focused);
        m_dialogId = {};
        // The fields and buttons are children of the card and go with it, so the pointers to them
        // are cleared as well.
        delete m_card;
        m_card = nullptr;
        m_accept = m_cancel = nullptr;
        m_text = m_password = nullptr;
        hide();
        if (hadFocus && returnFocus) {
            returnFocus();
        }
        return;
    }
    if (dialog->id != m_dialogId) {
        // A new dialog gets a new card with fresh fields.
        m_dialogId = dialog->id;
        m_kind = static_cast<int>(dialog->kind);
        delete m_card;
        m_card = new CardPanel(m_theme, 10, this);
        auto *column = new QVBoxLayout(m_card);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(10);
        QLabel *title = cardLabel(dialog->title, 12, true, m_theme.textStrong(), m_card);
        title->setObjectName(QStringLiteral("dialogTitle"));
        column->addWidget(title);
        if (!dialog->message.isEmpty()) {
            QLabel *message = cardLabel(dialog->message, 12, false, m_theme.text(), m_card);
            message->setObjectName(QStringLiteral("dialogMessage"));
            message->setWordWrap(true);
            message->setTextInteractionFlags(Qt::TextSelectableByMouse);
            auto *scroll = new QScrollArea(m_card);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setWidget(message);
            // The message sits on the card: neither the scroll area, its viewport nor the message
            // (which setWidget made fill itself with the window colour) fills a background.
            scroll->setAutoFillBackground(false);
            scroll->viewport()->setAutoFillBackground(false);
            message->setAutoFillBackground(false);
            // The height depends on the wrap width, so the width is fixed first: 360 less the
            // margins is 328. A message 90 high then gets an area of 92, and one of 500 gets 200
            // and scrolls.
            message->setFixedWidth(cardMaxWidth - 32);
            scroll->setFixedHeight(std::min(200, message->heightForWidth(cardMaxWidth - 32) + 2));
            column->addWidget(scroll);
        }
        if (dialog->kind == BrowserPageDialog::Kind::prompt || dialog->kind == BrowserPageDialog::Kind::login) {
            m_text = new SettingsTextField(
                m_theme, dialog->kind == BrowserPageDialog::Kind::login ? QStringLiteral("Username") : QString(),
                dialog->defaultText, false, false, false, m_card);
            column->addWidget(m_text);
            // Submitting a field answers just as the accept button does.
            connect(m_text, &SettingsTextField::submitted, this, [this] { answer(true); });
        }
        if (dialog->kind == BrowserPageDialog::Kind::login) {
            m_password =
                new SettingsTextField(m_theme, QStringLiteral("Password"), QString(), false, false, true, m_card);
            column->addWidget(m_password);
            connect(m_password, &SettingsTextField::submitted, this, [this] { answer(true); });
        }
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        // An alert can only be acknowledged. The null m_cancel also tells keyPressEvent() to do
        // nothing on Escape.
        if (dialog->kind != BrowserPageDialog::Kind::alert) {
            m_cancel = SettingsButtonStyle::makeButton(m_theme, dialog->cancelTitle, false, false, m_card);
            connect(m_cancel, &QPushButton::clicked, this, [this] { answer(false); });
            row->addWidget(m_cancel);
        } else {
            m_cancel = nullptr;
        }
        m_accept = SettingsButtonStyle::makeButton(m_theme, dialog->acceptTitle, true, false, m_card);
        m_accept->setDefault(true);
        connect(m_accept, &QPushButton::clicked, this, [this] { answer(true); });
        row->addWidget(m_accept);
        column->addLayout(row);
        m_card->setFixedWidth(cardMaxWidth);
        m_card->adjustSize();
        // A child made after its parent became visible stays hidden until it is shown explicitly.
        m_card->show();
    }
    show();
    raise();
    placeCard();
    if (m_text) {
        m_text->setFocused(true);
    } else {
        // Without a field the overlay takes the focus itself, so that Return, Enter and Escape
        // arrive in keyPressEvent().
        setFocus();
    }
}

void BrowserPageDialogOverlay::answer(bool accepted)
{
    // Once the last dialog is gone the id is null, and a late key or click has nothing to answer.
    if (m_dialogId.isNull()) {
        return;
    }
    BrowserPageDialog::Answer answer;
    answer.accepted = accepted;
    if (accepted && m_text) {
        // The same field serves a prompt as its text and a login as its user name, so both are
        // filled in.
        answer.text = m_text->text();
        answer.userName = m_text->text();
    }
    if (accepted && m_password) {
        answer.password = m_password->text();
    }
    // Copied, because the answer can lead through the changed signal back into refresh(), which
    // overwrites m_dialogId during the call.
    const QUuid id = m_dialogId;
    m_dialogs.answer(m_sessionId, id, answer);
}

void BrowserPageDialogOverlay::placeCard()
{
    if (!m_card) {
        return;
    }
    // Leaves 16 on each side where the pane is narrower than the card: a pane of 300 gives a card
    // of 268. It never goes below 160, so in a pane narrower than that the card sticks out evenly
    // on both sides.
    const int width = std::min(cardMaxWidth, std::max(160, this->width() - 32));
    m_card->setFixedWidth(width);
    // The height is asked for only after the width is set, so that the hint belongs to the new
    // width.
    const QSize size(width, m_card->sizeHint().height());
    m_card->setGeometry(QRect(QPoint((this->width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void BrowserPageDialogOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Black at alpha 64 of 255 darkens the page by about a quarter and leaves it recognisable
    // behind the card.
    painter.fillRect(rect(), QColor(0, 0, 0, 64));
}

void BrowserPageDialogOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

void BrowserPageDialogOverlay::mousePressEvent(QMouseEvent *event)
{
    // Clicks beside the card neither answer nor reach the page.
    event->accept();
}

void BrowserPageDialogOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_cancel) {
        answer(false);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        answer(true);
        return;
    }
    // Every other key stops here too; an ignored key event would travel on to the parent widgets.
    event->accept();
}

// Only changes to this tab's downloads cause a refresh; the first refresh() shows those already
// listed. The downloads object is held by reference and must outlive the overlay.
BrowserDownloadsOverlay::BrowserDownloadsOverlay(Theme &theme, BrowserDownloads &downloads, const QUuid &sessionId,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_downloads(downloads)
    , m_sessionId(sessionId)
{
    setObjectName(QStringLiteral("browserDownloads"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(10, 10, 10, 10);
    m_column->setSpacing(6);
    connect(&downloads, &BrowserDownloads::changed, this, [this](const QUuid &id) {
        if (id == m_sessionId) {
            refresh();
        }
    });
    theme.follow(this, [this] { refresh(); });
    refresh();
}

void BrowserDownloadsOverlay::refresh()
{
    // takeAt() hands over the layout item but does not delete the widget in it, so both are
    // deleted here.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<BrowserDownload> items = m_downloads.items(m_sessionId);
    for (const BrowserDownload &download : items) {
        auto *row = new CardPanel(m_theme, 8, this);
        row->setObjectName(QStringLiteral("downloadRow"));
        row->setMaximumWidth(rowMaxWidth);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(10, 7, 10, 7);
        line->setSpacing(8);
        auto *symbol = new QLabel(row);
        const QString icon = download.state == BrowserDownload::State::downloading ? QStringLiteral("arrow.down.circle")
            : download.state == BrowserDownload::State::failed ? QStringLiteral("exclamationmark.triangle")
                                                               : QStringLiteral("checkmark.circle");
        symbol->setPixmap(SymbolIcon::pixmap(icon, 11, m_theme.textSecondary(), devicePixelRatioF()));
        line->addWidget(symbol);
        QLabel *text = cardLabel(download.statusText(), 11, false, m_theme.text(), row);
        text->setObjectName(QStringLiteral("downloadText"));
        text->setMaximumWidth(260);
        line->addWidget(text, 1);
        line->addSpacing(4);
        // The buttons' handlers run long after this loop and its list are gone, so they capture
        // the id by value instead of the download.
        const QUuid itemId = download.id;
        if (download.state == BrowserDownload::State::downloading) {
            auto *bar = new ProgressBar(
                m_theme,
                download.totalBytes > 0 ? std::optional<double>(double(download.receivedBytes) / download.totalBytes)
                                        : std::nullopt,
                row);
            bar->setFixedWidth(70);
            line->addWidget(bar);
            QPushButton *cancel = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Cancel"), false, false, row);
            connect(cancel, &QPushButton::clicked, this, [this, itemId] { m_downloads.cancel(itemId); });
            line->addWidget(cancel);
        } else {
            // A download that is no longer running can be dismissed in any case; revealing it also
            // needs a finished state and a destination path.
            if (download.state == BrowserDownload::State::finished && !download.destination.isEmpty()) {
                QPushButton *show =
                    SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Show in File Manager"), false, false, row);
                const QString path = download.destination;
                connect(show, &QPushButton::clicked, this, [path] { revealInFileManager({path}); });
                line->addWidget(show);
            }
            auto *close =
                new ChromeIconButton(m_theme, QStringLiteral("xmark"), QStringLiteral("Close"), std::nullopt, row);
            connect(close, &QAbstractButton::clicked, this, [this, itemId] { m_downloads.dismiss(itemId); });
            line->addWidget(close);
        }
        // Right alignment keeps each row at its own width instead of stretching it to that of the
        // widest.
        m_column->addWidget(row, 0, Qt::AlignRight);
        row->show();
    }
    // Hidden when empty, so that the overlay's margins do not cover a corner of the page.
    setVisible(!items.isEmpty());
    place();
}

// Anchors the overlay to the parent's bottom right corner: with a hint of 300 by 50 in a parent of
// 800 by 600 it goes to 500, 550. The position is computed from the parent's current size, so it
// has to be called again after the parent is resized.
void BrowserDownloadsOverlay::place()
{
    // Brings the layout up to date with the rows just added or removed before its size is used.
    m_column->activate();
    adjustSize();
    if (parentWidget()) {
        const QSize size = sizeHint();
        setGeometry(
            QRect(QPoint(parentWidget()->width() - size.width(), parentWidget()->height() - size.height()), size));
        raise();
    }
}

QStringList BrowserDownloadsOverlay::rowTexts() const
{
    QStringList texts;
    // Finds the labels by the object name that refresh() gives them, so the two strings must
    // match; the icon labels have no such name and are left out.
    for (const QLabel *label : findChildren<QLabel *>(QStringLiteral("downloadText"))) {
        texts << label->text();
    }
    return texts;
}

} // namespace bramblet

/*
 * Shows the current message of ServerMessages as a hand-painted row and opens a popup with its
 * details. The messageChanged signal drives refresh(), which copies the title into the button's
 * text; sizeHint() and paintEvent() both work from that text. A click runs togglePopover(), which
 * builds a new popup from the message held at that moment, and the popup's buttons call back into
 * ServerMessages or the link opener. Hover and popup visibility together decide the highlight, so
 * changes of either ask for a repaint.
 */
#include "shell/ServerMessageButton.h"

#include "ui/ElidedName.h"
#include "ui/PopoverPlacement.h"
#include "ui/PopoverSurface.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemedLabel.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

constexpr int horizontalPadding = 10;
constexpr int spacing = 7;
constexpr int symbolSide = 13;

QFont rowFont()
{
    QFont font;
    font.setPixelSize(12);
    return font;
}

} // namespace

ServerMessageButton::ServerMessageButton(ServerMessages &messages, Theme &theme, QWidget *parent)
    : QAbstractButton(parent)
    , m_messages(messages)
    , m_theme(theme)
    , m_openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setCursor(Qt::PointingHandCursor);
    setFont(rowFont());
    connect(this, &QAbstractButton::clicked, this, &ServerMessageButton::togglePopover);
    connect(&messages, &ServerMessages::messageChanged, this, &ServerMessageButton::refresh);
    theme.repaintOnChange(this);
    // Takes over a message that was there before the connection, since no signal will announce it.
    refresh();
}

bool ServerMessageButton::isShowingPopover() const
{
    // The popup deletes itself on closing and the QPointer then turns null, so both states have to
    // be checked.
    return m_popover != nullptr && m_popover->isVisible();
}

void ServerMessageButton::refresh()
{
    const auto &message = m_messages.message();
    setText(message ? message->title : QString());
    setAccessibleName(text());
    setVisible(message.has_value());
    if (!message)
        closePopover();
    // The title decides the width in sizeHint(), so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize ServerMessageButton::sizeHint() const
{
    const int textWidth = nameAdvance(fontMetrics(), text());
    // A title 100 pixels wide gives 10 * 2 + 13 + 7 + 100 = 140 by 24.
    return {horizontalPadding * 2 + symbolSide + spacing + textWidth, rowHeight};
}

void ServerMessageButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ServerMessageButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ServerMessageButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 5, 5);
    painter.setClipPath(clip);
    if (m_hovered || isShowingPopover())
        painter.fillRect(rect(), m_theme.hover());
    // Pressed, the row shrinks a little, as every pressable row does.
    if (isDown()) {
        // Moving the origin to the centre and back makes the row shrink around its middle; scaling
        // alone would pull it towards the top left corner.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(0.97, 0.97);
        painter.translate(-width() / 2.0, -height() / 2.0);
    }
    const QRectF symbol(horizontalPadding, (height() - symbolSide) / 2.0, symbolSide, symbolSide);
    SymbolIcon::paint(painter, symbol, QStringLiteral("info.circle"), m_theme.accent());
    painter.setPen(m_theme.text());
    // The symbol ends at 10 + 13 = 23, so the label starts at 30. In a button 140 wide it gets 140
    // - 23 - 7 - 10 = 100 pixels, just what sizeHint() reserved; a narrower button elides the
    // title.
    const QRect label(int(symbol.right()) + spacing, 0, width() - int(symbol.right()) - spacing - horizontalPadding,
                      height());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     elidedName(fontMetrics(), text(), Qt::ElideRight, label.width()));
}

void ServerMessageButton::closePopover()
{
    if (m_popover != nullptr)
        m_popover->close();
    update();
}

void ServerMessageButton::togglePopover()
{
    if (isShowingPopover()) {
        closePopover();
        return;
    }
    const auto &message = m_messages.message();
    if (!message)
        return;
    // A popup that is hidden but not yet deleted makes way here, before m_popover is pointed at
    // the new one.
    if (m_popover != nullptr)
        m_popover->deleteLater();
    auto *popover = new QFrame(this, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFixedWidth(330);
    applyPopoverSurface(popover, m_theme);
    auto *column = new QVBoxLayout(popover);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(0);

    QFont titleFont;
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    auto *title = new ThemedLabel(m_theme, message->title, titleFont, [](const Theme &t) { return t.textStrong(); });
    title->setWordWrap(true);
    title->setObjectName(QStringLiteral("announcementTitle"));
    QFont bodyFont;
    bodyFont.setPointSizeF(12.5);
    auto *body = new ThemedLabel(m_theme, message->text, bodyFont, [](const Theme &t) { return t.textSecondary(); });
    body->setWordWrap(true);
    body->setObjectName(QStringLiteral("announcementText"));
    column->addWidget(title);
    column->addSpacing(6);
    column->addWidget(body);
    column->addSpacing(14);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    QPushButton *dismiss = SettingsButtonStyle::makeButton(m_theme, tr("Dismiss"));
    connect(dismiss, &QPushButton::clicked, this, [this] {
        // The popup goes first; dismiss() then emits messageChanged, which leads back to refresh()
        // and hides this button.
        closePopover();
        m_messages.dismiss();
    });
    row->addWidget(dismiss);
    // Without a button title and an allowed address the popup offers Dismiss alone.
    if (const auto action = ServerMessages::action(*message)) {
        QPushButton *link = SettingsButtonStyle::makeButton(m_theme, action->first, true);
        link->setObjectName(QStringLiteral("announcementLink"));
        // Copied, so the click opens the address this popup was built with even if the message
        // changes meanwhile.
        const QUrl url = action->second;
        connect(link, &QPushButton::clicked, this, [this, url] {
            closePopover();
            if (ServerMessages::isAllowedURL(url) && m_openUrl)
                m_openUrl(url);
        });
        row->addWidget(link);
    }
    column->addLayout(row);
    m_popover = popover;
    // Covers a close that doesn't come through closePopover(), such as a click outside the popup,
    // after which the highlight must go too.
    connect(popover, &QObject::destroyed, this, [this] { update(); });

    // Below the button, arrow edge at the bottom of the popover's anchor.
    popover->adjustSize();
    placePopover(popover, this, Qt::AlignHCenter);
    popover->show();
    update();
}

} // namespace bramblet

/*
 * Draws the API key field's frame and a link button that opens the vendor's key page. The theme
 * colours are looked up at paint time instead of being stored, so a repaint is enough to show a
 * new theme or a changed focus. The link's size hint and its painting use the same text, font and
 * spacing and have to be changed together.
 */
#include "voice_views/APIKeyField.h"

#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "voice_views/VoiceViewContext.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>

namespace bramblet {

namespace {

constexpr int kLinkArrowSize = 10;
constexpr int kLinkSpacing = 4;
const QString kLinkText = QStringLiteral("Get an API key from OpenAI");

} // namespace

APIKeyField::APIKeyField(Theme &theme, Fill fill, QWidget *parent)
    : SettingsTextField(theme, voicevendor::keyPrefix() + QChar(0x2026), QString(), true, false, true, parent)
    , m_theme(theme)
    , m_fill(std::move(fill))
{
    setObjectName(QStringLiteral("apiKeyField"));
    lineEdit()->setFont(systemFont(12, QFont::Normal, true));
    // The border colour depends on the focus, so a focus change has to cause a repaint. The empty
    // qOverload picks the update() that takes no arguments.
    connect(this, &SettingsTextField::focusChanged, this, qOverload<>(&QWidget::update));
}

QColor APIKeyField::fillColor() const
{
    return m_fill ? m_fill(m_theme) : m_theme.control();
}

QColor APIKeyField::borderColor() const
{
    return isFocused() ? m_theme.accent() : m_theme.hairline();
}

void APIKeyField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintRoundedFrame(p, QRectF(rect()), 6, fillColor(), borderColor());
}

OpenAIKeyLink::OpenAIKeyLink(Theme &theme, const VoiceViewContext &context, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("openAIKeyLink"));
    setText(kLinkText);
    setCursor(Qt::PointingHandCursor);
    setHoverCursor(this);
    setFocusPolicy(Qt::TabFocus);
    theme.repaintOnChange(this);
    // Copies only the function out of the context, so the click does not depend on the context
    // object living on. With an empty function the click does nothing.
    connect(this, &QAbstractButton::clicked, this, [open = context.openUrl] {
        if (open)
            open(voicevendor::keyPage());
    });
}

QSize OpenAIKeyLink::sizeHint() const
{
    // Width is 10 for the arrow, 4 for the gap, the text's advance and 2 spare; paintEvent()
    // starts the text at 14 to match.
    const QFontMetrics metrics(systemFont(12));
    return {kLinkArrowSize + kLinkSpacing + metrics.horizontalAdvance(kLinkText) + 2, metrics.height() + 2};
}

void OpenAIKeyLink::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_theme.accent();
    const qreal middle = height() / 2.0;
    // Centres the arrow on the height: at 20 high the middle is 10, so it runs from 5 to 15.
    SymbolIcon::paint(p, QRectF(0, middle - kLinkArrowSize / 2.0, kLinkArrowSize, kLinkArrowSize),
                      QStringLiteral("arrow.up.right"), color);
    p.setFont(systemFont(12));
    p.setPen(color);
    p.drawText(QRectF(kLinkArrowSize + kLinkSpacing, 0, width() - kLinkArrowSize - kLinkSpacing, height()),
               Qt::AlignVCenter | Qt::AlignLeft, kLinkText);
    if (showsFocusRing(this))
        paintFocusRing(p, QRectF(rect()), 4, m_theme.accent());
}

} // namespace bramblet

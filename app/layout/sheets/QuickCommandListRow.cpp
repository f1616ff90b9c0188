/*
 * Paints one command as a two-line button and runs a callback when it is clicked. The whole row is
 * drawn by hand from a copy taken at construction, so a changed command needs a new row. The size
 * hint and the painting build on the same fonts and gap, which is what makes both lines fit the
 * fixed height.
 */
#include "layout/sheets/QuickCommandListRow.h"

#include "ui/ElidedName.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QFontMetrics>
#include <QPainter>

namespace bramblet {

namespace {

QFont nameFont()
{
    return systemFont(13);
}

QFont commandFont()
{
    return systemFont(12, QFont::Normal, true);
}

} // namespace

QuickCommandListRow::QuickCommandListRow(Theme &theme, const QuickCommand &command, std::function<void()> onEdit,
                                         QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_command(command)
{
    setObjectName(QStringLiteral("quickCommandRow"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setHoverCursor(this);
    // The button's own text is never set, as the row paints itself, so assistive tools get the
    // name from here.
    setAccessibleName(nameText());
    theme.repaintOnChange(this);
    connect(this, &QAbstractButton::clicked, this, [onEdit = std::move(onEdit)] {
        if (onEdit)
            onEdit();
    });
}

QString QuickCommandListRow::nameText() const
{
    return m_command.name.isEmpty() ? QStringLiteral("Unnamed") : m_command.name;
}

QString QuickCommandListRow::commandText() const
{
    return m_command.command.isEmpty() ? QStringLiteral("No command") : m_command.command;
}

// Tests the stored name, not the drawn one: a command really called "Unnamed" is drawn in the
// normal text colour, and only the placeholder is dimmed.
QColor QuickCommandListRow::nameColor() const
{
    return m_command.name.isEmpty() ? m_theme.textTertiary() : m_theme.text();
}

QSize QuickCommandListRow::sizeHint() const
{
    // The gap of 2 must match the one in paintEvent. With line heights of 16 and 15 the row is 16
    // + 2 + 15 + 2 * 6 = 45 high.
    const int lines = QFontMetrics(nameFont()).height() + 2 + QFontMetrics(commandFont()).height();
    return {240, lines + 2 * verticalPadding};
}

void QuickCommandListRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect();
    const int iconSide = SymbolIcon::sideForPointSize(12);
    SymbolIcon::paint(p, QRectF(0, (r.height() - iconSide) / 2.0, iconFrameWidth, iconSide), m_command.icon,
                      m_theme.textSecondary());

    const int chevronSide = SymbolIcon::sideForPointSize(10);
    const QRectF chevron(r.width() - chevronSide - 2, (r.height() - chevronSide) / 2.0, chevronSide, chevronSide);
    SymbolIcon::paint(p, chevron, QStringLiteral("chevron.right"), m_theme.textFaint());

    const int textLeft = iconFrameWidth + spacing;
    // The text gets what is left between icon and chevron, with one spacing on either side. In a
    // row 240 wide with a chevron side of 12, the chevron starts at 226 and the text at 28, which
    // leaves 226 - 10 - 28 = 188.
    const int textWidth = int(chevron.left()) - spacing - textLeft;
    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics commandMetrics(commandFont());
    const int block = nameMetrics.height() + 2 + commandMetrics.height();
    // Centres both lines as one block: at the hinted height of 45 a block of 33 starts at 6, which
    // is the vertical padding.
    int y = (r.height() - block) / 2;
    p.setFont(nameFont());
    p.setPen(nameColor());
    p.drawText(QRect(textLeft, y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               elidedName(nameMetrics, nameText(), Qt::ElideRight, textWidth));
    y += nameMetrics.height() + 2;
    p.setFont(commandFont());
    p.setPen(m_theme.textTertiary());
    // One line only: a long command is cut with an ellipsis.
    p.drawText(QRect(textLeft, y, textWidth, commandMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               elidedName(commandMetrics, commandText(), Qt::ElideRight, textWidth));

    // Drawn last so that it lies over the content, and inset by 1 to keep its stroke inside the
    // row.
    if (showsFocusRing(this))
        paintFocusRing(p, QRectF(r).adjusted(1, 1, -1, -1), 6, m_theme.accent());
}

} // namespace bramblet

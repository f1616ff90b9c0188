/*
 * Paints two kinds of sidebar captions, a plain group label and a workspace header with dot, name
 * and view count. Both take their data in setRow, request a repaint and do the drawing in
 * paintEvent. They share one caption font, which must be the same for measuring the height and for
 * painting, or the text would be clipped.
 */
#include "shell/sidebar/SidebarGroupLabel.h"

#include "state/LayoutStore.h"
#include "state/StateAccess.h"
#include "ui/ElidedName.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QPainter>

#include <algorithm>

namespace bramblet {

namespace {

// Sets only weight and spacing; the capitals come from toUpper when the text is drawn.
QFont capsFont(qreal size)
{
    QFont font = sidebarFont(size, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}

} // namespace

SidebarGroupLabel::SidebarGroupLabel(Theme &theme, QWidget *parent)
    : SidebarRowView(parent)
    , m_theme(theme)
{
    theme.repaintOnChange(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarGroupLabel::setRow(const SidebarRow &row)
{
    m_row = row;
    const QFontMetrics fm(capsFont(10.5));
    // The padding and the 8 above the text must match the top used in paintEvent. With a padding
    // of 6 and a text height of 13 the row is 31 high and the text starts at 14.
    setFixedHeight(row.extraTopPadding + 8 + fm.height() + 4);
    update();
}

void SidebarGroupLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QFont font = capsFont(10.5);
    p.setFont(font);
    p.setPen(m_theme.textMuted());
    const int top = m_row.extraTopPadding + 8;
    p.drawText(QRect(32, top, width() - 32 - 12, QFontMetrics(font).height()), Qt::AlignLeft | Qt::AlignVCenter,
               m_row.labelText.toUpper());
}

WorkspaceSectionHeader::WorkspaceSectionHeader(AppState &state, Theme &theme, QWidget *parent)
    : SidebarRowView(parent)
    , m_state(state)
    , m_theme(theme)
{
    theme.repaintOnChange(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(14 + QFontMetrics(capsFont(10.5)).height() + 4);
}

void WorkspaceSectionHeader::setRow(const SidebarRow &row)
{
    m_row = row;
    update();
}

int WorkspaceSectionHeader::viewCount() const
{
    // Counted afresh on each call, so there is no stored number to keep in step with the layouts.
    const QList<Layout> &layouts = layoutStoreOf(m_state).layouts();
    return int(std::count_if(layouts.begin(), layouts.end(),
                             [&](const Layout &layout) { return layout.workspaceId == m_row.workspace.id; }));
}

void WorkspaceSectionHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = capsFont(10.5);
    const int lineHeight = QFontMetrics(font).height();
    const QRect line(12, 14, width() - 24, lineHeight);
    // The dot is filled without an outline, so a pen has to be set again before any text is drawn.
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::colorFromHex(m_row.workspace.color));
    p.drawEllipse(QRectF(line.left(), line.center().y() - 2.5, 6, 6));
    const QFont countFont = sidebarFont(11.5, QFont::Normal, true);
    const QString count = QString::number(viewCount());
    const int countWidth = QFontMetrics(countFont).horizontalAdvance(count);
    p.setPen(m_theme.textTertiary());
    p.setFont(countFont);
    p.drawText(QRect(line.right() - countWidth, line.top(), countWidth, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
               count);
    // The name keeps the pen set for the count; only the font changes.
    p.setFont(font);
    const int nameLeft = line.left() + 6 + 7;
    // The count is placed first and the name gets what is left. At a width of 240 the line ends at
    // 227; a count 7 wide and a name starting at 25 leave 191. A very narrow sidebar gives 0
    // instead of a negative width.
    const int nameWidth = std::max(0, line.right() - countWidth - 4 - nameLeft);
    p.drawText(
        QRect(nameLeft, line.top(), nameWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
        elidedName(QFontMetrics(font), measurableName(m_row.workspace.name).toUpper(), Qt::ElideRight, nameWidth));
}

} // namespace bramblet

/*
 * Keeps the whole text apart from the one on show, so that each new text or width is elided afresh
 * from the whole and a widened label regains what it had dropped.
 */
#include "ui/MiddleElidedLabel.h"

#include "ui/ElidedName.h"

#include <algorithm>

namespace bramblet {

MiddleElidedLabel::MiddleElidedLabel(Theme &theme, const QString &text, const QFont &font, ColorRole color,
                                     QWidget *parent)
    : ThemedLabel(theme, text, font, std::move(color), parent)
    , m_full(text)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void MiddleElidedLabel::setFullText(const QString &text)
{
    if (text == m_full && !text.isEmpty())
        return;
    m_full = text;
    updateGeometry();
    fit();
}

// Measures the whole text, not the shortened one on show; otherwise a label that had once shrunk
// would ask only for its shrunken width.
QSize MiddleElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return {nameAdvance(fontMetrics(), m_full, Qt::ElideMiddle) + margins.left() + margins.right() + 2 * margin(),
            ThemedLabel::sizeHint().height()};
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    return {0, ThemedLabel::minimumSizeHint().height()};
}

void MiddleElidedLabel::resizeEvent(QResizeEvent *event)
{
    ThemedLabel::resizeEvent(event);
    fit();
}

void MiddleElidedLabel::fit()
{
    // The width passed on is at least 1 pixel, even when the margins use up the label.
    setText(elidedName(fontMetrics(), m_full, Qt::ElideMiddle, std::max(contentsRect().width() - 2 * margin(), 1)));
}

} // namespace bramblet

/*
 * Spreads the lines of a text block apart once the base layout has placed them. Both overrides
 * call the base class first and then spaceLines, which sets each line's position from scratch, so
 * repeating it changes nothing.
 */
#include "file_views/EditorLineLayout.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace bramblet {

EditorLineLayout::EditorLineLayout(QTextDocument *document)
    : QPlainTextDocumentLayout(document)
{}

double EditorLineLayout::linePitch(double naturalHeight)
{
    // Whole pixels, so every line's glyphs sit on the pixel grid alike.
    return std::round(naturalHeight * lineHeightMultiple);
}

double EditorLineLayout::spaceLines(const QTextBlock &block) const
{
    QTextLayout *layout = block.layout();
    double top = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        QTextLine line = layout->lineAt(i);
        const double pitch = linePitch(line.height());
        line.setPosition(QPointF(line.x(), top + std::floor((pitch - line.height()) / 2)));
        top += pitch;
    }
    return top;
}

QRectF EditorLineLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (!block.isValid())
        return {};
    ensureBlockLayout(block);
    QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
    if (!block.isVisible() || block.layout()->lineCount() == 0)
        return rect;
    double height = spaceLines(block);
    // The plain layout leaves the document's margin under the last block.
    if (!block.next().isValid())
        height += document()->documentMargin();
    rect.setHeight(height);
    return rect;
}

void EditorLineLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    QTextBlock block = document()->findBlock(from);
    // Five characters added at 10 end at 14. A pure deletion would give from - 1, so max holds the
    // range at from's own block.
    const QTextBlock end = document()->findBlock(std::max(from, from + charsAdded - 1)).next();
    for (; block.isValid() && block != end; block = block.next()) {
        if (block.layout()->lineCount() > 0)
            spaceLines(block);
    }
}

} // namespace bramblet

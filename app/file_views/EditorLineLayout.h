#pragma once

// The file editor's layout: the plain-text layout with each line given 1.3 times its natural
// height, the extra shared above and below the glyphs so the caret and the marks stay centred on
// the text. The plain layout places lines at their natural height and knows no line height of
// its own, so the lines of a block are moved apart after it has laid them out; every block's rect
// is asked for before it is drawn or hit, and that is where the spacing is made good again.

#include <QPlainTextDocumentLayout>

namespace bramblet {

class EditorLineLayout : public QPlainTextDocumentLayout {
    Q_OBJECT

public:
    static constexpr double lineHeightMultiple = 1.3;

    explicit EditorLineLayout(QTextDocument *document);

    QRectF blockBoundingRect(const QTextBlock &block) const override;
    // The distance from one line's top to the next for a line of that natural height.
    static double linePitch(double naturalHeight);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // Moves the block's lines apart; the block's height in the taller lines.
    double spaceLines(const QTextBlock &block) const;
};

} // namespace bramblet

#pragma once

// One line of text that keeps its start and its end and drops the middle when the line is too
// narrow: paths, addresses, branch and usage names. Its ideal width is the whole text's; it can
// shrink to nothing unless given a minimum width. The text shown is cut from the whole one at each
// resize, measuring only a bounded part of it (ElidedName), so a long name never stalls a layout.

#include "ui/ThemedLabel.h"

namespace bramblet {

class MiddleElidedLabel : public ThemedLabel {
    Q_OBJECT

public:
    MiddleElidedLabel(Theme &theme, const QString &text, const QFont &font, ColorRole color, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_full; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();

    QString m_full;
};

} // namespace bramblet

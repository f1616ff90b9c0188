#pragma once

// Lays its items out like words in a paragraph: left to right in their order, and an item that
// would run past the width given starts a new row. `spacing` is both the gap between neighbours
// of a row and between rows; items of unequal height sit centred on their row. Its height
// follows the width it gets, so a narrow column shows a chip list on more rows instead of
// cutting it off. Nothing is cached: every query measures the items again.

#include <QLayout>
#include <QList>
#include <QRect>

namespace bramblet {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 0);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    int spacing() const override { return m_spacing; }
    void setSpacing(int spacing) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // All items on one row.
    QSize sizeHint() const override;
    // The widest item: narrower than that, an item would be cut.
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

    // Where the items go within `width` (content coordinates, margins left out), and the size
    // they take together. A width below 0 leaves the rows unbounded.
    struct Arrangement {
        QList<QRect> frames;
        QSize size;
    };
    Arrangement arrange(int width) const;

private:
    QList<QLayoutItem *> m_items;
    int m_spacing;
};

} // namespace bramblet

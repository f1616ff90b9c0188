#pragma once

#include "ui/MarkdownBlock.h"

#include <QLayout>

namespace bramblet {

// Lays out a Markdown table: rowCount x columns cells (row by row), then rowCount - 1 separators.
// A column is as wide as its widest cell's ideal width, at most 280 pixels (longer cells wrap); a
// row as high as its tallest cell at the column widths; a 1-pixel separator between rows. Narrower
// cells shift right by none, half or all of their slack as the column is aligned.
class MarkdownTableLayout : public QLayout {
public:
    MarkdownTableLayout(int rowCount, std::vector<MarkdownBlock::ColumnAlignment> alignments,
                        QWidget *parent = nullptr);
    ~MarkdownTableLayout() override;

    static constexpr int maximumColumnWidth = 280;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override { return int(m_items.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override { return sizeHint(); }
    void setGeometry(const QRect &rect) override;

    std::vector<int> columnWidths() const;
    std::vector<int> rowHeights(const std::vector<int> &widths) const;

private:
    int m_rows;
    std::vector<MarkdownBlock::ColumnAlignment> m_alignments;
    std::vector<QLayoutItem *> m_items;
};

} // namespace bramblet

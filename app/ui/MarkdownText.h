#pragma once

#include "ui/MarkdownBlock.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace bramblet {

class Theme;

// Shows Markdown as a column of blocks in the theme's colours: headings, paragraphs, list items
// with their markers, quotes with a bar at the side, code on a shaded background, rules and
// tables. Links the caller's `opensLink` accepts are drawn in `accent` and open through
// `onOpenLink`; every other link is plain text with its address in parentheses, and nothing opens
// by itself. Text can be selected.
class MarkdownText : public QWidget {
    Q_OBJECT

public:
    MarkdownText(Theme &theme, const QString &markdown, qreal size, QFont::Weight weight = QFont::Normal,
                 std::optional<QColor> color = std::nullopt, MarkdownBlock::LinkTest opensLink = nullptr,
                 std::function<void(const QUrl &)> onOpenLink = nullptr, QWidget *parent = nullptr);

    // The text's colour taken from the theme each time it is drawn, so it follows a theme switch
    // (a colour given to the constructor stays as given).
    void setColorRole(std::function<QColor(const Theme &)> role);
    const std::vector<MarkdownBlock> &blocks() const { return m_blocks; }
    // The row of each block, in block order.
    QList<QWidget *> rows() const { return m_rows; }

    // What a click on a link does: true when it was handed to onOpenLink.
    bool activateLink(const QUrl &url);

    // Rich text of an attributed text: links in `accent`, the rest in the inherited colour.
    static QString styledHtml(const AttributedText &text, const QColor &linkColor, int lineHeight);

private:
    void rebuild();
    QWidget *makeRow(const MarkdownBlock &block);
    QWidget *makeContent(const MarkdownBlock &block);
    QLabel *styledText(const AttributedText &text, const QFont &font, const QColor &color);
    QWidget *makeTable(const MarkdownBlock &block);
    QColor textColor() const;

    Theme &m_theme;
    QString m_markdown;
    qreal m_size;
    QFont::Weight m_weight;
    std::optional<QColor> m_color;
    std::function<QColor(const Theme &)> m_colorRole;
    MarkdownBlock::LinkTest m_opensLink;
    std::function<void(const QUrl &)> m_onOpenLink;
    std::vector<MarkdownBlock> m_blocks;
    QList<QWidget *> m_rows;
    QVBoxLayout *m_layout;
};

} // namespace bramblet

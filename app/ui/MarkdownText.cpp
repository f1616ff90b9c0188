/*
 * Shows Markdown text as a column of child widgets, one row for each parsed block. rebuild()
 * parses the text, makeRow() adds list marker and quote bar around what makeContent() returns, and
 * styledText() or makeTable() supply the labels inside. Text colours are written into palettes and
 * HTML while building, so a changed theme or colour role needs a full rebuild, not just a repaint.
 * The link test is handed to the parser and asked again in activateLink() when a link is clicked.
 */
#include "ui/MarkdownText.h"

#include "ui/KitPainting.h"
#include "ui/MarkdownTableLayout.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace bramblet {

namespace {

// A table cell: its ideal width is the text's unwrapped width; narrower widths wrap.
class CellLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A word-wrapped QLabel would choose a compromise width for its hint. Laying the text out in a
    // separate document with no width set gives the table layout the real one.
    QSize sizeHint() const override
    {
        QTextDocument doc;
        doc.setDefaultFont(font());
        doc.setHtml(text());
        const QMargins m = contentsMargins();
        // Rounded up, since a label even a fraction too narrow would wrap its last word: 83.2 with
        // margins of 10 and 10 gives 104.
        const int w = int(std::ceil(doc.idealWidth())) + m.left() + m.right();
        return {w, heightForWidth(w)};
    }
    // Lets a layout make the label narrower than its longest word. Paragraphs and headings use
    // this class too, so long words in them don't hold the view wide.
    QSize minimumSizeHint() const override { return {0, 0}; }
};

// Used by both styledHtml() callers and lineBox(), so a font gets the same line height everywhere:
// a line spacing of 16 gives 20.
int lineHeightFor(const QFont &font)
{
    return QFontMetrics(font).lineSpacing() + 4;
}

// The line-height wrapper every text of the view is set in, so that a list marker and its text
// put their first lines on the same baseline.
QString lineBox(const QFont &font, const QString &body, bool preformatted = false)
{
    // The body is inserted as HTML, so callers must escape it first. It is appended after the
    // arg() calls, so a percent sign in the text is not taken for a placeholder.
    return QStringLiteral("<div style=\"line-height:%1px%2\">")
               .arg(lineHeightFor(font))
               .arg(preformatted ? QStringLiteral("; white-space:pre") : QString()) +
        body + QStringLiteral("</div>");
}

} // namespace

MarkdownText::MarkdownText(Theme &theme, const QString &markdown, qreal size, QFont::Weight weight,
                           std::optional<QColor> color, MarkdownBlock::LinkTest opensLink,
                           std::function<void(const QUrl &)> onOpenLink, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_markdown(markdown)
    , m_size(size)
    , m_weight(weight)
    , m_color(color)
    , m_opensLink(std::move(opensLink))
    , m_onOpenLink(std::move(onOpenLink))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Heights follow the width: wrapped paragraphs grow instead of being cut to their first line.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&theme, &Theme::changed, this, [this] { rebuild(); });
    rebuild();
}

// A role takes precedence over the fixed colour from the constructor; passing an empty function
// brings that colour back.
void MarkdownText::setColorRole(std::function<QColor(const Theme &)> role)
{
    m_colorRole = std::move(role);
    rebuild();
}

QColor MarkdownText::textColor() const
{
    if (m_colorRole)
        return m_colorRole(m_theme);
    return m_color.value_or(m_theme.text());
}

// Returns true only if the handler was called. With no link test every link is refused, which
// matches what rebuild() tells the parser in that case.
bool MarkdownText::activateLink(const QUrl &url)
{
    if (m_opensLink && m_opensLink(url) && m_onOpenLink) {
        m_onOpenLink(url);
        return true;
    }
    return false;
}

QString MarkdownText::styledHtml(const AttributedText &text, const QColor &linkColor, int lineHeight)
{
    QString html = QStringLiteral("<div style=\"line-height:%1px\">").arg(lineHeight);
    // (lineBox() above writes the same wrapper for markers and code.)
    for (const AttributedText::Run &run : text.runs()) {
        // Escaping comes first, so characters such as < in the text can't form tags; done after
        // the next step, it would also escape the inserted line breaks.
        QString piece = text.string().mid(run.start, run.length).toHtmlEscaped();
        piece.replace(u'\n', QStringLiteral("<br>"));
        // The flags are bits and can be combined. Each step wraps the previous result, so code
        // that is also strong becomes <b><code>x</code></b>.
        const unsigned f = run.attributes.inlineFlags;
        if (f & AttributedText::Code)
            piece = QStringLiteral("<code>") + piece + QStringLiteral("</code>");
        if (f & AttributedText::Emphasis)
            piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (f & AttributedText::StrongEmphasis)
            piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        if (f & AttributedText::Strikethrough)
            piece = QStringLiteral("<s>") + piece + QStringLiteral("</s>");
        // The link goes outermost, around all other styles. The address is escaped as well, so an
        // ampersand in a query becomes &amp; and no quote can end the attribute early.
        if (run.attributes.hasLink())
            piece = QStringLiteral("<a href=\"") + run.attributes.link.toString(QUrl::FullyEncoded).toHtmlEscaped() +
                QStringLiteral("\" style=\"color:") + linkColor.name() + QStringLiteral("\">") + piece +
                QStringLiteral("</a>");
        html += piece;
    }
    return html + QStringLiteral("</div>");
}

QLabel *MarkdownText::styledText(const AttributedText &text, const QFont &font, const QColor &color)
{
    auto *label = new CellLabel;
    label->setFont(font);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setText(styledHtml(text, m_theme.accent(), lineHeightFor(font)));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // QLabel emits linkActivated only while it doesn't open links itself, so this keeps each click
    // going through activateLink().
    label->setOpenExternalLinks(false);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::Highlight, m_theme.selection());
    p.setColor(QPalette::HighlightedText, m_theme.textStrong());
    label->setPalette(p);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this a parent layout would not ask for the height at the actual width, and wrapped
    // lines could be cut off.
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    connect(label, &QLabel::linkActivated, this, [this](const QString &link) { activateLink(QUrl(link)); });
    return label;
}

// Fills the table in the order its layout expects, all cells first and then the separators. Each
// row must hold at least one cell per alignment, as the column count comes from the alignments
// alone.
QWidget *MarkdownText::makeTable(const MarkdownBlock &block)
{
    const auto &rows = block.kind.rows;
    auto *table = new QWidget;
    auto *layout = new MarkdownTableLayout(int(rows.size()), block.kind.alignments, table);
    const int columns = int(block.kind.alignments.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        const bool header = r == 0 && block.kind.hasHeader;
        for (int c = 0; c < columns; ++c) {
            QFont font = systemFont(int(std::lround(m_size)), header ? QFont::DemiBold : QFont::Normal);
            const QColor color = header ? m_theme.textStrong() : textColor();
            QLabel *cell = styledText(rows[r][size_t(c)], font, color);
            // The outer edges get no side margin, so the table lines up with the text above and
            // below; neighbouring columns are 20 pixels apart.
            cell->setContentsMargins(c == 0 ? 0 : 10, 6, c == columns - 1 ? 0 : 10, 6);
            const auto a = block.kind.alignments[size_t(c)];
            cell->setAlignment(Qt::AlignTop |
                               (a == MarkdownBlock::ColumnAlignment::center      ? Qt::AlignHCenter
                                    : a == MarkdownBlock::ColumnAlignment::right ? Qt::AlignRight
                                                                                 : Qt::AlignLeft));
            layout->addWidget(cell);
        }
    }
    // Starts at 1 because there is one separator fewer than rows: three rows get two.
    for (size_t r = 1; r < rows.size(); ++r)
        layout->addWidget(new ThemeFill(
            m_theme, [](const Theme &t) { return t.hairline(); }, true));
    // Must come after the last addWidget(), since the size is fixed from the items present now.
    table->setFixedSize(layout->sizeHint());

    // Wider than the space: the table scrolls sideways instead of squeezing its columns.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("markdownTableScroll"));
    scroll->setWidget(table);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    scroll->setFixedHeight(table->height());
    // The scroll bar takes its height from the viewport and would cover the last row. A range
    // above zero means the table is too wide, so a table of 90 with a bar of 12 gets 102.
    connect(scroll->horizontalScrollBar(), &QScrollBar::rangeChanged, scroll, [scroll, table](int, int max) {
        scroll->setFixedHeight(table->height() + (max > 0 ? scroll->horizontalScrollBar()->sizeHint().height() : 0));
    });
    return scroll;
}

QWidget *MarkdownText::makeContent(const MarkdownBlock &block)
{
    const int base = int(std::lround(m_size));
    switch (block.kind.kind) {
    case MarkdownBlock::Kind::Case::heading: {
        // Levels 1 and 2 are one pixel larger than the text, so 13 becomes 14. Deeper levels keep
        // 13 and differ only in weight and colour.
        const int px = block.kind.level <= 2 ? base + 1 : base;
        QLabel *label = styledText(block.text, systemFont(px, QFont::DemiBold), m_theme.textStrong());
        label->setContentsMargins(0, 2, 0, 0);
        return label;
    }
    case MarkdownBlock::Kind::Case::paragraph:
        return styledText(block.text, systemFont(base, m_weight), textColor());
    case MarkdownBlock::Kind::Case::code: {
        // A plain label without word wrap, so code lines are never broken.
        auto *code = new QLabel;
        code->setObjectName(QStringLiteral("markdownCode"));
        const QFont font = systemFont(base - 1, QFont::Normal, true);
        code->setFont(font);
        code->setTextFormat(Qt::RichText);
        code->setText(lineBox(font, block.text.string().toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")), true));
        code->setTextInteractionFlags(Qt::TextSelectableByMouse);
        code->setContentsMargins(8, 6, 8, 6);
        // The Window colour set below is painted only with this on.
        code->setAutoFillBackground(true);
        QPalette p = code->palette();
        p.setColor(QPalette::Window, m_theme.control());
        p.setColor(QPalette::WindowText, m_theme.text());
        code->setPalette(p);
        code->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        return code;
    }
    case MarkdownBlock::Kind::Case::rule: {
        auto *holder = new QWidget;
        auto *l = new QVBoxLayout(holder);
        l->setContentsMargins(0, 2, 0, 2);
        auto *line = new ThemeFill(
            m_theme, [](const Theme &t) { return t.hairline(); }, true);
        line->setObjectName(QStringLiteral("markdownRule"));
        line->setFixedHeight(1);
        l->addWidget(line);
        return holder;
    }
    case MarkdownBlock::Kind::Case::table:
        return makeTable(block);
    }
    // Reached only by a value outside the enumeration; callers still get a widget they can add to
    // a layout.
    return new QWidget;
}

// Wraps from the inside out: content, then list marker, then quote bar, so the bar of a quoted
// list stands left of its markers.
QWidget *MarkdownText::makeRow(const MarkdownBlock &block)
{
    QWidget *content = makeContent(block);
    QWidget *row = content;
    if (block.listDepth >= 1) {
        row = new QWidget;
        auto *l = new QHBoxLayout(row);
        // Depth 1 is not indented, depth 3 by 40. The step of 20 equals the marker's minimum width
        // plus the spacing, so a nested marker starts where the text of its parent item does.
        l->setContentsMargins((block.listDepth - 1) * 20, 0, 0, 0);
        l->setSpacing(6);
        // Set in the same line box as the text beside it, so both sit on one first baseline.
        const QFont markerFont = systemFont(int(std::lround(m_size)));
        // A block in a list without a marker of its own gets an empty one, which still takes up
        // the minimum width and keeps the block indented.
        auto *marker = new QLabel(lineBox(markerFont, block.listMarker.value_or(QString()).toHtmlEscaped()));
        marker->setTextFormat(Qt::RichText);
        marker->setObjectName(QStringLiteral("markdownMarker"));
        marker->setFont(markerFont);
        marker->setMinimumWidth(14);
        marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
        QPalette p = marker->palette();
        p.setColor(QPalette::WindowText, m_theme.textSecondary());
        marker->setPalette(p);
        l->addWidget(marker, 0, Qt::AlignTop);
        l->addWidget(content, 1);
    }
    if (block.quoteDepth >= 1) {
        auto *quote = new QWidget;
        auto *l = new QHBoxLayout(quote);
        // One bar is drawn whatever the depth; deeper quotes only move it right, by 20 at depth 3.
        l->setContentsMargins((block.quoteDepth - 1) * 10, 0, 0, 0);
        l->setSpacing(8);
        auto *bar = new ThemeFill(m_theme, [](const Theme &t) { return t.hairline(); });
        bar->setObjectName(QStringLiteral("markdownQuoteBar"));
        bar->setFixedWidth(2);
        l->addWidget(bar);
        l->addWidget(row, 1);
        row = quote;
    }
    return row;
}

void MarkdownText::rebuild()
{
    // Deleting a holder deletes everything built inside it. The stretch at the end has no widget,
    // and deleting null does nothing.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The list points at the holders just deleted, so it has to be emptied before new ones are
    // added.
    m_rows.clear();
    m_blocks = MarkdownBlock::parse(
        m_markdown, m_opensLink ? m_opensLink : MarkdownBlock::LinkTest([](const QUrl &) { return false; }));
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        const MarkdownBlock &block = m_blocks[i];
        // The gap is kept as a top margin inside each holder. A paragraph, two list items and a
        // paragraph get 0, 12, 6 and 12.
        int top = 12;
        if (i == 0)
            top = 0;
        else if (block.listDepth >= 1 && m_blocks[i - 1].listDepth >= 1)
            top = 6;
        auto *holder = new QWidget;
        auto *l = new QVBoxLayout(holder);
        l->setContentsMargins(0, top, 0, 0);
        l->setSpacing(0);
        l->addWidget(makeRow(block));
        m_layout->addWidget(holder);
        m_rows << holder;
    }
    // Given more height than it needs, the column stays at the top.
    m_layout->addStretch(1);
}

} // namespace bramblet

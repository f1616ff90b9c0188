#pragma once

// The editor's light colouring of Markdown: quotations, strong emphasis, links, list markers,
// breaks, headings, inline code, fenced code and front matter. The rules run over the whole text
// (fences and front matter span lines), up to 100,000 UTF-16 units; longer texts stay plain.
// Each block takes the spans that fall on it.

#include <QColor>
#include <QList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace bramblet {

class MarkdownHighlighter : public QSyntaxHighlighter {
public:
    struct Colors {
        QColor text, strong, secondary, tertiary, accent, code;
        bool operator==(const Colors &) const = default;
    };
    struct Span {
        int start = 0;
        int length = 0;
        QTextCharFormat format;
    };
    static constexpr int maximumLength = 100000;

    explicit MarkdownHighlighter(QTextDocument *document);

    void setColors(const Colors &colors);
    // The spans of a whole text, later rules over earlier ones; empty beyond the limit.
    static QList<Span> spans(const QString &text, const Colors &colors);
    // The fenced code blocks (start, length), from the opening line to the closing one.
    static QList<std::pair<int, int>> fenceSpans(const QString &text);

protected:
    void highlightBlock(const QString &text) override;

private:
    Colors m_colors;
    QList<Span> m_spans;
    int m_revision = -1;
};

} // namespace bramblet

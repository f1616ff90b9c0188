/*
 * Colours Markdown source inside a text document. Qt asks for one block at a time, but the rules
 * need the whole text, so the first block highlighted after an edit computes the spans of the full
 * document and the others reuse them until the revision changes. Regular expressions find most
 * constructs and a line scan finds the fences. Spans later in the list are merged over earlier
 * ones, so their order decides the look.
 */
#include "file_views/MarkdownHighlighter.h"

#include <QRegularExpression>
#include <QTextDocument>

namespace bramblet {

namespace {

// spans() picks rules by their position here, so inserting or reordering entries changes which
// format a construct gets. Multiline mode lets ^ and $ match at every line, while \A ties the last
// rule to the very start of the text, so a later pair of --- lines is not taken for front matter.
const QRegularExpression &markdownRule(int index)
{
    static const QRegularExpression::PatternOptions lines = QRegularExpression::MultilineOption;
    static const QRegularExpression rules[] = {
        QRegularExpression(QStringLiteral(R"(^[ \t]*>.*$)"), lines),
        QRegularExpression(QStringLiteral(R"((\*\*|__)(?=\S)[^\n]+?(?<=\S)\1)"), lines),
        QRegularExpression(QStringLiteral(R"(\[([^\]\n]+)\]\(([^)\n]+)\))"), lines),
        QRegularExpression(QStringLiteral(R"(^[ \t]*([-*+]|\d+[.)])[ \t]+(\[[ xX]\][ \t]+)?)"), lines),
        QRegularExpression(QStringLiteral(R"(^[ \t]*([-*_])([ \t]*\1){2,}[ \t]*$)"), lines),
        QRegularExpression(QStringLiteral(R"(^(#{1,6})[ \t]+.*$)"), lines),
        QRegularExpression(QStringLiteral(R"(`[^`\n]+`)"), lines),
        QRegularExpression(QStringLiteral(R"(^[ \t]*(```|~~~)[^\n]*\n[\s\S]*?^[ \t]*\1[ \t]*$)"), lines),
        QRegularExpression(QStringLiteral(R"(\A---\n[\s\S]*?\n---[ \t]*$)"), lines),
    };
    return rules[index];
}

// The marker (``` or ~~~) that opens a fence on this line after spaces and tabs, if any.
QStringView fenceMarker(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    const QStringView rest = line.mid(i);
    if (rest.startsWith(u"```"))
        return rest.first(3);
    if (rest.startsWith(u"~~~"))
        return rest.first(3);
    return {};
}

// A closing line: only the marker between spaces and tabs.
bool closesFence(QStringView line, QStringView marker)
{
    // trimmed() drops every kind of white space, but only spaces and tabs may stand around a
    // closing marker, so the loop below refuses a line that ends in, say, a carriage return. Four
    // tildes fail here already, as the trimmed line must equal the marker.
    const QStringView trimmed = line.trimmed();
    if (trimmed != marker)
        return false;
    for (QChar c : line) {
        if (!(c == u' ' || c == u'\t' || c == marker[0]))
            return false;
    }
    return true;
}

QTextCharFormat colored(const QColor &color)
{
    QTextCharFormat format;
    format.setForeground(color);
    return format;
}

QTextCharFormat bold()
{
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    return format;
}

// The normal weight is set explicitly because merging overrides only the properties a format
// carries; without it, strong text inside a fence would stay bold.
QTextCharFormat plainIn(const QColor &color)
{
    QTextCharFormat format = colored(color);
    format.setFontWeight(QFont::Normal);
    return format;
}

} // namespace

MarkdownHighlighter::MarkdownHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
{}

void MarkdownHighlighter::setColors(const Colors &colors)
{
    if (colors == m_colors)
        return;
    m_colors = colors;
    // A change of colours leaves the document's revision alone, so the kept spans would pass as
    // current. This must come before rehighlight(), which calls highlightBlock().
    m_revision = -1;
    rehighlight();
}

QList<std::pair<int, int>> MarkdownHighlighter::fenceSpans(const QString &text)
{
    // One pass over the lines, with the next closing line of each marker found from the end, so a
    // text full of unclosed fences costs no more than a closed one.
    struct Line {
        int start;
        int length;
    };
    // Never empty: an empty text gives one line of length 0, and "a\n" gives {0, 1} and {2, 0}.
    QList<Line> lines;
    for (int start = 0;;) {
        const qsizetype end = text.indexOf(u'\n', start);
        lines.append({start, int((end < 0 ? text.size() : end) - start)});
        if (end < 0)
            break;
        start = int(end) + 1;
    }
    const auto view = [&](int n) { return QStringView(text).mid(lines.at(n).start, lines.at(n).length); };
    // Entry n holds the first closing line at or after line n, or -1. The extra last entry ends
    // the backward pass. For the lines ~~~, x, ~~~ the tilde list is 0, 2, 2, -1.
    QList<int> nextBackticks(lines.size() + 1, -1), nextTildes(lines.size() + 1, -1);
    for (int n = int(lines.size()) - 1; n >= 0; --n) {
        nextBackticks[n] = closesFence(view(n), u"```") ? n : nextBackticks[n + 1];
        nextTildes[n] = closesFence(view(n), u"~~~") ? n : nextTildes[n + 1];
    }
    QList<std::pair<int, int>> spans;
    for (int n = 0; n < lines.size(); ++n) {
        const QStringView marker = fenceMarker(view(n));
        // The opening line needs a line break after it.
        if (marker.isEmpty() || n + 1 >= lines.size())
            continue;
        // The search starts one line down because a bare marker also passes as a closing line and
        // would otherwise close itself.
        const int closer = (marker[0] == u'`' ? nextBackticks : nextTildes)[n + 1];
        if (closer < 0)
            continue;
        // The closing line's trailing blanks belong to the block too.
        const int end = lines.at(closer).start + lines.at(closer).length;
        spans.append({lines.at(n).start, end - lines.at(n).start});
        // The loop's increment then steps past the closing line, so it cannot open another fence.
        n = closer;
    }
    return spans;
}

QList<MarkdownHighlighter::Span> MarkdownHighlighter::spans(const QString &text, const Colors &colors)
{
    QList<Span> result;
    if (text.size() > maximumLength)
        return result;
    const auto each = [&](int rule, const std::function<void(const QRegularExpressionMatch &)> &apply) {
        QRegularExpressionMatchIterator it = markdownRule(rule).globalMatch(text);
        while (it.hasNext())
            apply(it.next());
    };
    const auto add = [&](const QRegularExpressionMatch &match, int group, const QTextCharFormat &format) {
        if (match.capturedStart(group) >= 0 && match.capturedLength(group) > 0)
            result.append({int(match.capturedStart(group)), int(match.capturedLength(group)), format});
    };
    each(0, [&](const auto &m) { add(m, 0, colored(colors.secondary)); });
    each(1, [&](const auto &m) { add(m, 0, bold()); });
    each(2, [&](const auto &m) {
        add(m, 1, colored(colors.accent));
        add(m, 2, colored(colors.tertiary));
    });
    each(3, [&](const auto &m) { add(m, 0, colored(colors.accent)); });
    each(4, [&](const auto &m) { add(m, 0, colored(colors.tertiary)); });
    each(5, [&](const auto &m) {
        // Both spans start at the same place: in "## Title" the first covers 0 to 8 in bold, the
        // second recolours only the two marks, which stay bold because it sets no weight.
        QTextCharFormat heading = colored(colors.strong);
        heading.setFontWeight(QFont::Bold);
        add(m, 0, heading);
        add(m, 1, colored(colors.tertiary));
    });
    each(6, [&](const auto &m) { add(m, 0, colored(colors.code)); });
    // Added after the inline rules so that marks inside code lose their colours and weight.
    const QTextCharFormat fenced = plainIn(colors.secondary);
    for (const auto &[start, length] : fenceSpans(text)) {
        if (length > 0)
            result.append({start, length, fenced});
    }
    each(8, [&](const auto &m) { add(m, 0, plainIn(colors.tertiary)); });
    return result;
}

void MarkdownHighlighter::highlightBlock(const QString &text)
{
    QTextDocument *doc = document();
    if (doc->revision() != m_revision) {
        m_revision = doc->revision();
        // The plain text has one character for each document position, with line breaks between
        // blocks, so offsets in it can be compared with block positions.
        m_spans = spans(doc->toPlainText(), m_colors);
    }
    const int blockStart = currentBlock().position();
    const int blockEnd = blockStart + int(text.size());
    // A block's state says which spans reach past its end, so a fence opened or closed above
    // colours the blocks below again.
    uint reaching = 0;
    for (const Span &span : std::as_const(m_spans)) {
        const int start = std::max(span.start, blockStart);
        const int end = std::min(span.start + span.length, blockEnd);
        if (end > start) {
            // Starts from the format already set at the overlap's first character, so a span that
            // only sets a colour keeps the bold beneath it.
            QTextCharFormat merged = format(start - blockStart);
            merged.merge(span.format);
            setFormat(start - blockStart, end - start, merged);
        }
        if (span.start <= blockEnd && span.start + span.length > blockEnd)
            reaching = reaching * 31 + uint(span.start);
    }
    // Clearing the top bit keeps the state from being negative, apart from -1, which Qt uses for a
    // block without a state.
    setCurrentBlockState(int(reaching & 0x7fffffff));
}

} // namespace bramblet

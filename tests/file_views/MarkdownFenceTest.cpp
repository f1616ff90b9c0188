// Fenced code blocks found by one pass over the lines, against the regular expression they
// replace: a table of fences (closed, unclosed, nested markers, indented, blanks after the closer,
// CRLF) and random texts made of fence-like lines.

#include "file_views/MarkdownHighlighter.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// The yardstick for both tests. A block runs from an opening marker, with anything behind it on
// its line, to the first later line that holds only the same marker and blanks; without such a
// line there is no block.
QList<std::pair<int, int>> regexFences(const QString &text)
{
    static const QRegularExpression fence(QStringLiteral(R"(^[ \t]*(```|~~~)[^\n]*\n[\s\S]*?^[ \t]*\1[ \t]*$)"),
                                          QRegularExpression::MultilineOption);
    QList<std::pair<int, int>> spans;
    QRegularExpressionMatchIterator it = fence.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Start and length, without the line break after the closer: "```\ncode\n```\n" gives 0
        // and 12.
        spans.append({int(match.capturedStart()), int(match.capturedLength())});
    }
    return spans;
}

TEST(MarkdownFences, MatchTheRegularExpression)
{
    const char *texts[] = {
        "```\ncode\n```\n",
        "```js\nconst a = 1;\n```",
        "```\nunclosed\n",
        "```js\none\n```js\ntwo\n```\n",
        "~~~\n```\n~~~\nafter",
        "  ```\nindented\n\t```  \t\n",
        "```\r\ncrlf\r\n```\r\n",
        "````\nfour\n```\n",
        "```\n```",
        "```",
        "text\n```\n\n```\n```\nopen",
        "```\n ``` x\n```\n",
    };
    for (const char *text : texts) {
        const QString s = QString::fromUtf8(text);
        EXPECT_EQ(MarkdownHighlighter::fenceSpans(s), regexFences(s)) << text;
    }
}

TEST(MarkdownFences, RandomTextsMatchTheRegularExpression)
{
    // Real fences mixed with near misses such as "a```" and "`` `", which must not open or close a
    // block.
    const QStringList pieces{"```", "```js", "~~~", "  ```", "``` ", "text", "", "`` `", "~~~~", "\t~~~", "a```"};
    // The fixed seed makes the same 300 texts on every run, so a failure can be repeated.
    QRandomGenerator random(46);
    for (int round = 0; round < 300; ++round) {
        QStringList lines;
        const int count = random.bounded(1, 14);
        for (int i = 0; i < count; ++i)
            lines.append(pieces.at(random.bounded(int(pieces.size()))));
        const QString text = lines.join(u'\n') + (random.bounded(2) ? QStringLiteral("\n") : QString());
        // Stops at the first mismatch and prints the text that caused it.
        ASSERT_EQ(MarkdownHighlighter::fenceSpans(text), regexFences(text)) << text.toStdString();
    }
}

} // namespace

#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

namespace bramblet {

// Text with inline styling and link addresses, as the Markdown parse yields it and the Markdown
// view draws it. Stored as maximal runs: neighbouring runs never carry equal attributes.
class AttributedText {
public:
    enum InlineFlag : unsigned {
        Emphasis = 1u << 0,
        StrongEmphasis = 1u << 1,
        Code = 1u << 2,
        Strikethrough = 1u << 3,
        SoftBreak = 1u << 4,
        LineBreak = 1u << 5,
    };

    struct Attributes {
        unsigned inlineFlags = 0;
        QUrl link; // empty: no link
        bool operator==(const Attributes &) const = default;
        bool hasLink() const { return !link.isEmpty(); }
    };

    struct Run {
        int start = 0; // offset in UTF-16 code units
        int length = 0;
        Attributes attributes;
        bool operator==(const Run &) const = default;
    };

    AttributedText() = default;
    explicit AttributedText(const QString &text);
    AttributedText(const QString &text, const Attributes &attributes);

    const QString &string() const { return m_text; }
    const std::vector<Run> &runs() const { return m_runs; }
    bool isEmpty() const { return m_text.isEmpty(); }
    int length() const { return int(m_text.size()); }

    void append(const QString &text);
    void append(const QString &text, const Attributes &attributes);
    void append(const AttributedText &other);
    // The piece [start, end) of `other` with its attributes.
    void appendPiece(const AttributedText &other, int start, int end);
    void removeLast();
    // Inserts text without attributes.
    void insert(int position, const QString &text);
    void clearLink(int start, int end);
    QString substring(int start, int end) const;

    bool operator==(const AttributedText &) const = default;

private:
    void setAttributes(int start, int end, const std::function<void(Attributes &)> &change);

    QString m_text;
    std::vector<Run> m_runs;
};

} // namespace bramblet

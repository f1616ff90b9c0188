#pragma once

#include "ui/AttributedText.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace bramblet {

// One block of a parsed Markdown text: what the Markdown view draws one below the other.
struct MarkdownBlock {
    enum class ColumnAlignment { left, center, right };

    struct Kind {
        enum class Case { heading, table, paragraph, code, rule };
        Case kind = Case::paragraph;
        int level = 0;                                 // heading
        std::vector<std::vector<AttributedText>> rows; // table
        bool hasHeader = false;                        // table
        std::vector<ColumnAlignment> alignments;       // table

        static Kind heading(int level) { return Kind{Case::heading, level, {}, false, {}}; }
        static Kind paragraph() { return Kind{Case::paragraph, 0, {}, false, {}}; }
        static Kind code() { return Kind{Case::code, 0, {}, false, {}}; }
        static Kind rule() { return Kind{Case::rule, 0, {}, false, {}}; }
        static Kind table(std::vector<std::vector<AttributedText>> rows, bool hasHeader,
                          std::vector<ColumnAlignment> alignments)
        {
            return Kind{Case::table, 0, std::move(rows), hasHeader, std::move(alignments)};
        }
        bool operator==(const Kind &) const = default;
    };

    using LinkTest = std::function<bool(const QUrl &)>;

    int id = 0;
    Kind kind;
    AttributedText text;
    std::optional<QString> listMarker;
    int listDepth = 0;
    std::optional<int> listItemId;
    int quoteDepth = 0;

    bool operator==(const MarkdownBlock &) const = default;

    // Never fails: text the parser cannot take comes back as one plain paragraph.
    static std::vector<MarkdownBlock> parse(const QString &markdown, const LinkTest &opensLink);
    static QString plainText(const AttributedText &text);
    // Links the test refuses become plain text, followed by " (address)" unless the text already
    // is the address.
    static AttributedText applyLinkPolicy(AttributedText text, const LinkTest &opensLink);
};

} // namespace bramblet

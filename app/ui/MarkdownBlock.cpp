/*
 * Turns Markdown into a flat list of blocks that carry their list and quote depth. md4c calls into
 * RunCollector, which tracks the open blocks and spans and records each piece of text as a Run
 * with a copy of its block path. parse() then joins neighbouring runs of the same block or table
 * into groups, builds one MarkdownBlock from each group and applies the link policy. Groups point
 * into the run vector, so that vector must stay unchanged until the last block is built. If the
 * parser fails, the source text comes back as a single paragraph.
 */
#include "ui/MarkdownBlock.h"

#include <QSet>
#include <QTextDocumentFragment>

#include <md4c.h>

#include <memory>

namespace bramblet {

namespace {

// The parser's output as runs: each piece of text carries the blocks it sits in, innermost first,
// with an identity per block. Grouping and block building below work on this model only.
enum class ComponentKind {
    header,
    codeBlock,
    thematicBreak,
    blockQuote,
    orderedList,
    unorderedList,
    listItem,
    paragraph,
    table,
    tableHeaderRow,
    tableRow,
    tableCell,
    skipped, // document and table sections: not part of a run's block path
};

// Shared by pointer, because runs copy their components while the table is still being read.
// Alignments filled in by later cells thus reach the copies made earlier.
struct TableInfo {
    std::vector<MarkdownBlock::ColumnAlignment> columns;
};

// The identity is what keeps two neighbouring blocks of the same kind apart: two paragraphs in a
// row differ in nothing else.
struct Component {
    ComponentKind kind = ComponentKind::paragraph;
    int identity = 0;
    int value = 0; // heading level, list item ordinal or cell column
    std::shared_ptr<TableInfo> table;
    // Set on a paragraph the collector opened itself. The parser sends no leave call for it, so
    // popSyntheticParagraph() has to remove it.
    bool synthetic = false;
};

struct Run {
    AttributedText piece;
    // Lets parse() put a newline in place of the piece, which holds a space.
    bool softBreak = false;
    std::vector<Component> components; // innermost first
};

// Keeps one stack entry for each block the parser has open, plus at most a synthetic paragraph on
// top. The static functions exist because md4c takes plain C callbacks; they find the collector
// through the user pointer and return 0, since another value would stop the parse.
class RunCollector {
public:
    std::vector<Run> runs;

    static int enterBlock(MD_BLOCKTYPE type, void *detail, void *self)
    {
        static_cast<RunCollector *>(self)->onEnterBlock(type, detail);
        return 0;
    }
    static int leaveBlock(MD_BLOCKTYPE type, void *, void *self)
    {
        static_cast<RunCollector *>(self)->onLeaveBlock(type);
        return 0;
    }
    static int enterSpan(MD_SPANTYPE type, void *detail, void *self)
    {
        static_cast<RunCollector *>(self)->onEnterSpan(type, detail);
        return 0;
    }
    static int leaveSpan(MD_SPANTYPE type, void *, void *self)
    {
        static_cast<RunCollector *>(self)->onLeaveSpan(type);
        return 0;
    }
    static int text(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *self)
    {
        static_cast<RunCollector *>(self)->onText(type, text, size);
        return 0;
    }

private:
    struct ListState {
        bool ordered = false;
        unsigned next = 1;
    };

    std::vector<Component> m_stack; // outermost first
    // One entry for each open list, so an inner list counts for itself and the outer one goes on
    // from its own number afterwards.
    std::vector<ListState> m_lists;
    // The next column of each open row.
    std::vector<int> m_cellCounters;
    bool m_inTableHead = false;
    int m_nextIdentity = 0;
    // Spans of one kind may nest ("*a *b* c*"), so each kind is counted.
    int m_emphasis = 0;
    int m_strong = 0;
    int m_strikethrough = 0;
    int m_codeSpans = 0;
    // A stack, not a counter, because the address is needed; the innermost link gives it.
    std::vector<QUrl> m_links;

    void push(ComponentKind kind, int value = 0, std::shared_ptr<TableInfo> table = {}, bool synthetic = false)
    {
        m_stack.push_back(Component{kind, m_nextIdentity++, value, std::move(table), synthetic});
    }

    // Must run before the stack changes at either end of a block. In a tight item that holds text
    // and then a nested list, the text opened a paragraph: entering the list without this would
    // put the list inside that paragraph, and leaving the item would pop the paragraph instead of
    // the item.
    void popSyntheticParagraph()
    {
        if (!m_stack.empty() && m_stack.back().synthetic)
            m_stack.pop_back();
    }

    std::shared_ptr<TableInfo> currentTable() const
    {
        for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it)
            if (it->kind == ComponentKind::table)
                return it->table;
        return {};
    }

    // Records one piece of text with the formatting and blocks open at this moment. "a *b*" gives
    // two runs, the second with emphasis, both with the identity of the same paragraph, which is
    // how parse() joins them again.
    void addRun(const QString &text, unsigned extraFlags = 0, bool softBreak = false)
    {
        // Text directly inside a list item (a tight list) stands in a paragraph of its own.
        if (!m_stack.empty() && m_stack.back().kind == ComponentKind::listItem)
            push(ComponentKind::paragraph, 0, {}, true);
        Run run;
        AttributedText::Attributes attributes;
        attributes.inlineFlags = extraFlags;
        if (m_emphasis > 0)
            attributes.inlineFlags |= AttributedText::Emphasis;
        if (m_strong > 0)
            attributes.inlineFlags |= AttributedText::StrongEmphasis;
        if (m_strikethrough > 0)
            attributes.inlineFlags |= AttributedText::Strikethrough;
        if (m_codeSpans > 0)
            attributes.inlineFlags |= AttributedText::Code;
        if (!m_links.empty())
            attributes.link = m_links.back();
        run.piece = AttributedText(text, attributes);
        run.softBreak = softBreak;
        // The stack runs from the outside in, so walking it backwards puts the innermost block
        // first, as groupKey() and parse() expect.
        for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it)
            if (it->kind != ComponentKind::skipped)
                run.components.push_back(*it);
        runs.push_back(std::move(run));
    }

    // Pushes exactly one component on each path, because onLeaveBlock() pops one for each block.
    // Rules, headings, code blocks and cells also add an empty run: blocks are built from runs, so
    // one without text would otherwise vanish.
    void onEnterBlock(MD_BLOCKTYPE type, void *detail)
    {
        popSyntheticParagraph();
        switch (type) {
        case MD_BLOCK_DOC:
        case MD_BLOCK_THEAD:
        case MD_BLOCK_TBODY:
            // Also turns the flag off for a table body, so only rows under the head become header
            // rows.
            m_inTableHead = type == MD_BLOCK_THEAD;
            push(ComponentKind::skipped);
            return;
        case MD_BLOCK_QUOTE:
            push(ComponentKind::blockQuote);
            return;
        case MD_BLOCK_UL:
            m_lists.push_back({false, 1});
            push(ComponentKind::unorderedList);
            return;
        case MD_BLOCK_OL:
            // Counting begins at the number written in the source: a list that starts at 3 numbers
            // its items 3, 4, 5.
            m_lists.push_back({true, static_cast<const MD_BLOCK_OL_DETAIL *>(detail)->start});
            push(ComponentKind::orderedList);
            return;
        case MD_BLOCK_LI: {
            int ordinal = 0;
            if (!m_lists.empty())
                ordinal = int(m_lists.back().next++);
            push(ComponentKind::listItem, ordinal);
            return;
        }
        case MD_BLOCK_HR:
            push(ComponentKind::thematicBreak);
            addRun(QString());
            return;
        case MD_BLOCK_H:
            push(ComponentKind::header, int(static_cast<const MD_BLOCK_H_DETAIL *>(detail)->level));
            addRun(QString());
            return;
        case MD_BLOCK_CODE:
            push(ComponentKind::codeBlock);
            addRun(QString());
            return;
        case MD_BLOCK_HTML: // raw HTML is off; kept as a paragraph should it appear
        case MD_BLOCK_P:
            push(ComponentKind::paragraph);
            return;
        case MD_BLOCK_TABLE: {
            auto table = std::make_shared<TableInfo>();
            // Columns start out left-aligned, and cells change this only for centre or right.
            table->columns.assign(static_cast<const MD_BLOCK_TABLE_DETAIL *>(detail)->col_count,
                                  MarkdownBlock::ColumnAlignment::left);
            push(ComponentKind::table, 0, table);
            return;
        }
        case MD_BLOCK_TR:
            m_cellCounters.push_back(0);
            push(m_inTableHead ? ComponentKind::tableHeaderRow : ComponentKind::tableRow);
            return;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: {
            // Takes the current column and moves the row's counter on: the first cell gets 0, the
            // next 1.
            const int column = m_cellCounters.empty() ? 0 : m_cellCounters.back()++;
            // The bound keeps a cell beyond the declared columns from writing outside the vector.
            // tableBlock() makes the same check before it stores the text.
            if (auto table = currentTable(); table && column < int(table->columns.size())) {
                switch (static_cast<const MD_BLOCK_TD_DETAIL *>(detail)->align) {
                case MD_ALIGN_CENTER:
                    table->columns[column] = MarkdownBlock::ColumnAlignment::center;
                    break;
                case MD_ALIGN_RIGHT:
                    table->columns[column] = MarkdownBlock::ColumnAlignment::right;
                    break;
                default:
                    break;
                }
            }
            push(ComponentKind::tableCell, column);
            // An empty cell still makes its row.
            addRun(QString());
            return;
        }
        }
        // For a block type the switch does not name. It still needs an entry to balance the pop on
        // leaving, and addRun() keeps it out of the path.
        push(ComponentKind::skipped);
    }

    // The synthetic paragraph goes first, so that the pop after it removes the block being left.
    void onLeaveBlock(MD_BLOCKTYPE type)
    {
        popSyntheticParagraph();
        if (!m_stack.empty())
            m_stack.pop_back();
        if (type == MD_BLOCK_UL || type == MD_BLOCK_OL) {
            if (!m_lists.empty())
                m_lists.pop_back();
        } else if (type == MD_BLOCK_TR) {
            if (!m_cellCounters.empty())
                m_cellCounters.pop_back();
        } else if (type == MD_BLOCK_THEAD) {
            m_inTableHead = false;
        }
    }

    // md4c splits an attribute into plain and entity parts and ends the offsets with the total
    // size, which stops the loop. "a&amp;b" has offsets 0, 1, 6, 7 and becomes "a", "&" and "b".
    static QString attributeText(const MD_ATTRIBUTE &attribute)
    {
        QString result;
        for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
            const MD_OFFSET from = attribute.substr_offsets[i];
            const MD_OFFSET to = attribute.substr_offsets[i + 1];
            result += decode(attribute.substr_types[i], attribute.text + from, to - from);
        }
        return result;
    }

    static QString decodeEntity(const QString &entity)
    {
        // "&#123;" and "&#x1F600;" by number, named ones through the rich-text reader.
        if (entity.startsWith(QLatin1String("&#"))) {
            const bool hex = entity.size() > 2 && (entity.at(2) == u'x' || entity.at(2) == u'X');
            bool ok = false;
            // Cuts the digits out from between prefix and semicolon: "&#123;" has 6 characters, so
            // 3 are taken from position 2, while "&#x1F600;" has 9, so 5 are taken from position 3
            // and read as hexadecimal.
            const uint code = entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
            // Zero, surrogates and values past the end of Unicode are not characters that can
            // stand in text, so they become the replacement character, as does a number that
            // cannot be read.
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return QString(QChar(0xFFFD));
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
        // A name that decodes to nothing is kept as it was typed.
        const QString decoded = QTextDocumentFragment::fromHtml(entity).toPlainText();
        return decoded.isEmpty() ? entity : decoded;
    }

    static QString decode(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size)
    {
        // The parser's text is a slice of the source without a terminating zero, so the size has
        // to be passed along.
        const QString raw = QString::fromUtf8(text, qsizetype(size));
        switch (type) {
        case MD_TEXT_NULLCHAR:
            return QString(QChar(0xFFFD));
        case MD_TEXT_ENTITY:
            return decodeEntity(raw);
        default:
            return raw;
        }
    }

    // Spans add no text; they only change what addRun() puts on the runs that follow. Kinds not
    // named here are ignored, and the text inside them still arrives through onText().
    void onEnterSpan(MD_SPANTYPE type, void *detail)
    {
        switch (type) {
        case MD_SPAN_EM:
            ++m_emphasis;
            break;
        case MD_SPAN_STRONG:
            ++m_strong;
            break;
        case MD_SPAN_DEL:
            ++m_strikethrough;
            break;
        case MD_SPAN_CODE:
            ++m_codeSpans;
            break;
        case MD_SPAN_A: {
            QString href = attributeText(static_cast<const MD_SPAN_A_DETAIL *>(detail)->href);
            // Pushed even if the address is empty or not valid, so that the pop in onLeaveSpan()
            // has its match.
            m_links.push_back(QUrl(href, QUrl::TolerantMode));
            break;
        }
        default:
            break;
        }
    }

    void onLeaveSpan(MD_SPANTYPE type)
    {
        switch (type) {
        case MD_SPAN_EM:
            --m_emphasis;
            break;
        case MD_SPAN_STRONG:
            --m_strong;
            break;
        case MD_SPAN_DEL:
            --m_strikethrough;
            break;
        case MD_SPAN_CODE:
            --m_codeSpans;
            break;
        case MD_SPAN_A:
            if (!m_links.empty())
                m_links.pop_back();
            break;
        default:
            break;
        }
    }

    void onText(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size)
    {
        switch (type) {
        case MD_TEXT_BR:
            addRun(QStringLiteral("\n"), AttributedText::LineBreak);
            return;
        case MD_TEXT_SOFTBR:
            // The space is what a table cell would keep; in other blocks parse() replaces it with
            // a newline.
            addRun(QStringLiteral(" "), AttributedText::SoftBreak, true);
            return;
        default:
            addRun(decode(type, text, size));
            return;
        }
    }
};

// Gives nullopt when md4c reports failure, and an empty vector when the input has no content. The
// runs own their text, so the UTF-8 buffer may go when this returns.
std::optional<std::vector<Run>> collectRuns(const QString &markdown)
{
    const QByteArray utf8 = markdown.toUtf8();
    RunCollector collector;
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_NOHTML;
    parser.enter_block = &RunCollector::enterBlock;
    parser.leave_block = &RunCollector::leaveBlock;
    parser.enter_span = &RunCollector::enterSpan;
    parser.leave_span = &RunCollector::leaveSpan;
    parser.text = &RunCollector::text;
    if (md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &collector) != 0)
        return std::nullopt;
    // The move is written out because a member of a local object is not moved on return by itself.
    return std::move(collector.runs);
}

// The runs are borrowed pointers into the vector from collectRuns().
struct Group {
    int key = -1;
    std::vector<Component> components; // of the first run
    std::vector<const Run *> runs;
};

// A table's identity wins over the inner blocks, so its cells fall into one group. Elsewhere the
// innermost block decides. -1 stands for text outside any block and cannot clash, as identities
// start at 0.
int groupKey(const Run &run)
{
    if (run.components.empty())
        return -1;
    for (const Component &c : run.components)
        if (c.kind == ComponentKind::table)
            return c.identity;
    return run.components.front().identity;
}

MarkdownBlock tableBlock(const Group &group, const Component &table, const MarkdownBlock::LinkTest &opensLink, int id)
{
    std::vector<MarkdownBlock::ColumnAlignment> alignments =
        table.table ? table.table->columns : std::vector<MarkdownBlock::ColumnAlignment>{};
    // Taken before the alignments are moved into the block at the end.
    const size_t columns = alignments.size();
    std::vector<std::pair<int, std::vector<AttributedText>>> rows;
    bool hasHeader = false;
    for (const Run *run : group.runs) {
        if (run->components.empty())
            continue;
        const Component *cell = nullptr;
        const Component *row = nullptr;
        // The path runs from the inside out, so the first match of each kind is the nearest one.
        for (const Component &c : run->components) {
            if (!cell && c.kind == ComponentKind::tableCell)
                cell = &c;
            if (!row && (c.kind == ComponentKind::tableRow || c.kind == ComponentKind::tableHeaderRow))
                row = &c;
        }
        if (!cell || cell->value < 0 || size_t(cell->value) >= columns || !row)
            continue;
        const bool headerRow = row->kind == ComponentKind::tableHeaderRow;
        // A new identity means a new row, created at once with a slot for each column. Cells the
        // source leaves out stay empty, and rows have equal length.
        if (rows.empty() || rows.back().first != row->identity)
            rows.emplace_back(row->identity, std::vector<AttributedText>(columns));
        // Appends, because a cell arrives in several runs: the empty one from entering it, then
        // one for each piece of text.
        rows.back().second[size_t(cell->value)].append(run->piece);
        if (headerRow)
            hasHeader = true;
    }
    std::vector<std::vector<AttributedText>> cells;
    for (auto &[identity, rowCells] : rows) {
        for (AttributedText &cellText : rowCells)
            cellText = MarkdownBlock::applyLinkPolicy(std::move(cellText), opensLink);
        cells.push_back(std::move(rowCells));
    }
    MarkdownBlock block;
    block.id = id;
    block.kind = MarkdownBlock::Kind::table(std::move(cells), hasHeader, std::move(alignments));
    for (const Component &c : group.components) {
        if (c.kind == ComponentKind::listItem) {
            // The first item met is the innermost, and that is the one the table belongs to; the
            // items around it only add depth.
            if (!block.listItemId)
                block.listItemId = c.identity;
            ++block.listDepth;
        } else if (c.kind == ComponentKind::blockQuote) {
            ++block.quoteDepth;
        }
    }
    return block;
}

} // namespace

std::vector<MarkdownBlock> MarkdownBlock::parse(const QString &markdown, const LinkTest &opensLink)
{
    // Without a test no link counts as one that opens, so each is turned into text.
    const LinkTest test = opensLink ? opensLink : LinkTest([](const QUrl &) { return false; });
    const std::optional<std::vector<Run>> parsed = collectRuns(markdown);
    if (!parsed) {
        MarkdownBlock block;
        block.kind = Kind::paragraph();
        block.text = AttributedText(markdown);
        return {block};
    }

    std::vector<Group> groups;
    for (const Run &run : *parsed) {
        const int key = groupKey(run);
        // Only the group before is compared, which is enough because the text of a block arrives
        // without another block's text in between. "a *b* c" makes three runs with one key and
        // thus one group.
        if (!groups.empty() && groups.back().key == key) {
            groups.back().runs.push_back(&run);
        } else {
            groups.push_back(Group{key, run.components, {&run}});
        }
    }

    std::vector<MarkdownBlock> blocks;
    QSet<int> seenListItems;
    for (const Group &group : groups) {
        // The id is the block's position in the result: 0, 1, 2 and so on.
        const int id = int(blocks.size());
        const Component *table = nullptr;
        for (const Component &c : group.components)
            if (c.kind == ComponentKind::table) {
                table = &c;
                break;
            }
        if (table) {
            blocks.push_back(tableBlock(group, *table, test, id));
            continue;
        }

        AttributedText text;
        for (const Run *run : group.runs) {
            // Line breaks of the source are kept as plain newlines here, without the soft break
            // attribute of the piece.
            if (run->softBreak)
                text.append(QStringLiteral("\n"));
            else
                text.append(run->piece);
        }

        MarkdownBlock block;
        block.id = id;
        const ComponentKind innermost =
            group.components.empty() ? ComponentKind::paragraph : group.components.front().kind;
        switch (innermost) {
        case ComponentKind::header:
            block.kind = Kind::heading(group.components.front().value);
            break;
        case ComponentKind::codeBlock:
            block.kind = Kind::code();
            // md4c ends code lines with a newline, so the last one would show as an empty line.
            // Blank lines at the end go too: "x" followed by two newlines becomes "x". Testing for
            // empty first protects back().
            while (!text.isEmpty() && text.string().back() == u'\n')
                text.removeLast();
            break;
        case ComponentKind::thematicBreak:
            block.kind = Kind::rule();
            break;
        default:
            block.kind = Kind::paragraph();
            break;
        }
        if (block.kind.kind != Kind::Case::code)
            text = applyLinkPolicy(std::move(text), test);

        std::vector<size_t> itemPositions;
        // Positions are gathered from the inside out: the first is the item this block sits in,
        // and their number is the list depth.
        for (size_t i = 0; i < group.components.size(); ++i) {
            if (group.components[i].kind == ComponentKind::listItem)
                itemPositions.push_back(i);
            else if (group.components[i].kind == ComponentKind::blockQuote)
                ++block.quoteDepth;
        }
        block.listDepth = int(itemPositions.size());
        if (!itemPositions.empty()) {
            const Component &item = group.components[itemPositions.front()];
            block.listItemId = item.identity;
            // Only the first block of an item gets the marker. A second paragraph in the item has
            // the same listItemId and depth but an empty place where the marker would be.
            if (!seenListItems.contains(item.identity)) {
                seenListItems.insert(item.identity);
                // The component just outside an item is its list, which tells a number from a
                // bullet.
                const size_t outside = itemPositions.front() + 1;
                // An ordered item numbered 3 gets "3.". A bullet is filled at depth 1 and hollow
                // below that; ordered items around it count as depth too, so a bullet inside a
                // numbered item is hollow.
                if (outside < group.components.size() && group.components[outside].kind == ComponentKind::orderedList)
                    block.listMarker = QString::number(item.value) + u'.';
                else
                    block.listMarker = itemPositions.size() == 1 ? QStringLiteral("\u2022") : QStringLiteral("\u25E6");
            }
        }
        if (block.kind.kind == Kind::Case::rule)
            text = AttributedText();
        block.text = std::move(text);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

QString MarkdownBlock::plainText(const AttributedText &text)
{
    return text.string();
}

// Links the test accepts stay as they are. The others lose the link and show their address behind
// the text: "docs" with address A becomes "docs (A)".
AttributedText MarkdownBlock::applyLinkPolicy(AttributedText text, const LinkTest &opensLink)
{
    struct LinkRun {
        int start;
        int end;
        QUrl url;
    };
    // Collected before any change, because the edits below alter the runs being read.
    std::vector<LinkRun> links;
    for (const AttributedText::Run &run : text.runs())
        if (run.attributes.hasLink())
            links.push_back({run.start, run.start + run.length, run.attributes.link});
    // From the last to the first, so an insertion never moves a run still to be handled.
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
        if (opensLink && opensLink(it->url))
            continue;
        text.clearLink(it->start, it->end);
        const QString address = it->url.toString();
        // A link that already shows its address is not given a second copy of it.
        if (text.substring(it->start, it->end) == address)
            continue;
        text.insert(it->end, QStringLiteral(" (") + address + u')');
    }
    return text;
}

} // namespace bramblet

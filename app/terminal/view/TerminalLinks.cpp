/*
 * Finds links in the terminal's display buffer and answers which link lies under a cell.
 * detectURLsInRows joins wrapped rows into one logical line, matches web addresses in it and
 * stores each as a payload on its cells, in the same "params;url" form as a program's own
 * hyperlinks, so linkAt and linkTextAt read both kinds alike. File paths are not stored: fileLink
 * rebuilds the token under the pointer on each call and asks the resolver. Detection takes screen
 * rows and adds yDisp, whereas the cell queries take buffer rows, so a caller must convert before
 * asking.
 */
#include "terminal/view/TerminalLinks.h"

#include "terminal/view/BufferRows.h"

#include <QChar>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace Gossamvex {

namespace {

// Reads _gossamvex_auto=1; and goes in front of a detected address. It has to stay in the form
// urlAndParamsFrom parses, or automatic marks could no longer be told from a program's links and
// cleared.
const std::string autoPrefix = std::string(TerminalLinks::autoParamKey) + "=1;";

// Web addresses: http or https, then characters that are no space, quote, bracket or brace, ending
// with a letter, a digit or one of "/=_-" (so a full stop or parenthesis after an address stays out).
const QRegularExpression &webAddressPattern()
{
    static const QRegularExpression re(QStringLiteral("https?://[^\\s<>\"'{}|\\\\^`\\[\\]]+[a-zA-Z0-9/=_\\-]"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    size_t begin = 0;
    while (true) {
        const size_t at = s.find(sep, begin);
        out.push_back(s.substr(begin, at == std::string::npos ? std::string::npos : at - begin));
        if (at == std::string::npos)
            return out;
        begin = at + 1;
    }
}

// A cell's character for link text: code 0 reads U+0000, codes that are no scalar a space.
char32_t linkCharacter(const CharData &cell)
{
    if (cell.code == 0)
        return 0;
    return CharData::isValidScalar(cell.code) ? char32_t(cell.code) : U' ';
}

bool isPlainNeverWritten(const CharData &cell)
{
    return cell.code == 0 && cell.width == 1 && cell.attribute == Attribute::plain;
}

} // namespace

TerminalLinks::TerminalLinks(Terminal &terminal)
    : m_terminal(terminal)
{}

std::optional<std::pair<std::string, std::map<std::string, std::string>>> TerminalLinks::urlAndParamsFrom(
    const std::string &payload)
{
    const size_t semicolon = payload.find(';');
    if (semicolon == std::string::npos)
        return std::nullopt;
    std::map<std::string, std::string> params;
    for (const std::string &item : split(payload.substr(0, semicolon), ':')) {
        if (item.empty())
            continue;
        std::vector<std::string> pieces;
        for (std::string &piece : split(item, '='))
            if (!piece.empty())
                pieces.push_back(std::move(piece));
        // Items without exactly two non-empty pieces, such as "x", "k=" or "k=a=b", are dropped,
        // and a repeated key keeps its last value.
        if (pieces.size() == 2)
            params[pieces[0]] = pieces[1];
    }
    return std::make_pair(payload.substr(semicolon + 1), std::move(params));
}

bool TerminalLinks::isAutoDetectedLinkPayload(const std::string &payload)
{
    auto parsed = urlAndParamsFrom(payload);
    if (!parsed)
        return false;
    auto it = parsed->second.find(autoParamKey);
    return it != parsed->second.end() && it->second == "1";
}

std::optional<LinkInfo> TerminalLinks::linkInfo(const std::string &payload) const
{
    if (allowMouseReporting && m_terminal.mouseMode() != Terminal::MouseMode::off)
        return std::nullopt;
    auto parsed = urlAndParamsFrom(payload);
    if (!parsed)
        return std::nullopt;
    auto it = parsed->second.find(autoParamKey);
    const bool isAuto = it != parsed->second.end() && it->second == "1";
    // Marks already on the cells stay when detection is switched off; they just stop being
    // answered as links.
    if (isAuto && !autoDetectURLs)
        return std::nullopt;
    return LinkInfo{payload, parsed->first, parsed->second, isAuto};
}

// isWrapped on a row means it continues the row above. With rows 6 and 7 wrapped, asking for 6
// walks back to 5 and forward to 7, giving {5, 7}. The walk back takes at most maxLines steps, and
// the walk forward stops once the group holds maxLines rows.
std::pair<int, int> TerminalLinks::wrappedRowGroup(int row, int maxLines) const
{
    const int count = BufferRows::count(m_terminal);
    int start = row;
    int steps = 0;
    while (steps < maxLines) {
        const BufferLine *l = BufferRows::line(m_terminal, start);
        if (!l || !l->isWrapped)
            break;
        if (start - 1 < 0) {
            start = 0;
            break;
        }
        --start;
        ++steps;
    }
    int end = row;
    while (end + 1 < count && BufferRows::line(m_terminal, end + 1)->isWrapped && end - start < maxLines - 1)
        ++end;
    return {start, end};
}

TerminalLinks::LogicalText TerminalLinks::logicalLineText(int from, int to, bool clearAuto) const
{
    LogicalText out;
    const int cols = m_terminal.getDims().first;
    for (int row = from; row <= to; ++row) {
        BufferLine *line = BufferRows::line(m_terminal, row);
        if (!line)
            continue;
        // Clears automatic marks over the whole row, not just its trimmed part, so an address that
        // has since been overwritten or shortened loses its old link while the program's
        // hyperlinks stay. This writes to the terminal's cells although the method is const.
        if (clearAuto) {
            for (int c = 0; c < line->count(); ++c) {
                const CharData &cell = (*line)[c];
                if (!cell.hasPayload())
                    continue;
                auto value = cell.payload.target();
                if (value && isAutoDetectedLinkPayload(*value))
                    line->mutableCell(c).payload = TinyAtom{};
            }
        }
        int width;
        // A row that continues counts in full, since its trailing blanks lie inside the logical
        // line; only the last row is trimmed. In 80 columns, a wide character that did not fit in
        // column 79 leaves width at 79, so the unused cell does not put a blank into the text.
        if (row < to) {
            width = cols;
            const BufferLine *next = BufferRows::line(m_terminal, row + 1);
            // A wide character that did not fit moved to the next row, leaving the last column unused.
            if (next && cols > 0 && isPlainNeverWritten((*line)[cols - 1]) && (*next)[0].width == 2)
                width = cols - 1;
        } else {
            width = line->getTrimmedLength();
        }
        width = std::min(width, line->count());
        for (int c = 0; c < width; ++c) {
            const CharData &cell = (*line)[c];
            if (c > 0 && cell.code == 0 && (*line)[c - 1].width == 2)
                continue;
            out.text.push_back(linkCharacter(cell));
            out.offsetMap.push_back(Position{c, row});
            if (cell.width == 2 && c + 1 < width && (*line)[c + 1].code == 0)
                ++c;
        }
    }
    return out;
}

void TerminalLinks::detectURLsInRows(int from, int to)
{
    const QRegularExpression &re = webAddressPattern();
    if (!re.isValid() || to < from)
        return;
    const int yDisp = m_terminal.displayBuffer().yDisp();
    const int count = BufferRows::count(m_terminal);
    int row = from;
    while (row <= to) {
        const int a = row + yDisp;
        if (a < 0 || a >= count) {
            ++row;
            continue;
        }
        // The whole wrapped line is rescanned even if only one of its rows was drawn, because an
        // address may begin or end on a neighbouring row.
        const auto [gStart, gEnd] = wrappedRowGroup(a);
        const LogicalText lt = logicalLineText(gStart, gEnd, true);
        if (!lt.text.empty()) {
            // Matched in UTF-16; each code unit maps back to the character it belongs to.
            QString text;
            std::vector<size_t> unitToChar;
            for (size_t i = 0; i < lt.text.size(); ++i) {
                const char32_t c = lt.text[i];
                const QString piece = c == 0 ? QStringLiteral(" ") : QString::fromUcs4(&c, 1);
                for (qsizetype u = 0; u < piece.size(); ++u)
                    unitToChar.push_back(i);
                text += piece;
            }
            auto it = re.globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                const std::string payload = autoPrefix + m.captured().toStdString();
                TinyAtom atom;
                auto cached = m_urlAtomCache.find(payload);
                // A cached atom counts only while it still resolves to this payload; otherwise a
                // new one is looked up, and a match that gets none stays unmarked.
                if (cached != m_urlAtomCache.end() && cached->second.target() == payload) {
                    atom = cached->second;
                } else {
                    auto made = TinyAtom::lookup(payload);
                    if (!made)
                        continue;
                    atom = *made;
                    m_urlAtomCache[payload] = atom;
                }
                const size_t firstChar = unitToChar[size_t(m.capturedStart())];
                const size_t lastChar = unitToChar[size_t(m.capturedEnd() - 1)];
                for (size_t i = firstChar; i <= lastChar; ++i) {
                    const Position p = lt.offsetMap[i];
                    BufferLine *line = BufferRows::line(m_terminal, p.row);
                    // Automatic marks were cleared above, and a payload still on the cell is left
                    // in place, so a program's hyperlink wins over detection.
                    if (line && !(*line)[p.col].hasPayload())
                        line->mutableCell(p.col).payload = atom;
                }
            }
        }
        // Skips the rest of the group just handled: with yDisp 100 and a group ending at buffer
        // row 107, the next screen row is 8. The max guarantees that the loop moves forward.
        row = std::max(row + 1, gEnd - yDisp + 1);
    }
}

std::optional<std::string> TerminalLinks::payloadAt(int col, int row) const
{
    const BufferLine *line = BufferRows::line(m_terminal, row);
    if (!line || col < 0 || col >= line->count())
        return std::nullopt;
    const CharData &cell = (*line)[col];
    if (!cell.hasPayload())
        return std::nullopt;
    return cell.payload.target();
}

std::optional<LinkInfo> TerminalLinks::linkAt(int col, int row) const
{
    auto payload = payloadAt(col, row);
    if (!payload)
        return std::nullopt;
    return linkInfo(*payload);
}

std::string TerminalLinks::linkTextAt(int col, int row) const
{
    const BufferLine *line = BufferRows::line(m_terminal, row);
    if (!line || col < 0 || col >= line->count() || !(*line)[col].hasPayload())
        return {};
    const TinyAtom atom = (*line)[col].payload;
    const auto [gStart, gEnd] = wrappedRowGroup(row);
    const LogicalText lt = logicalLineText(gStart, gEnd);
    // The run of characters around the cell whose cells carry the same payload.
    size_t at = lt.offsetMap.size();
    // Picks the last character at or left of col in this row, so the second half of a wide
    // character, which has no entry, resolves to its first.
    for (size_t i = 0; i < lt.offsetMap.size(); ++i)
        if (lt.offsetMap[i].row == row && lt.offsetMap[i].col <= col)
            at = i;
    if (at == lt.offsetMap.size())
        return {};
    auto carries = [&](size_t i) {
        const Position p = lt.offsetMap[i];
        return (*BufferRows::line(m_terminal, p.row))[p.col].payload == atom;
    };
    size_t first = at;
    while (first > 0 && carries(first - 1))
        --first;
    size_t last = at;
    while (last + 1 < lt.offsetMap.size() && carries(last + 1))
        ++last;
    std::u32string run;
    for (size_t i = first; i <= last; ++i)
        run.push_back(lt.text[i] == 0 ? U' ' : lt.text[i]);
    return QString::fromStdU32String(run).trimmed().toStdString();
}

std::optional<LinkInfo> TerminalLinks::activatedLink(int col, int row, int clickCount, bool didSelectionDrag) const
{
    if (clickCount != 1 || didSelectionDrag)
        return std::nullopt;
    return linkAt(col, row);
}

bool TerminalLinks::isPathCharacter(char32_t c)
{
    if (c == 0)
        return false;
    // Colons count so that ":12:5" stays in the token for fileLinkCandidates to strip. Spaces,
    // quotes, brackets and parentheses do not, so they end a path.
    static const std::u32string extra = U"._-/~@+%#=:,";
    return QChar::isLetterOrNumber(c) || extra.find(c) != std::u32string::npos;
}

std::vector<std::u32string> TerminalLinks::fileLinkCandidates(const std::u32string &token)
{
    std::vector<std::u32string> out;
    std::u32string t = token;
    while (!t.empty() && (t.back() == U'.' || t.back() == U',' || t.back() == U':' || t.back() == U';'))
        t.pop_back();
    if (t.empty())
        return out;
    out.push_back(t);
    // Up to two ":digits" groups (line, then column) come off the end.
    std::u32string shorter = t;
    for (int group = 0; group < 2; ++group) {
        size_t i = shorter.size();
        while (i > 0 && shorter[i - 1] >= U'0' && shorter[i - 1] <= U'9')
            --i;
        // Stops where no digits end the text or no colon precedes them; i < 2 keeps ":12" whole,
        // as removing it would leave an empty path.
        if (i == shorter.size() || i < 2 || shorter[i - 1] != U':')
            break;
        shorter.resize(i - 1);
    }
    if (shorter != t)
        out.push_back(shorter);
    const std::u32string &shortest = out.back();
    if (shortest.size() >= 3 && (shortest[0] == U'a' || shortest[0] == U'b') && shortest[1] == U'/')
        out.push_back(shortest.substr(2));
    return out;
}

std::optional<FileLink> TerminalLinks::fileLink(int col, int row) const
{
    if (!fileLinkResolver)
        return std::nullopt;
    const int count = BufferRows::count(m_terminal);
    if (row < 0 || row >= count)
        return std::nullopt;
    const auto [gStart, gEnd] = wrappedRowGroup(row);
    const int cols = m_terminal.getDims().first;
    std::u32string chars;
    std::vector<Position> cells;
    std::vector<int> widths;
    std::optional<size_t> pointed;
    for (int r = gStart; r <= gEnd; ++r) {
        const BufferLine *line = BufferRows::line(m_terminal, r);
        const int n = std::min(cols, line->count());
        for (int c = 0; c < n; ++c) {
            const CharData &cell = (*line)[c];
            if (c > 0 && cell.code == 0 && (*line)[c - 1].width == 2) {
                if (r == row && c == col && !chars.empty())
                    pointed = chars.size() - 1;
                continue;
            }
            const char32_t ch = cell.code != 0 && CharData::isValidScalar(cell.code) ? char32_t(cell.code) : U' ';
            if (r == row && c == col)
                pointed = chars.size();
            chars.push_back(ch);
            cells.push_back(Position{c, r});
            widths.push_back(std::max<int>(cell.width, 1));
        }
    }
    if (!pointed || !isPathCharacter(chars[*pointed]))
        return std::nullopt;
    size_t start = *pointed;
    while (start > 0 && isPathCharacter(chars[start - 1]))
        --start;
    size_t end = *pointed + 1;
    while (end < chars.size() && isPathCharacter(chars[end]))
        ++end;
    for (const std::u32string &candidate : fileLinkCandidates(chars.substr(start, end - start))) {
        // The first candidate the resolver accepts wins, so a file really named x:12 is preferred
        // to x with a line number.
        auto path = fileLinkResolver(QString::fromStdU32String(candidate).toStdString());
        if (!path)
            continue;
        // The candidate keeps the token's start, except the one without a diff prefix.
        const size_t offset = chars.compare(start, candidate.size(), candidate) == 0 ? start : start + 2;
        FileLink link{*path, {}};
        for (size_t i = offset; i < offset + candidate.size(); ++i) {
            // Neighbouring cells extend the last span and a new row starts another: eight narrow
            // characters from column 75 of an 80-column row give [75, 80) and [0, 3).
            const Position p = cells[i];
            if (!link.spans.empty() && link.spans.back().row == p.row && link.spans.back().colEnd == p.col)
                link.spans.back().colEnd = p.col + widths[i];
            else
                link.spans.push_back(FileLink::Span{p.row, p.col, p.col + widths[i]});
        }
        return link;
    }
    return std::nullopt;
}

TerminalLinks::FileLinkResolver TerminalLinks::existingPathResolver(
    std::function<std::optional<std::string>()> baseFolder)
{
    return [baseFolder = std::move(baseFolder)](const std::string &candidate) -> std::optional<std::string> {
        QString path = QString::fromStdString(candidate);
        // mid(1) keeps the slash, so ~/x becomes the home folder plus /x. "~name" is not expanded
        // and counts as relative.
        if (path.startsWith(QLatin1String("~/")))
            path = QDir::homePath() + path.mid(1);
        if (QDir::isRelativePath(path)) {
            // The folder is asked for on each call that needs it, so the answer can change between
            // calls. Without one a relative path is refused instead of being resolved against this
            // process's working directory.
            const std::optional<std::string> base = baseFolder ? baseFolder() : std::nullopt;
            if (!base)
                return std::nullopt;
            path = QDir(QString::fromStdString(*base)).filePath(path);
        }
        const QFileInfo info(path);
        if (!info.exists())
            return std::nullopt;
        // cleanPath folds "." and ".." textually; it does not resolve symbolic links.
        return QDir::cleanPath(info.absoluteFilePath()).toStdString();
    };
}

} // namespace Gossamvex

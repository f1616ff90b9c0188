// Recorded program output replayed into our terminal and into libvterm at the same size; the visible
// rows must agree in text and attributes at every checkpoint. libvterm is only an oracle here.
//
// Intended deviations, normalised before comparing:
// - After printing into the last column our cursor stands one past it (the pending-wrap column);
//   libvterm keeps it on the last column with a wrap flag. The cursor column is compared clamped.
// - A blank cell's foreground and styles are invisible; only its background (erase colour) is compared.
// - Resizing (recordings with a .resizes side file): between a resize and the program's redraw the
//   screens may differ by design. Ours re-flows soft-wrapped lines of the normal screen to the new
//   width where libvterm cuts them; when the screen gets shorter ours drops the rows below the cursor
//   (normal screen) or keeps the cursor's rows and drops the top (alternate screen), where libvterm
//   keeps rows with text and scrolls only as far as the cursor needs (normal) or keeps the top
//   (alternate). So after a resize, mismatching checkpoints are passed over until the two first
//   agree again; from then on every checkpoint must agree, and so must the screens right before the
//   next resize and at the end. Our re-flow is checked on its own: the normal buffer's text above the
//   cursor, joined into logical lines, is the same before and after each resize. Growing the screen
//   takes lines back from the scroll-back in both.
// - libvterm fills the cells a resize adds with its current pen; ours adds plain blank cells. The
//   oracle's pen is made plain while it resizes.
// - Left out of the resize cases because the two differ on purpose: ours resets the scroll region to
//   the whole screen on a resize (libvterm keeps a clamped one, so origin-mode addressing differs);
//   ours clamps the saved cursor to the new size (libvterm restores it outside the screen); ours keeps
//   left and right margins clamped to the new width (libvterm drops them).
// Recordings are made by scripts/record-terminal-corpus.py.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <vterm.h>

#include "TerminalHarness.h"
#include "terminal/core/UnicodeUtil.h"

using namespace Gossamvex;
using namespace Gossamvex::test;

namespace {

constexpr int kRows = 24;
constexpr int kCols = 80;
constexpr int kScrollback = 1000;

// What both terminals are asked about one cell.
struct CellView {
    std::string text;
    bool bold = false, underline = false, italic = false, reverse = false, strike = false;
    std::string fg, bg;
    bool operator==(const CellView &) const = default;
};

std::string describe(const CellView &c)
{
    std::ostringstream s;
    s << "'" << c.text << "' fg=" << c.fg << " bg=" << c.bg << (c.bold ? " bold" : "") << (c.underline ? " ul" : "")
      << (c.italic ? " it" : "") << (c.reverse ? " rev" : "") << (c.strike ? " strike" : "");
    return s.str();
}

std::string colorName(const Attribute::Color &c, bool background)
{
    switch (c.kind) {
    case Attribute::Color::Kind::defaultColor:
        return "default";
    case Attribute::Color::Kind::defaultInvertedColor:
        return background ? "invdefault" : "invdefault";
    case Attribute::Color::Kind::ansi256:
        return "idx" + std::to_string(c.code());
    case Attribute::Color::Kind::trueColor:
        return "rgb" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
    }
    return "?";
}

std::string colorName(const VTermColor &c, bool background)
{
    if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c))
        return "default";
    if (VTERM_COLOR_IS_INDEXED(&c))
        return "idx" + std::to_string(c.indexed.idx);
    return "rgb" + std::to_string(c.rgb.red) + "," + std::to_string(c.rgb.green) + "," + std::to_string(c.rgb.blue);
}

// Number of bytes at the end of s that start a UTF-8 character without finishing it.
size_t incompleteUtf8Tail(const std::string &s)
{
    for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
        auto byte = uint8_t(s[s.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for the lead
        size_t need = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return need > back && byte >= 0xC0 ? back : 0;
    }
    return 0;
}

class Vterm {
public:
    Vterm()
    {
        vt = vterm_new(kRows, kCols);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        // With a scroll-back, growing the screen brings lines back from it, as ours does.
        callbacks.sb_pushline = [](int cols, const VTermScreenCell *cells, void *user) {
            auto &history = static_cast<Vterm *>(user)->history;
            history.emplace_back(cells, cells + cols);
            if (history.size() > size_t(kScrollback))
                history.erase(history.begin());
            return 1;
        };
        callbacks.sb_popline = [](int cols, VTermScreenCell *cells, void *user) {
            auto *self = static_cast<Vterm *>(user);
            if (self->history.empty())
                return 0;
            const auto &line = self->history.back();
            VTermScreenCell blank{};
            blank.width = 1;
            vterm_state_get_default_colors(vterm_obtain_state(self->vt), &blank.fg, &blank.bg);
            for (int c = 0; c < cols; ++c)
                cells[c] = size_t(c) < line.size() ? line[size_t(c)] : blank;
            self->history.pop_back();
            return 1;
        };
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }
    ~Vterm() { vterm_free(vt); }
    Vterm(const Vterm &) = delete;
    Vterm &operator=(const Vterm &) = delete;
    // libvterm misreads a UTF-8 character split across two writes (it prints U+FFFD), so an incomplete
    // one at the end of a chunk waits for the next chunk. Ours has not printed it either by then.
    void feed(const char *data, size_t n)
    {
        held.append(data, n);
        size_t keep = incompleteUtf8Tail(held);
        vterm_input_write(vt, held.data(), held.size() - keep);
        held.erase(0, held.size() - keep);
    }
    // libvterm fills the cells a resize adds with the current pen; ours adds plain blank cells (a program
    // that stays idle in reverse video would otherwise see reverse bars appear). The pen is plain while
    // libvterm resizes and is put back afterwards.
    void resize(int rows, int cols)
    {
        std::string pen = penSgr();
        vterm_input_write(vt, "\x1b[m", 3);
        vterm_set_size(vt, rows, cols);
        vterm_input_write(vt, pen.data(), pen.size());
    }
    int cols()
    {
        int rows = 0, cols = 0;
        vterm_get_size(vt, &rows, &cols);
        return cols;
    }
    // Visible cells of a row, the right half of a wide character left out.
    std::vector<CellView> row(int r)
    {
        std::vector<CellView> out;
        int width = cols();
        for (int c = 0; c < width; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
            if (cell.chars[0] == uint32_t(-1))
                continue;
            CellView v;
            for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k]; ++k)
                UnicodeUtil::appendUtf8(v.text, cell.chars[k]);
            if (v.text.empty())
                v.text = " ";
            v.bold = cell.attrs.bold;
            v.underline = cell.attrs.underline != 0;
            v.italic = cell.attrs.italic;
            v.reverse = cell.attrs.reverse;
            v.strike = cell.attrs.strike;
            v.fg = colorName(cell.fg, false);
            v.bg = colorName(cell.bg, true);
            out.push_back(v);
            if (cell.width == 2)
                ++c;
        }
        return out;
    }
    std::pair<int, int> cursor()
    {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        return {pos.col, pos.row};
    }

private:
    // The SGR sequence that sets the current pen again.
    std::string penSgr()
    {
        VTermState *state = vterm_obtain_state(vt);
        auto get = [&](VTermAttr attr) {
            VTermValue v{};
            vterm_state_get_penattr(state, attr, &v);
            return v;
        };
        std::string s = "\x1b[0";
        if (get(VTERM_ATTR_BOLD).boolean)
            s += ";1";
        switch (get(VTERM_ATTR_UNDERLINE).number) {
        case 1:
            s += ";4";
            break;
        case 2:
            s += ";21";
            break;
        case 3:
            s += ";4:3";
            break;
        default:
            break;
        }
        if (get(VTERM_ATTR_ITALIC).boolean)
            s += ";3";
        if (get(VTERM_ATTR_BLINK).boolean)
            s += ";5";
        if (get(VTERM_ATTR_REVERSE).boolean)
            s += ";7";
        if (get(VTERM_ATTR_STRIKE).boolean)
            s += ";9";
        if (int font = get(VTERM_ATTR_FONT).number)
            s += ";" + std::to_string(10 + font);
        auto color = [&](const VTermColor &c, bool background) {
            if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c))
                return;
            s += background ? ";48" : ";38";
            if (VTERM_COLOR_IS_INDEXED(&c))
                s += ";5;" + std::to_string(c.indexed.idx);
            else
                s += ";2;" + std::to_string(c.rgb.red) + ";" + std::to_string(c.rgb.green) + ";" +
                    std::to_string(c.rgb.blue);
        };
        color(get(VTERM_ATTR_FOREGROUND).color, false);
        color(get(VTERM_ATTR_BACKGROUND).color, true);
        return s + "m";
    }

    VTerm *vt;
    VTermScreen *screen;
    VTermScreenCallbacks callbacks{};
    std::string held;
    std::vector<std::vector<VTermScreenCell>> history;
};

std::vector<CellView> ourRow(Harness &h, int r)
{
    std::vector<CellView> out;
    BufferLine &line = h.line(r);
    for (int c = 0; c < h.t.getDims().first; ++c) {
        const CharData &cell = line[c];
        CellView v;
        v.text = cell.code == 0 ? " " : h.t.stringForCellCode(cell.code);
        const auto &a = cell.attribute;
        v.bold = a.style.contains(CharacterStyle::bold);
        v.underline = a.style.contains(CharacterStyle::underline);
        v.italic = a.style.contains(CharacterStyle::italic);
        v.reverse = a.style.contains(CharacterStyle::inverse);
        v.strike = a.style.contains(CharacterStyle::crossedOut);
        v.fg = colorName(a.fg, false);
        v.bg = colorName(a.bg, true);
        out.push_back(v);
        if (cell.width == 2)
            ++c;
    }
    return out;
}

// Blank cells carry no visible foreground or style; only their background shows.
CellView visible(CellView v)
{
    if (v.text == " ") {
        v.fg = "-";
        v.bold = v.italic = v.strike = false;
        if (!v.underline && !v.reverse)
            return v;
    }
    return v;
}

std::string compare(Harness &h, Vterm &vt, size_t offset)
{
    for (int r = 0; r < h.t.getDims().second; ++r) {
        auto ours = ourRow(h, r);
        auto theirs = vt.row(r);
        size_t n = std::min(ours.size(), theirs.size());
        for (size_t c = 0; c < n; ++c) {
            if (!(visible(ours[c]) == visible(theirs[c])))
                return "at byte " + std::to_string(offset) + " row " + std::to_string(r) + " cell " +
                    std::to_string(c) + ": ours " + describe(ours[c]) + " libvterm " + describe(theirs[c]);
        }
        if (ours.size() != theirs.size())
            return "at byte " + std::to_string(offset) + " row " + std::to_string(r) + ": " +
                std::to_string(ours.size()) + " cells against " + std::to_string(theirs.size());
    }
    auto [x, y] = vt.cursor();
    // Our pending-wrap column is one past the last column; libvterm keeps the cursor on it.
    int ourX = std::min(h.x(), h.t.getDims().first - 1);
    if (ourX != x || h.y() != y)
        return "at byte " + std::to_string(offset) + " cursor ours (" + std::to_string(ourX) + "," +
            std::to_string(h.y()) + ") libvterm (" + std::to_string(x) + "," + std::to_string(y) + ")";
    return {};
}

// A size change recorded next to a recording: from byte `offset` on the terminal is rows x cols.
struct ResizeMark {
    size_t offset = 0;
    int rows = 0, cols = 0;
};

// Reads <name>.resizes ("offset rows cols" a line, "#" starts a comment); none when there is no such
// file. Returns an error text for a malformed file.
std::string readResizes(const std::filesystem::path &path, size_t streamSize, std::vector<ResizeMark> &out)
{
    std::ifstream in(path);
    if (!in)
        return {};
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        if (text.empty() || text[0] == '#')
            continue;
        std::istringstream fields(text);
        ResizeMark m;
        std::string rest;
        if (!(fields >> m.offset >> m.rows >> m.cols) || (fields >> rest) || m.rows < 1 || m.cols < 2 ||
            m.offset > streamSize || (!out.empty() && m.offset < out.back().offset))
            return path.filename().string() + " line " + std::to_string(number) + ": " + text;
        out.push_back(m);
    }
    return {};
}

// The normal buffer's text above the cursor as logical lines (soft-wrapped rows joined). The cursor's own
// line is cut or padded by a resize, not re-flowed, and rows below it may be dropped when the screen
// gets shorter, so both are left out.
std::vector<std::string> logicalText(Terminal &t)
{
    Buffer &b = TerminalTestSeam{t}.normalBuffer();
    CircularBufferLineList &ring = b.lines();
    int cursorLine = b.yBase() + b.y();
    std::vector<std::string> out;
    for (int i = 0; i < ring.count(); ++i) {
        BufferLine &line = ring[i];
        if (!line.isWrapped || out.empty())
            out.emplace_back();
        if (i == cursorLine) {
            out.pop_back();
            break;
        }
        bool last = i + 1 == ring.count() || !ring[i + 1].isWrapped;
        int n = last ? line.getTrimmedLength() : b.cols();
        // A wide character that did not fit at the end of a row left one blank cell behind.
        if (!last && line[n - 1].code == 0 && line[n - 1].width == 1 && ring[i + 1][0].width == 2)
            --n;
        for (int c = 0; c < n; ++c) {
            const CharData &cell = line[c];
            if (cell.width == 0 && c > 0 && line[c - 1].width == 2)
                continue;
            out.back() += cell.code == 0 ? std::string(" ") : t.stringForCellCode(cell.code);
        }
    }
    return out;
}

// The first `cols` cells of the active buffer's cursor line, trailing blanks left out.
std::string cursorLineText(Harness &h, int cols)
{
    BufferLine &line = h.line(h.y());
    std::string out;
    for (int c = 0; c < cols; ++c) {
        const CharData &cell = line[c];
        if (cell.width == 0 && c > 0 && line[c - 1].width == 2)
            continue;
        out += cell.code == 0 ? std::string(" ") : h.t.stringForCellCode(cell.code);
    }
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const auto &l : lines)
        s += l + "\n";
    return s;
}

class Differential : public ::testing::TestWithParam<std::string> {};

TEST_P(Differential, MatchesLibvterm)
{
    std::filesystem::path dir = std::filesystem::path(BRAMBLET_FIXTURES_DIR) / "terminal";
    std::filesystem::path path = dir / (GetParam() + ".bin");
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    std::vector<ResizeMark> resizes;
    ASSERT_EQ(readResizes(dir / (GetParam() + ".resizes"), bytes.size(), resizes), "");

    Harness h(kCols, kRows, kScrollback);
    Vterm vt;
    int comparedText = 0;
    size_t next = 0;
    // From a resize until the program has redrawn, the two may differ by design (see the list at the
    // top); once they agree again, every later checkpoint must agree too.
    bool redrawing = false;
    // Checkpoints every few hundred bytes, cut anywhere (mid-sequence too), and right before each resize.
    constexpr size_t step = 131;
    size_t offset = 0;
    while (offset < bytes.size() || next < resizes.size()) {
        size_t end = std::min(offset + step, bytes.size());
        if (next < resizes.size())
            end = std::min(end, resizes[next].offset);
        h.feed(std::string_view(bytes.data() + offset, end - offset));
        vt.feed(bytes.data() + offset, end - offset);
        offset = end;
        bool atResize = next < resizes.size() && resizes[next].offset == offset;
        std::string mismatch = compare(h, vt, offset);
        if (redrawing && !mismatch.empty() && !atResize && offset < bytes.size())
            continue;
        redrawing = false;
        ASSERT_EQ(mismatch, "") << GetParam();
        for (int r = 0; r < h.t.getDims().second; ++r)
            comparedText += int(h.row(r).size());
        for (; next < resizes.size() && resizes[next].offset == offset; ++next) {
            const ResizeMark &m = resizes[next];
            auto before = logicalText(h.t);
            int oldCols = h.t.getDims().first;
            std::string cursorLine = cursorLineText(h, std::min(oldCols, m.cols));
            h.t.resize(m.cols, m.rows);
            vt.resize(m.rows, m.cols);
            ASSERT_EQ(h.t.getDims().first, m.cols);
            ASSERT_EQ(h.t.getDims().second, m.rows);
            // The cursor stays on its line, which is cut or padded, whatever moves around it.
            EXPECT_EQ(cursorLineText(h, std::min(oldCols, m.cols)), cursorLine)
                << GetParam() << " resize at byte " << offset;
            // Re-flowing to the new width keeps every line's text.
            EXPECT_EQ(joined(logicalText(h.t)), joined(before))
                << GetParam() << " resize at byte " << offset << " to " << m.rows << "x" << m.cols;
            redrawing = true;
        }
    }
    // The checkpoints saw the program's screens, not only the blank one it leaves behind.
    EXPECT_GT(comparedText, int(bytes.size() / 8));
}

// What a program writes right after a resize lands where it does in libvterm: the cursor, the pending
// wrap, tab stops of the new columns, the scroll region and the other screen all follow the new size.
TEST(DifferentialResize, OutputAfterResizeMatchesLibvterm)
{
    struct Case {
        const char *name;
        std::string before;
        int rows, cols;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"pending wrap, wider", std::string(80, 'x'), 24, 100, "Y"},
        {"pending wrap, narrower", std::string(80, 'x'), 24, 60, "Y"},
        {"cursor beyond the new size", csi("24;80H"), 10, 40, "C"},
        {"tab stops of new columns", "", 24, 100, "\r\t\t\t\t\t\t\t\t\t\t\t\tT"},
        {"tab from a new column", "", 24, 100, csi("1;90H") + "\tT"},
        {"scroll region, taller", csi("5;10r"), 30, 80, csi("30;1H") + "\n\n\nZ"},
        {"scroll region, shorter", csi("5;20r"), 15, 80, csi("15;1H") + "\n\n\nZ"},
        {"back to the normal screen, smaller", "normal" + csi("?1049h") + csi("2J") + "alt", 20, 60,
         csi("?1049l") + "B"},
        {"back to the normal screen, larger", "normal" + csi("?1049h") + csi("2J") + "alt", 30, 100,
         csi("?1049l") + "B"},
        {"taller without scroll-back", "a\r\nb", 30, 80, "X"},
        {"erase in the new area", csi("41m"), 24, 100, csi("2J") + csi("K")},
        {"wide character cut at the new edge", csi("1;79H") + "\xe4\xb8\xad", 24, 60, "x"},
        {"insert line after growing", "1\r\n2\r\n3", 30, 100, csi("1;1H") + csi("L") + csi("30;100HE")},
        {"reverse index after shrinking", "", 12, 40, esc("M") + esc("M") + "R"},
    };
    for (const Case &c : cases) {
        Harness h(kCols, kRows, kScrollback);
        Vterm vt;
        h.feed(c.before);
        vt.feed(c.before.data(), c.before.size());
        h.t.resize(c.cols, c.rows);
        vt.resize(c.rows, c.cols);
        h.feed(c.after);
        vt.feed(c.after.data(), c.after.size());
        EXPECT_EQ(compare(h, vt, c.before.size() + c.after.size()), "") << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, Differential,
                         ::testing::Values("ls-color", "git-log-graph", "vim-edit", "less-pager", "bash-line-editing",
                                           "top-refresh", "tmux-split", "vim-resize", "bash-resize", "less-resize",
                                           "tmux-resize"),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

} // namespace

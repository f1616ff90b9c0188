// Recorded program output replayed into our terminal and into libvterm at the same size; the visible
// rows must agree in text and attributes at every checkpoint. libvterm is only an oracle here.
//
// Intended deviations, normalised before comparing:
// - After printing into the last column our cursor stands one past it (the pending-wrap column);
//   libvterm keeps it on the last column with a wrap flag. The cursor column is compared clamped.
// - A blank cell's foreground and styles are invisible; only its background (erase colour) is compared.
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

// What both terminals are asked about one cell.
struct CellView {
    std::string text;
    bool bold = false, underline = false, italic = false, reverse = false, strike = false;
    std::string fg, bg;
    bool operator==(const CellView&) const = default;
};

std::string describe(const CellView& c)
{
    std::ostringstream s;
    s << "'" << c.text << "' fg=" << c.fg << " bg=" << c.bg << (c.bold ? " bold" : "") << (c.underline ? " ul" : "")
      << (c.italic ? " it" : "") << (c.reverse ? " rev" : "") << (c.strike ? " strike" : "");
    return s.str();
}

std::string colorName(const Attribute::Color& c, bool background)
{
    switch (c.kind) {
    case Attribute::Color::Kind::defaultColor: return "default";
    case Attribute::Color::Kind::defaultInvertedColor: return background ? "invdefault" : "invdefault";
    case Attribute::Color::Kind::ansi256: return "idx" + std::to_string(c.code());
    case Attribute::Color::Kind::trueColor:
        return "rgb" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
    }
    return "?";
}

std::string colorName(const VTermColor& c, bool background)
{
    if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c))
        return "default";
    if (VTERM_COLOR_IS_INDEXED(&c))
        return "idx" + std::to_string(c.indexed.idx);
    return "rgb" + std::to_string(c.rgb.red) + "," + std::to_string(c.rgb.green) + "," + std::to_string(c.rgb.blue);
}

class Vterm {
public:
    Vterm()
    {
        vt = vterm_new(kRows, kCols);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }
    ~Vterm() { vterm_free(vt); }
    void feed(const char* data, size_t n) { vterm_input_write(vt, data, n); }
    // Visible cells of a row, the right half of a wide character left out.
    std::vector<CellView> row(int r)
    {
        std::vector<CellView> out;
        for (int c = 0; c < kCols; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, VTermPos {r, c}, &cell);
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
    VTerm* vt;
    VTermScreen* screen;
};

std::vector<CellView> ourRow(Harness& h, int r)
{
    std::vector<CellView> out;
    BufferLine& line = h.line(r);
    for (int c = 0; c < kCols; ++c) {
        const CharData& cell = line[c];
        CellView v;
        v.text = cell.code == 0 ? " " : h.t.stringForCellCode(cell.code);
        const auto& a = cell.attribute;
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

std::string compare(Harness& h, Vterm& vt, size_t offset)
{
    for (int r = 0; r < kRows; ++r) {
        auto ours = ourRow(h, r);
        auto theirs = vt.row(r);
        size_t n = std::min(ours.size(), theirs.size());
        for (size_t c = 0; c < n; ++c) {
            if (!(visible(ours[c]) == visible(theirs[c])))
                return "at byte " + std::to_string(offset) + " row " + std::to_string(r) + " cell " + std::to_string(c)
                    + ": ours " + describe(ours[c]) + " libvterm " + describe(theirs[c]);
        }
        if (ours.size() != theirs.size())
            return "at byte " + std::to_string(offset) + " row " + std::to_string(r) + ": " + std::to_string(ours.size())
                + " cells against " + std::to_string(theirs.size());
    }
    auto [x, y] = vt.cursor();
    // Our pending-wrap column is one past the last column; libvterm keeps the cursor on it.
    int ourX = std::min(h.x(), kCols - 1);
    if (ourX != x || h.y() != y)
        return "at byte " + std::to_string(offset) + " cursor ours (" + std::to_string(ourX) + "," + std::to_string(h.y())
            + ") libvterm (" + std::to_string(x) + "," + std::to_string(y) + ")";
    return {};
}

class Differential : public ::testing::TestWithParam<std::string> {};

TEST_P(Differential, MatchesLibvterm)
{
    std::filesystem::path path = std::filesystem::path(BRAMBLET_FIXTURES_DIR) / "terminal" / (GetParam() + ".bin");
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());

    Harness h(kCols, kRows, 1000);
    Vterm vt;
    int comparedText = 0;
    // Checkpoints every few hundred bytes, cut anywhere (mid-sequence too).
    constexpr size_t step = 131;
    for (size_t offset = 0; offset < bytes.size(); offset += step) {
        size_t n = std::min(step, bytes.size() - offset);
        h.feed(std::string_view(bytes.data() + offset, n));
        vt.feed(bytes.data() + offset, n);
        std::string mismatch = compare(h, vt, offset + n);
        ASSERT_EQ(mismatch, "") << GetParam();
        for (int r = 0; r < kRows; ++r)
            comparedText += int(h.row(r).size());
    }
    // The checkpoints saw the program's screens, not only the blank one it leaves behind.
    EXPECT_GT(comparedText, int(bytes.size() / 8));

}

INSTANTIATE_TEST_SUITE_P(Corpus, Differential,
                         ::testing::Values("ls-color", "git-log-graph", "vim-edit", "less-pager", "bash-line-editing",
                                           "top-refresh", "tmux-split"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

} // namespace

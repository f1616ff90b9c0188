// Drawing of TerminalView: cell styles and colours, the glyph cache, rows, custom glyphs and images.

#include "terminal/core/KittyGraphicsState.h"
#include "terminal/core/KittyPlaceholder.h"
#include "terminal/core/KittyPlacementImage.h"
#include "terminal/core/TerminalGraphicsAccess.h"
#include "terminal/view/BoxDrawing.h"
#include "terminal/view/SearchService.h"
#include "terminal/view/SelectionService.h"
#include "terminal/view/TerminalMouse.h"
#include "terminal/view/TerminalTextInput.h"
#include "terminal/view/TerminalView.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace Gossamvex {

namespace {

// Shared by getAttributes and paintInputOverlays, so hyperlinks in the cells and the hovered file
// link get the same colour.
const QColor linkColor = QColor::fromRgbF(65 / 255.0f, 156 / 255.0f, 1.0f);

// Flips the three colour channels and keeps alpha: red 0.2 becomes 0.8. Inverse text with default
// colours relies on it.
QColor invertedColor(const QColor &c)
{
    const QColor rgb = c.toRgb();
    return QColor::fromRgbF(1 - rgb.redF(), 1 - rgb.greenF(), 1 - rgb.blueF(), rgb.alphaF());
}

// Tells a colour set by the program from the two default kinds. Inverse can swap a set colour
// directly, while a default one has to be turned into defaultInvertedColor first.
bool isPaletteOrTrue(Attribute::Color c)
{
    return c.kind == Attribute::Color::Kind::ansi256 || c.kind == Attribute::Color::Kind::trueColor;
}

// One run of glyphs drawn with one font and colour.
struct GlyphBatch {
    QRawFont font;
    QColor color;
    // Runs parallel to positions: glyph i is drawn at position i, so both lists must grow
    // together.
    QList<quint32> glyphs;
    QList<QPointF> positions;
};

// A stretch of underline or strike-through in view coordinates. drawRow lengthens the last span
// while neighbouring cells continue it in the same colour.
struct LineSpan {
    double x0, x1;
    QColor color;
};

// A box or block character kept by column instead of by x, because its edges are rounded to device
// pixels later, when it is drawn.
struct CustomItem {
    int col, width;
    uint32_t code;
    QColor color;
};

} // namespace

// --- colours and styles

QColor TerminalView::mapColor(Attribute::Color color, bool isForeground, bool isBold, bool useBright)
{
    switch (color.kind) {
    case Attribute::Color::Kind::ansi256: {
        int index = color.code();
        // With bright colours on, bold moves indexes 0 to 6 up by 8, so bold 1 is looked up as 9.
        // With them off, 8 to 15 fall back to 0 to 7, so 9 becomes 1. Indexes from 16 up pass
        // unchanged both ways.
        if (useBright) {
            if (index <= 6 && isBold)
                index += 8;
        } else if (index >= 8 && index <= 15) {
            index -= 8;
        }
        // The slot belongs to the final index, after any bright shift, so bold 1 and plain 9 share
        // one entry. An index past the end of the palette gets a default Color.
        auto &slot = m_colors[size_t(index)];
        if (!slot) {
            const auto &palette = m_terminal->palette();
            const Color c = size_t(index) < palette.size() ? palette[size_t(index)] : Color();
            slot = QColor::fromRgba64(c.red, c.green, c.blue, 0xFFFF);
        }
        return *slot;
    }
    case Attribute::Color::Kind::trueColor: {
        // Filled on first use and emptied by resetCaches.
        auto it = m_trueColors.find(color);
        if (it == m_trueColors.end())
            it = m_trueColors.emplace(color, QColor(color.red(), color.green(), color.blue())).first;
        return it->second;
    }
    case Attribute::Color::Kind::defaultColor:
        return isForeground ? m_nativeFg : m_nativeBg;
    // Which native colour is flipped depends on the role asked for, not on where the attribute
    // came from: as a foreground it gives the inverted native foreground.
    case Attribute::Color::Kind::defaultInvertedColor:
        return invertedColor(isForeground ? m_nativeFg : m_nativeBg);
    }
    return m_nativeFg;
}

// Resolves an attribute to ready colours, face and line flags, once per attribute. The reference
// points into a cache that resetCaches and colorsChanged empty, so it must not be kept across
// either call.
const TerminalView::CellStyle &TerminalView::getAttributes(const Attribute &attribute, LinkRenderStyle linkStyle)
{
    const bool link = linkStyle == LinkRenderStyle::hoveredAutoDetected || linkStyle == LinkRenderStyle::explicitLink;
    // Links need a cache of their own: the same attribute gives another foreground and underline
    // colour inside a link, and the link style is not part of the key.
    auto &cache = link ? m_urlAttributes : m_attributes;
    if (auto it = cache.find(attribute); it != cache.end())
        return it->second;

    const CharacterStyle style = attribute.style;
    Attribute::Color fg = attribute.fg;
    Attribute::Color bg = attribute.bg;
    // Set colours trade places; a default one becomes defaultInvertedColor. Inverse default text
    // on palette colour 4 is thus drawn in colour 4 over the inverted native background.
    if (style.contains(CharacterStyle::inverse)) {
        fg = isPaletteOrTrue(attribute.bg) ? attribute.bg : Attribute::Color::defaultInvertedColor;
        bg = isPaletteOrTrue(attribute.fg) ? attribute.fg : Attribute::Color::defaultInvertedColor;
    }
    const bool italic = style.contains(CharacterStyle::italic);
    bool boldFlag;
    int face;
    // With bright colours off, mapColor draws 8 to 15 in the colours of 0 to 7. The bold face
    // keeps them apart: 9 looks like 1, but bold. Face numbers use bit 0 for bold and bit 1 for
    // italic, which shape takes apart again.
    if (fg.kind == Attribute::Color::Kind::ansi256 && fg.code() >= 8 && !m_useBrightColors) {
        face = italic ? 3 : 1;
        boldFlag = style.contains(CharacterStyle::bold);
    } else if (style.contains(CharacterStyle::bold)) {
        face = italic ? 3 : 1;
        boldFlag = true;
    } else {
        face = italic ? 2 : 0;
        boldFlag = false;
    }
    CellStyle out;
    out.face = face;
    out.foreground = mapColor(fg, true, boldFlag, m_useBrightColors);
    // Dimming halves the channels and leaves alpha. It has to come before the underline colour is
    // chosen, so that an underline without its own colour is dimmed with the text.
    if (style.contains(CharacterStyle::dim)) {
        const QColor c = out.foreground.toRgb();
        out.foreground = QColor::fromRgbF(c.redF() * 0.5f, c.greenF() * 0.5f, c.blueF() * 0.5f, c.alphaF());
    }
    // Called as not bold and with bright colours on, so a background index is used exactly as the
    // program gave it, even when bright text colours are turned off.
    out.background = mapColor(bg, false, false, true);
    out.underline = style.contains(CharacterStyle::underline);
    out.underlineColor = attribute.underlineColor
        ? mapColor(*attribute.underlineColor, true, boldFlag, m_useBrightColors)
        : out.foreground;
    out.crossedOut = style.contains(CharacterStyle::crossedOut);
    out.invisible = style.contains(CharacterStyle::invisible);
    // Comes last so that the link colour wins over dim, inverse and the program's own colours. The
    // background stays as it was resolved.
    if (link) {
        out.foreground = linkColor;
        out.underlineColor = linkColor;
    }
    return cache.emplace(attribute, out).first->second;
}

// Drops resolved styles together with the palette and true colours they were built from. Clearing
// m_colors alone would leave old colours in the cached styles.
void TerminalView::resetCaches()
{
    m_attributes.clear();
    m_urlAttributes.clear();
    m_colors = {};
    m_trueColors.clear();
}

// Cached styles hold copies of the native colours, so they have to go before the screen is marked
// and redrawn. Palette and true colour entries stay; resetCaches drops those.
void TerminalView::colorsChanged()
{
    m_urlAttributes.clear();
    m_attributes.clear();
    markWholeScreenChanged();
    queuePendingDisplay();
}

TerminalView::LinkRenderStyle TerminalView::linkRenderStyle(const CharData &cell) const
{
    if (!cell.hasPayload())
        return LinkRenderStyle::none;
    // While the program has mouse reporting on, links get no style of their own.
    if (m_terminal->mouseMode() != Terminal::MouseMode::off)
        return LinkRenderStyle::none;
    const std::optional<std::string> payload = cell.getPayload();
    if (!payload)
        return LinkRenderStyle::none;
    // "params;url", params "key=value" separated by ':'.
    const size_t semi = payload->find(';');
    // A payload without ';' or with nothing after it has no target, so it is not shown as a link.
    if (semi == std::string::npos || semi + 1 >= payload->size())
        return LinkRenderStyle::none;
    // The added colons let the search match a whole parameter, wherever it stands:
    // "id=7:_gossamvex_auto=1" matches, "_gossamvex_auto=10" does not.
    const std::string params = ":" + payload->substr(0, semi) + ":";
    if (params.find(":_gossamvex_auto=1:") == std::string::npos)
        return LinkRenderStyle::explicitLink;
    if (!m_autoDetectURLs)
        return LinkRenderStyle::none;
    // Compares whole payloads, so the cells that carry the hovered link's payload light up
    // together, also across rows.
    if (m_mouse && m_mouse->hoveredLinkPayload() == payload)
        return LinkRenderStyle::hoveredAutoDetected;
    // getAttributes gives this style the plain look; a detected link stands out only while it is
    // hovered.
    return LinkRenderStyle::autoDetected;
}

// Returns the selected columns of a buffer row as a half-open pair, or nothing. The row counts
// from the top of the scroll-back, as in drawRow. A provider, when set, replaces the view's own
// selection completely.
std::optional<std::pair<int, int>> TerminalView::selectedColumns(int row, int cols) const
{
    std::optional<std::pair<int, int>> range;
    if (selectedColumnsProvider) {
        range = selectedColumnsProvider(row, cols);
    } else if (m_selection && m_selection->active()) {
        // Half-open columns between the ordered ends; an end in the last column takes that column too,
        // so the painted cells are the ones the copied text holds.
        const auto [s, e] = m_selection->ordered();
        // With 80 columns, an end at column 79 gives 80 and takes the last cell in; an end at
        // column 20 stays 20 and leaves that cell out.
        const int endCol = e.col == cols - 1 ? e.col + 1 : e.col;
        if (row < s.row || row > e.row)
            return std::nullopt;
        if (s.row == e.row)
            range = std::pair{s.col, endCol};
        else if (row == s.row)
            range = std::pair{s.col, cols};
        else if (row == e.row)
            range = std::pair{0, endCol};
        else
            range = std::pair{0, cols};
    }
    if (!range)
        return std::nullopt;
    // Clamps to the row, since a provider may return any range. A range that is empty after that,
    // such as a last row whose end is column 0, counts as not selected.
    const int a = std::max(0, std::min(cols, range->first));
    const int b = std::min(range->second, cols);
    if (b <= a)
        return std::nullopt;
    return std::pair{a, b};
}

// --- glyphs

std::string TerminalView::textForCode(int32_t code) const
{
    return m_terminal->stringForCellCode(code);
}

namespace {

// Text that asks for the emoji presentation: pictographs beyond the BMP, or an emoji variation selector.
bool wantsEmojiFont(const QString &text)
{
    // Goes through UCS-4 because in UTF-16 a pictograph is two surrogates, and neither reaches
    // 0x1F000.
    for (char32_t c : text.toUcs4())
        if (c >= 0x1F000 || c == 0xFE0F)
            return true;
    return false;
}

} // namespace

// Lays out the text of one cell and returns its glyphs by font, placed relative to the baseline.
// This is the slow step; glyphsFor calls it when its caches have no entry.
TerminalView::CellGlyphs TerminalView::shape(int face, const QString &text)
{
    m_glyphShapeCount++;
    CellGlyphs out;
    QFont font = m_fontSet.face(face & 1, face & 2);
    if (wantsEmojiFont(text)) {
        // The colour emoji face first (fontconfig's "emoji" family), the terminal font after it.
        font.setFamilies({QStringLiteral("emoji"), QStringLiteral("Noto Color Emoji"), font.family()});
    }
    QTextLayout layout(text, font);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return out;
    }
    // Only one line is read, so its width is made large enough that the text of a cell cannot
    // wrap.
    line.setLineWidth(1e6);
    layout.endLayout();
    const double ascent = line.ascent();
    // One cell can give several runs, for example when a fallback font supplies some of its
    // glyphs, so each piece keeps its own font.
    for (const QGlyphRun &run : layout.glyphRuns()) {
        GlyphPiece piece;
        piece.font = run.rawFont();
        const auto glyphs = run.glyphIndexes();
        const auto positions = run.positions();
        piece.glyphs.assign(glyphs.begin(), glyphs.end());
        // Layout positions count from the top of the line. Taking off the ascent puts the baseline
        // at y 0: with an ascent of 12, a glyph at y 12 is stored at 0, and drawRow adds the row's
        // own baseline.
        for (const QPointF &p : positions)
            piece.positions.push_back(p - QPointF(0, ascent));
        if (!piece.glyphs.empty())
            out.pieces.push_back(std::move(piece));
    }
    return out;
}

const TerminalView::CellGlyphs &TerminalView::glyphsFor(int face, int32_t code)
{
    // ASCII is found by index, without building a string or searching the table.
    if (code >= 0 && code < 128) {
        auto &slot = m_asciiGlyphs[size_t(face)][size_t(code)];
        if (!slot)
            slot = std::make_unique<CellGlyphs>(shape(face, QString(QChar(char16_t(code)))));
        return *slot;
    }
    const std::string text = textForCode(code);
    // Keyed by text rather than by code, so codes that stand for the same text share one shaped
    // entry.
    auto &table = m_glyphs[size_t(face)];
    if (auto it = table.find(text); it != table.end())
        return it->second;
    return table.emplace(text, shape(face, QString::fromStdString(text))).first->second;
}

// --- drawing

void TerminalView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    drawTerminalContents(painter, event->rect());
}

void TerminalView::drawTerminalContents(QPainter &painter, const QRect &dirty)
{
    if (!m_cellDimension)
        return;
    // Fills the dirty area first; drawRow counts on this and skips cell backgrounds in the native
    // colour.
    painter.fillRect(dirty, m_nativeBg);
    const Buffer &display = m_terminal->displayBuffer();
    const double ch = m_cellDimension->height();
    const int yDisp = display.yDisp();
    const int screenRows = display.rows();
    // Turns the dirty pixels into buffer rows. With rows 20 high, yDisp 100 and a dirty area from
    // y 45 to 95, rows 102 to 104 are drawn.
    const int firstRow = yDisp + std::max(0, int(dirty.top() / ch));
    const int lastRow = std::min(yDisp + int(dirty.bottom() / ch), yDisp + screenRows - 1);
    const int lineCount = display.lines().count();
    for (int row = firstRow; row <= lastRow; row++) {
        if (row < 0 || row >= lineCount)
            continue;
        drawRow(painter, display, row, (row - yDisp) * ch, dirty);
    }
    // These pictures are kept for one paint: the many cells of a placement share one conversion,
    // and the next paint reads the current pixels again.
    m_placeholderImages.clear();
    paintInputOverlays(painter, firstRow, lastRow);
    if (highlightPainter)
        highlightPainter(painter, firstRow, lastRow);
    // Pieces of kitty pictures whose buffers are gone are dropped from the cache.
    for (auto it = m_kittyImages.begin(); it != m_kittyImages.end();)
        it = it->second.first.expired() ? m_kittyImages.erase(it) : std::next(it);
}

// Paints one buffer row in layers: cell backgrounds, kitty pictures below the text, custom glyphs,
// text, lines, placeholder cells, then the remaining pictures. The cell loop fills backgrounds at
// once and only collects the rest, so a glyph that reaches out of its cell is not covered by its
// neighbour's background.
void TerminalView::drawRow(QPainter &painter, const Buffer &buffer, int row, double top, const QRect &dirty)
{
    BufferLine &line = const_cast<Buffer &>(buffer).lines()[row];
    const double cw = m_cellDimension->width();
    const double ch = m_cellDimension->height();
    const int cols = buffer.cols();
    const double dpr = painter.device()->devicePixelRatioF();

    const auto mode = line.renderMode;
    if (mode != BufferLine::RenderLineMode::single) {
        painter.save();
        if (mode == BufferLine::RenderLineMode::doubleWidth) {
            painter.scale(2, 1);
        } else {
            // Both halves of a doubled line are scaled by two and clipped to their own row. With
            // top 40 and height 20, the top half spans 40 to 80 and shows 40 to 60; the bottom
            // half is scaled about y 60, spans 20 to 60 and shows its lower part. The clip is set
            // before scaling, so it is in view coordinates.
            const double pivot = mode == BufferLine::RenderLineMode::doubledTop ? top : top + ch;
            painter.setClipRect(QRectF(0, top, width(), ch), Qt::IntersectClip);
            painter.translate(0, pivot);
            painter.scale(2, 2);
            painter.translate(0, -pivot);
        }
    }

    const auto sel = selectedColumns(row, cols);
    const int lineSize = line.count();
    const CharData *cells = lineSize > 0 ? line.cells() : nullptr;
    const double baseline = top + ch - m_baselineOffset;

    std::vector<GlyphBatch> batches;
    std::vector<LineSpan> underlines;
    std::vector<LineSpan> strikes;
    std::vector<CustomItem> custom;
    std::vector<KittyPlaceholderCell> placeholders;
    std::optional<KittyPlaceholderPrevious> previousPlaceholder;

    // Backgrounds: consecutive cells of one colour are one fill.
    double bgStart = 0;
    QColor bgColor;
    bool bgOpen = false;
    auto flushBackground = [&](double x1) {
        if (bgOpen && bgColor != m_nativeBg)
            painter.fillRect(QRectF(bgStart, top, x1 - bgStart, ch), bgColor);
        bgOpen = false;
    };

    const CellStyle *lastStyle = nullptr;
    Attribute lastAttribute;
    bool lastHadPayload = false;
    for (int col = 0; col < cols;) {
        if (!cells)
            break;
        // Keeps the index inside the line when the buffer has more columns than the line has
        // cells.
        const CharData &cell = cells[std::min(col, lineSize - 1)];
        // A width of 0 counts as 1, so the loop moves on with each cell. A wide cell takes two
        // columns and the cell behind it is skipped.
        const int w = cell.width >= 2 ? 2 : 1;
        // Neighbouring cells mostly share their attribute: the style lookup is skipped for them.
        if (!lastStyle || cell.hasPayload() || lastHadPayload || !(cell.attribute == lastAttribute)) {
            lastStyle = &getAttributes(cell.attribute, linkRenderStyle(cell));
            lastAttribute = cell.attribute;
            lastHadPayload = cell.hasPayload();
        }
        const CellStyle &style = *lastStyle;
        // Tests for overlap, so a wide cell is painted whole when either half is selected: a cell
        // at column 4 with width 2 is hit by a selection of columns 5 to 8.
        const bool selected = sel && sel->first < col + w && col < sel->second;
        const QColor &bg = selected ? m_selectedTextBackgroundColor : style.background;
        const double x = col * cw;
        // The run that reaches the last column reaches the right edge of the view.
        const double x1 = col + w >= cols ? width() : (col + w) * cw;
        if (!bgOpen || bg != bgColor) {
            flushBackground(x);
            bgStart = x;
            bgColor = bg;
            bgOpen = true;
        }
        const int32_t code = cell.code;
        // Cells of virtual kitty placements: the placeholder character, alone or with its diacritics.
        bool placeholder = false;
        if (code == int32_t(KittyPlaceholderCell::placeholder) || code > CharData::maxRune) {
            const std::u32string scalars = m_terminal->scalarsForCellCode(code);
            if (auto p = KittyPlaceholderCell::decode(scalars, cell.attribute.fg, cell.attribute.underlineColor, row,
                                                      col, previousPlaceholder ? &*previousPlaceholder : nullptr)) {
                placeholders.push_back(*p);
                previousPlaceholder = KittyPlaceholderPrevious{*p, cell.attribute.fg, cell.attribute.underlineColor};
                placeholder = true;
            }
        }
        // The previous placeholder must be the direct left neighbour, so a different cell in
        // between breaks the chain.
        if (!placeholder)
            previousPlaceholder.reset();
        // Invisible text loses its glyphs here, but its background, underline and strike-through
        // are still drawn.
        if (!placeholder && code != 0 && code != ' ' && !style.invisible) {
            if (m_customBlockGlyphs && (isBoxDrawing(uint32_t(code)) || isBlockElement(uint32_t(code)))) {
                custom.push_back({col, w, uint32_t(code), style.foreground});
            } else {
                const CellGlyphs &glyphs = glyphsFor(style.face, code);
                for (const GlyphPiece &piece : glyphs.pieces) {
                    // Compares with the last batch only: red A, red B, blue C, red D make three
                    // batches.
                    if (batches.empty() || batches.back().color != style.foreground ||
                        !(batches.back().font == piece.font))
                        batches.push_back({piece.font, style.foreground, {}, {}});
                    GlyphBatch &batch = batches.back();
                    for (size_t i = 0; i < piece.glyphs.size(); i++) {
                        batch.glyphs.push_back(piece.glyphs[i]);
                        batch.positions.push_back(
                            QPointF(x + piece.positions[i].x(), baseline + piece.positions[i].y()));
                    }
                }
            }
        }
        if (style.underline) {
            // Joins the span when it ends exactly where this cell starts. If rounding makes the
            // two differ, a new span begins at practically the same place and the line still looks
            // unbroken.
            if (!underlines.empty() && underlines.back().x1 == x && underlines.back().color == style.underlineColor)
                underlines.back().x1 = x + w * cw;
            else
                underlines.push_back({x, x + w * cw, style.underlineColor});
        }
        if (style.crossedOut) {
            if (!strikes.empty() && strikes.back().x1 == x && strikes.back().color == style.foreground)
                strikes.back().x1 = x + w * cw;
            else
                strikes.push_back({x, x + w * cw, style.foreground});
        }
        Q_UNUSED(x1);
        col += w;
        if (col >= cols)
            flushBackground(width());
    }
    flushBackground(width());

    // Images of the line: kitty pictures under or over the text by z-index, others over it.
    std::vector<std::pair<const KittyPlacementImage *, int>> under, over;
    std::vector<const ViewImage *> plain;
    if (line.images) {
        for (const auto &image : *line.images) {
            if (auto *k = dynamic_cast<const KittyPlacementImage *>(image.get()))
                (k->kittyZIndex < 0 ? under : over).push_back({k, int(under.size() + over.size())});
            else if (auto *v = dynamic_cast<const ViewImage *>(image.get()))
                plain.push_back(v);
        }
        // Lower z-index is drawn first, then lower image id. The sort is stable, so pictures equal
        // in both keep their order on the line.
        auto byZ = [](const auto &a, const auto &b) {
            if (a.first->kittyZIndex != b.first->kittyZIndex)
                return a.first->kittyZIndex < b.first->kittyZIndex;
            return a.first->kittyImageId.value_or(0) < b.first->kittyImageId.value_or(0);
        };
        std::stable_sort(under.begin(), under.end(), byZ);
        std::stable_sort(over.begin(), over.end(), byZ);
    }
    auto drawKitty = [&](const KittyPlacementImage *k) {
        if (!k->pixels || k->pixels->width <= 0 || k->pixels->height <= 0)
            return;
        // The key is a raw address, which may be used again after the buffer is freed. The weak
        // pointer beside it shows whether the entry still belongs to a living buffer; if not, the
        // picture is converted anew.
        auto &entry = m_kittyImages[k->pixels.get()];
        if (entry.second.isNull() || entry.first.expired()) {
            entry.first = std::static_pointer_cast<const void>(k->pixels);
            // QImage only wraps the bytes, so the copy is needed for the cached picture to outlive
            // them.
            entry.second = QImage(k->pixels->bytes.data(), k->pixels->width, k->pixels->height, k->pixels->width * 4,
                                  QImage::Format_RGBA8888)
                               .copy();
        }
        // A picture whose cell box is just its own size rounded up to cells is drawn at its pixel size;
        // one the program gave a box of cells is fitted to that box.
        const double naturalW = k->pixels->width / dpr, naturalH = k->pixels->height / dpr;
        const int boxCols = std::max(1, k->kittyCols), boxRows = std::max(1, k->kittyRows);
        // At scale 1 with cells 8 wide, a picture 100 pixels wide needs 13 columns. With a box of
        // 13 by its natural row count it is drawn 100 wide, not stretched to 104.
        const bool natural = int(std::ceil(naturalW / cw)) == boxCols && int(std::ceil(naturalH / ch)) == boxRows;
        // The target is the whole picture, moved up by the rows above this piece: with top 100,
        // rows 20 high and pieceRow 2, it starts at y 60. The clip below leaves just this row's
        // strip.
        const QRectF target(k->kittyCol * cw + k->kittyPixelOffsetX / dpr,
                            top - k->pieceRow * ch + k->kittyPixelOffsetY / dpr, natural ? naturalW : boxCols * cw,
                            natural ? naturalH : boxRows * ch);
        painter.save();
        painter.setClipRect(QRectF(0, top, width(), ch), Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(target, entry.second);
        painter.restore();
    };
    for (const auto &[k, order] : under)
        drawKitty(k);

    // Box-drawing characters, then block elements, in whole device pixels so that neighbours meet.
    if (!custom.empty()) {
        const int L = boxLightThickness(m_underlineThickness, dpr);
        const int py0 = int(std::lround(top * dpr));
        const int py1 = int(std::lround((top + ch) * dpr));
        for (const CustomItem &item : custom) {
            // Both edges are rounded from column positions, so a cell ends on the pixel where the
            // next begins. With cells 8.4 wide at scale 1, column 1 covers 8 to 17 and column 2
            // starts at 17.
            const int px0 = int(std::lround(item.col * cw * dpr));
            const int px1 = int(std::lround((item.col + item.width) * cw * dpr));
            const QRect cell(px0, py0, std::max(1, px1 - px0), std::max(1, py1 - py0));
            if (isBoxDrawing(item.code))
                drawBoxDrawingGlyph(painter, item.code, item.color, cell, dpr, L);
        }
        for (const CustomItem &item : custom) {
            const int px0 = int(std::lround(item.col * cw * dpr));
            const int px1 = int(std::lround((item.col + item.width) * cw * dpr));
            const QRect cell(px0, py0, std::max(1, px1 - px0), std::max(1, py1 - py0));
            if (isBlockElement(item.code))
                drawBlockElement(painter, item.code, item.color, cell, dpr, m_antiAliasCustomBlockGlyphs);
        }
    }

    for (GlyphBatch &batch : batches) {
        QGlyphRun run;
        run.setRawFont(batch.font);
        run.setGlyphIndexes(batch.glyphs);
        run.setPositions(batch.positions);
        painter.setPen(batch.color);
        // The positions already hold the full view coordinates, hence the origin of 0,0.
        painter.drawGlyphRun(QPointF(0, 0), run);
    }

    if (!underlines.empty() || !strikes.empty()) {
        // Lines sit on whole device pixels so that they stay sharp.
        const double thickness = std::max(1.0, std::round(m_underlineThickness * dpr)) / dpr;
        const double uy = std::round((baseline + m_underlinePosition) * dpr) / dpr;
        for (const LineSpan &u : underlines)
            painter.fillRect(QRectF(u.x0, std::min(uy, top + ch - thickness), u.x1 - u.x0, thickness), u.color);
        const double sy = std::round((baseline - m_strikeOutPosition) * dpr) / dpr;
        for (const LineSpan &s : strikes)
            painter.fillRect(QRectF(s.x0, sy, s.x1 - s.x0, thickness), s.color);
    }

    // Placeholder cells each show their own part of the placement's picture, fitted to the placement.
    if (!placeholders.empty() && m_kitty) {
        const bool alternate = m_terminal->isCurrentBufferAlternate();
        for (const KittyPlaceholderCell &p : placeholders) {
            const KittyPlacementRecord *record = nullptr;
            for (const auto &[key, r] : m_kitty->placements()) {
                // A placement id of 0 accepts the first virtual placement of the image in this
                // buffer that is large enough to contain the cell. A cell without a match draws no
                // picture.
                if (r.isVirtual && r.isAlternateBuffer == alternate && r.imageId == p.imageId &&
                    (p.placementId == 0 || r.placementId == p.placementId) && r.cols > 0 && r.rows > 0 &&
                    p.placeholderCol < r.cols && p.placeholderRow < r.rows) {
                    record = &r;
                    break;
                }
            }
            if (!record)
                continue;
            auto cached = m_placeholderImages.find(p.imageId);
            if (cached == m_placeholderImages.end()) {
                QImage picture;
                if (auto pixels = m_kitty->pixelsOf(p.imageId); pixels && pixels->width > 0 && pixels->height > 0)
                    picture = QImage(pixels->bytes.data(), pixels->width, pixels->height, pixels->width * 4,
                                     QImage::Format_RGBA8888)
                                  .copy();
                // An empty picture is stored too, so an image without usable pixels is looked up
                // once per paint rather than for each of its cells.
                cached = m_placeholderImages.emplace(p.imageId, picture).first;
            }
            const QImage &picture = cached->second;
            if (picture.isNull())
                continue;
            // Each cell works out the placement's corner from its own position: a cell in column
            // 12 that shows picture column 2 puts the box at column 10. Cells therefore need not
            // know of each other, and the clip below limits each to its own part.
            const QRectF box((p.col - p.placeholderCol) * cw + record->pixelOffsetX / dpr,
                             top - p.placeholderRow * ch + record->pixelOffsetY / dpr, double(record->cols) * cw,
                             double(record->rows) * ch);
            // The smaller ratio makes the whole picture fit: 100 by 100 in a box of 80 by 40 gives
            // 0.4, so it is drawn 40 by 40, moved 20 to the right to be centred.
            const double factor = std::min(box.height() / picture.height(), box.width() / picture.width());
            const QSizeF fitted(picture.width() * factor, picture.height() * factor);
            const QRectF target(box.x() + (box.width() - fitted.width()) / 2,
                                box.y() + (box.height() - fitted.height()) / 2, fitted.width(), fitted.height());
            painter.save();
            painter.setClipRect(QRectF(p.col * cw, top, cw, ch), Qt::IntersectClip);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(target, picture);
            painter.restore();
        }
    }
    for (const auto &[k, order] : over)
        drawKitty(k);
    for (const ViewImage *v : plain)
        painter.drawImage(QPointF(v->col() * cw, top), v->image);

    if (mode != BufferLine::RenderLineMode::single)
        painter.restore();
    Q_UNUSED(dirty);
}

// Runs after the rows, so it paints over finished text; the search tints are translucent for that
// reason. The row arguments are buffer rows, which yDisp turns into view rows.
void TerminalView::paintInputOverlays(QPainter &painter, int firstRow, int lastRow)
{
    const double cw = m_cellDimension->width();
    const double ch = m_cellDimension->height();
    const int yDisp = m_terminal->displayBuffer().yDisp();
    const int cols = m_terminal->getDims().first;
    // Search matches: a tint over every match, a stronger one over the current match.
    if (m_search && !m_search->matches().empty()) {
        QColor match = m_selectedTextBackgroundColor;
        match.setAlphaF(0.35f);
        QColor current = m_selectedTextBackgroundColor;
        current.setAlphaF(0.7f);
        for (const SearchMatch &m : m_search->matches()) {
            if (m.end.row < firstRow || m.start.row > lastRow)
                continue;
            const bool isCurrent = m_search->current() == m;
            for (int row = std::max(m.start.row, firstRow); row <= std::min(m.end.row, lastRow); row++) {
                // The end column is exclusive. With 80 columns, a match from row 3, column 70 to
                // row 4, column 5 tints 70 to 80 and then 0 to 5.
                const int c0 = row == m.start.row ? m.start.col : 0;
                const int c1 = row == m.end.row ? m.end.col : cols;
                if (c1 > c0)
                    painter.fillRect(QRectF(c0 * cw, (row - yDisp) * ch, (c1 - c0) * cw, ch),
                                     isCurrent ? current : match);
            }
        }
    }
    // The file link under the pointer while Ctrl is held: underlined in the link colour.
    if (m_mouse && m_mouse->hoveredFileLink()) {
        const double thickness = std::max(1.0, m_underlineThickness);
        for (const FileLink::Span &span : m_mouse->hoveredFileLink()->spans) {
            if (span.row < firstRow || span.row > lastRow)
                continue;
            // Starts from the bottom edge of the row and goes up to the baseline, the same base
            // drawRow uses for underlines.
            const double y = (span.row - yDisp + 1) * ch - m_baselineOffset + m_underlinePosition;
            painter.fillRect(QRectF(span.colStart * cw, y, (span.colEnd - span.colStart) * cw, thickness), linkColor);
        }
    }
    // Text being composed in an input method, at the caret, underlined.
    if (m_textInput && !m_textInput->preedit().isEmpty() && m_caretView) {
        const QRect caret = caretFrame();
        const QString text = m_textInput->preedit();
        const QFontMetricsF fm(m_fontSet.normal);
        const QRectF box(caret.x(), caret.y(), fm.horizontalAdvance(text), ch);
        // Covers the cells behind the composed text, which would otherwise show through it.
        painter.fillRect(box, m_nativeBg);
        painter.setFont(m_fontSet.normal);
        painter.setPen(m_nativeFg);
        painter.drawText(QPointF(box.x(), box.y() + ch - m_baselineOffset), text);
        painter.fillRect(QRectF(box.x(), box.bottom() - 1, box.width(), 1), m_nativeFg);
    }
}

// --- pictures from the program

void TerminalView::createImageFromBitmap(Terminal &, std::span<const uint8_t> bytes, int width, int height)
{
    // Multiplies as size_t, since a large width times height could overflow int. Too few bytes
    // drop the picture, because QImage would read past their end; extra bytes are ignored.
    if (width <= 0 || height <= 0 || bytes.size() < size_t(width) * size_t(height) * 4)
        return;
    // The copy gives the picture its own pixels, as the span belongs to the caller.
    const QImage image = QImage(bytes.data(), width, height, width * 4, QImage::Format_RGBA8888_Premultiplied).copy();
    if (image.isNull())
        return;
    // A picture wider than the view is fitted to its width; others keep their pixel size.
    const double s = devicePixelRatioForCells();
    // Compares in view units: at scale 2 in a view 800 wide, a picture of 1800 pixels counts as
    // 900 and is fitted, one of 1200 counts as 600 and is not.
    const ImageSizeRequest w =
        this->width() < width / s ? ImageSizeRequest::percent(100) : ImageSizeRequest::automatic();
    placeImage(image, w, ImageSizeRequest::automatic(), true);
}

void TerminalView::createImage(Terminal &, std::span<const uint8_t> data, ImageSizeRequest width,
                               ImageSizeRequest height, bool preserveAspectRatio)
{
    QImage image;
    // Data that Qt cannot decode is dropped without output, and the cursor stays where it is.
    if (!image.loadFromData(data.data(), int(data.size())))
        return;
    placeImage(image.convertToFormat(QImage::Format_RGBA8888_Premultiplied), width, height, preserveAspectRatio);
}

// Scales the picture to the requested size, cuts it into stripes one row high and attaches each to
// a buffer line from the cursor down. As part of their lines, the stripes are drawn by drawRow
// with the text around them.
void TerminalView::placeImage(const QImage &source, ImageSizeRequest widthRequest, ImageSizeRequest heightRequest,
                              bool preserveAspectRatio)
{
    if (!m_cellDimension || source.isNull())
        return;
    TerminalGraphicsAccess access(*m_terminal);
    Buffer &buffer = access.active();
    const double s = devicePixelRatioForCells();
    const double cw = m_cellDimension->width();
    const double ch = m_cellDimension->height();
    // Sizes in device-independent pixels; the picture's natural size is its pixels over the scale.
    const double naturalW = source.width() / s;
    const double naturalH = source.height() / s;
    // With cells 8 wide and a frame of 786, 10 cells give 80 and 50 percent gives 393. Automatic
    // falls through to the natural size.
    auto target = [&](ImageSizeRequest r, double cell, double frame, double natural) {
        switch (r.kind) {
        case ImageSizeRequest::Kind::cells:
            return r.value * cell;
        case ImageSizeRequest::Kind::pixels:
            return double(r.value);
        case ImageSizeRequest::Kind::percent:
            return r.value * 0.01 * frame;
        case ImageSizeRequest::Kind::automatic:
            break;
        }
        return natural;
    };
    const double frameWidth = this->width() - m_scroller->width();
    double width = target(widthRequest, cw, frameWidth, naturalW);
    double height = target(heightRequest, ch, this->height(), naturalH);
    const bool wAuto = widthRequest.kind == ImageSizeRequest::Kind::automatic;
    const bool hAuto = heightRequest.kind == ImageSizeRequest::Kind::automatic;
    QImage picture(std::max(1, int(std::lround(width * s))), std::max(1, int(std::lround(height * s))),
                   QImage::Format_RGBA8888_Premultiplied);
    if (preserveAspectRatio && !(wAuto && hAuto)) {
        // The missing side follows from the given one: a 200 by 100 picture asked to be 80 wide
        // becomes 40 high. If both are given, the box keeps its size and the picture is centred in
        // it.
        if (hAuto)
            height = naturalH * width / naturalW;
        else if (wAuto)
            width = naturalW * height / naturalH;
        picture = QImage(std::max(1, int(std::lround(width * s))), std::max(1, int(std::lround(height * s))),
                         QImage::Format_RGBA8888_Premultiplied);
        // A new QImage holds undefined pixels, so the margins around the picture must be cleared.
        picture.fill(Qt::transparent);
        // Letterboxed: the picture keeps its proportions, centred in the box.
        const QSize fitted = source.size().scaled(picture.size(), Qt::KeepAspectRatio);
        QPainter p(&picture);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(
            QRect(QPoint((picture.width() - fitted.width()) / 2, (picture.height() - fitted.height()) / 2), fitted),
            source);
    } else if (wAuto && hAuto) {
        picture = source;
    } else {
        picture = source.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (width < 1 || height < 1)
        return;
    // The small amount taken off keeps a rounding error from adding an empty row: 40.00000001 over
    // 20 still gives 2 rows.
    const int rows = int(std::ceil(height / ch - 1e-9));
    const int stripeHeight = std::max(1, int(std::lround(ch * s)));
    for (int i = 0; i < rows; i++) {
        QImage stripe(picture.width(), stripeHeight, QImage::Format_RGBA8888_Premultiplied);
        stripe.fill(Qt::transparent);
        {
            QPainter p(&stripe);
            // Copies pixels with their alpha instead of blending. Where the last stripe reaches
            // below the picture, it stays transparent. The inner block ends the painter before the
            // stripe is used further.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QPoint(0, 0), picture, QRect(0, i * stripeHeight, picture.width(), stripeHeight));
        }
        // With the scale set, drawRow can draw the stripe at a point and get its size in view
        // units.
        stripe.setDevicePixelRatio(s);
        // Worked out anew for each stripe, because index moves the cursor down or scrolls the
        // buffer, which changes these values.
        const int lineIndex = buffer.y() + buffer.yBase();
        buffer.noteImageAttached(buffer.lines()[lineIndex], std::make_shared<ViewImage>(stripe, buffer.x()));
        // Has to come before index, while the cursor row is still the one that received the
        // stripe.
        access.updateRange(buffer.y());
        const int x = buffer.x();
        access.index();
        // Puts the column back so that the next stripe lines up with this one; after the last, the
        // cursor is left in its starting column.
        buffer.setX(x);
    }
    queuePendingDisplay();
}

} // namespace Gossamvex

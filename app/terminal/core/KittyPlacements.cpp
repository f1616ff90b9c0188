// Kitty graphics: placements on lines and virtual ones, deletion, and placements relative to others.

#include <algorithm>
#include <cctype>
#include <functional>

#include "terminal/core/Buffer.h"
#include "terminal/core/KittyGraphicsState.h"
#include "terminal/core/TerminalGraphicsAccess.h"

namespace Gossamvex {

namespace {

// Values from the program are 64-bit; positions stay well inside int.
constexpr int64_t kPositionLimit = 1 << 24;

// Keeps line and column sums small enough to cast to int later. An offset of 1 << 40 becomes
// 16777216, and the sum of two clamped values is at most twice that before it is clamped again.
int64_t clampPos(int64_t v)
{
    return std::clamp<int64_t>(v, -kPositionLimit, kPositionLimit);
}

// Null for a null pointer, for another kind of image and for a piece whose kitty flag is off. The
// result is borrowed from the shared pointer and lives only as long as the piece does.
KittyPlacementImage *asKitty(const std::shared_ptr<TerminalImage> &img)
{
    auto *k = dynamic_cast<KittyPlacementImage *>(img.get());
    return k && k->kittyIsKitty ? k : nullptr;
}

// A piece lacking either id has no key, so removal by key, moving and position lookup all pass it
// by. Only a predicate that looks at the piece itself can reach it.
std::optional<KittyPlacementKey> keyOf(const KittyPlacementImage &k)
{
    if (k.kittyImageId && k.kittyPlacementId)
        return KittyPlacementKey{*k.kittyImageId, *k.kittyPlacementId};
    return std::nullopt;
}

// Takes the kitty pieces matching pred off lines [first, last] of a buffer. Returns the first and last
// line changed, if any; keys of removed pieces go into keys.
std::optional<std::pair<int, int>> removePieces(Buffer &b, int first, int last,
                                                const std::function<bool(const KittyPlacementImage &, int)> &pred,
                                                std::set<KittyPlacementKey> *keys)
{
    std::optional<std::pair<int, int>> changed;
    if (!b.hasAnyImages())
        return changed;
    auto &lines = b.lines();
    // Callers may pass a range wider than the buffer. With no lines, last becomes -1 and the loop
    // does not run.
    first = std::max(first, 0);
    last = std::min(last, lines.count() - 1);
    for (int i = first; i <= last; ++i) {
        if (!lines.isMade(i) || !lines.peek(i).images)
            continue;
        // Looked at first, written only when a piece goes: writing a line lent to a frozen screen copies it.
        const auto &shown = *lines.peek(i).images;
        if (std::none_of(shown.begin(), shown.end(), [&](const std::shared_ptr<TerminalImage> &img) {
                const KittyPlacementImage *k = asKitty(img);
                return k && pred(*k, i);
            }))
            continue;
        // Fetched again through the writing accessor, because shown may still refer to the list
        // from before the line was copied.
        auto &imgs = *lines[i].images;
        size_t before = imgs.size();
        std::erase_if(imgs, [&](const std::shared_ptr<TerminalImage> &img) {
            KittyPlacementImage *k = asKitty(img);
            if (!k || !pred(*k, i))
                return false;
            // One placement has a piece on each of its rows; the set folds them into one key.
            if (keys)
                if (auto key = keyOf(*k))
                    keys->insert(*key);
            return true;
        });
        if (imgs.size() == before)
            continue;
        // An emptied list is dropped rather than kept, and the buffer's count of lines with images
        // goes down with it. The two must change together, since the scans here return early when
        // the buffer reports no images.
        if (imgs.empty()) {
            lines[i].images.reset();
            b.setLinesWithImagesCount(std::max(0, b.linesWithImagesCount() - 1));
        }
        // Lines are visited in ascending order, so the first hit stays as the start and the latest
        // hit becomes the end. Lines between the two may be unchanged.
        if (!changed)
            changed = std::pair<int, int>(i, i);
        changed->second = i;
    }
    return changed;
}

bool pieceCovers(const KittyPlacementImage &k, std::optional<int64_t> col, std::optional<int64_t> line)
{
    int64_t cols = std::max(k.kittyCols, 1), rows = std::max(k.kittyRows, 1);
    if (col && (*col < k.kittyCol || *col > k.kittyCol + cols - 1))
        return false;
    if (line && (*line < k.kittyRow || *line > k.kittyRow + rows - 1))
        return false;
    return true;
}

// The same test on a stored record, which also works for virtual placements that have no pieces. A
// size of 0, as a virtual placement may carry, counts as one cell.
bool recordCovers(const KittyPlacementRecord &r, std::optional<int64_t> col, std::optional<int64_t> line)
{
    int64_t cols = std::max<int64_t>(r.cols, 1), rows = std::max<int64_t>(r.rows, 1);
    if (col && (*col < r.col || *col > r.col + cols - 1))
        return false;
    if (line && (*line < r.row || *line > r.row + rows - 1))
        return false;
    return true;
}

// Cuts the source rectangle out of an image; nothing when it is empty.
std::optional<RgbaImage> crop(const RgbaImage &src, int64_t x, int64_t y, int64_t w, int64_t h, bool &whole)
{
    int64_t W = src.width, H = src.height;
    // The corner is pulled into the image and the size cut at its edge; a size below 1 means the
    // rest of the image. On an image 100 wide, x 90 with w 50 gives x0 90 and cw 10, and w 0 gives
    // the same.
    int64_t x0 = std::clamp<int64_t>(x, 0, W), y0 = std::clamp<int64_t>(y, 0, H);
    int64_t cw = w < 1 ? W - x0 : std::min(w, W - x0);
    int64_t ch = h < 1 ? H - y0 : std::min(h, H - y0);
    // When the rectangle takes in everything, the caller reads this flag and keeps the pixels it
    // already has.
    whole = cw == W && ch == H && x < 1 && y < 1;
    if (whole)
        return src;
    if (cw < 1 || ch < 1)
        return std::nullopt;
    RgbaImage out;
    out.width = int(cw);
    out.height = int(ch);
    out.bytes.resize(size_t(cw * ch * 4));
    // Rows are copied one at a time, at 4 bytes a pixel, because the cut is narrower than the
    // source stride. With W 100, x0 10 and y0 2, the first row starts at byte (200 + 10) * 4 =
    // 840.
    for (int64_t i = 0; i < ch; ++i)
        std::copy_n(src.bytes.begin() + ((y0 + i) * W + x0) * 4, cw * 4, out.bytes.begin() + i * cw * 4);
    return out;
}

} // namespace

// Shows an image already in the store. An image number is tried first, and counts only if it leads
// to an image that still exists; otherwise the image id is used. The number goes into the reply
// only when it was what found the image.
void KittyGraphicsState::put(TerminalGraphicsAccess &t, const KittyGraphicsControl &c)
{
    std::optional<uint32_t> id, number;
    if (c.imageNumber) {
        if (auto it = imageNumbers.find(*c.imageNumber); it != imageNumbers.end() && imagesById.count(it->second)) {
            id = it->second;
            number = c.imageNumber;
        }
    }
    if (!id && c.imageId && imagesById.count(*c.imageId))
        id = c.imageId;
    KittyGraphicsImage *image = id ? touchImage(*id) : nullptr;
    if (!image) {
        sendError(t, c, "ENOENT: image not found");
        return;
    }
    KittyGraphicsPayload payload = image->payload;
    // place has already sent the error when it returns false, so only success is answered here.
    if (place(t, payload, c, id, number))
        sendOK(t, c, id, number, c.placementId);
}

// Creates one placement and returns false only after sending an error. A virtual placement becomes
// a record and nothing else. Any other gets one piece per row, starting at the cursor or at the
// position worked out from its parent, and a record as well when both image id and placement id
// are known.
bool KittyGraphicsState::place(TerminalGraphicsAccess &t, const KittyGraphicsPayload &payload,
                               const KittyGraphicsControl &c, std::optional<uint32_t> id,
                               std::optional<uint32_t> number)
{
    Buffer &b = t.active();
    TerminalDelegate *d = t.delegate();
    auto cell = d ? d->cellSizeInPixels(t.terminal()) : std::nullopt;
    // A size below 1 is treated as unknown. The extent calculation divides by the cell size, and
    // the fallback size then takes its place.
    if (cell && (cell->first < 1 || cell->second < 1))
        cell.reset();
    // An offset stays within one cell: 25 in a cell 10 wide becomes 9, and a negative one becomes
    // 0. Without a cell size the cap is 65536.
    auto clampOffset = [&](int64_t v, std::optional<int> cellSide) {
        v = std::max<int64_t>(v, 0);
        if (v > 0 && cellSide)
            v = std::min<int64_t>(v, std::max(*cellSide - 1, 0));
        return int(std::min<int64_t>(v, 1 << 16));
    };
    int offX = clampOffset(c.pixelOffsetX, cell ? std::optional<int>(cell->first) : std::nullopt);
    int offY = clampOffset(c.pixelOffsetY, cell ? std::optional<int>(cell->second) : std::nullopt);

    if (c.unicodePlaceholder == 1) {
        if (c.parentImageId || c.parentPlacementId) {
            sendError(t, c, "EINVAL: virtual placement cannot refer to parent");
            return false;
        }
        // Without an image id there is no key to store a record under, so the request succeeds
        // with no effect.
        if (!id)
            return true;
        uint32_t pid;
        if (c.placementId) {
            pid = *c.placementId;
        } else {
            // A counter at 0 hands out 1 and moves on to 2, so 0 is never given as an automatic
            // id.
            pid = nextPlacementId == 0 ? 1 : nextPlacementId;
            nextPlacementId = pid + 1;
        }
        // An earlier placement under this key may have pieces on lines. They have to go before the
        // record is replaced, or they would stay visible under a record that says virtual.
        removePlacement(t, {*id, pid});
        KittyPlacementRecord r;
        r.imageId = *id;
        r.placementId = pid;
        r.pixelOffsetX = offX;
        r.pixelOffsetY = offY;
        r.col = b.x();
        // Rows in records count from the top of the buffer, not of the screen: cursor row 5 with
        // yBase 100 is stored as 105.
        r.row = int64_t(b.y()) + b.yBase();
        // 0 stays 0 here, unlike the extent of an ordinary placement, which is worked out below
        // and is at least 1.
        r.cols = std::clamp<int64_t>(c.columns, 0, kPositionLimit);
        r.rows = std::clamp<int64_t>(c.rows, 0, kPositionLimit);
        r.zIndex = c.zIndex;
        r.isVirtual = true;
        r.isAlternateBuffer = t.alternateActive();
        placementsByKey[{*id, pid}] = r;
        return true;
    }

    // Resolved before anything is removed or moved, so a bad parent leaves buffer and cursor as
    // they were. The result holds nothing when no parent is named, a position when there is one,
    // or the error text.
    auto parent = resolveParent(t, c);
    if (auto *err = std::get_if<std::string>(&parent)) {
        sendError(t, c, *err);
        return false;
    }
    std::shared_ptr<RgbaImage> pixels;
    if (auto *png = std::get_if<KittyPngPayload>(&payload)) {
        auto decoded = ImageDecoding::decodePng(png->bytes, int(maxImageSide));
        if (!decoded) {
            bool cropping = c.cropX || c.cropY || c.cropWidth || c.cropHeight;
            sendError(t, c, cropping ? "ENOTSUP: cannot crop png" : "EINVAL: bad payload");
            return false;
        }
        pixels = std::make_shared<RgbaImage>(std::move(*decoded));
    } else {
        pixels = std::make_shared<RgbaImage>(std::get<RgbaImage>(payload));
    }
    if (c.cropX || c.cropY || c.cropWidth || c.cropHeight) {
        bool whole = false;
        auto cut = crop(*pixels, c.cropX, c.cropY, c.cropWidth, c.cropHeight, whole);
        if (!cut) {
            sendError(t, c, "EINVAL: bad crop");
            return false;
        }
        if (!whole)
            pixels = std::make_shared<RgbaImage>(std::move(*cut));
    }
    // The cursor is moved below to lay out the rows, so its place is kept for the cases that must
    // put it back.
    const int savedX = b.x(), savedY = b.y();
    // Putting the same image and placement id again replaces the earlier placement instead of
    // adding a second one.
    if (id && c.placementId)
        removePlacement(t, {*id, *c.placementId});
    const bool relative = std::holds_alternative<Position>(parent);
    if (relative) {
        auto [line, col] = std::get<Position>(parent);
        int64_t screenRow = line - b.yBase();
        if (screenRow < 0 || screenRow > t.rows() - 1) {
            sendError(t, c, "EINVAL: placement out of range");
            return false;
        }
        b.setY(int(screenRow));
        b.setX(int(std::clamp<int64_t>(col, 0, t.cols() - 1)));
    }
    // Taken before the loop below, which moves the cursor down. Pieces, record and final cursor
    // position all refer to this corner.
    const int X0 = b.x();
    const int64_t Y0 = int64_t(b.y()) + b.yBase();

    // Extent in cells: asked for, or from the pixel size and the cell size.
    const int64_t W = pixels->width, H = pixels->height;
    const int64_t reqC = std::clamp<int64_t>(c.columns, 0, kPositionLimit);
    const int64_t reqR = std::clamp<int64_t>(c.rows, 0, kPositionLimit);
    const bool aspect = !(c.columns != 0 && c.rows != 0);
    // A missing side follows the aspect ratio when the other is given, and the pixel size when
    // neither is; both are rounded up to whole cells. For a 200x100 image, 10x20 cells and 10
    // columns asked for, Q is 100 and P is 50, giving 10 columns and (50 + 19) / 20 = 3 rows. A
    // pixel offset counts towards the extent, so offX 5 would make it 11 columns.
    auto extentWith = [&](int64_t cw, int64_t ch) {
        int64_t Q = reqC < 1 ? W : reqC * cw;
        int64_t P = reqR < 1 ? H : reqR * ch;
        if (aspect && reqC < 1 && reqR > 0)
            Q = P * W / std::max<int64_t>(H, 1);
        else if (aspect && reqC >= 1 && reqR < 1)
            P = Q * H / std::max<int64_t>(W, 1);
        int64_t cols = std::max<int64_t>(1, (offX + Q + cw - 1) / cw);
        int64_t rows = std::max<int64_t>(1, (P + offY + ch - 1) / ch);
        return std::pair<int64_t, int64_t>(std::min(cols, kPositionLimit), std::min(rows, kPositionLimit));
    };
    std::pair<int64_t, int64_t> extent;
    // An extent given in full is used as it is; pixel offsets add no cells to it.
    if (reqC >= 1 && reqR >= 1)
        extent = {reqC, reqR};
    else if (cell)
        extent = extentWith(cell->first, cell->second);
    else
        extent = extentWith(fallbackCellWidth, fallbackCellHeight);
    const int pieceCols = int(extent.first);
    // Pieces beyond a screen's worth of rows would scroll the image's own top away.
    const int pieceRows = int(std::min<int64_t>(extent.second, t.rows()));

    std::shared_ptr<const RgbaImage> shared = pixels;
    // Each piece goes on the cursor's line, then index moves down, scrolling at the bottom. The
    // line index is therefore worked out anew each time, and no index follows the last piece,
    // which could scroll a line too many.
    for (int r = 0; r < pieceRows; ++r) {
        auto piece = std::make_shared<KittyPlacementImage>(shared, r);
        piece->setCol(X0);
        piece->kittyImageId = id;
        piece->kittyImageNumber = number;
        piece->kittyPlacementId = c.placementId;
        piece->kittyZIndex = c.zIndex;
        piece->kittyCol = X0;
        piece->kittyRow = int(Y0);
        piece->kittyCols = pieceCols;
        // The full height, even when fewer pieces were made: 40 rows on a 24-row screen give 24
        // pieces that each say 40.
        piece->kittyRows = int(extent.second);
        piece->kittyPixelOffsetX = offX;
        piece->kittyPixelOffsetY = offY;
        int lineIndex = b.yBase() + b.y();
        if (lineIndex >= 0 && lineIndex < b.lines().count())
            b.noteImageAttached(b.lines()[lineIndex], piece);
        t.updateRange(b.y());
        if (r + 1 < pieceRows)
            t.index();
    }
    // Only a placement with both ids can be named later, as a parent or for replacement. Others
    // exist solely as pieces on their lines.
    if (id && c.placementId) {
        KittyPlacementRecord rec;
        rec.imageId = *id;
        rec.placementId = *c.placementId;
        rec.parentImageId = c.parentImageId;
        rec.parentPlacementId = c.parentPlacementId;
        rec.parentOffsetH = clampPos(c.offsetH);
        rec.parentOffsetV = clampPos(c.offsetV);
        rec.pixelOffsetX = offX;
        rec.pixelOffsetY = offY;
        rec.col = X0;
        rec.row = Y0;
        rec.cols = extent.first;
        rec.rows = extent.second;
        rec.zIndex = c.zIndex;
        rec.isAlternateBuffer = t.alternateActive();
        placementsByKey[{*id, *c.placementId}] = rec;
    }

    // Relative placements and cursor policy 1 leave the cursor where it was before the layout.
    if (relative || c.cursorPolicy == 1) {
        b.setX(savedX);
        b.setY(savedY);
    } else if (cell) {
        // The cursor ends right of the image and on the row below it, held to the screen. A 10x3
        // image at column 0, row 5 leaves it at column 10, row 8. yBase is read again because the
        // layout may have scrolled.
        b.setX(int(std::min<int64_t>(X0 + extent.first, t.cols() - 1)));
        int64_t row = Y0 + extent.second - b.yBase();
        b.setY(int(std::clamp<int64_t>(row, 0, t.rows() - 1)));
        t.restrictCursor();
    } else if (reqC >= 1 && reqR >= 1) {
        // With no cell size but a full extent, the cursor returns to the image's top row and steps
        // down by index, so it scrolls where the branch above would clamp. If neither branch
        // applies, it stays on the last piece's row.
        b.setX(X0);
        b.setY(int(std::clamp<int64_t>(Y0 - b.yBase(), 0, t.rows() - 1)));
        for (int64_t i = 0; i < std::min<int64_t>(extent.second, t.rows()); ++i)
            t.index();
        b.setX(int(std::min<int64_t>(X0 + extent.first, t.cols() - 1)));
        t.restrictCursor();
    }
    return true;
}

// Takes pieces off both buffers, since a key does not say which one holds them. Records are left
// alone; erasing them is up to the caller.
void KittyGraphicsState::removePiecesOfKeys(TerminalGraphicsAccess &t, const std::set<KittyPlacementKey> &keys)
{
    if (keys.empty())
        return;
    for (Buffer *buf : {&t.normal(), &t.alternate()}) {
        auto changed = removePieces(
            *buf, 0, buf->lines().count() - 1,
            [&](const KittyPlacementImage &k, int) {
                auto key = keyOf(k);
                return key && keys.count(*key);
            },
            nullptr);
        // Only the buffer on display needs repainting. Buffer lines become view rows by
        // subtracting yDisp, so the result can lie outside the view when scrolled.
        if (changed && buf == &t.active()) {
            t.updateRange(changed->first - buf->yDisp());
            t.updateRange(changed->second - buf->yDisp());
        }
    }
}

// Pieces and record go together. A key that is not in use is harmless: nothing matches and nothing
// is erased.
void KittyGraphicsState::removePlacement(TerminalGraphicsAccess &t, KittyPlacementKey key)
{
    std::set<KittyPlacementKey> keys{key};
    removePiecesOfKeys(t, keys);
    placementsByKey.erase(key);
}

void KittyGraphicsState::removePlacements(Terminal &terminal, Buffer &buffer)
{
    TerminalGraphicsAccess t(terminal);
    clearBufferPlacements(t, buffer, &buffer == &t.alternate());
}

// Clears a buffer from both sides: its pieces yield keys, and so do the records marked with that
// buffer, which include virtual ones. Images are freed last, when the removed placements no longer
// count as references.
void KittyGraphicsState::clearBufferPlacements(TerminalGraphicsAccess &t, Buffer &buffer, bool alternate)
{
    std::set<KittyPlacementKey> keys;
    removePieces(
        buffer, 0, buffer.lines().count() - 1, [](const KittyPlacementImage &, int) { return true; }, &keys);
    for (auto it = placementsByKey.begin(); it != placementsByKey.end();) {
        if (it->second.isAlternateBuffer == alternate) {
            keys.insert(it->first);
            it = placementsByKey.erase(it);
        } else {
            ++it;
        }
    }
    removePiecesOfKeys(t, keys);
    // A key found on a piece may have a record marked with the other buffer, which the loop above
    // kept.
    for (const auto &k : keys)
        placementsByKey.erase(k);
    freeUnreferencedImages(t);
}

// The letter picks what to delete, and its case whether images left without references are freed
// too: 'i' removes placements of an image, 'I' also lets the image go. Each mode sets up two
// tests, one for pieces on lines and one for records, and the common part at the end applies both.
void KittyGraphicsState::deletePlacements(TerminalGraphicsAccess &t, const KittyGraphicsControl &c)
{
    const char letter = c.deleteMode.value_or('a');
    const bool upper = std::toupper(uint8_t(letter)) == uint8_t(letter);
    const char lower = char(std::tolower(uint8_t(letter)));
    Buffer &active = t.active();
    const int yBase = active.yBase();
    using PiecePred = std::function<bool(const KittyPlacementImage &, int)>;
    using RecordPred = std::function<bool(const KittyPlacementRecord &)>;
    PiecePred piece;
    RecordPred record;
    bool bothBuffers = false;
    int first = 0, last = active.lines().count() - 1;

    auto refuse = [&](std::string_view message) { sendError(t, c, message); };
    auto cellSelection = [&](int64_t x, int64_t y, std::optional<int64_t> z) {
        int64_t col = x - 1, line = y - 1 + yBase;
        piece = [=](const KittyPlacementImage &k, int) {
            return pieceCovers(k, col, line) && (!z || k.kittyZIndex == *z);
        };
        record = [=](const KittyPlacementRecord &r) { return recordCovers(r, col, line) && (!z || r.zIndex == *z); };
    };
    // Selection by id ignores position, so it searches every line of both buffers. Without a
    // placement id it takes all placements of the image.
    auto idSelection = [&](uint32_t id) {
        auto pid = c.placementId;
        bothBuffers = true;
        piece = [=](const KittyPlacementImage &k, int) {
            return k.kittyImageId == id && (!pid || k.kittyPlacementId == pid);
        };
        record = [=](const KittyPlacementRecord &r) { return r.imageId == id && (!pid || r.placementId == *pid); };
    };

    switch (lower) {
    case 'a':
        // The live screen is meant, not the scrolled view, hence yBase and not yDisp. A record
        // matches when its rectangle overlaps the screen at all.
        first = yBase;
        last = yBase + t.rows() - 1;
        piece = [](const KittyPlacementImage &, int) { return true; };
        record = [&](const KittyPlacementRecord &r) {
            int64_t cols = std::max<int64_t>(r.cols, 1), rows = std::max<int64_t>(r.rows, 1);
            return r.col <= t.cols() - 1 && r.col + cols - 1 >= 0 && r.row <= yBase + t.rows() - 1 &&
                r.row + rows - 1 >= yBase;
        };
        break;
    case 'i':
        if (!c.imageId)
            return refuse("EINVAL: missing image id");
        idSelection(*c.imageId);
        break;
    case 'n': {
        if (!c.imageNumber)
            return refuse("EINVAL: missing image number");
        auto it = imageNumbers.find(*c.imageNumber);
        // An unknown number is no error. The tests match nothing, and the upper-case form still
        // reaches the freeing of images at the end.
        if (it == imageNumbers.end()) {
            piece = [](const KittyPlacementImage &, int) { return false; };
            record = [](const KittyPlacementRecord &) { return false; };
        } else {
            idSelection(it->second);
        }
        break;
    }
    case 'c':
        // cellSelection counts from 1, the cursor from 0.
        cellSelection(int64_t(active.x()) + 1, int64_t(active.y()) + 1, std::nullopt);
        break;
    case 'p':
    case 'q':
        // For deletion the crop fields carry the cell position, counted from 1, so 0 means it was
        // not given. 'q' also requires the z-index to match.
        if (c.cropX <= 0 || c.cropY <= 0)
            return refuse("EINVAL: missing cell position");
        cellSelection(clampPos(c.cropX), clampPos(c.cropY),
                      lower == 'q' ? std::optional<int64_t>(c.zIndex) : std::nullopt);
        break;
    case 'x': {
        if (c.cropX <= 0)
            return refuse("EINVAL: missing column");
        int64_t col = clampPos(c.cropX) - 1;
        piece = [=](const KittyPlacementImage &k, int) { return pieceCovers(k, col, std::nullopt); };
        record = [=](const KittyPlacementRecord &r) { return recordCovers(r, col, std::nullopt); };
        break;
    }
    case 'y': {
        if (c.cropY <= 0)
            return refuse("EINVAL: missing row");
        int64_t line = clampPos(c.cropY) - 1 + yBase;
        piece = [=](const KittyPlacementImage &k, int) { return pieceCovers(k, std::nullopt, line); };
        record = [=](const KittyPlacementRecord &r) { return recordCovers(r, std::nullopt, line); };
        break;
    }
    case 'z': {
        int64_t z = c.zIndex;
        bothBuffers = true;
        piece = [=](const KittyPlacementImage &k, int) { return k.kittyZIndex == z; };
        record = [=](const KittyPlacementRecord &r) { return r.zIndex == z; };
        break;
    }
    case 'r': {
        if (c.cropX <= 0 || c.cropY <= 0)
            return refuse("EINVAL: missing id range");
        // The two ends may come in either order: 9 and 3 select ids 3 to 9.
        int64_t lo = std::min(c.cropX, c.cropY), hi = std::max(c.cropX, c.cropY);
        bothBuffers = true;
        piece = [=](const KittyPlacementImage &k, int) {
            return k.kittyImageId && int64_t(*k.kittyImageId) >= lo && int64_t(*k.kittyImageId) <= hi;
        };
        record = [=](const KittyPlacementRecord &r) { return int64_t(r.imageId) >= lo && int64_t(r.imageId) <= hi; };
        break;
    }
    default:
        refuse("EINVAL: unsupported delete");
        if (upper)
            freeUnreferencedImages(t);
        return;
    }

    std::set<KittyPlacementKey> keys;
    std::vector<Buffer *> scans{&active};
    if (bothBuffers)
        scans = {&t.normal(), &t.alternate()};
    for (Buffer *buf : scans) {
        int from = bothBuffers ? 0 : first, to = bothBuffers ? buf->lines().count() - 1 : last;
        auto changed = removePieces(*buf, from, to, piece, &keys);
        if (changed && buf == &active) {
            t.updateRange(changed->first - buf->yDisp());
            t.updateRange(changed->second - buf->yDisp());
        }
    }
    // Records are tested on their own because virtual placements have no pieces to find. Their
    // keys join those of the removed pieces.
    for (auto it = placementsByKey.begin(); it != placementsByKey.end();) {
        if (record(it->second)) {
            keys.insert(it->first);
            it = placementsByKey.erase(it);
        } else {
            ++it;
        }
    }
    // The scan may have covered only the screen. This second pass removes the remaining rows of
    // the same placements, such as those already scrolled above it.
    removePiecesOfKeys(t, keys);
    if (upper)
        freeUnreferencedImages(t);
}

// Finds where placements really are now, as the buffer's lines may have moved since the records
// were written. Lines are read from the top and emplace keeps the first entry, so each key maps to
// its topmost remaining row.
KittyGraphicsState::Observed KittyGraphicsState::observedPositions(Buffer &buffer)
{
    Observed out;
    if (!buffer.hasAnyImages())
        return out;
    auto &lines = buffer.lines();
    for (int i = 0; i < lines.count(); ++i) {
        if (!lines.isMade(i) || !lines.peek(i).images)
            continue;
        for (const auto &img : *lines.peek(i).images)
            if (KittyPlacementImage *k = asKitty(img))
                if (auto key = keyOf(*k))
                    out.emplace(*key, Position(i, k->col()));
    }
    return out;
}

// Works out a placement's line and column, following the chain of parents by recursion. The result
// is empty when a link is missing, belongs to the other buffer or leads back into the chain: if A
// hangs on B and B on A, the second visit to A finds it in visiting and both stay unresolved.
std::optional<KittyGraphicsState::Position> KittyGraphicsState::placementPosition(
    TerminalGraphicsAccess &t, KittyPlacementKey key, const Observed &observed,
    std::map<KittyPlacementKey, Position> &memo, std::set<KittyPlacementKey> &visiting)
{
    if (auto it = memo.find(key); it != memo.end())
        return it->second;
    auto rec = placementsByKey.find(key);
    if (rec == placementsByKey.end() || rec->second.isAlternateBuffer != t.alternateActive() || visiting.count(key))
        return std::nullopt;
    visiting.insert(key);
    const KittyPlacementRecord &r = rec->second;
    std::optional<Position> pos;
    if (r.isRelative()) {
        auto parent = placementPosition(t, {*r.parentImageId, *r.parentPlacementId}, observed, memo, visiting);
        if (parent)
            pos = Position(clampPos(parent->first + r.parentOffsetV), clampPos(parent->second + r.parentOffsetH));
    } else if (auto o = observed.find(key); !r.isVirtual && o != observed.end()) {
        // Pieces on lines are preferred to the record, which can be out of date after scrolling.
        // Virtual placements and those without pieces fall back to the record.
        pos = o->second;
    } else {
        pos = Position(r.row, r.col);
    }
    // visiting holds only the chain being followed, so the same parent can be reached again from
    // another child. Successes are remembered in memo, failures are not.
    visiting.erase(key);
    if (pos)
        memo[key] = *pos;
    return pos;
}

// Gives the new placement's position, already shifted by its own offsets, as line and column. Both
// parent ids are needed; with only one, the placement is treated as having no parent.
std::variant<std::monostate, KittyGraphicsState::Position, std::string> KittyGraphicsState::resolveParent(
    TerminalGraphicsAccess &t, const KittyGraphicsControl &c)
{
    if (!c.parentImageId || !c.parentPlacementId)
        return std::monostate{};
    KittyPlacementKey key{*c.parentImageId, *c.parentPlacementId};
    auto rec = placementsByKey.find(key);
    if (rec == placementsByKey.end())
        return std::string("ENOPARENT: parent placement not found");
    if (rec->second.isAlternateBuffer != t.alternateActive())
        return std::string("ENOPARENT: parent placement not in current buffer");
    std::map<KittyPlacementKey, Position> memo;
    std::set<KittyPlacementKey> visiting;
    auto pos = placementPosition(t, key, observedPositions(t.active()), memo, visiting);
    if (!pos)
        return std::string("ENOPARENT: parent placement not found");
    return Position(clampPos(pos->first + c.offsetV), clampPos(pos->second + c.offsetH));
}

void KittyGraphicsState::movePlacement(Buffer &buffer, KittyPlacementKey key, int64_t rowDelta, int64_t newRow,
                                       int64_t newCol)
{
    std::vector<std::pair<int64_t, std::shared_ptr<TerminalImage>>> moved;
    auto &lines = buffer.lines();
    const auto isMoved = [&](const std::shared_ptr<TerminalImage> &img) {
        const KittyPlacementImage *k = asKitty(img);
        return k && keyOf(*k) == std::optional<KittyPlacementKey>(key);
    };
    for (int i = 0; i < lines.count(); ++i) {
        if (!lines.isMade(i) || !lines.peek(i).images)
            continue;
        const auto &shown = *lines.peek(i).images;
        if (std::none_of(shown.begin(), shown.end(), isMoved))
            continue;
        auto &imgs = *lines[i].images;
        std::erase_if(imgs, [&](const std::shared_ptr<TerminalImage> &img) {
            KittyPlacementImage *k = asKitty(img);
            if (!k || keyOf(*k) != std::optional<KittyPlacementKey>(key))
                return false;
            moved.emplace_back(i + rowDelta, img);
            return true;
        });
        if (imgs.empty()) {
            lines[i].images.reset();
            buffer.setLinesWithImagesCount(std::max(0, buffer.linesWithImagesCount() - 1));
        }
    }
    for (auto &[target, img] : moved) {
        // A piece whose target lies outside the buffer is not attached again, so that row of the
        // placement is gone.
        if (target < 0 || target >= lines.count())
            continue;
        // The static cast holds because only pieces accepted by asKitty were put into moved.
        auto *k = static_cast<KittyPlacementImage *>(img.get());
        k->setCol(int(newCol));
        k->kittyCol = int(newCol);
        k->kittyRow = int(newRow);
        buffer.noteImageAttached(lines[int(target)], img);
    }
}

// Brings the active buffer's placements back in line after its lines have moved. Records first
// take over the observed positions, then each relative placement is resolved against its parent
// and moved if it is elsewhere.
void KittyGraphicsState::refreshRelativePlacements(TerminalGraphicsAccess &t)
{
    Buffer &b = t.active();
    const bool alt = t.alternateActive();
    Observed observed = observedPositions(b);
    for (auto &[key, r] : placementsByKey) {
        if (r.isVirtual || r.isAlternateBuffer != alt)
            continue;
        if (auto o = observed.find(key);
            o != observed.end() && (o->second.first != r.row || o->second.second != r.col)) {
            r.row = o->second.first;
            r.col = o->second.second;
        }
    }
    std::map<KittyPlacementKey, Position> memo;
    std::set<KittyPlacementKey> visiting;
    std::vector<KittyPlacementKey> relatives;
    for (const auto &[key, r] : placementsByKey)
        if (r.isRelative() && r.isAlternateBuffer == alt)
            relatives.push_back(key);
    // observed is not renewed after a move. That is enough, since children of a relative placement
    // get its position by resolving it, never from observed.
    for (const auto &key : relatives) {
        auto resolved = placementPosition(t, key, observed, memo, visiting);
        if (!resolved)
            continue;
        KittyPlacementRecord &r = placementsByKey[key];
        Position current(r.row, r.col);
        if (auto o = observed.find(key); o != observed.end())
            current = o->second;
        if (*resolved != current) {
            movePlacement(b, key, resolved->first - current.first, resolved->first, resolved->second);
            r.row = resolved->first;
            r.col = resolved->second;
        }
    }
}

void KittyGraphicsState::adjustAfterScroll(Terminal &terminal)
{
    TerminalGraphicsAccess t(terminal);
    refreshRelativePlacements(t);
}

} // namespace Gossamvex

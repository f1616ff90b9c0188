// Kitty graphics: the image store, its byte budget and what resets clear.

#include "terminal/core/KittyGraphicsState.h"

#include <algorithm>
#include <atomic>

#include "terminal/core/Buffer.h"
#include "terminal/core/TerminalGraphicsAccess.h"

namespace Gossamvex {

namespace {

// Sum of totalImageBytes over all stores. It is atomic because the static accessors may be called
// from any thread, while each store works on its terminal's thread.
std::atomic<int64_t> g_programImageBytes{0};
std::atomic<int64_t> g_programImageLimit{KittyGraphicsState::defaultProgramImageBytes};

// Counts what is held in memory: a PNG counts with its encoded size, not with the pixels it would
// decode to.
int64_t byteCount(const KittyGraphicsPayload &p)
{
    if (auto *png = std::get_if<KittyPngPayload>(&p))
        return int64_t(png->bytes.size());
    return int64_t(std::get<RgbaImage>(p).bytes.size());
}

} // namespace

// Gives this store's share back to the program's count; otherwise the other stores would find less
// room for good.
KittyGraphicsState::~KittyGraphicsState()
{
    setTotalImageBytes(0);
}

// Only records the limit. Stores already above it shrink the next time they enforce their limits.
// A negative value counts as 0.
void KittyGraphicsState::setProgramImageLimit(int64_t bytes)
{
    g_programImageLimit = std::max<int64_t>(bytes, 0);
}

int64_t KittyGraphicsState::programImageLimit()
{
    return g_programImageLimit;
}

int64_t KittyGraphicsState::programImageBytes()
{
    return g_programImageBytes;
}

void KittyGraphicsState::setTotalImageBytes(int64_t bytes)
{
    bytes = std::max<int64_t>(bytes, 0);
    // Adds only the difference: going from 100 to 40 bytes takes 60 off the program's count. It
    // must run before totalImageBytes changes, as it needs the old value.
    g_programImageBytes += bytes - totalImageBytes;
    totalImageBytes = bytes;
}

// A PNG is decoded anew on each call and raw pixels are copied, so callers should keep the result.
// Reading this way does not refresh the image's access tick.
std::optional<RgbaImage> KittyGraphicsState::pixelsOf(uint32_t imageId) const
{
    auto it = imagesById.find(imageId);
    if (it == imagesById.end())
        return std::nullopt;
    if (auto *png = std::get_if<KittyPngPayload>(&it->second.payload))
        return ImageDecoding::decodePng(png->bytes, int(maxImageSide));
    return std::get<RgbaImage>(it->second.payload);
}

void KittyGraphicsState::storeImage(const TerminalGraphicsAccess &t, KittyGraphicsPayload payload, uint32_t id,
                                    std::optional<uint32_t> number)
{
    KittyGraphicsImage image{std::move(payload), 0, nextImageAccessTick++};
    image.byteSize = byteCount(image.payload);
    // A replaced image gives up its bytes first, so an id is never counted twice.
    if (auto it = imagesById.find(id); it != imagesById.end())
        setTotalImageBytes(totalImageBytes - it->second.byteSize);
    setTotalImageBytes(totalImageBytes + image.byteSize);
    imagesById[id] = std::move(image);
    if (number)
        imageNumbers[*number] = id;
    // The new image has the newest tick, but while nothing refers to it, it goes before images
    // that are in use. The id may therefore be gone again when this returns.
    enforceImageLimit(const_cast<TerminalGraphicsAccess &>(t));
}

// Marks the image as most recently used, which moves it to the back of the eviction order. The
// pointer holds until the image is removed.
KittyGraphicsImage *KittyGraphicsState::touchImage(uint32_t id)
{
    auto it = imagesById.find(id);
    if (it == imagesById.end())
        return nullptr;
    it->second.lastAccessTick = nextImageAccessTick++;
    return &it->second;
}

void KittyGraphicsState::enforceImageLimit(TerminalGraphicsAccess &t)
{
    // This store keeps at most what the other terminals' stores leave of the program's budget.
    const int64_t others = g_programImageBytes - totalImageBytes;
    // With a program limit of 1000, 700 bytes held by others and an own budget of 500, this store
    // may keep 300. If the others already fill the program's limit, it may keep nothing; their
    // images are not touched from here.
    const int64_t limit = std::min(budget(t), std::max<int64_t>(g_programImageLimit - others, 0));
    if (totalImageBytes <= limit)
        return;
    const auto referenced = referencedImageIds(t);
    // The first pass drops only images nothing refers to, and the second any that are left, both
    // from the oldest access on. Images in use thus go only when that is not enough.
    for (int pass = 0; pass < 2 && totalImageBytes > limit; ++pass) {
        // Collected up front, because removeImage erases from the map being walked.
        std::vector<std::pair<uint64_t, uint32_t>> order;
        for (const auto &[id, image] : imagesById)
            if (pass == 1 || !referenced.count(id))
                order.emplace_back(image.lastAccessTick, id);
        std::sort(order.begin(), order.end());
        for (const auto &entry : order) {
            if (totalImageBytes <= limit)
                break;
            removeImage(entry.second);
        }
    }
}

// An image is in use when a piece of it lies on a line of either screen or a placement record
// names it. The records are needed too, since a virtual placement can exist without pieces on
// lines.
std::set<uint32_t> KittyGraphicsState::referencedImageIds(TerminalGraphicsAccess &t)
{
    std::set<uint32_t> ids;
    for (Buffer *b : {&t.normal(), &t.alternate()}) {
        if (!b->hasAnyImages())
            continue;
        auto &lines = b->lines();
        for (int i = 0; i < lines.count(); ++i) {
            // isMade comes first, so that peek is only asked for lines that exist.
            if (!lines.isMade(i) || !lines.peek(i).images)
                continue;
            for (const auto &img : *lines.peek(i).images)
                if (auto *k = dynamic_cast<KittyPlacementImage *>(img.get()); k && k->kittyImageId)
                    ids.insert(*k->kittyImageId);
        }
    }
    for (const auto &[key, record] : placementsByKey)
        ids.insert(record.imageId);
    return ids;
}

void KittyGraphicsState::freeUnreferencedImages(TerminalGraphicsAccess &t)
{
    const auto referenced = referencedImageIds(t);
    std::vector<uint32_t> doomed;
    for (const auto &[id, image] : imagesById)
        if (!referenced.count(id))
            doomed.push_back(id);
    for (uint32_t id : doomed)
        removeImage(id);
}

void KittyGraphicsState::removeImage(uint32_t id)
{
    auto it = imagesById.find(id);
    if (it == imagesById.end())
        return;
    // Must come before the erase, which destroys the entry that holds the size.
    setTotalImageBytes(totalImageBytes - it->second.byteSize);
    imagesById.erase(it);
    // Several numbers can point to one id; all go, so no number leads to a removed image.
    std::erase_if(imageNumbers, [id](const auto &entry) { return entry.second == id; });
}

void KittyGraphicsState::removeAll(Terminal &)
{
    // The terminal has already taken every image off the lines of both screens it clears.
    imagesById.clear();
    imageNumbers.clear();
    placementsByKey.clear();
    setTotalImageBytes(0);
    // Ticks are only compared between stored images, so they can restart once none is left.
    nextImageAccessTick = 1;
}

} // namespace Gossamvex

#pragma once
// The terminal's inline images: the kitty graphics protocol (transmission, the image store with its byte
// budget, placements on lines and virtual ones, deletion, placements relative to others) and the sixel
// decoder. Everything runs on the thread that feeds the terminal, inside the feed.
//
// Hostile output must not exhaust memory: pending chunked data is capped, inflation stops at the store's
// budget (and at width * height * 4 when the size is declared), and files are opened without following
// links and checked on the open descriptor. Besides each terminal's own budget, the stores of all
// terminals share one budget for the whole program: with many terminals open, a store may keep only
// what the others leave of it, so the images of a program never pass that budget together.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "terminal/core/KittyGraphicsControl.h"
#include "terminal/core/KittyPlacementImage.h"
#include "terminal/core/TerminalGraphics.h"

namespace Gossamvex {

class TerminalGraphicsAccess;

struct KittyPlacementKey {
    uint32_t imageId = 0;
    uint32_t placementId = 0;
    auto operator<=>(const KittyPlacementKey &) const = default;
};

struct KittyPlacementRecord {
    uint32_t imageId = 0;
    uint32_t placementId = 0;
    std::optional<uint32_t> parentImageId;
    std::optional<uint32_t> parentPlacementId;
    int64_t parentOffsetH = 0;
    int64_t parentOffsetV = 0;
    int pixelOffsetX = 0;
    int pixelOffsetY = 0;
    int64_t col = 0;
    int64_t row = 0;
    int64_t cols = 0;
    int64_t rows = 0;
    int64_t zIndex = 0;
    bool isVirtual = false;
    bool isAlternateBuffer = false;
    bool isRelative() const { return parentImageId && parentPlacementId; }
    bool operator==(const KittyPlacementRecord &) const = default;
};

struct KittyGraphicsImage {
    KittyGraphicsPayload payload;
    int64_t byteSize = 0;
    uint64_t lastAccessTick = 0;
};

struct KittyGraphicsPending {
    KittyGraphicsControl control;
    std::vector<uint8_t> base64Payload;
};

class KittyGraphicsState : public TerminalGraphics {
public:
    KittyGraphicsState() = default;
    ~KittyGraphicsState() override;
    KittyGraphicsState(const KittyGraphicsState &) = delete;
    KittyGraphicsState &operator=(const KittyGraphicsState &) = delete;

    // The bytes the stores of all terminals may hold together, and what they hold now (any thread).
    static constexpr int64_t defaultProgramImageBytes = 1024LL * 1024 * 1024;
    static void setProgramImageLimit(int64_t bytes);
    static int64_t programImageLimit();
    static int64_t programImageBytes();

    // Largest decoded, decompressed or read payload.
    static constexpr int64_t maxPayloadBytes = 419430400;
    // Largest side of a raw or encoded image.
    static constexpr int64_t maxImageSide = 10000;
    // Largest base64 text a chunked transfer may collect before it is dropped.
    static constexpr size_t maxPendingBase64Bytes = 4 * ((maxPayloadBytes + 2) / 3);

    std::unique_ptr<DcsHandler> makeSixelHandler(Terminal &terminal) override;
    void handleKittyGraphics(Terminal &terminal, std::span<const uint8_t> payload) override;
    void removePlacements(Terminal &terminal, Buffer &buffer) override;
    void removeAll(Terminal &terminal) override;
    void adjustAfterScroll(Terminal &terminal) override;

    // --- the store, read-only for hosts and tests
    const std::map<uint32_t, KittyGraphicsImage> &images() const { return imagesById; }
    const std::map<uint32_t, uint32_t> &numbers() const { return imageNumbers; }
    const std::map<KittyPlacementKey, KittyPlacementRecord> &placements() const { return placementsByKey; }
    int64_t totalBytes() const { return totalImageBytes; }
    bool hasPendingTransfer() const { return pending.has_value(); }
    size_t pendingBytes() const { return pending ? pending->base64Payload.size() : 0; }
    // The pixels of a stored image (PNG decoded), or nothing.
    std::optional<RgbaImage> pixelsOf(uint32_t imageId) const;
    // Cell size used to cut placements into rows when the host reports none.
    static constexpr int fallbackCellWidth = 8;
    static constexpr int fallbackCellHeight = 16;

private:
    friend class KittyGraphicsTest;

    // --- commands and transmission (KittyTransmission.cpp)
    void runCommand(TerminalGraphicsAccess &t, const KittyGraphicsControl &c, std::span<const uint8_t> payload);
    std::variant<KittyGraphicsPayload, std::string> loadPayload(const KittyGraphicsControl &c,
                                                                std::span<const uint8_t> payload, int64_t budget);
    void sendOK(TerminalGraphicsAccess &t, const KittyGraphicsControl &c, std::optional<uint32_t> id,
                std::optional<uint32_t> number, std::optional<uint32_t> placement);
    void sendError(TerminalGraphicsAccess &t, const KittyGraphicsControl &c, std::string_view message);
    void transmit(TerminalGraphicsAccess &t, const KittyGraphicsControl &c, std::span<const uint8_t> payload,
                  bool display);
    int64_t budget(const TerminalGraphicsAccess &t) const;
    size_t pendingCap(const TerminalGraphicsAccess &t, const KittyGraphicsControl &c) const;

    // --- store (KittyGraphicsState.cpp)
    void storeImage(const TerminalGraphicsAccess &t, KittyGraphicsPayload payload, uint32_t id,
                    std::optional<uint32_t> number);
    KittyGraphicsImage *touchImage(uint32_t id);
    void enforceImageLimit(TerminalGraphicsAccess &t);
    std::set<uint32_t> referencedImageIds(TerminalGraphicsAccess &t);
    void freeUnreferencedImages(TerminalGraphicsAccess &t);
    void removeImage(uint32_t id);
    // Every change of totalImageBytes goes through here, so the program's count follows it.
    void setTotalImageBytes(int64_t bytes);

    // --- placements (KittyPlacements.cpp)
    void put(TerminalGraphicsAccess &t, const KittyGraphicsControl &c);
    bool place(TerminalGraphicsAccess &t, const KittyGraphicsPayload &payload, const KittyGraphicsControl &c,
               std::optional<uint32_t> id, std::optional<uint32_t> number);
    void removePlacement(TerminalGraphicsAccess &t, KittyPlacementKey key);
    void removePiecesOfKeys(TerminalGraphicsAccess &t, const std::set<KittyPlacementKey> &keys);
    void clearBufferPlacements(TerminalGraphicsAccess &t, Buffer &buffer, bool alternate);
    void deletePlacements(TerminalGraphicsAccess &t, const KittyGraphicsControl &c);

    // --- relative placements (KittyPlacements.cpp)
    using Position = std::pair<int64_t, int64_t>; // line, column
    using Observed = std::map<KittyPlacementKey, Position>;
    std::variant<std::monostate, Position, std::string> resolveParent(TerminalGraphicsAccess &t,
                                                                      const KittyGraphicsControl &c);
    std::optional<Position> placementPosition(TerminalGraphicsAccess &t, KittyPlacementKey key,
                                              const Observed &observed, std::map<KittyPlacementKey, Position> &memo,
                                              std::set<KittyPlacementKey> &visiting);
    static Observed observedPositions(Buffer &buffer);
    static void movePlacement(Buffer &buffer, KittyPlacementKey key, int64_t rowDelta, int64_t newRow, int64_t newCol);
    void refreshRelativePlacements(TerminalGraphicsAccess &t);

    std::map<uint32_t, KittyGraphicsImage> imagesById;
    std::map<uint32_t, uint32_t> imageNumbers;
    uint32_t nextImageId = 1;
    uint32_t nextPlacementId = 1;
    std::optional<KittyGraphicsPending> pending;
    // Set after a transfer was dropped for its size, until its last chunk has gone by.
    bool discardingTransfer = false;
    std::map<KittyPlacementKey, KittyPlacementRecord> placementsByKey;
    int64_t totalImageBytes = 0;
    uint64_t nextImageAccessTick = 1;
};

} // namespace Gossamvex

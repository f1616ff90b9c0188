#pragma once
// One kitty graphics command: the control keys before the first ";" and the payload after it. Parsing
// never fails; malformed keys keep their defaults.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "terminal/core/ImageDecoding.h"

namespace Gossamvex {

struct KittyGraphicsControl {
    char action = 't';
    int64_t suppressResponses = 0;
    int64_t format = 32;
    char transmission = 'd';
    int64_t width = 0;
    int64_t height = 0;
    int64_t cropX = 0;
    int64_t cropY = 0;
    int64_t cropWidth = 0;
    int64_t cropHeight = 0;
    int64_t dataSize = 0;
    int64_t dataOffset = 0;
    std::optional<uint32_t> imageId;
    std::optional<uint32_t> imageNumber;
    std::optional<uint32_t> placementId;
    std::optional<uint32_t> parentImageId;
    std::optional<uint32_t> parentPlacementId;
    int64_t offsetH = 0;
    int64_t offsetV = 0;
    int64_t pixelOffsetX = 0;
    int64_t pixelOffsetY = 0;
    int64_t unicodePlaceholder = 0;
    int64_t zIndex = 0;
    int64_t more = 0;
    std::optional<char> compression;
    int64_t columns = 0;
    int64_t rows = 0;
    int64_t cursorPolicy = 0;
    std::optional<char> deleteMode;

    bool operator==(const KittyGraphicsControl &) const = default;

    struct Parsed;
    static Parsed parse(std::span<const uint8_t> data);
};

struct KittyGraphicsControl::Parsed {
    KittyGraphicsControl control;
    std::span<const uint8_t> payload;
};

// Checked image data: encoded PNG bytes as received, or RGBA pixels.
struct KittyPngPayload {
    std::vector<uint8_t> bytes;
    bool operator==(const KittyPngPayload &) const = default;
};
using KittyGraphicsPayload = std::variant<KittyPngPayload, RgbaImage>;

} // namespace Gossamvex

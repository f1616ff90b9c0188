#pragma once
// Decoders the image protocols share: base64 as programs send it, zlib streams that must not inflate
// past a budget, and PNG into plain RGBA. Every one of them refuses rather than grow without bound.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Gossamvex {

// Plain 8-bit RGBA pixels, rows top to bottom, no padding.
struct RgbaImage {
    std::vector<uint8_t> bytes;
    int width = 0;
    int height = 0;
    bool operator==(const RgbaImage &) const = default;
};

namespace ImageDecoding {

// Base64 that skips bytes outside the alphabet. A "=" ends a group, so data encoded chunk by chunk
// (each chunk padded) decodes as well as one long text. Nothing when the result would exceed maxBytes.
std::optional<std::vector<uint8_t>> decodeBase64(std::span<const uint8_t> text, size_t maxBytes);

// Inflates a zlib stream (RFC 1950) and stops as soon as the output would exceed maxBytes, so a small
// bomb costs at most maxBytes. Nothing on a broken or truncated stream or when the budget is exceeded.
std::optional<std::vector<uint8_t>> inflateZlib(std::span<const uint8_t> data, size_t maxBytes);

// Width and height of a PNG, read from its header.
std::optional<std::pair<int, int>> pngSize(std::span<const uint8_t> data);
// Decodes a PNG into RGBA (straight alpha). Refuses sides outside 1 ... maxSide before allocating.
std::optional<RgbaImage> decodePng(std::span<const uint8_t> data, int maxSide);

} // namespace ImageDecoding
} // namespace Gossamvex

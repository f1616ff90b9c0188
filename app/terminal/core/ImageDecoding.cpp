/*
 * Turns encoded image data into bytes or pixels; the functions share only a constant lookup table.
 * The base64 and zlib paths grow a vector and check the caller's limit before each append, while
 * the PNG path learns its size from the header first and allocates the pixels once. Failure comes
 * back as an empty optional, and whatever was produced up to then is dropped.
 */
#include "terminal/core/ImageDecoding.h"

#include <array>
#include <spng.h>
#include <zlib.h>

namespace Gossamvex::ImageDecoding {

namespace {

constexpr std::array<int8_t, 256> base64Table()
{
    std::array<int8_t, 256> t{};
    // Start at -1, because 0 is a real value: it belongs to 'A'.
    for (auto &v : t)
        v = -1;
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        t[uint8_t(alphabet[i])] = int8_t(i);
    return t;
}

constexpr auto kBase64 = base64Table();

} // namespace

std::optional<std::vector<uint8_t>> decodeBase64(std::span<const uint8_t> text, size_t maxBytes)
{
    std::vector<uint8_t> out;
    out.reserve(std::min(maxBytes, text.size() / 4 * 3 + 3));
    uint32_t acc = 0;
    int bits = 0;
    for (uint8_t c : text) {
        if (c == '=') {
            // Padding closes the group; leftover bits are not data.
            acc = 0;
            bits = 0;
            continue;
        }
        int8_t v = kBase64[c];
        if (v < 0)
            continue;
        // Bits wait in acc until a byte is full. "TWE=" brings 19, 22 and 4: after 'W' there are
        // 12 bits, so 77 goes out and 4 bits stay; after 'E' there are 10, so 97 goes out.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (out.size() >= maxBytes)
                return std::nullopt;
            out.push_back(uint8_t(acc >> bits));
            // Drop the bits already written, so acc never holds more than the unfinished byte.
            acc &= (1u << bits) - 1;
        }
    }
    return out;
}

std::optional<std::vector<uint8_t>> inflateZlib(std::span<const uint8_t> data, size_t maxBytes)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return std::nullopt;
    std::vector<uint8_t> out;
    std::array<uint8_t, 65536> chunk;
    zs.next_in = const_cast<Bytef *>(data.data());
    zs.avail_in = uInt(data.size());
    int rc = Z_OK;
    bool ok = false;
    while (true) {
        zs.next_out = chunk.data();
        zs.avail_out = uInt(chunk.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        size_t produced = chunk.size() - zs.avail_out;
        // Checked before the append, so out never passes maxBytes; the overshoot stays within the
        // fixed chunk.
        if (out.size() + produced > maxBytes)
            break;
        out.insert(out.end(), chunk.data(), chunk.data() + produced);
        // Only the end of the stream, where zlib has checked its checksum, counts as success.
        // Input after that point is ignored.
        if (rc == Z_STREAM_END) {
            ok = true;
            break;
        }
        // No progress and nothing left: the stream ends early.
        if (produced == 0 && zs.avail_in == 0)
            break;
    }
    inflateEnd(&zs);
    if (!ok)
        return std::nullopt;
    return out;
}

namespace {

// Frees the context on every return path, so the early returns below need no cleanup.
struct SpngContext {
    spng_ctx *ctx = spng_ctx_new(0);
    ~SpngContext() { spng_ctx_free(ctx); }
};

} // namespace

std::optional<std::pair<int, int>> pngSize(std::span<const uint8_t> data)
{
    SpngContext c;
    if (!c.ctx || spng_set_png_buffer(c.ctx, data.data(), data.size()) != 0)
        return std::nullopt;
    spng_ihdr ihdr{};
    if (spng_get_ihdr(c.ctx, &ihdr) != 0)
        return std::nullopt;
    // PNG sides are unsigned 32-bit, so they must fit an int before the casts below.
    if (ihdr.width > 0x7fffffffu || ihdr.height > 0x7fffffffu)
        return std::nullopt;
    return std::pair<int, int>(int(ihdr.width), int(ihdr.height));
}

std::optional<RgbaImage> decodePng(std::span<const uint8_t> data, int maxSide)
{
    SpngContext c;
    if (!c.ctx || spng_set_png_buffer(c.ctx, data.data(), data.size()) != 0)
        return std::nullopt;
    // Bounds on ancillary chunks keep a hostile file from allocating beyond its pixels.
    spng_set_chunk_limits(c.ctx, 1 << 20, 1 << 22);
    spng_ihdr ihdr{};
    if (spng_get_ihdr(c.ctx, &ihdr) != 0)
        return std::nullopt;
    if (ihdr.width < 1 || ihdr.height < 1 || ihdr.width > uint32_t(maxSide) || ihdr.height > uint32_t(maxSide))
        return std::nullopt;
    size_t size = 0;
    // The decoder's own size must match the header: 2 x 3 pixels need exactly 24 bytes. This makes
    // the buffer agree with the width and height returned with it.
    if (spng_decoded_image_size(c.ctx, SPNG_FMT_RGBA8, &size) != 0 || size != size_t(ihdr.width) * ihdr.height * 4)
        return std::nullopt;
    RgbaImage image;
    image.bytes.resize(size);
    // SPNG_DECODE_TRNS applies a tRNS chunk, so images without an alpha channel keep their
    // transparency.
    if (spng_decode_image(c.ctx, image.bytes.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
        return std::nullopt;
    image.width = int(ihdr.width);
    image.height = int(ihdr.height);
    return image;
}

} // namespace Gossamvex::ImageDecoding

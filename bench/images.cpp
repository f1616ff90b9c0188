// Inline images: sixel decoding and kitty transmission (raw RGBA, zlib, PNG), in bytes of payload per
// second as the terminal receives them.

#include <benchmark/benchmark.h>

#include <spng.h>
#include <string>
#include <zlib.h>

#include "terminal/core/Terminal.h"

namespace {

using Gossamvex::Terminal;

std::string base64(const std::string &data)
{
    static const char *a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        // The casts matter where char is signed: a byte above 127 would turn negative and its sign
        // bits would spill over the other two. The bytes of "Man" give 0x4D616E, split into 19,
        // 22, 5 and 46, which is "TWFu".
        uint32_t v = uint8_t(data[i]) << 16 | uint8_t(data[i + 1]) << 8 | uint8_t(data[i + 2]);
        out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
    }
    return out; // the sizes used here are multiples of three
}

std::string pixels(int w, int h)
{
    std::string s(size_t(w * h * 4), '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            size_t o = size_t((y * w + x) * 4);
            // The cast keeps the low eight bits, so the ramp repeats every 256 pixels: x 300 gives
            // 44.
            s[o] = char(x);
            s[o + 1] = char(y);
            s[o + 2] = char(x ^ y);
            s[o + 3] = char(255);
        }
    return s;
}

std::string png(const std::string &rgba, int w, int h)
{
    spng_ctx *ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{uint32_t(w), uint32_t(h), 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
    spng_set_ihdr(ctx, &ihdr);
    // The input is already in the layout the header names, and finalizing writes the closing
    // chunk, so the buffer fetched below is a complete PNG.
    spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t n = 0;
    int err = 0;
    void *buf = spng_get_png_buffer(ctx, &n, &err);
    std::string out(static_cast<char *>(buf), n);
    // The buffer belongs to the caller once fetched; it is freed only after its bytes are copied
    // into the string.
    free(buf);
    spng_ctx_free(ctx);
    return out;
}

std::string sixel(int w, int bands)
{
    std::string s = "\x1bPq";
    for (int c = 0; c < 16; ++c)
        s += "#" + std::to_string(c) + ";2;" + std::to_string(c * 6) + ";50;" + std::to_string(100 - c * 6);
    for (int b = 0; b < bands; ++b) {
        // Four colours are drawn over each other in a band six pixels high: "$" goes back to its
        // left edge and "-" moves to the next band.
        for (int c = 0; c < 4; ++c) {
            s += "#" + std::to_string((b + c) % 16);
            for (int x = 0; x < w; ++x)
                s += char(0x3f + ((x + c) % 63));
            s += "$";
        }
        s += "-";
    }
    return s + "\x1b\\";
}

void feedRepeatedly(benchmark::State &state, const std::string &bytes)
{
    Gossamvex::TerminalOptions o;
    // One terminal takes all rounds, so its state carries over from one to the next.
    Terminal t(nullptr, o);
    for (auto _ : state)
        t.feed(bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void SixelDecode(benchmark::State &state)
{
    feedRepeatedly(state, sixel(800, 100));
}
BENCHMARK(SixelDecode)->Unit(benchmark::kMillisecond);

void KittyRgba(benchmark::State &state)
{
    feedRepeatedly(state, "\x1b_Ga=t,f=32,s=600,v=600,i=1,q=2;" + base64(pixels(600, 600)) + "\x1b\\");
}
BENCHMARK(KittyRgba)->Unit(benchmark::kMillisecond);

void KittyZlib(benchmark::State &state)
{
    std::string raw = pixels(600, 600);
    uLongf n = compressBound(raw.size());
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef *>(z.data()), &n, reinterpret_cast<const Bytef *>(raw.data()), raw.size());
    // compress has set n to the real size, so the unused rest of the bound is dropped.
    std::string full(z.data(), n);
    while (full.size() % 3)
        full += '\0'; // trailing bytes after the stream end are ignored
    feedRepeatedly(state, "\x1b_Ga=t,f=32,s=600,v=600,o=z,i=1,q=2;" + base64(full) + "\x1b\\");
}
BENCHMARK(KittyZlib)->Unit(benchmark::kMillisecond);

void KittyPng(benchmark::State &state)
{
    std::string p = png(pixels(600, 600), 600, 600);
    // Padded to whole triples for base64; the zeros follow the PNG's closing chunk.
    while (p.size() % 3)
        p += '\0';
    feedRepeatedly(state, "\x1b_Ga=T,f=100,i=1,p=1,q=2;" + base64(p) + "\x1b\\");
}
BENCHMARK(KittyPng)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

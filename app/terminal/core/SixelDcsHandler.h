#pragma once
// Decodes one sixel string (DCS ... q) into RGBA and hands it to the terminal's delegate. Decoding is
// all-or-nothing and measured before painting: every size, repeat and write count is checked in a first
// pass, so the pixel buffer is allocated once, at its final size, and never beyond the limits.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "terminal/core/DcsHandler.h"

namespace Gossamvex {

class Terminal;

class SixelDcsHandler : public DcsHandler {
public:
    struct Limits {
        static constexpr int64_t maximumInputBytes = 67108864;
        static constexpr int64_t maximumPixels = 16777216;
        static constexpr int64_t maximumPixelWrites = 67108864;
    };

    explicit SixelDcsHandler(Terminal &terminal)
        : terminal(terminal)
    {}
    void hook(const std::vector<uint8_t> &collect, const std::vector<int> &parameters, uint8_t finalByte) override;
    void put(std::span<const uint8_t> data) override;
    void unhook() override;

    // Packed red << 24 | green << 16 | blue << 8 | 255 of a sixel HLS colour (hue 0 is blue).
    static uint32_t hlsColor(int64_t hue, int64_t lightness, int64_t saturation);

private:
    void becomeInvalid();
    bool measure();
    void paint();
    // Reads a decimal number at pos; false (and invalid) when it overflows.
    bool readNumber(size_t &pos, int64_t &value);
    // Reads up to 32 numbers, skipping one ";" before each.
    bool readParameters(size_t &pos, std::vector<int64_t> &out);
    uint32_t colorOfRegister(int64_t reg) const;

    std::vector<uint8_t> data;
    bool invalid = false;
    int64_t pixelWrites = 0;
    Terminal &terminal;
    std::unordered_map<int64_t, uint32_t> palette;
    std::vector<uint8_t> pixels;
    int64_t x = 0, y = 0, maxX = 0, maxY = 0;
};

} // namespace Gossamvex

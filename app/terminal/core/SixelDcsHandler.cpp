/*
 * Collects the bytes of a sixel string and turns them into an RGBA bitmap for the delegate. hook
 * resets the state, put gathers input, and unhook decodes: measure walks the data to find the size
 * and check the limits, then paint walks it again and writes pixels. The two walks must parse
 * alike, since paint relies on the bounds that measure established and ignores the results of the
 * number readers. Once invalid is set, further input is dropped until the next hook.
 */
#include "terminal/core/SixelDcsHandler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "terminal/core/Terminal.h"
#include "terminal/core/TerminalGraphicsAccess.h"

namespace Gossamvex {

namespace {

constexpr int64_t kMaxPixels = SixelDcsHandler::Limits::maximumPixels;

bool isDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// Out-of-range percentages are clamped and fractions are cut off, so 50 gives 127 and 120 gives
// 255.
uint8_t percentToByte(int64_t v)
{
    return uint8_t(std::clamp<int64_t>(v, 0, 100) * 255 / 100);
}

} // namespace

void SixelDcsHandler::hook(const std::vector<uint8_t> &, const std::vector<int> &, uint8_t)
{
    data.clear();
    pixels.clear();
    palette.clear();
    invalid = false;
    pixelWrites = 0;
}

void SixelDcsHandler::put(std::span<const uint8_t> bytes)
{
    if (invalid)
        return;
    if (int64_t(data.size() + bytes.size()) > Limits::maximumInputBytes) {
        becomeInvalid();
        return;
    }
    data.insert(data.end(), bytes.begin(), bytes.end());
}

void SixelDcsHandler::becomeInvalid()
{
    invalid = true;
    data = {};
    pixels = {};
    palette.clear();
}

bool SixelDcsHandler::readNumber(size_t &pos, int64_t &value)
{
    value = 0;
    while (pos < data.size() && isDigit(data[pos])) {
        int d = data[pos] - '0';
        // Tested before multiplying, since signed overflow is undefined: ten times value plus d
        // fits exactly when value is at most (max - d) / 10.
        if (value > (std::numeric_limits<int64_t>::max() - d) / 10) {
            becomeInvalid();
            return false;
        }
        value = value * 10 + d;
        ++pos;
    }
    return true;
}

// pos moves only when a number has been read, so a separator with no digit after it stays in the
// data, where both walks pass over it as an unknown byte. 1;2;100;0;0 gives five values; a 33rd
// number makes the whole string invalid.
bool SixelDcsHandler::readParameters(size_t &pos, std::vector<int64_t> &out)
{
    out.clear();
    while (true) {
        size_t p = pos;
        if (p < data.size() && data[p] == ';' && p + 1 < data.size())
            ++p;
        if (p >= data.size() || !isDigit(data[p]))
            return true;
        if (out.size() == 32) {
            becomeInvalid();
            return false;
        }
        int64_t v = 0;
        if (!readNumber(p, v))
            return false;
        out.push_back(v);
        pos = p;
    }
}

uint32_t SixelDcsHandler::hlsColor(int64_t hue, int64_t lightness, int64_t saturation)
{
    hue = std::clamp<int64_t>(hue, 0, 360);
    lightness = std::clamp<int64_t>(lightness, 0, 100);
    saturation = std::clamp<int64_t>(saturation, 0, 100);
    uint8_t r, g, b;
    if (saturation == 0) {
        r = g = b = percentToByte(lightness);
    } else {
        // Turns the sixel hue, with blue at 0, into the usual wheel with red at 0. For hue 0,
        // lightness 50 and saturation 100, h is 240, c is 50, mx is 100 and mn is 0, so sector 4
        // yields pure blue, packed as 0x0000ffff.
        double h = double((hue + 240) % 360);
        int sector = int(h / 60);
        double L = double(lightness), S = double(saturation);
        double c = (1 - std::fabs(2 * L / 100 - 1)) * S / 2;
        double mx = L + c, mn = L - c, d = mx - mn;
        double rr = 0, gg = 0, bb = 0;
        switch (sector) {
        case 0:
            rr = mx, gg = mn + h / 60 * d, bb = mn;
            break;
        case 1:
            rr = mn + (120 - h) / 60 * d, gg = mx, bb = mn;
            break;
        case 2:
            rr = mn, gg = mx, bb = mn + (h - 120) / 60 * d;
            break;
        case 3:
            rr = mn, gg = mn + (240 - h) / 60 * d, bb = mx;
            break;
        case 4:
            rr = mn + (h - 240) / 60 * d, gg = mn, bb = mx;
            break;
        default:
            rr = mx, gg = mn, bb = mn + (360 - h) / 60 * d;
            break;
        }
        auto conv = [](double v) { return percentToByte(v < 0 ? 0 : int64_t(v)); };
        r = conv(rr), g = conv(gg), b = conv(bb);
    }
    return uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | 255u;
}

bool SixelDcsHandler::measure()
{
    int64_t repeat = 1;
    std::vector<int64_t> params;
    size_t pos = 0;
    while (pos < data.size() && !invalid) {
        uint8_t c = data[pos++];
        if (c == '#') {
            if (!readParameters(pos, params))
                return false;
            // A colour introducer without a number ends decoding, here and in paint at the same
            // point; what came before is kept.
            if (params.empty())
                break;
        } else if (c == '!') {
            if (pos < data.size() && isDigit(data[pos])) {
                int64_t n = 0;
                if (!readNumber(pos, n))
                    return false;
                if (n > kMaxPixels) {
                    becomeInvalid();
                    return false;
                }
                repeat = std::max<int64_t>(n, 1);
            }
        } else if (c == '"') {
            if (!readParameters(pos, params))
                return false;
            // The declared size is only checked, not used for the bitmap. Testing each side first
            // keeps the product from overflowing.
            if (params.size() >= 4 &&
                (params[2] > kMaxPixels || params[3] > kMaxPixels || params[2] * params[3] > kMaxPixels)) {
                becomeInvalid();
                return false;
            }
        } else if (c == '$' || c == '-') {
            maxX = std::max(maxX, x);
            if (c == '-') {
                if (y > kMaxPixels - 6) {
                    becomeInvalid();
                    return false;
                }
                y += 6;
            }
            x = 0;
        } else if (c >= 0x3f && c <= 0x7e) {
            int bits = c - 0x3f;
            if (x + repeat > kMaxPixels) {
                becomeInvalid();
                return false;
            }
            if (c != '?') {
                // Counts pixels written, not pixels covered: carriage returns let a string paint
                // the same spot over and over, which the image size alone would not bound. A
                // repeat of 10 with three bits set adds 30.
                pixelWrites += repeat * std::popcount(unsigned(bits));
                if (pixelWrites > Limits::maximumPixelWrites) {
                    becomeInvalid();
                    return false;
                }
            }
            x += repeat;
            for (int k = 0; k < 6; ++k) {
                if (bits & (1 << k)) {
                    if (y + k + 1 > kMaxPixels) {
                        becomeInvalid();
                        return false;
                    }
                    // Height follows the lowest painted row, not whole bands: in the first band a
                    // lone @ gives 1 and ~ gives 6.
                    maxY = std::max(maxY, y + k + 1);
                }
            }
            int64_t w = std::max(maxX, x);
            if (w > kMaxPixels || maxY > kMaxPixels || w * maxY > kMaxPixels) {
                becomeInvalid();
                return false;
            }
            repeat = 1;
        }
    }
    return !invalid;
}

uint32_t SixelDcsHandler::colorOfRegister(int64_t reg) const
{
    // A register defined in this string wins over the terminal's default ANSI colours, and one
    // found in neither gives 0, fully transparent. Table components lose their low byte, so 0xffff
    // becomes 0xff.
    if (auto it = palette.find(reg); it != palette.end())
        return it->second;
    TerminalGraphicsAccess access(terminal);
    const auto &table = access.defaultAnsiColors();
    if (reg >= 0 && reg < int64_t(table.size())) {
        const Color &col = table[size_t(reg)];
        return uint32_t(col.red >> 8) << 24 | uint32_t(col.green >> 8) << 16 | uint32_t(col.blue >> 8) << 8 | 255u;
    }
    return 0;
}

void SixelDcsHandler::paint()
{
    x = 0;
    y = 0;
    int64_t reg = 15;
    uint32_t color = colorOfRegister(reg);
    int64_t repeat = 1;
    std::vector<int64_t> params;
    size_t pos = 0;
    while (pos < data.size()) {
        uint8_t c = data[pos++];
        if (c == '#') {
            readParameters(pos, params);
            if (params.empty())
                break;
            reg = params[0];
            // Five values can define a register, with 2 for RGB in percent and 1 for HLS:
            // 1;2;100;0;0 sets register 1 to 0xff0000ff. Fewer just select it.
            if (params.size() >= 5) {
                if (params[1] == 2) {
                    palette[reg] = uint32_t(percentToByte(params[2])) << 24 | uint32_t(percentToByte(params[3])) << 16 |
                        uint32_t(percentToByte(params[4])) << 8 | 255u;
                } else if (params[1] == 1) {
                    palette[reg] = hlsColor(params[2], params[3], params[4]);
                }
            }
            color = colorOfRegister(reg);
        } else if (c == '!') {
            if (pos < data.size() && isDigit(data[pos])) {
                int64_t n = 0;
                readNumber(pos, n);
                repeat = std::max<int64_t>(n, 1);
            }
        } else if (c == '"') {
            readParameters(pos, params);
        } else if (c == '$') {
            x = 0;
        } else if (c == '-') {
            y += 6;
            x = 0;
        } else if (c >= 0x3f && c <= 0x7e) {
            int bits = c - 0x3f;
            if (bits != 0) {
                const uint8_t rgba[4] = {uint8_t(color >> 24), uint8_t(color >> 16), uint8_t(color >> 8),
                                         uint8_t(color)};
                for (int k = 0; k < 6; ++k) {
                    if (!(bits & (1 << k)))
                        continue;
                    // In bounds because measure counted this same run: x + repeat is at most maxX,
                    // and the row of a set bit lies below maxY.
                    uint8_t *row = pixels.data() + size_t((y + k) * maxX) * 4;
                    for (int64_t i = 0; i < repeat; ++i)
                        std::copy(rgba, rgba + 4, row + size_t(x + i) * 4);
                }
            }
            x += repeat;
            repeat = 1;
        }
    }
}

void SixelDcsHandler::unhook()
{
    if (invalid || data.empty()) {
        data = {};
        palette.clear();
        return;
    }
    palette.clear();
    pixelWrites = 0;
    // hook leaves these four as they were, so they must be zeroed before measuring. measure raises
    // maxX only at $ and -, so the width of the last band is added after it returns.
    x = y = maxX = maxY = 0;
    measure();
    maxX = std::max(maxX, x);
    if (invalid || maxX == 0 || maxY == 0) {
        data = {};
        palette.clear();
        return;
    }
    if (maxX > kMaxPixels || maxY > kMaxPixels || maxX * maxY > kMaxPixels) {
        becomeInvalid();
        return;
    }
    // Zero bytes leave unpainted pixels fully transparent.
    pixels.assign(size_t(maxX * maxY * 4), 0);
    paint();
    if (!invalid) {
        TerminalGraphicsAccess access(terminal);
        if (TerminalDelegate *d = access.delegate())
            d->createImageFromBitmap(terminal, pixels, int(maxX), int(maxY));
    }
    data = {};
    palette.clear();
    pixels = {};
}

} // namespace Gossamvex

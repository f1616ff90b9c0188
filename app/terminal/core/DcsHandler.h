#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Gossamvex {

// A consumer of a DCS string's payload (setting requests, images).
class DcsHandler {
public:
    virtual ~DcsHandler() = default;
    virtual void hook(const std::vector<uint8_t> &collect, const std::vector<int> &parameters, uint8_t finalByte) = 0;
    virtual void put(std::span<const uint8_t> data) = 0;
    virtual void unhook() = 0;
};

} // namespace Gossamvex

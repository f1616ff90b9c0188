#pragma once
// One row of a kitty placement on a buffer line. Every piece of a placement shares its pixels and its
// kitty values; the view draws row `pieceRow` of the placement at the piece's line.

#include <cstdint>
#include <memory>
#include <optional>

#include "terminal/core/ImageDecoding.h"
#include "terminal/core/TerminalImage.h"

namespace Gossamvex {

class KittyPlacementImage : public TerminalImage {
public:
    KittyPlacementImage(std::shared_ptr<const RgbaImage> pixels, int pieceRow)
        : pixels(std::move(pixels))
        , pieceRow(pieceRow)
    {}
    int pixelWidth() const override { return pixels->width; }
    int pixelHeight() const override { return pixels->height; }
    int col() const override { return m_col; }
    void setCol(int c) override { m_col = c; }

    std::shared_ptr<const RgbaImage> pixels;
    int pieceRow = 0;
    bool kittyIsKitty = true;
    std::optional<uint32_t> kittyImageId;
    std::optional<uint32_t> kittyImageNumber;
    std::optional<uint32_t> kittyPlacementId;
    int64_t kittyZIndex = 0;
    int kittyCol = 0;
    int kittyRow = 0;
    int kittyCols = 1;
    int kittyRows = 1;
    int kittyPixelOffsetX = 0;
    int kittyPixelOffsetY = 0;

private:
    int m_col = 0;
};

} // namespace Gossamvex

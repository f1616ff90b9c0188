#pragma once

// Shared pieces of the terminal view tests: fonts loaded from the installed Debian font files by path
// (so cell sizes and glyphs do not depend on the machine), a view of a given grid, the text of its
// rows, and pixel checks in device pixels.

#include "model/BuiltInTheme.h"
#include "support/TestSupport.h"
#include "terminal/view/TerminalView.h"
#include "ui/Snapshot.h"
#include "ui/Theme.h"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QResizeEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace bramblet::test {

inline constexpr const char *monoFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline constexpr const char *monoFontFamily = "DejaVu Sans Mono";

// Loads the monospace faces, a CJK face and the colour emoji face once per test program.
inline void loadTerminalTestFonts()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    for (const char *path :
         {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
          "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
          "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Oblique.ttf",
          "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-BoldOblique.ttf",
          "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"}) {
        ASSERT_TRUE(QFile::exists(QString::fromLatin1(path)))
            << path << " is missing: run scripts/setup (fonts-dejavu-core, fonts-wqy-microhei, fonts-noto-color-emoji)";
        QFontDatabase::addApplicationFont(QString::fromLatin1(path));
    }
}

inline QFont testFont(int pixelSize = 14)
{
    loadTerminalTestFonts();
    QFont font(QString::fromLatin1(monoFontFamily));
    font.setPixelSize(pixelSize);
    font.setKerning(false);
    return font;
}

// Resizes a view and delivers the resize event now, as a shown view gets it (a hidden widget would
// only get it when first shown).
inline void resizeView(QWidget &view, QSize size)
{
    const QSize old = view.size();
    view.resize(size);
    if (!view.isVisible()) {
        QResizeEvent event(size, old);
        QCoreApplication::sendEvent(&view, &event);
    }
}

// A view sized to show exactly cols x rows cells (plus the scroller's strip).
template<typename View = Gossamvex::TerminalView>
std::unique_ptr<View> makeView(int cols, int rows, int pixelSize = 14)
{
    auto view = std::make_unique<View>(nullptr, testFont(pixelSize));
    const QSizeF cell = *view->cellDimension();
    resizeView(*view, QSize(int(cell.width() * cols) + view->scroller()->width(), int(cell.height() * rows)));
    return view;
}

// The text of a display row (0 is the top of the screen), trailing blanks removed.
inline std::string rowText(const Gossamvex::TerminalView &view, int screenRow)
{
    const Gossamvex::Terminal &t = view.getTerminal();
    const Gossamvex::Buffer &b = t.displayBuffer();
    auto &lines = const_cast<Gossamvex::Buffer &>(b).lines();
    const int index = b.yDisp() + screenRow;
    if (index < 0 || index >= lines.count())
        return {};
    const Gossamvex::BufferLine &l = lines[index];
    std::string out;
    for (int c = 0; c < l.count(); c++) {
        const auto &cell = l.cell(c);
        if (cell.width == 0)
            continue;
        out += cell.code == 0 ? std::string(" ") : t.stringForCellCode(cell.code);
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

inline std::string screenText(const Gossamvex::TerminalView &view)
{
    std::string out;
    for (int r = 0; r < view.getTerminal().getDims().second; r++)
        out += rowText(view, r) + "\n";
    return out;
}

// The view drawn now, with every pending change applied, at a device pixel ratio.
inline QImage drawView(Gossamvex::TerminalView &view, qreal dpr = 1.0)
{
    view.flushPendingDisplay();
    return renderAt(&view, dpr);
}

inline bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
        std::abs(a.blue() - b.blue()) <= tolerance;
}

inline ::testing::AssertionResult pixelNear(const QImage &image, QPointF at, const QColor &expected, int tolerance = 3)
{
    const QPoint p = at.toPoint();
    if (!image.rect().contains(p))
        return ::testing::AssertionFailure() << "point outside the image";
    const QColor found = image.pixelColor(p);
    if (near(found, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << p.x() << "," << p.y() << ") is " << found.name().toStdString()
                                         << ", expected " << expected.name().toStdString();
}

// Pixels of a device-pixel rectangle that differ from a colour.
inline int pixelsDifferentFrom(const QImage &image, const QRect &area, const QColor &background, int tolerance = 24)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); y++)
        for (int x = area.left(); x <= area.right(); x++)
            if (image.rect().contains(x, y) && !near(image.pixelColor(x, y), background, tolerance))
                count++;
    return count;
}

// The device-pixel rectangle of a cell of a view drawn at a ratio.
inline QRect cellRect(const Gossamvex::TerminalView &view, int col, int row, qreal dpr = 1.0, int width = 1)
{
    const QSizeF c = *view.cellDimension();
    const int x0 = int(std::lround(col * c.width() * dpr));
    const int x1 = int(std::lround((col + width) * c.width() * dpr));
    const int y0 = int(std::lround(row * c.height() * dpr));
    const int y1 = int(std::lround((row + 1) * c.height() * dpr));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

inline QColor paletteColor(const Gossamvex::TerminalView &view, int index)
{
    const Gossamvex::Color c = view.getTerminal().palette()[size_t(index)];
    return QColor::fromRgba64(c.red, c.green, c.blue);
}

} // namespace bramblet::test

/*
 * Checks symbols from their names to their pixels. The catalogue's categories and its flat list
 * are compared with fixed counts and orders, and that flat list then drives the tests that each
 * name resolves to an icon and that no two draw alike. Drawing tests render at small sizes and
 * count or compare pixels, so they depend on shape and tint and not on a stored picture. The last
 * part paints an image or a symbol through one function, onto a clear canvas at several pixel
 * ratios, and probes what arrived.
 */
#include "ui/ImageOrSymbol.h"
#include "ui/SymbolCatalogue.h"
#include "ui/SymbolIcon.h"

#include "support/TestSupport.h"

#include <QHash>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// The table holds id, shown name, icon and symbol count in catalogue order, so adding, moving or
// removing a symbol or category means changing it here too.
TEST(SymbolCatalogue, CategoriesInOrderWithTheirCounts)
{
    const std::vector<std::tuple<QString, QString, QString, int>> expected{
        {"general", "General", "star", 67},
        {"communication", "Communication", "envelope", 44},
        {"devices", "Devices", "desktopcomputer", 46},
        {"connectivity", "Connectivity", "wifi", 31},
        {"objectsTools", "Objects & Tools", "hammer", 88},
        {"media", "Media", "play.circle", 59},
        {"editing", "Editing", "pencil", 22},
        {"textFormat", "Text", "textformat", 47},
        {"nature", "Nature", "leaf", 44},
        {"weather", "Weather", "cloud.sun", 42},
        {"commerce", "Commerce", "cart", 49},
        {"time", "Time", "clock", 23},
        {"health", "Health & Science", "heart", 37},
        {"transport", "Transport", "car", 42},
        {"home", "Home", "house", 47},
        {"privacy", "Privacy", "lock", 34},
        {"arrows", "Arrows", "arrow.right", 46},
        {"shapes", "Shapes", "circle", 57},
        {"math", "Math", "number", 37},
        {"gaming", "Gaming", "gamecontroller", 37},
        {"people", "People", "person", 30}};
    const auto &categories = SymbolCatalogue::categories();
    // Stops the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(categories.size(), expected.size());
    int entries = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto &[id, name, icon, count] = expected[i];
        const auto &c = categories[i];
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(c.id, id);
        EXPECT_EQ(c.name, name);
        EXPECT_EQ(c.icon, icon);
        EXPECT_EQ(c.symbols.size(), count);
        // A category's icon has to be one of its own symbols.
        EXPECT_TRUE(c.symbols.contains(c.icon));
        // A set drops repeats, so equal sizes mean that no name is listed twice within this
        // category. The same name may still appear in another category.
        EXPECT_EQ(QSet<QString>(c.symbols.begin(), c.symbols.end()).size(), c.symbols.size()) << "distinct";
        entries += int(c.symbols.size());
    }
    // The sum over categories counts a shared name once per category, so it is larger than the
    // flat list: 929 listings for 862 distinct names leaves 67 repeats.
    EXPECT_EQ(entries, 929);
    // Counts alone would miss a reordering, so the first six names of two categories are pinned as
    // well; index 19 is gaming.
    EXPECT_EQ(categories[0].symbols.mid(0, 6),
              (QStringList{"star", "star.fill", "star.circle", "star.circle.fill", "heart", "heart.fill"}));
    EXPECT_EQ(categories[19].symbols.mid(0, 6),
              (QStringList{"gamecontroller", "gamecontroller.fill", "dpad", "dpad.fill", "dpad.up.filled",
                           "dpad.down.filled"}));
}

// Flattening the categories keeps a shared name only at the place where it first turns up, which
// makes the order of categories matter here.
TEST(SymbolCatalogue, AllSymbolsKeepsFirstOccurrences)
{
    const QStringList &all = SymbolCatalogue::allSymbols();
    EXPECT_EQ(all.size(), 862);
    EXPECT_EQ(all.count("heart"), 1);
    EXPECT_EQ(all.first(), "star");
    // "heart" is listed under general before health, so it sits among general's names.
    EXPECT_LT(all.indexOf("heart"), all.indexOf("envelope"));
    // Comparing addresses shows that both calls give the same list object, not an equal copy.
    EXPECT_EQ(&all, &SymbolCatalogue::allSymbols());
}

TEST(SymbolIcon, EveryCatalogueNameHasAnIcon)
{
    // Names are gathered first, so that one failure reports the whole set of missing icons.
    QStringList missing;
    for (const QString &name : SymbolCatalogue::allSymbols())
        if (!SymbolIcon::isKnown(name))
            missing << name;
    EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
}

// These names are written out by hand and looked up directly, so the check holds whether or not a
// category lists them.
TEST(SymbolIcon, EveryGlyphTheKitDrawsHasAnIcon)
{
    const QStringList kit{"xmark",
                          "checkmark",
                          "chevron.down",
                          "chevron.up.chevron.down",
                          "magnifyingglass",
                          "xmark.circle.fill",
                          "square.grid.2x2",
                          "exclamationmark.triangle.fill",
                          "info.circle",
                          "play.fill",
                          "stop.fill",
                          "arrow.clockwise",
                          "ellipsis",
                          "minus",
                          "plus",
                          "questionmark.circle",
                          "sidebar.left"};
    for (const QString &name : kit)
        EXPECT_TRUE(SymbolIcon::isKnown(name)) << name.toStdString();
}

// Being known and drawing something are separate: an unknown name that isn't empty still draws the
// placeholder, while an empty one draws nothing.
struct LookupCase {
    const char *name;
    QString symbol;
    bool known;
    bool drawsSomething;
};

class SymbolLookup : public testing::TestWithParam<LookupCase> {};

// The path has three outcomes: a known name maps to its own svg, an unknown one to the
// placeholder, and an empty one to an empty path. The drawn pixels must then agree with the case.
TEST_P(SymbolLookup, ResolvesNameOrPlaceholder)
{
    const LookupCase &c = GetParam();
    EXPECT_EQ(SymbolIcon::isKnown(c.symbol), c.known);
    const QString path = SymbolIcon::resourcePath(c.symbol);
    if (c.known) {
        EXPECT_EQ(path, ":/symbols/" + c.symbol + ".svg");
    } else if (!c.symbol.isEmpty()) {
        EXPECT_EQ(path, SymbolIcon::placeholderPath());
    } else {
        EXPECT_TRUE(path.isEmpty());
    }
    const QImage image = SymbolIcon::pixmap(c.symbol, 32, QColor("#FF0000")).toImage();
    int inked = 0;
    // Only pixels more than half opaque count as ink, which leaves out the faint antialiased rim.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 128) {
                ++inked;
                // The mask drops the alpha byte that rgb() sets to 0xFF, leaving the bare colour
                // to compare with red. The placeholder has to take the tint as well.
                EXPECT_EQ(image.pixelColor(x, y).rgb() & 0xFFFFFF, 0xFF0000u);
            }
    // Compares two truths: above 20 inked pixels must go with drawsSomething, and 20 or fewer with
    // its absence. An image without pixels skips the loops and counts as 0.
    EXPECT_EQ(inked > 20, c.drawsSomething) << inked;
}

INSTANTIATE_TEST_SUITE_P(Names, SymbolLookup,
                         testing::Values(LookupCase{"filledStar", "star.fill", true, true},
                                         LookupCase{"plainName", "xmark", true, true},
                                         LookupCase{"filledPlay", "play.fill", true, true},
                                         LookupCase{"unknownGetsPlaceholder", "no.such.symbol", false, true},
                                         LookupCase{"placeholderIsNotASymbol", "_placeholder", false, true},
                                         LookupCase{"emptyDrawsNothing", "", false, false}),
                         test::caseName);

TEST(SymbolIcon, ThePickerNeverShowsTheSamePictureTwice)
{
    // Drawn as the picker's grid draws them; any two names with one picture are reported.
    QHash<QByteArray, QString> seen;
    for (const QString &name : SymbolCatalogue::allSymbols()) {
        const QImage image = SymbolIcon::pixmap(name, 18, Qt::black).toImage();
        // The key is a deep copy of the pixel bytes, so it stays valid after the image of this
        // round is gone.
        const QByteArray key(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
        const auto it = seen.constFind(key);
        // The message is built only on failure, so the iterator isn't dereferenced when nothing
        // was found.
        EXPECT_TRUE(it == seen.cend()) << name.toStdString() << " looks like " << it->toStdString();
        // Inserting an existing key replaces its name, so a third lookalike is reported against
        // the second.
        seen.insert(key, name);
    }
}

TEST(SymbolIcon, FramesMakeVariantsOfOneFile)
{
    // "ant" and "ant.circle" share a file; the circle variant is framed, the slash one crossed.
    EXPECT_EQ(SymbolIcon::frames("ant.circle"), QStringList{"circle"});
    EXPECT_TRUE(SymbolIcon::frames("ant").isEmpty());
    EXPECT_TRUE(SymbolIcon::frames("arrow.down.circle").isEmpty()); // its file is already circled
    // Different pixels show that the frame is really drawn, although both names start from one
    // file.
    EXPECT_NE(SymbolIcon::pixmap("ant", 24, Qt::black).toImage(),
              SymbolIcon::pixmap("ant.circle", 24, Qt::black).toImage());
}

TEST(SymbolIcon, FilledNamesDrawMoreInkThanOutlines)
{
    // Counts the pixels more than half opaque; each comparison adds 0 or 1.
    auto ink = [](const QString &name) {
        const QImage image = SymbolIcon::pixmap(name, 48, Qt::black).toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qAlpha(image.pixel(x, y)) > 128;
        return n;
    };
    // Multiplying before dividing keeps the integer threshold close to one and a half times: an
    // outline of 101 pixels gives 303 / 2 = 151, so the filled star needs at least 152.
    EXPECT_GT(ink("star.fill"), ink("star") * 3 / 2);
    EXPECT_NE(SymbolIcon::pixmap("star", 24, Qt::black).toImage(),
              SymbolIcon::pixmap("heart", 24, Qt::black).toImage());
}

} // namespace

// ---- An image or a symbol ------------------------------------------------------------------------

namespace bramblet_image_or_symbol {

// A 40 px square, its left half opaque black and its right half clear: a template's shape.
QImage halfBlack()
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(0, 0, 20, 40, Qt::black);
    return image;
}

// The icon painted into a 16-point square on a clear canvas at the given pixel ratio.
QImage painted(const QImage &image, bool isTemplate, const QString &symbol, qreal ratio)
{
    QImage canvas(QSize(16, 16) * ratio, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in points: at 1.5 the canvas is 24 pixels wide, yet
    // the 16-point square still fills it.
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    paintImageOrSymbol(p, QRectF(0, 0, 16, 16), image, isTemplate, symbol, QColor(0, 160, 0));
    // Ends painting before the canvas is returned, so the painter no longer holds it.
    p.end();
    return canvas;
}

struct ImageCase {
    const char *name;
    bool isTemplate;
    qreal ratio;
    QColor left; // what the image's opaque half shows as
};

TEST(ImageOrSymbol, AnImageFillsTheSquareAndOnlyATemplateTakesTheTint)
{
    const std::vector<ImageCase> cases{{"template at 1x", true, 1, QColor(0, 160, 0)},
                                       {"template at 2x", true, 2, QColor(0, 160, 0)},
                                       {"own colours at 1.5x", false, 1.5, QColor(Qt::black)}};
    for (const ImageCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage out = painted(halfBlack(), c.isTemplate, QString(), c.ratio);
        // Scaled to the device pixels: the left quarter is the shape, the right quarter is clear.
        const int w = out.width();
        // The image's edge falls at the middle, so both probes stay well away from its blended
        // pixels: at 1.5x the width is 24, the edge is at 12, and columns 6 and 18 are read.
        EXPECT_EQ(out.pixelColor(w / 4, out.height() / 2), c.left);
        EXPECT_EQ(out.pixelColor(w * 3 / 4, out.height() / 2).alpha(), 0);
    }
}

// A null image makes the function fall back to the symbol.
TEST(ImageOrSymbol, WithoutAnImageTheSymbolIsDrawnInTheTint)
{
    const QImage out = painted(QImage(), true, QStringLiteral("terminal"), 2);
    int tinted = 0;
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QColor c = out.pixelColor(x, y);
            // Only fully opaque pixels are compared, because partly clear ones lose colour
            // precision in a premultiplied image.
            if (c.alpha() == 255) {
                ++tinted;
                EXPECT_EQ(c, QColor(0, 160, 0));
            }
        }
    }
    EXPECT_GT(tinted, 0);
}

} // namespace bramblet_image_or_symbol

/*
 * Checks how harness icons are accepted, stored, reloaded and scaled, using temporary folders and
 * small images built in memory. The save tests write a source file, hand its path to saveIcon and
 * compare the outcome in the icons folder, in the store's own images and in what the static
 * loadImages reads back from disk. Size limits and content types sit in parameter tables, so
 * another accepted or refused input is one more row. Type detection, scaling and template
 * detection are static and are called directly on bytes or images.
 */
#include "agents/HarnessIconStore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>

using namespace bramblet;
using bramblet::test::TempDir;
using IconErrorKind = HarnessIconError::Kind;

namespace {

QByteArray encoded(const QImage &image, const char *format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// A glyph: a square of `ink` in the middle of a transparent field, and optionally a second colour.
QImage glyph(QColor ink, std::optional<QColor> second = std::nullopt)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Two bands of 16 by 8 pixels touch each other: rows 8 to 15 take the ink and rows 16 to 23
    // the second colour. Without a second colour they join into one 16 by 16 square.
    painter.fillRect(8, 8, 16, 8, ink);
    painter.fillRect(8, 16, 16, 8, second.value_or(ink));
    return image;
}

// Lets a test hit an exact byte count while the picture stays decodable. Input that is already
// longer than the wanted size comes back unchanged, because QByteArray turns a negative count into
// an empty array.
QByteArray padded(QByteArray png, qsizetype size)
{
    png.append(QByteArray(size - png.size(), '\0')); // after the end chunk, ignored by decoders
    return png;
}

const QByteArray kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="12"><rect width="24" height="12" fill="#000"/></svg>)";

// One row of the source table. A set error selects the refusal half of the test, and type is then
// null and not read; without an error, type must name the extension under which the icon is
// stored.
struct SourceCase {
    const char *name;
    const char *fileName;
    QByteArray bytes;
    std::optional<IconErrorKind> error;
    const char *type; // when accepted
};

class IconSourceTest : public testing::TestWithParam<SourceCase> {};

TEST_P(IconSourceTest, SavingAndLoadingAgree)
{
    const auto &c = GetParam();
    TempDir dir;
    const QString source = dir.write(QStringLiteral("in/") + QLatin1String(c.fileName), c.bytes);
    // An INI file inside the temporary folder keeps the test away from the user's real settings.
    QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    HarnessIconStore store(dir.filePath(QStringLiteral("icons")), &defaults);
    if (c.error) {
        try {
            store.saveIcon(QStringLiteral("h"), source);
            ADD_FAILURE() << "saved";
        } catch (const HarnessIconError &error) {
            // The expected error is built from the kind and the bare file name, so the full source
            // path must not appear in it.
            EXPECT_EQ(error, HarnessIconError(*c.error, QLatin1String(c.fileName)));
        }
        // A refused save must leave no trace, not even a newly created empty icons folder.
        EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("icons"))).exists());
        EXPECT_TRUE(store.images().isEmpty());
        // The same file placed in the folder by hand is skipped when loading.
        dir.write(QStringLiteral("icons/h.png"), c.bytes);
        // The bytes were written as h.png whatever their real type, so loading has to apply the
        // same content checks as saving and cannot rely on the extension.
        EXPECT_TRUE(HarnessIconStore::loadImages(dir.filePath(QStringLiteral("icons"))).isEmpty());
        return;
    }
    store.saveIcon(QStringLiteral("h"), source);
    EXPECT_EQ(store.image(QStringLiteral("h"))->type, QLatin1String(c.type));
    const QString stored = dir.filePath(QStringLiteral("icons/h.") + QLatin1String(c.type));
    // Nothing is encoded again on the way in: the padded PNG, for example, must keep all of its
    // trailing zero bytes.
    EXPECT_EQ(dir.read(QStringLiteral("icons/h.") + QLatin1String(c.type)), c.bytes); // unchanged bytes
    EXPECT_TRUE(QFile::exists(stored));
    EXPECT_EQ(HarnessIconStore::loadImages(dir.filePath(QStringLiteral("icons"))).keys(),
              QStringList{QStringLiteral("h")});
}

// Rows stand in pairs around the limits. 1048576 bytes pass and 1048577 fail. A width of 4096
// passes and 4097 fails, although 4097 by 10 holds far fewer pixels than 4096 by 100, so the side
// length decides. An SVG's declared size is not held to that limit. kSvg must stay defined above
// this table, since objects in one source file are initialised in the order of their definitions.
const SourceCase kSources[] = {
    {"pngOfExactlyTheLimit", "a.png", padded(encoded(filled(4, 4, Qt::red)), 1048576), std::nullopt, "png"},
    {"pngOneByteOver", "a.png", padded(encoded(filled(4, 4, Qt::red)), 1048577), IconErrorKind::tooLarge, nullptr},
    {"wideButWithinPixels", "a.png", encoded(filled(4096, 100, Qt::red)), std::nullopt, "png"},
    {"tooWide", "a.png", encoded(filled(4097, 10, Qt::red)), IconErrorKind::tooManyPixels, nullptr},
    {"svgHugeDeclaredSize", "a.svg",
     R"(<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="50000"><rect width="100000" height="50000"/></svg>)",
     std::nullopt, "svg"},
    {"svgTagAfterTheFirst4096Bytes", "a.svg", "<!--" + QByteArray(5000, 'x') + "-->" + kSvg, IconErrorKind::notAnImage,
     nullptr},
    {"jpegNamedPng", "photo.png", encoded(filled(8, 8, Qt::blue), "JPG"), IconErrorKind::notAnImage, nullptr},
    {"pngNamedOtherwise", "logo.icon", encoded(filled(8, 8, Qt::blue)), std::nullopt, "png"},
    {"brokenSvg", "a.svg", "<svg><<<", IconErrorKind::notAnImage, nullptr},
    {"text", "a.txt", "hello", IconErrorKind::notAnImage, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Sources, IconSourceTest, testing::ValuesIn(kSources), bramblet::test::caseName);

TEST(HarnessIconFileType, ComesFromTheContent)
{
    EXPECT_EQ(HarnessIconStore::fileType(encoded(filled(2, 2, Qt::red))), QStringLiteral("png"));
    // The tag is matched without regard to case and may follow an XML declaration.
    EXPECT_EQ(HarnessIconStore::fileType("<?xml version=\"1.0\"?>\n<SVG WIDTH=\"8\">"), QStringLiteral("svg"));
    // Detection looks at the first 4096 bytes. After 4092 spaces the four characters of the
    // opening tag end exactly at byte 4096; one more space cuts the tag short and no type is
    // found.
    EXPECT_EQ(HarnessIconStore::fileType(QByteArray(4092, ' ') + "<svg>"), QStringLiteral("svg"));
    EXPECT_EQ(HarnessIconStore::fileType(QByteArray(4093, ' ') + "<svg>"), std::nullopt);
    EXPECT_EQ(HarnessIconStore::fileType("\xff\xfe<svg"), QStringLiteral("svg")); // invalid bytes are replaced
    EXPECT_EQ(HarnessIconStore::fileType(""), std::nullopt);
}

// The member order matters: the settings and the store build their paths from dir, and the store
// is given a pointer to defaults, so it has to be destroyed before them.
class HarnessIconStoreTest : public testing::Test {
protected:
    TempDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    HarnessIconStore store{dir.filePath(QStringLiteral("icons")), &defaults};
};

TEST_F(HarnessIconStoreTest, OneFilePerHarnessWhicheverTypeCameLast)
{
    const QString png = dir.write(QStringLiteral("in/a.png"), encoded(filled(8, 8, Qt::red)));
    const QString svg = dir.write(QStringLiteral("in/a.svg"), kSvg);
    QSignalSpy changed(&store, &HarnessIconStore::imagesChanged);
    store.saveIcon(QStringLiteral("h"), png);
    store.saveIcon(QStringLiteral("h"), svg);
    // The listing covers every file in the folder, so a single entry proves that the PNG went away
    // when the SVG was saved. The third save checks the opposite direction.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("icons"))).entryList(QDir::Files), QStringList{QStringLiteral("h.svg")});
    store.saveIcon(QStringLiteral("h"), png);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("icons"))).entryList(QDir::Files), QStringList{QStringLiteral("h.png")});
    EXPECT_EQ(changed.size(), 3);
    store.removeIcon(QStringLiteral("h"));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("icons"))).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(store.image(QStringLiteral("h")));
    store.removeIcon(QStringLiteral("never")); // nothing to remove is fine
    // The source files are untouched.
    EXPECT_TRUE(QFile::exists(png));
    EXPECT_TRUE(QFile::exists(svg));
}

TEST_F(HarnessIconStoreTest, MissingSourceIsUnreadable)
{
    try {
        store.saveIcon(QStringLiteral("h"), dir.filePath(QStringLiteral("gone.png")));
        ADD_FAILURE();
    } catch (const HarnessIconError &error) {
        // The message shows only the last part of the path, not the folder.
        EXPECT_EQ(error.description(), QStringLiteral("Bramblet can't read gone.png."));
    }
}

TEST_F(HarnessIconStoreTest, UpperCaseExtensionServesItsHarnessWhenLoading)
{
    dir.write(QStringLiteral("icons/codex.PNG"), encoded(filled(8, 8, Qt::red)));
    dir.write(QStringLiteral("icons/.hidden.png"), encoded(filled(8, 8, Qt::red)));
    dir.write(QStringLiteral("icons/notes.txt"), "x");
    EXPECT_EQ(HarnessIconStore::loadImages(dir.filePath(QStringLiteral("icons"))).keys(),
              QStringList{QStringLiteral("codex")});
}

TEST_F(HarnessIconStoreTest, ImagesArePublishedSixteenOnTheLongerSide)
{
    const auto wide = HarnessIconStore::makeIconImage(encoded(filled(512, 256, Qt::red)), QStringLiteral("w.png"));
    // The longer side becomes 16 and the ratio is kept: 512 by 256 shrinks by 32 to 16 by 8, and
    // the 24 by 12 SVG shrinks by 1.5 to the same size.
    EXPECT_EQ(wide.displaySize, QSizeF(16, 8));
    const auto svg = HarnessIconStore::makeIconImage(kSvg, QStringLiteral("s.svg"));
    EXPECT_EQ(svg.displaySize, QSizeF(16, 8));
    // The pixel image may be larger than the display size, up to 64 on its longer side.
    EXPECT_LE(std::max(svg.image.width(), svg.image.height()), 64);
}

struct TemplateCase {
    const char *name;
    QImage image;
    bool isTemplate;
};

class TemplateIconTest : public testing::TestWithParam<TemplateCase> {};

TEST_P(TemplateIconTest, OneColourOnTransparencyIsATemplate)
{
    EXPECT_EQ(HarnessIconStore::isMonochromeIcon(GetParam().image), GetParam().isTemplate);
}

// A single colour is not enough, as the red glyph shows. Two dark shades 20 apart still count as
// one, black with a grey of 200 does not, and an image without any visible pixel is no template.
const TemplateCase kTemplates[] = {
    {"blackGlyph", glyph(Qt::black), true},
    {"colouredLogo", glyph(QColor(200, 40, 40)), false},
    {"blackAndLightGrey", glyph(Qt::black, QColor(200, 200, 200)), false},
    {"twoNearBlacks", glyph(QColor(0, 0, 0), QColor(20, 20, 20)), true},
    {"fullyTransparent", filled(8, 8, Qt::transparent), false},
};

INSTANTIATE_TEST_SUITE_P(Images, TemplateIconTest, testing::ValuesIn(kTemplates), bramblet::test::caseName);

TEST_F(HarnessIconStoreTest, BrandIconSwitchStartsOffAndIsWrittenToTheDefaults)
{
    EXPECT_FALSE(store.usesBrandIcons());
    QSignalSpy changed(&store, &HarnessIconStore::usesBrandIconsChanged);
    store.setUsesBrandIcons(true);
    // Setting the value it already has must not signal again, hence the count of one.
    store.setUsesBrandIcons(true);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(defaults.value(QStringLiteral("showAgentBrandIcons")).toBool());
    // The second store shares the settings object, so it sees the switch without the file being
    // synced first.
    HarnessIconStore again(dir.filePath(QStringLiteral("icons")), &defaults);
    EXPECT_TRUE(again.usesBrandIcons());
}

} // namespace

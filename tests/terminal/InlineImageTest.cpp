// Inline images: sixel and kitty graphics fed as a program would send them, real encoders as peers,
// and hostile input that must leave memory bounded and the terminal working.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "TerminalHarness.h"
#include "terminal/core/ImageDecoding.h"
#include "terminal/core/KittyGraphicsState.h"
#include "terminal/core/KittyPlaceholder.h"

namespace Gossamvex::test {
namespace {

namespace fs = std::filesystem;

// Feeds image sequences to a full terminal and checks the pixels, replies, cursor and memory use
// that result. Sixel images arrive at the host as bitmaps, which ImageHost collects; kitty images
// stay in the terminal's graphics store, which ImageHarness exposes along with the replies sent to
// the program. Helpers build the payloads: pixel bytes, optional zlib, base64 and the APC frame.
// The final part checks Unicode placeholders, first as single decoded cells and then as printed
// rows looked up against virtual placements.
struct ImageHost : RecordingDelegate {
    std::vector<RgbaImage> bitmaps;
    void createImageFromBitmap(Terminal &, std::span<const uint8_t> bytes, int w, int h) override
    {
        // The span belongs to the caller, so the pixels are copied to be compared after the feed
        // has returned.
        bitmaps.push_back(RgbaImage{{bytes.begin(), bytes.end()}, w, h});
    }
};

struct ImageHarness {
    ImageHost host;
    ManualScheduler scheduler;
    CollectingDiagnostics diagnostics;
    // Declared after the host, scheduler and diagnostics because it is given pointers to them:
    // members are built in this order and destroyed in reverse, so the terminal goes first.
    Terminal t;
    // The default budget is 320 MiB (320 * 1048576). Tests of eviction and caps pass a small one
    // instead.
    explicit ImageHarness(int cols = 40, int rows = 10, long long budget = 335544320)
        : t(&host, options(cols, rows, budget), &scheduler, &diagnostics)
    {}
    // Static because it runs in the constructor's initialiser list, before the terminal exists.
    static TerminalOptions options(int cols, int rows, long long budget)
    {
        TerminalOptions o;
        o.cols = cols;
        o.rows = rows;
        o.kittyImageCacheLimitBytes = budget;
        return o;
    }
    // The cast is unchecked and the pointer is followed directly, so this holds only while the
    // terminal's graphics object is a KittyGraphicsState.
    KittyGraphicsState &store() { return static_cast<KittyGraphicsState &>(*TerminalTestSeam{t}.graphics()); }
    // Hands over the replies gathered so far and empties the record, so the next call shows what
    // came after. A moved-from string has no promised content, hence the clear.
    std::string take()
    {
        std::string s = std::move(host.sent);
        host.sent.clear();
        return s;
    }
    ImageHarness &feed(std::string_view s)
    {
        t.feed(s);
        return *this;
    }
    // Counts the image pieces attached to buffer lines, not placements: a placement two rows high
    // leaves one piece on each of its rows and counts as 2. isMade is asked first so that a line
    // is indexed only once it exists, and a line without images holds a null list.
    int kittyPiecesOnScreen()
    {
        TerminalTestSeam seam{t};
        Buffer &b = seam.buffer();
        int n = 0;
        for (int i = 0; i < b.lines().count(); ++i)
            if (b.lines().isMade(i) && b.lines()[i].images)
                n += int(b.lines()[i].images->size());
        return n;
    }
};

} // namespace

namespace {

// Three bytes become four characters and the last group is padded: the 16 bytes of a 2x2 image
// give five full groups and one spare byte, so 20 characters plus two and "==", 24 in all.
std::string base64(std::string_view data)
{
    static const char *a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
    for (; i + 2 < data.size(); i += 3) {
        // The casts matter where char is signed: a byte such as 0xFF would otherwise spread its
        // sign over the bits of its neighbours.
        uint32_t v = uint8_t(data[i]) << 16 | uint8_t(data[i + 1]) << 8 | uint8_t(data[i + 2]);
        out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
    }
    if (i + 1 == data.size()) {
        uint32_t v = uint8_t(data[i]) << 16;
        out += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == data.size()) {
        uint32_t v = uint8_t(data[i]) << 16 | uint8_t(data[i + 1]) << 8;
        out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
    }
    return out;
}

std::string zlibCompress(std::string_view data)
{
    // compressBound gives room for the worst case; compress then sets n to the length really used
    // and the string is cut to it.
    uLongf n = compressBound(data.size());
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef *>(out.data()), &n, reinterpret_cast<const Bytef *>(data.data()), data.size());
    out.resize(n);
    return out;
}

std::string apc(std::string_view control, std::string_view payload = {})
{
    std::string s = "\x1b_G" + std::string(control);
    if (!payload.empty())
        s += ";" + std::string(payload);
    return s + "\x1b\\";
}

// Byte i is i * 7 + seed modulo 256, starting 1, 8, 15, 22 for the default seed. Neighbouring
// bytes differ, so swapped channels or shifted rows show up, and alpha varies like the other
// channels.
std::string rgba(int w, int h, uint8_t seed = 1)
{
    std::string s;
    for (int i = 0; i < w * h * 4; ++i)
        s += char(uint8_t(i * 7 + seed));
    return s;
}

// Opened as binary so that no byte is translated. A file that can't be opened reads as an empty
// string.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Collects the standard output of a shell command, zero bytes included. A command that can't be
// started gives an empty string, which the peer test checks before using it.
std::string runTool(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    pclose(p);
    return out;
}

bool haveTool(const std::string &name)
{
    // The shell's own lookup answers through its exit status, and its output is thrown away.
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

const std::string fixturePng = std::string(BRAMBLET_FIXTURES_DIR) + "/terminal/quad16.png";

RgbaImage fixturePixels()
{
    std::string png = readFile(fixturePng);
    auto img = ImageDecoding::decodePng(std::span(reinterpret_cast<const uint8_t *>(png.data()), png.size()), 100);
    // A failed decode comes back as a default image instead of stopping here, so the caller's own
    // comparison reports it.
    return img.value_or(RgbaImage{});
}

} // namespace

// --- sixel

struct SixelCase {
    const char *name;
    std::string data;
    int width, height; // 0: no image
    // Compared with the last pixel, bottom right, whatever its name says.
    // LeadingTransparentColumns needs that: its first two columns are blank and the colour comes
    // in the third.
    std::array<uint8_t, 4> firstSetPixel;
};

class SixelDecoding : public ::testing::TestWithParam<SixelCase> {};

TEST_P(SixelDecoding, DeliversTheImageOrNothing)
{
    const auto &c = GetParam();
    ImageHarness h;
    h.feed("\x1bPq" + c.data + "\x1b\\");
    if (c.width == 0) {
        EXPECT_TRUE(h.host.bitmaps.empty());
    } else {
        ASSERT_EQ(h.host.bitmaps.size(), 1u);
        const auto &img = h.host.bitmaps[0];
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        ASSERT_EQ(img.bytes.size(), size_t(c.width * c.height * 4));
        // Four bytes per pixel, so this is the offset of the red byte of the bottom right pixel.
        size_t last = img.bytes.size() - 4;
        EXPECT_EQ(
            (std::array<uint8_t, 4>{img.bytes[last], img.bytes[last + 1], img.bytes[last + 2], img.bytes[last + 3]}),
            c.firstSetPixel);
    }
    // Runs for refused images as well: text after the sequence must still be taken in by the same
    // terminal.
    h.feed("\r\nstill here");
    EXPECT_NE(h.t.getBufferAsData().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SixelDecoding,
                         ::testing::Values(SixelCase{"RedRepeat", "#0;2;100;0;0#0!3~-!3~", 3, 12, {255, 0, 0, 255}},
                                           SixelCase{"DefaultRegister15", "~", 1, 6, {233, 235, 235, 255}},
                                           SixelCase{"OnlyEmptySixel", "?", 0, 0, {}},
                                           SixelCase{"LeadingTransparentColumns", "??~", 3, 6, {233, 235, 235, 255}},
                                           SixelCase{"HlsBlue", "#1;1;0;50;100#1~", 1, 6, {0, 0, 255, 255}},
                                           SixelCase{"RasterTooLarge", "\"1;1;5000;5000#0~", 0, 0, {}},
                                           SixelCase{"RepeatOverLimit", "!16777217~", 0, 0, {}},
                                           SixelCase{"RepeatInTheMillionsBreaksArea", "!9000000~", 0, 0, {}},
                                           SixelCase{"TooManyParameters",
                                                     "#" +
                                                         [] {
                                                             std::string s;
                                                             // Builds "0;1;2" and so on up to 32, which makes 33
                                                             // parameters.
                                                             for (int i = 0; i < 33; ++i)
                                                                 s += (i ? ";" : "") + std::to_string(i);
                                                             return s;
                                                         }() +
                                                         "~",
                                                     0,
                                                     0,
                                                     {}},
                                           SixelCase{"NumberOverflow", "#99999999999999999999~", 0, 0, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

// Real encoders: the pixels come back within the error of their palettes.
struct PeerCase {
    const char *name;
    // Looked up in the shell first; if it is absent the test is skipped, not failed.
    const char *tool;
    // The fixture path is appended in single quotes, so the command must accept the input file as
    // its last argument.
    std::string command;
};

class SixelPeers : public ::testing::TestWithParam<PeerCase> {};

TEST_P(SixelPeers, DecodesToTheSourcePixels)
{
    if (!haveTool(GetParam().tool))
        GTEST_SKIP() << GetParam().tool << " is not installed (scripts/setup installs it)";
    std::string out = runTool(GetParam().command + " '" + fixturePng + "'");
    // Catches a tool that failed to start or wrote nothing before its output is fed as an image.
    ASSERT_FALSE(out.empty());
    RgbaImage source = fixturePixels();
    ImageHarness h;
    h.feed(out);
    ASSERT_EQ(h.host.bitmaps.size(), 1u);
    const RgbaImage &img = h.host.bitmaps[0];
    // The width has to match exactly, because the loops below use one x for both images.
    ASSERT_EQ(img.width, source.width);
    // An encoder may fit the height to its six-row bands; compare against the source row it sampled,
    // away from the one edge where sampling blurs.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < source.width; ++x)
            for (int k = 0; k < 4; ++k) {
                // Maps the centre of output row y to a source row. With 16 source rows and 18
                // output rows, y = 9 gives 19 * 16 / 36 = 8 and y = 17 gives 35 * 16 / 36 = 15, so
                // the index stays inside the source.
                int sy = (2 * y + 1) * source.height / (2 * img.height);
                // Applies only if the heights differ: the rows around the middle of the source are
                // skipped, 7 to 9 out of 16.
                if (img.height != source.height && std::abs(sy - source.height / 2) <= 1)
                    continue;
                int a = img.bytes[size_t((y * img.width + x) * 4 + k)];
                int b = source.bytes[size_t((sy * source.width + x) * 4 + k)];
                ASSERT_LE(std::abs(a - b), 10) << "pixel " << x << "," << y << " channel " << k;
            }
}

INSTANTIATE_TEST_SUITE_P(Tools, SixelPeers,
                         ::testing::Values(PeerCase{"img2sixel", "img2sixel", "img2sixel"},
                                           PeerCase{"chafa", "chafa",
                                                    "chafa -f sixels --dither none --font-ratio 1/1"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(KittyPeers, ChafaKittyOutputIsPlacedWithTheExactPixels)
{
    if (!haveTool("chafa"))
        GTEST_SKIP() << "chafa is not installed (scripts/setup installs it)";
    std::string out = runTool("chafa -f kitty --dither none --font-ratio 1/1 '" + fixturePng + "'");
    ImageHarness h;
    h.feed(out);
    // The output must be accepted without an answer; an error reply would show here.
    EXPECT_EQ(h.take(), "");
    TerminalTestSeam seam{h.t};
    Buffer &b = seam.buffer();
    const KittyPlacementImage *piece = nullptr;
    // Stops at the first kitty piece. The cast gives null for another kind of image, and the
    // search then goes on.
    for (int i = 0; i < b.lines().count() && !piece; ++i)
        if (b.lines().isMade(i) && b.lines()[i].images)
            piece = dynamic_cast<KittyPlacementImage *>(b.lines()[i].images->front().get());
    ASSERT_NE(piece, nullptr);
    // Exactly what chafa sent (each chunk decoded on its own here), and the source within its resampling.
    std::vector<uint8_t> sent;
    // Walks the APC frames in the raw output; the increment steps past the match so that the next
    // search doesn't find it again.
    for (size_t at = 0; (at = out.find("\x1b_G", at)) != std::string::npos; ++at) {
        size_t end = out.find("\x1b\\", at), semi = out.find(';', at);
        // A command without a payload has no ';' before its terminator. The search then returns a
        // later position or npos, the largest value, and the frame is passed over.
        if (semi < end) {
            std::string part = out.substr(semi + 1, end - semi - 1);
            auto bytes = ImageDecoding::decodeBase64(
                std::span(reinterpret_cast<const uint8_t *>(part.data()), part.size()), 1 << 20);
            sent.insert(sent.end(), bytes->begin(), bytes->end());
        }
    }
    EXPECT_EQ(piece->pixels->bytes, sent);
    RgbaImage source = fixturePixels();
    // The sizes are checked first because the loop below indexes both vectors with one i.
    ASSERT_EQ(piece->pixels->bytes.size(), source.bytes.size());
    for (size_t i = 0; i < source.bytes.size(); ++i)
        ASSERT_LE(std::abs(int(piece->pixels->bytes[i]) - int(source.bytes[i])), 16) << i;
    EXPECT_EQ(piece->kittyCols, 2);
    EXPECT_EQ(piece->kittyRows, 2);
}

// --- kitty protocol: each case is a list of commands, the replies, and the store afterwards.

struct KittyCase {
    const char *name;
    std::vector<std::string> input;
    // The replies to all the inputs, joined in order; empty where the commands succeed silently or
    // ask for quiet with q.
    std::string replies;
    // Compared in the order in which the store's images are iterated, so cases with two images
    // list them as 5, 6.
    std::vector<uint32_t> storedIds;
    // Pieces on lines, one per covered row, against placement records in the next field. PutPlaces
    // with r=2 has two pieces and one record, and a virtual placement has a record but no pieces.
    int pieces;
    size_t records;
};

class KittyProtocol : public ::testing::TestWithParam<KittyCase> {};

TEST_P(KittyProtocol, RepliesAndState)
{
    const auto &c = GetParam();
    ImageHarness h;
    for (const auto &in : c.input)
        h.feed(in);
    EXPECT_EQ(h.take(), c.replies);
    std::vector<uint32_t> ids;
    for (const auto &[id, img] : h.store().images())
        ids.push_back(id);
    EXPECT_EQ(ids, c.storedIds);
    EXPECT_EQ(h.kittyPiecesOnScreen(), c.pieces);
    EXPECT_EQ(h.store().placements().size(), c.records);
    // No case may leave a half-received image behind, not even the ones that fail or delete during
    // a transfer.
    EXPECT_FALSE(h.store().hasPendingTransfer());
}

// 24 characters, which the ThreeChunks case cuts into three pieces of eight, whole base64 groups
// each.
const std::string px2 = base64(rgba(2, 2));
const std::string ok5 = "\x1b_Gi=5;OK\x1b\\";
// Quiet through q=2, two columns by two rows. Put at the top left it leaves the cursor two columns
// right and two rows down, so a put6 that follows lands at column 3, row 3, counted from 1.
const std::string put5 = apc("a=p,i=5,p=1,c=2,r=2,q=2");
const std::string put6 = apc("a=p,i=6,p=1,c=1,r=1,z=3,q=2");
const std::string store5 = apc("a=t,f=32,s=2,v=2,i=5,q=2", px2);
const std::string store6 = apc("a=t,f=32,s=2,v=2,i=6,q=2", px2);

// The delete letter decides what goes: lower case removes placements and keeps the stored image,
// upper case frees the image data as well. DeleteAtCellWithZ aims at column 3, row 3, where put6
// landed, and also needs z=3 to match. DeleteRange takes image ids 6 to 9, so image 5 keeps its
// two pieces. NumberGetsId and DeleteByNumber show that a number is answered with an id the
// terminal picks, here 1. ChunksPaddedOneByOne cuts after 7 bytes, so padding stands in the middle
// of the joined text.
INSTANTIATE_TEST_SUITE_P(
    Cases, KittyProtocol,
    ::testing::Values(
        KittyCase{"TransmitReplies", {apc("a=t,f=32,s=2,v=2,i=5", px2)}, ok5, {5}, 0, 0},
        KittyCase{"ThreeChunks",
                  {apc("a=t,f=32,s=2,v=2,i=5,m=1", px2.substr(0, 8)), apc("m=1", px2.substr(8, 8)),
                   apc("m=0", px2.substr(16))},
                  ok5,
                  {5},
                  0,
                  0},
        KittyCase{"ChunksPaddedOneByOne",
                  {apc("a=t,f=32,s=2,v=2,i=5,m=1", base64(rgba(2, 2).substr(0, 7))),
                   apc("m=0", base64(rgba(2, 2).substr(7)))},
                  ok5,
                  {5},
                  0,
                  0},
        KittyCase{"Zlib", {apc("a=t,f=32,s=2,v=2,o=z,i=5", base64(zlibCompress(rgba(2, 2))))}, ok5, {5}, 0, 0},
        KittyCase{"TruncatedZlib",
                  {apc("a=t,f=32,s=2,v=2,o=z,i=5", base64(zlibCompress(rgba(2, 2)).substr(0, 6)))},
                  "\x1b_Gi=5;EINVAL: bad payload\x1b\\",
                  {},
                  0,
                  0},
        KittyCase{"Png", {apc("a=t,f=100,i=5", base64(readFile(fixturePng)))}, ok5, {5}, 0, 0},
        KittyCase{"EmptyPngDisplay", {apc("a=T,f=100")}, "\x1b_G;EINVAL: bad payload\x1b\\", {}, 0, 0},
        KittyCase{"IdAndNumber",
                  {apc("a=t,i=1,I=2", px2)},
                  "\x1b_Gi=1;EINVAL: i and I are mutually exclusive\x1b\\",
                  {},
                  0,
                  0},
        KittyCase{"UnknownAction", {apc("a=k")}, "\x1b_G;EINVAL: unsupported action\x1b\\", {}, 0, 0},
        KittyCase{"UnknownActionQuiet", {apc("a=k,q=1")}, "", {}, 0, 0},
        KittyCase{"UnsupportedTransmission",
                  {apc("a=t,t=x,i=3", px2)},
                  "\x1b_Gi=3;ENOTSUP: unsupported transmission\x1b\\",
                  {},
                  0,
                  0},
        KittyCase{"NumberGetsId", {apc("a=t,f=32,s=2,v=2,I=7", px2)}, "\x1b_Gi=1,I=7;OK\x1b\\", {1}, 0, 0},
        KittyCase{"PutMissing", {apc("a=p,i=9")}, "\x1b_Gi=9;ENOENT: image not found\x1b\\", {}, 0, 0},
        KittyCase{"PutPlaces", {store5, apc("a=p,i=5,p=1,c=2,r=2")}, "\x1b_Gi=5,p=1;OK\x1b\\", {5}, 2, 1},
        KittyCase{"PutSameKeyReplaces", {store5, put5, put5}, "", {5}, 2, 1},
        KittyCase{"Virtual", {store5, apc("a=p,i=5,U=1,c=3,r=1")}, "\x1b_Gi=5;OK\x1b\\", {5}, 0, 1},
        KittyCase{"VirtualWithParent",
                  {store5, apc("a=p,i=5,U=1,P=5,Q=1")},
                  "\x1b_Gi=5;EINVAL: virtual placement cannot refer to parent\x1b\\",
                  {5},
                  0,
                  0},
        KittyCase{"BadCrop", {store5, apc("a=p,i=5,x=9")}, "\x1b_Gi=5;EINVAL: bad crop\x1b\\", {5}, 0, 0},
        KittyCase{"DeleteAll", {store5, put5, apc("a=d")}, "", {5}, 0, 0},
        KittyCase{"DeleteAllFrees", {store5, store6, put5, apc("a=d,d=A")}, "", {}, 0, 0},
        KittyCase{"DeleteById", {store5, store6, put5, put6, apc("a=d,d=i,i=5")}, "", {5, 6}, 1, 1},
        KittyCase{"DeleteByIdFrees", {store5, store6, put5, put6, apc("a=d,d=I,i=5")}, "", {6}, 1, 1},
        KittyCase{"DeleteByNumber",
                  {apc("a=t,f=32,s=2,v=2,I=4,q=2", px2), apc("a=p,I=4,p=1,q=2"), apc("a=d,d=n,I=4")},
                  "",
                  {1},
                  0,
                  0},
        KittyCase{"DeleteAtCursor", {store5, put5, "\x1b[1;1H", apc("a=d,d=c")}, "", {5}, 0, 0},
        KittyCase{"DeleteAtCell", {store5, put5, apc("a=d,d=p,x=2,y=2")}, "", {5}, 0, 0},
        KittyCase{"DeleteAtCellMisses", {store5, put5, apc("a=d,d=p,x=7,y=1")}, "", {5}, 2, 1},
        KittyCase{"DeleteAtCellWithZ", {store5, store6, put5, put6, apc("a=d,d=q,x=3,y=3,z=3")}, "", {5, 6}, 2, 1},
        KittyCase{"DeleteColumn", {store5, put5, apc("a=d,d=x,x=2")}, "", {5}, 0, 0},
        KittyCase{"DeleteRow", {store5, put5, apc("a=d,d=y,y=2")}, "", {5}, 0, 0},
        KittyCase{"DeleteZ", {store5, store6, put5, put6, apc("a=d,d=z,z=3")}, "", {5, 6}, 2, 1},
        KittyCase{"DeleteRange", {store5, store6, put5, put6, apc("a=d,d=r,x=6,y=9")}, "", {5, 6}, 2, 1},
        KittyCase{"DeleteMissingColumn",
                  {store5, put5, apc("a=d,d=X,x=0")},
                  "\x1b_G;EINVAL: missing column\x1b\\",
                  {5},
                  2,
                  1},
        KittyCase{
            "DeleteUnsupportedFrees", {store5, apc("a=d,d=9")}, "\x1b_G;EINVAL: unsupported delete\x1b\\", {}, 0, 0},
        KittyCase{"DeleteDropsPendingTransfer",
                  {apc("a=t,f=32,s=2,v=2,i=5,m=1", px2.substr(0, 8)), apc("a=d"), apc("a=t,f=32,s=2,v=2,i=6", px2)},
                  "\x1b_Gi=6;OK\x1b\\",
                  {6},
                  0,
                  0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(KittyPixels, StoredPixelsMatchTheSourceForEveryLosslessForm)
{
    ImageHarness h;
    std::string raw = rgba(3, 2);
    std::string rgb;
    // Takes three of every four bytes, dropping alpha, to make the 24-bit form of the same
    // picture.
    for (size_t i = 0; i < raw.size(); i += 4)
        rgb += raw.substr(i, 3);
    h.feed(apc("a=t,f=32,s=3,v=2,i=1,q=2", base64(raw)));
    h.feed(apc("a=t,f=32,s=3,v=2,i=2,o=z,q=2", base64(zlibCompress(raw))));
    h.feed(apc("a=t,f=24,s=3,v=2,i=3,q=2", base64(rgb)));
    h.feed(apc("a=t,f=100,i=4,q=2", base64(readFile(fixturePng))));
    EXPECT_EQ(h.store().pixelsOf(1)->bytes, std::vector<uint8_t>(raw.begin(), raw.end()));
    EXPECT_EQ(h.store().pixelsOf(2)->bytes, std::vector<uint8_t>(raw.begin(), raw.end()));
    // Copied into a vector of its own, so the loop doesn't depend on how long the value returned
    // by pixelsOf lives.
    auto three = h.store().pixelsOf(3)->bytes;
    // The 24-bit form carries no alpha, so the store has to fill in 255 at every fourth byte.
    for (size_t i = 0; i < three.size(); ++i)
        EXPECT_EQ(three[i], i % 4 == 3 ? 255 : uint8_t(raw[i])) << i;
    EXPECT_EQ(*h.store().pixelsOf(4), fixturePixels());
}

TEST(KittyPlacement, CursorMovesPastThePlacementUnlessAskedToStay)
{
    ImageHarness h(20, 10);
    h.feed(apc("a=t,f=32,s=2,v=2,i=5,q=2", px2));
    h.feed("\x1b[3;3H" + apc("a=p,i=5,c=4,r=2,q=2"));
    // The location is column then row, counted from 0. "3;3" is (2, 2), and a placement of 4
    // columns by 2 rows moves it to (2 + 4, 2 + 2).
    EXPECT_EQ(h.t.getCursorLocation(), std::make_pair(6, 4));
    // C=1 asks for the cursor to stay where it was.
    h.feed("\x1b[3;3H" + apc("a=p,i=5,c=4,r=2,C=1,q=2"));
    EXPECT_EQ(h.t.getCursorLocation(), std::make_pair(2, 2));
    h.host.cellSize = std::make_pair(8, 16);
    // Starts at (18, 8) on a 20x10 screen: 18 + 4 and 8 + 2 both pass the edge and are held at 19
    // and 9.
    h.feed("\x1b[9;19H" + apc("a=p,i=5,c=4,r=2,q=2"));
    EXPECT_EQ(h.t.getCursorLocation(), std::make_pair(19, 9)); // clamped, no scroll
}

TEST(KittyPlacement, RelativeChainFollowsItsParentWhenTheScreenScrolls)
{
    ImageHarness h(20, 6);
    h.feed(apc("a=t,f=32,s=2,v=2,i=5,q=2", px2));
    h.feed("\x1b[2;2H" + apc("a=p,i=5,p=1,c=1,r=1,q=2"));
    // P and Q name the parent's image and placement, H and V the offset from it in columns and
    // rows. The next command hangs on this one, which makes a chain of three.
    h.feed(apc("a=p,i=5,p=2,P=5,Q=1,H=2,V=1,c=1,r=1,q=2"));
    h.feed(apc("a=p,i=5,p=3,P=5,Q=2,H=1,V=1,c=1,r=1,q=2"));
    // Looks a placement up by image and placement id. The tests compare differences between
    // positions, so they don't depend on which row the store counts from.
    auto pos = [&](uint32_t p) {
        const auto &r = h.store().placements().at({5, p});
        return std::make_pair(r.row, r.col);
    };
    EXPECT_EQ(pos(2), std::make_pair(pos(1).first + 1, pos(1).second + 2));
    EXPECT_EQ(pos(3), std::make_pair(pos(2).first + 1, pos(2).second + 1));
    // The cursor is on the last of six rows, so two line feeds scroll the screen twice and the
    // whole chain has to move together.
    h.feed("\x1b[6;1H\n\n");
    EXPECT_EQ(pos(2), std::make_pair(pos(1).first + 1, pos(1).second + 2));
    EXPECT_EQ(pos(3), std::make_pair(pos(2).first + 1, pos(2).second + 1));
    h.feed(apc("a=p,i=5,p=4,P=9,Q=9"));
    EXPECT_EQ(h.take(), "\x1b_Gi=5;ENOPARENT: parent placement not found\x1b\\");
    // The parent still exists, but on the normal screen; a placement on the alternate screen can't
    // hang on it, and the reply differs from that for an unknown parent.
    h.feed("\x1b[?1049h" + apc("a=p,i=5,p=4,P=5,Q=1"));
    EXPECT_EQ(h.take(), "\x1b_Gi=5;ENOPARENT: parent placement not in current buffer\x1b\\");
}

TEST(KittyStore, BudgetEvictsLeastRecentlyUsedUnshownImagesFirst)
{
    // Room for one image of 10 * 15 * 4 = 600 bytes; a second makes 1200 and forces an eviction.
    ImageHarness h(40, 10, 1000);
    std::string img = base64(rgba(10, 15)); // 600 bytes
    h.feed(apc("a=t,f=32,s=10,v=15,i=1,q=2", img));
    // Being placed is what protects image 1. It is the oldest, so it would be the first to go if
    // it were not shown.
    h.feed(apc("a=p,i=1,p=1,c=1,r=1,q=2"));
    h.feed(apc("a=t,f=32,s=10,v=15,i=2,q=2", img));
    h.feed(apc("a=t,f=32,s=10,v=15,i=3,q=2", img));
    // 1 is shown and survives; each newer unshown image alone breaks the budget and goes.
    EXPECT_EQ(h.store().images().size(), 1u);
    EXPECT_EQ(h.store().images().begin()->first, 1u);
    EXPECT_LE(h.store().totalBytes(), 1000);
}

// The stores of all terminals share the program's budget: a terminal keeps only what the others
// leave, and what a terminal frees, or a closed terminal held, is free for the others again.
TEST(KittyStore, AllTerminalsShareTheProgramsBudget)
{
    // Limit and count belong to the whole program and outlive the terminals here. The old limit is
    // put back at the end, and the amounts are measured against what was in use before.
    const int64_t oldLimit = KittyGraphicsState::programImageLimit();
    const int64_t before = KittyGraphicsState::programImageBytes();
    KittyGraphicsState::setProgramImageLimit(before + 1500);
    std::string img = base64(rgba(10, 15)); // 600 bytes
    {
        // The block ends the lives of both terminals before the final count, which checks that
        // closing them gives back what they held.
        ImageHarness first(40, 10, 2000);
        ImageHarness second(40, 10, 2000);
        first.feed(apc("a=t,f=32,s=10,v=15,i=1,q=2", img));
        second.feed(apc("a=t,f=32,s=10,v=15,i=1,q=2", img));
        EXPECT_EQ(KittyGraphicsState::programImageBytes() - before, 1200);
        // Each alone is under its own budget, but a third image would pass the program's: the
        // terminal that stores it gives up its own oldest unshown image.
        second.feed(apc("a=t,f=32,s=10,v=15,i=2,q=2", img));
        EXPECT_EQ(second.store().images().size(), 1u);
        EXPECT_EQ(second.store().images().begin()->first, 2u);
        EXPECT_EQ(first.store().images().size(), 1u);
        EXPECT_LE(KittyGraphicsState::programImageBytes() - before, 1500);
        {
            ImageHarness third(40, 10, 2000);
            // 1200 + 600 passes 1500, and the third terminal has no older image to give up, so its
            // new one goes.
            third.feed(apc("a=t,f=32,s=10,v=15,i=1,q=2", img));
            EXPECT_TRUE(third.store().images().empty()); // nothing of the budget is left for it
        }
        // Frees 600 bytes in the first terminal, which leaves room for image 3 in the second
        // beside its image 2.
        first.feed(apc("a=d,d=A,q=2"));
        EXPECT_TRUE(first.store().images().empty());
        second.feed(apc("a=t,f=32,s=10,v=15,i=3,q=2", img));
        EXPECT_EQ(second.store().images().size(), 2u);
    }
    EXPECT_EQ(KittyGraphicsState::programImageBytes(), before);
    // Failed EXPECTs don't leave the function, so the limit is put back for the tests that follow.
    // An ASSERT added above would change that.
    KittyGraphicsState::setProgramImageLimit(oldLimit);
}

// --- hostile input: memory stays bounded and the terminal keeps working.

TEST(HostileImages, ZlibBombStopsAtTheDeclaredSize)
{
    ImageHarness h(40, 10, 1 << 20);
    std::string bomb = zlibCompress(std::string(64 << 20, '\0')); // 64 MiB of zeros in ~64 KiB
    // The declared size is 10 * 10 * 4 = 400 bytes, so unpacking has to stop just past that and
    // not at 64 MiB.
    h.feed(apc("a=t,f=32,s=10,v=10,o=z,i=1", base64(bomb)));
    EXPECT_EQ(h.take(), "\x1b_Gi=1;EINVAL: bad payload\x1b\\");
    // Unknown size: stops at the store's budget.
    h.feed(apc("a=t,f=100,o=z,i=2", base64(bomb)));
    EXPECT_EQ(h.take(), "\x1b_Gi=2;EINVAL: bad payload\x1b\\");
    EXPECT_TRUE(h.store().images().empty());
    h.feed("alive");
    EXPECT_EQ(h.t.getCharacter(0, 0).value_or(""), "a");
}

TEST(HostileImages, EndlessChunksAreCappedAndDropped)
{
    ImageHarness h(40, 10, 1 << 20);
    // 65536 characters of valid base64 decode to 49152 bytes, so 64 such chunks carry 3 MiB
    // against a budget of 1 MiB.
    const std::string chunk = apc("m=1", std::string(65536, 'A'));
    h.feed(apc("a=t,f=100,i=1,m=1", "AAAA"));
    size_t most = 0;
    for (int i = 0; i < 64; ++i) {
        h.feed(chunk);
        // Sampled after every chunk because the transfer is dropped on the way, and a look at the
        // end would miss the peak.
        most = std::max(most, h.store().pendingBytes());
    }
    EXPECT_LE(most, size_t(2 << 20));
    // One reply for the whole transfer: the chunks that arrive after it was dropped are ignored in
    // silence.
    EXPECT_EQ(h.take(), "\x1b_Gi=1;EINVAL: bad payload\x1b\\");
    // The closing chunk belongs to a transfer that no longer exists, so it may neither answer nor
    // start an image.
    h.feed(apc("m=0", "AAAA"));
    EXPECT_EQ(h.take(), "");
    h.feed(apc("a=t,f=32,s=2,v=2,i=5", px2));
    EXPECT_EQ(h.take(), ok5);
}

TEST(HostileImages, HugeDeclaredSizesAreRefusedBeforeAllocating)
{
    ImageHarness h;
    h.feed(apc("a=t,f=32,s=100000,v=100000,i=1", px2));
    // Both sides are 2^63 - 1, so their product doesn't fit 64 bits; the size check must not be
    // fooled by a wrapped result.
    h.feed(apc("a=t,f=32,s=9223372036854775807,v=9223372036854775807,i=2", px2));
    // 10000 * 10000 * 4 is 400000000 bytes, above the default budget of 335544320, although the
    // payload is only a few bytes long.
    h.feed(apc("a=t,f=32,s=10000,v=10000,o=z,i=3", base64(zlibCompress("x"))));
    EXPECT_EQ(h.take(),
              "\x1b_Gi=1;EINVAL: bad payload\x1b\\\x1b_Gi=2;EINVAL: bad payload\x1b\\"
              "\x1b_Gi=3;EINVAL: bad payload\x1b\\");
}

class FileMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a pointer to a literal, since mkdtemp overwrites the X characters in
        // place. The name matters too: the kitty protocol asks for "tty-graphics-protocol" in the
        // path of a temporary file that the terminal is to delete.
        char tmpl[] = "/tmp/tty-graphics-protocol-testXXXXXX";
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its folder.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The unnamed stream is closed at the end of the statement, so the 16 bytes are on disk
        // before a test has them read.
        std::ofstream(dir + "/img.rgba", std::ios::binary) << rgba(2, 2);
    }
    // Takes the folder with what a test added to it; a symlink is removed as a link and is not
    // followed.
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
    ImageHarness h;
};

TEST_F(FileMedia, TemporaryFileIsReadAndDeleted)
{
    // For t=t and t=f the payload is the base64 of a path, not of pixels. With t=t the terminal
    // deletes the file once it has read it.
    h.feed(apc("a=t,t=t,f=32,s=2,v=2,i=5", base64(dir + "/img.rgba")));
    EXPECT_EQ(h.take(), ok5);
    EXPECT_FALSE(fs::exists(dir + "/img.rgba"));
}

TEST_F(FileMedia, SymlinkAsTemporaryFileIsRefusedAndItsTargetKept)
{
    // The link lies in the same accepted folder as the file, so being a link is the one thing that
    // can make it fail.
    fs::create_symlink(dir + "/img.rgba", dir + "/link.rgba");
    h.feed(apc("a=t,t=t,f=32,s=2,v=2,i=5", base64(dir + "/link.rgba")));
    EXPECT_EQ(h.take(), "\x1b_Gi=5;EINVAL: bad temp path\x1b\\");
    EXPECT_TRUE(fs::exists(dir + "/img.rgba"));
}

TEST_F(FileMedia, FifoAndDevicesAreRefusedWithoutBlocking)
{
    // Opening a pipe for reading normally waits for a writer. None ever comes here, so a plain
    // open would hang the test.
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
    h.feed(apc("a=t,t=f,f=32,s=2,v=2,i=5", base64(dir + "/pipe")));
    h.feed(apc("a=t,t=f,f=32,s=2,v=2,i=6", base64("/dev/zero")));
    EXPECT_EQ(h.take(), "\x1b_Gi=5;EINVAL: bad payload\x1b\\\x1b_Gi=6;EINVAL: bad path\x1b\\");
}

TEST_F(FileMedia, TemporaryPathOutsideTheTemporaryFoldersIsRefused)
{
    // The file is a real image that can be read, but it lies outside the temporary folders. As t=t
    // asks for deletion, the refusal has to come first, and the fixture must still be there.
    h.feed(apc("a=t,t=t,f=32,s=2,v=2,i=5", base64(std::string(BRAMBLET_FIXTURES_DIR) + "/terminal/quad16.png")));
    EXPECT_EQ(h.take(), "\x1b_Gi=5;EINVAL: bad temp path\x1b\\");
    EXPECT_TRUE(fs::exists(fixturePng));
}

// --- kitty Unicode placeholders

namespace {

using PlaceholderColor = Attribute::Color;

std::string utf8(char32_t c)
{
    std::string out;
    appendUtf8(out, c);
    return out;
}

// Diacritics by table position: 0 U+0305, 1 U+030D, 2 U+030E, 3 U+0310, 9 U+034A, 255 U+A8E5, 256 U+A8E6.
char32_t diacritic(int position)
{
    switch (position) {
    case 0:
        return 0x0305;
    case 1:
        return 0x030D;
    case 2:
        return 0x030E;
    case 3:
        return 0x0310;
    case 9:
        return 0x034A;
    case 255:
        return 0xA8E5;
    case 256:
        return 0xA8E6;
    // A position without a case of its own silently gives the mark of position 296, so a test that
    // needs another one has to add it above.
    default:
        return 0x1D244; // 296
    }
}

// A placeholder cell as a program prints it: U+10EEEE and the diacritics of the given positions.
std::string cellText(std::initializer_list<int> positions)
{
    // With an empty list the result is a bare placeholder, which takes its place from the cell to
    // its left or starts at (0, 0).
    std::string out = utf8(KittyPlaceholderCell::placeholder);
    for (int p : positions)
        out += utf8(diacritic(p));
    return out;
}

std::u32string scalars(std::initializer_list<char32_t> s)
{
    return std::u32string(s);
}

} // namespace

// Decoding single cells: what the diacritics and colours mean, and when a cell continues the one before.
struct PlaceholderDecodeCase {
    const char *name;
    std::u32string text;
    // Carries the low bits of the image id: palette entry 42 stands for image 42, and true colour
    // (1, 2, 3) for 0x010203.
    PlaceholderColor fg;
    // Carries the placement id in the same way; no underline colour means placement 0.
    std::optional<PlaceholderColor> underline;
    // The cell handled just before, which a bare or half-named cell may continue. No value is
    // passed on as a null pointer.
    std::optional<KittyPlaceholderPrevious> previous;
    // No value means that the text is not a placeholder at all, because it is empty or starts with
    // another character.
    std::optional<KittyPlaceholderCell> want;
};

// Found by GoogleTest through the namespace of the argument; failures then show the case name
// instead of the raw bytes of the struct.
void PrintTo(const PlaceholderDecodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class PlaceholderDecode : public ::testing::TestWithParam<PlaceholderDecodeCase> {};

TEST_P(PlaceholderDecode, CellMeaning)
{
    const auto &c = GetParam();
    // The cell is decoded at row 0, column 5. leftOf defaults to column 4 of the same row,
    // directly to its left, and meaning expects the same position back.
    const auto got = KittyPlaceholderCell::decode(c.text, c.fg, c.underline, 0, 5, c.previous ? &*c.previous : nullptr);
    // After this check both sides are present or both absent, so the early return below is a pass
    // for the cases that expect nothing.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got)
        return;
    EXPECT_EQ(got->row, c.want->row);
    EXPECT_EQ(got->col, c.want->col);
    EXPECT_EQ(got->imageId, c.want->imageId);
    EXPECT_EQ(got->placementId, c.want->placementId);
    EXPECT_EQ(got->placeholderRow, c.want->placeholderRow);
    EXPECT_EQ(got->placeholderCol, c.want->placeholderCol);
    EXPECT_EQ(got->msb, c.want->msb);
}

constexpr char32_t P = KittyPlaceholderCell::placeholder;
const PlaceholderColor fg42 = PlaceholderColor::ansi256(42);

// The cell at column 4 of row 0 showing image cell (0, 1) of image 42.
KittyPlaceholderPrevious leftOf(int prow, int pcol, int msb = 0, PlaceholderColor fg = fg42,
                                std::optional<PlaceholderColor> underline = std::nullopt, int col = 4, int row = 0)
{
    // The image id is left unset on purpose: a continued cell must build its id from its own
    // colour and the high byte of the cell before.
    KittyPlaceholderCell cell;
    cell.row = row;
    cell.col = col;
    cell.placeholderRow = prow;
    cell.placeholderCol = pcol;
    cell.msb = msb;
    return {cell, fg, underline};
}

KittyPlaceholderCell meaning(int prow, int pcol, uint32_t imageId, uint32_t placementId = 0, int msb = 0)
{
    KittyPlaceholderCell cell;
    cell.row = 0;
    cell.col = 5;
    cell.imageId = imageId;
    cell.placementId = placementId;
    cell.placeholderRow = prow;
    cell.placeholderCol = pcol;
    cell.msb = msb;
    return cell;
}

// BareContinues follows (0, 1) with high byte 2, so it shows (0, 2) of image 2 * 2^24 + 42 =
// 33554474. A continuation needs the same row, the next column and both colours equal; where one
// differs the cell starts at (0, 0). A row mark that differs from the row before starts at column
// 0 and drops the high byte. In HighBytePast255Clamps the id uses 255 while msb keeps the table
// position 256. In MarksOutsideTheTableSkipped U+0301 is passed over, so U+030D is read as the
// row.
INSTANTIATE_TEST_SUITE_P(
    Cells, PlaceholderDecode,
    ::testing::Values(
        PlaceholderDecodeCase{"RowAndColumn", scalars({P, 0x0305, 0x030D}), fg42, {}, {}, meaning(0, 1, 42)},
        PlaceholderDecodeCase{
            "BareContinues", scalars({P}), fg42, {}, leftOf(0, 1, 2), meaning(0, 2, 2u << 24 | 42, 0, 2)},
        PlaceholderDecodeCase{"BareAfterOtherColourStartsOver",
                              scalars({P}),
                              PlaceholderColor::ansi256(43),
                              {},
                              leftOf(0, 1, 2),
                              meaning(0, 0, 43)},
        PlaceholderDecodeCase{"BareAfterOtherUnderlineStartsOver", scalars({P}), fg42, PlaceholderColor::ansi256(1),
                              leftOf(0, 1), meaning(0, 0, 42, 1)},
        PlaceholderDecodeCase{
            "BareNotAdjacentStartsOver", scalars({P}), fg42, {}, leftOf(0, 1, 0, fg42, {}, 3), meaning(0, 0, 42)},
        PlaceholderDecodeCase{
            "BareOnAnotherRowStartsOver", scalars({P}), fg42, {}, leftOf(0, 1, 0, fg42, {}, 4, 1), meaning(0, 0, 42)},
        PlaceholderDecodeCase{"BareAlone", scalars({P}), fg42, {}, {}, meaning(0, 0, 42)},
        PlaceholderDecodeCase{"RowOnlySameRowContinues",
                              scalars({P, 0x030E}),
                              fg42,
                              {},
                              leftOf(2, 3, 1),
                              meaning(2, 4, 1u << 24 | 42, 0, 1)},
        PlaceholderDecodeCase{
            "RowOnlyNewRowStartsAtZero", scalars({P, 0x030D}), fg42, {}, leftOf(0, 3, 1), meaning(1, 0, 42)},
        PlaceholderDecodeCase{"RowAndNextColumnKeepsHighByte",
                              scalars({P, 0x0305, 0x030E}),
                              fg42,
                              {},
                              leftOf(0, 1, 7),
                              meaning(0, 2, 7u << 24 | 42, 0, 7)},
        PlaceholderDecodeCase{"RowAndOtherColumnDropsHighByte",
                              scalars({P, 0x0305, 0x0310}),
                              fg42,
                              {},
                              leftOf(0, 1, 7),
                              meaning(0, 3, 42)},
        PlaceholderDecodeCase{"ThirdDiacriticIsHighByte",
                              scalars({P, 0x0305, 0x0305, 0x030E}),
                              fg42,
                              {},
                              {},
                              meaning(0, 0, 2u << 24 | 42, 0, 2)},
        PlaceholderDecodeCase{"ThirdDiacriticWinsOverContinuation",
                              scalars({P, 0x0305, 0x030E, 0x0305}),
                              fg42,
                              {},
                              leftOf(0, 1, 7),
                              meaning(0, 2, 42)},
        PlaceholderDecodeCase{"HighBytePast255Clamps",
                              scalars({P, 0x0305, 0x0305, 0xA8E6}),
                              fg42,
                              {},
                              {},
                              meaning(0, 0, 255u << 24 | 42, 0, 256)},
        PlaceholderDecodeCase{"LastTablePosition", scalars({P, 0x1D244, 0xA8E5}), fg42, {}, {}, meaning(296, 255, 42)},
        PlaceholderDecodeCase{"FourthDiacriticIgnored",
                              scalars({P, 0x030D, 0x030E, 0x0310, 0x034A}),
                              fg42,
                              {},
                              {},
                              meaning(1, 2, 3u << 24 | 42, 0, 3)},
        PlaceholderDecodeCase{
            "MarksOutsideTheTableSkipped", scalars({P, 0x0301, 0x030D}), fg42, {}, {}, meaning(1, 0, 42)},
        // Red is the high byte, as programs write an id as a colour.
        PlaceholderDecodeCase{"TrueColourIdAndPlacement",
                              scalars({P, 0x0305, 0x0305}),
                              PlaceholderColor::trueColor(1, 2, 3),
                              PlaceholderColor::trueColor(0, 1, 0),
                              {},
                              meaning(0, 0, 0x010203, 0x000100)},
        PlaceholderDecodeCase{"DefaultColoursGiveZero",
                              scalars({P, 0x0305, 0x0305}),
                              PlaceholderColor::defaultColor,
                              PlaceholderColor::defaultInvertedColor,
                              {},
                              meaning(0, 0, 0, 0)},
        PlaceholderDecodeCase{"OtherFirstCharacter", scalars({U'a', P, 0x0305}), fg42, {}, {}, std::nullopt},
        PlaceholderDecodeCase{"Empty", scalars({}), fg42, {}, {}, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PlaceholderDecode, TablePositionsOfTheNamedDiacritics)
{
    // Members are mixed with near misses such as U+0304 and U+1D245, one code point beside a table
    // entry, and with the placeholder itself; those must give -1.
    const std::pair<char32_t, int> known[] = {{0x0305, 0},   {0x030D, 1},   {0x030E, 2},    {0x034A, 9},
                                              {0xA8E5, 255}, {0xA8E6, 256}, {0x1D244, 296}, {0x0301, -1},
                                              {0x0304, -1},  {0x1D245, -1}, {0x10EEEE, -1}, {U'a', -1}};
    for (const auto &[c, position] : known)
        EXPECT_EQ(KittyPlaceholderCell::diacriticIndex(c), position) << std::hex << uint32_t(c);
    // Every position is taken exactly once.
    std::vector<int> seen(KittyPlaceholderCell::diacriticCount, 0);
    // Runs past U+1D244, the highest entry. A position hit twice or never doesn't count as 1 in
    // the check below, so both mistakes lower the total.
    for (char32_t c = 0; c < 0x20000; ++c)
        if (int i = KittyPlaceholderCell::diacriticIndex(c); i >= 0)
            ++seen[size_t(i)];
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), KittyPlaceholderCell::diacriticCount);
}

// Placeholders printed by a program next to a virtual placement, fed in every chunking: the cells of each
// row decode to the image cells they show, and each finds the virtual placement it belongs to.
struct PlaceholderScreenCase {
    const char *name;
    std::string bytes;
    // Per screen row: (column, image id, placement id, image row, image column, placement found).
    struct Cell {
        int col;
        uint32_t imageId;
        uint32_t placementId;
        int prow;
        int pcol;
        // Whether the lookup must find a virtual placement that covers this image cell; a cell can
        // decode correctly and still belong to none.
        bool placed;
    };
    // An empty list states that the row holds no placeholder cells. Rows past the end of the
    // vector are not checked.
    std::vector<std::vector<Cell>> rows;
};

void PrintTo(const PlaceholderScreenCase &c, std::ostream *os)
{
    *os << c.name;
}

class PlaceholderScreen : public ::testing::TestWithParam<PlaceholderScreenCase> {};

// Returns nothing because ASSERT leaves only the function it stands in. After a fatal failure the
// caller goes on, which is why the loop over splits asks for failures itself.
void checkPlaceholderRows(ImageHarness &h, const PlaceholderScreenCase &c, const std::string &how)
{
    const KittyGraphicsState *store = kittyGraphicsOf(h.t);
    ASSERT_NE(store, nullptr);
    for (size_t r = 0; r < c.rows.size(); ++r) {
        const BufferLine *line = h.t.getLine(int(r));
        ASSERT_NE(line, nullptr);
        const auto got = kittyPlaceholderCells(h.t, *line, int(r));
        // The counts must agree first, since the loop takes the expected cells by the same index.
        ASSERT_EQ(got.size(), c.rows[r].size()) << how << ", row " << r;
        for (size_t i = 0; i < got.size(); ++i) {
            const auto &want = c.rows[r][i];
            SCOPED_TRACE(how + ", row " + std::to_string(r) + ", cell " + std::to_string(i));
            EXPECT_EQ(got[i].row, int(r));
            EXPECT_EQ(got[i].col, want.col);
            EXPECT_EQ(got[i].imageId, want.imageId);
            EXPECT_EQ(got[i].placementId, want.placementId);
            EXPECT_EQ(got[i].placeholderRow, want.prow);
            EXPECT_EQ(got[i].placeholderCol, want.pcol);
            const auto placement = kittyPlaceholderPlacement(*store, got[i]);
            EXPECT_EQ(placement.has_value(), want.placed);
            if (placement) {
                EXPECT_TRUE(placement->isVirtual);
                EXPECT_EQ(placement->imageId, want.imageId);
                // With no id in the underline colour the lookup may settle on a placement that has
                // one, so the id is compared only where the cell names it.
                if (want.placementId) {
                    EXPECT_EQ(placement->placementId, want.placementId);
                }
                // The image the placement shows is in the store.
                EXPECT_TRUE(store->pixelsOf(placement->imageId).has_value());
            }
        }
    }
}

TEST_P(PlaceholderScreen, EveryChunkingDecodesTheSameCells)
{
    const auto &c = GetParam();
    {
        ImageHarness h;
        h.feed(c.bytes);
        checkPlaceholderRows(h, c, "whole");
    }
    {
        ImageHarness h;
        // A placeholder is four UTF-8 bytes followed by its marks, so characters are cut in the
        // middle here and marks arrive after their base character is already on the screen.
        for (char ch : c.bytes)
            h.feed(std::string_view(&ch, 1));
        checkPlaceholderRows(h, c, "byte by byte");
    }
    // Tries all cuts into two non-empty parts, with a new terminal for each so that no state
    // carries over.
    for (size_t split = 1; split < c.bytes.size(); ++split) {
        ImageHarness h;
        h.feed(std::string_view(c.bytes).substr(0, split));
        h.feed(std::string_view(c.bytes).substr(split));
        checkPlaceholderRows(h, c, "split at " + std::to_string(split));
        // One failing cut is enough to report. The check also sees failures from the two runs
        // above, in which case the loop ends after its first cut.
        if (::testing::Test::HasFailure())
            break;
    }
}

namespace {

using PCell = PlaceholderScreenCase::Cell;

// Image `id` stored (2x2 pixels), a virtual placement of cols x rows cells, the cursor back home.
std::string virtualImage(uint32_t id, int cols, int rows, std::string placement = "")
{
    // The placement key is left out when none is given, so the placement then has no id that an
    // underline colour could name.
    const std::string ids = "i=" + std::to_string(id) + (placement.empty() ? "" : ",p=" + placement);
    // Both commands are quiet, and the cursor goes home afterwards so that the placeholders of a
    // case start at row 0, column 0.
    return apc("a=t,f=32,s=2,v=2,q=2,i=" + std::to_string(id), base64(rgba(2, 2))) +
        apc("a=p,U=1,q=2,c=" + std::to_string(cols) + ",r=" + std::to_string(rows) + "," + ids) + "\x1b[H";
}

// Selects palette entry 42 as the text colour, which the placeholders read as image 42.
const std::string fgPalette42 = "\x1b[38;5;42m";

} // namespace

// In IndentedAndPastThePlacement "3G" is column 2 counted from 0, and the third cell shows image
// column 2 of a placement two columns wide, so no placement is found. In TextBetweenStartsOver the
// 'x' breaks the run and the bare cell begins again at (0, 0). In PlacementFromUnderlineColour
// image column 1 fits placement 9, two columns wide, but not placement 7, one column wide, and
// placement 5 was never made. PlacedImageIsNotVirtual finds nothing although image 42 is stored
// and shown, because an ordinary placement doesn't serve placeholders.
INSTANTIATE_TEST_SUITE_P(
    Screens, PlaceholderScreen,
    ::testing::Values(
        PlaceholderScreenCase{
            "EveryCellNamed",
            virtualImage(42, 2, 2) + fgPalette42 + cellText({0, 0}) + cellText({0, 1}) + "\r\n" + cellText({1, 0}) +
                cellText({1, 1}) + "\x1b[m",
            {{{0, 42, 0, 0, 0, true}, {1, 42, 0, 0, 1, true}}, {{0, 42, 0, 1, 0, true}, {1, 42, 0, 1, 1, true}}}},
        PlaceholderScreenCase{"RowNamedOnceThenBare",
                              virtualImage(42, 3, 2) + fgPalette42 + cellText({0}) + cellText({}) + cellText({}) +
                                  "\r\n" + cellText({1}) + cellText({}) + cellText({}) + "\x1b[m",
                              {{{0, 42, 0, 0, 0, true}, {1, 42, 0, 0, 1, true}, {2, 42, 0, 0, 2, true}},
                               {{0, 42, 0, 1, 0, true}, {1, 42, 0, 1, 1, true}, {2, 42, 0, 1, 2, true}}}},
        PlaceholderScreenCase{"IndentedAndPastThePlacement",
                              virtualImage(42, 2, 1) + fgPalette42 + "\x1b[3G" + cellText({0, 0}) + cellText({}) +
                                  cellText({}) + "\x1b[m",
                              {{{2, 42, 0, 0, 0, true}, {3, 42, 0, 0, 1, true}, {4, 42, 0, 0, 2, false}}}},
        PlaceholderScreenCase{"TextBetweenStartsOver",
                              virtualImage(42, 3, 1) + fgPalette42 + cellText({0, 1}) + "x" + cellText({}) + "\x1b[m",
                              {{{0, 42, 0, 0, 1, true}, {2, 42, 0, 0, 0, true}}}},
        PlaceholderScreenCase{"TrueColourId",
                              virtualImage(0x010203, 1, 1) + "\x1b[38;2;1;2;3m" + cellText({0, 0}) + "\x1b[m",
                              {{{0, 0x010203, 0, 0, 0, true}}}},
        PlaceholderScreenCase{"HighByteFromThirdDiacritic",
                              virtualImage(2u << 24 | 42, 1, 1) + fgPalette42 + cellText({0, 0, 2}) + "\x1b[m",
                              {{{0, 2u << 24 | 42, 0, 0, 0, true}}}},
        PlaceholderScreenCase{"PlacementFromUnderlineColour",
                              virtualImage(42, 1, 1, "7") + virtualImage(42, 2, 1, "9") + fgPalette42 + "\x1b[58;5;9m" +
                                  cellText({0, 1}) + "\x1b[58;5;7m" + cellText({0, 1}) + "\x1b[58;5;5m" +
                                  cellText({0, 0}) + "\x1b[m",
                              {{{0, 42, 9, 0, 1, true}, {1, 42, 7, 0, 1, false}, {2, 42, 5, 0, 0, false}}}},
        PlaceholderScreenCase{"PlacedImageIsNotVirtual",
                              apc("a=T,f=32,s=2,v=2,q=2,i=42,c=1,r=1", base64(rgba(2, 2))) + "\x1b[3H" + fgPalette42 +
                                  cellText({0, 0}) + "\x1b[m",
                              {{}, {}, {{0, 42, 0, 0, 0, false}}}},
        PlaceholderScreenCase{"NoImageStored",
                              fgPalette42 + cellText({0, 0}) + cellText({}) + "\x1b[m",
                              {{{0, 42, 0, 0, 0, false}, {1, 42, 0, 0, 1, false}}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace Gossamvex::test

// Kitty graphics: splitting commands, joining chunks, loading payloads from the four media, replies.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "terminal/core/KittyGraphicsState.h"
#include "terminal/core/SixelDcsHandler.h"
#include "terminal/core/TerminalGraphicsAccess.h"

namespace Gossamvex {

namespace {

using Load = std::variant<KittyGraphicsPayload, std::string>;
const std::string kBadPayload = "EINVAL: bad payload";

// Checks structure only: the lead byte gives a length of 1 to 4, and the rest must be continuation
// bytes. 0xe2 0x82 0xac passes as one sequence; 0xe2 0x82 alone fails because it runs past the
// end.
bool isUtf8(std::span<const uint8_t> s)
{
    size_t i = 0;
    while (i < s.size()) {
        uint8_t c = s[i];
        size_t len = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
        if (len == 0 || i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k)
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

bool startsWith(const std::string &s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Inside a folder: the folder itself or below it, never a sibling sharing its prefix.
bool inside(const std::string &path, const std::string &folder)
{
    if (folder.empty())
        return false;
    // Trailing slashes go first, else /tmp/ would become the prefix /tmp// and match nothing below
    // the folder.
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    return path == f || startsWith(path, f + "/");
}

// Byte count of an uncompressed image, known only for formats 24 and 32 with both sides in range.
// A 10 by 20 image needs 600 bytes in format 24 and 800 in format 32; checkData insists on exactly
// that.
std::optional<int64_t> rawSize(const KittyGraphicsControl &c)
{
    if (c.format != 24 && c.format != 32)
        return std::nullopt;
    if (c.width < 1 || c.width > KittyGraphicsState::maxImageSide || c.height < 1 ||
        c.height > KittyGraphicsState::maxImageSide)
        return std::nullopt;
    return c.width * c.height * (c.format == 32 ? 4 : 3);
}

// Reads a file named by a program. The descriptor, not the name, is checked: no link is followed, only a
// regular file of bounded size is read, and a temporary file is unlinked only while its name still leads
// to the file that was read.
std::optional<std::vector<uint8_t>> readFile(const std::string &path, int64_t offset, int64_t size, bool remove)
{
    if (offset < 0 || size < 0)
        return std::nullopt;
    // O_NONBLOCK keeps the open from hanging on a fifo that has no writer; the type is checked
    // afterwards on the descriptor.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::vector<uint8_t>> result;
    // Stays true for a regular file even when its size or the offset is refused or a read fails,
    // so a temporary file is still removed in those cases.
    bool opened = true;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= KittyGraphicsState::maxPayloadBytes &&
        offset <= st.st_size) {
        // A size of 0 means everything from the offset on. With a 1000-byte file, offset 900 and
        // size 500, amount comes to 100; an offset equal to the file size gives an empty result,
        // not a failure.
        int64_t wanted = size == 0 ? KittyGraphicsState::maxPayloadBytes
                                   : std::min<int64_t>(size, KittyGraphicsState::maxPayloadBytes);
        int64_t amount = std::min<int64_t>(wanted, st.st_size - offset);
        std::vector<uint8_t> out;
        bool ok = offset == 0 || lseek(fd, offset, SEEK_SET) == offset;
        if (ok && amount > 0) {
            out.reserve(size_t(amount));
            uint8_t buf[4096];
            while (int64_t(out.size()) < amount) {
                size_t want = size_t(std::min<int64_t>(sizeof buf, amount - int64_t(out.size())));
                ssize_t n = ::read(fd, buf, want);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    ok = false;
                    break;
                }
                // End of file before amount was reached, as when the file shrank after fstat: the
                // bytes read so far are still returned, and checkData decides whether they
                // suffice.
                if (n == 0)
                    break;
                out.insert(out.end(), buf, buf + n);
            }
        }
        if (ok)
            result = std::move(out);
    } else if (!S_ISREG(st.st_mode)) {
        // Never delete what is not a regular file (a link swapped in, a device, a fifo).
        opened = false;
    }
    if (remove && opened) {
        struct stat now {};
        if (lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            ::unlink(path.c_str());
    }
    ::close(fd);
    return result;
}

// Copies the wanted part of a shared memory object. Once the object has been opened its name is
// unlinked whatever the outcome, so a sender has to create it again for the next image. Unlike in
// readFile, an empty object or an offset at the very end is refused.
std::optional<std::vector<uint8_t>> readSharedMemory(const std::string &name, std::optional<int64_t> expected,
                                                     int64_t offset, int64_t size)
{
    if (offset < 0 || size < 0)
        return std::nullopt;
    int fd = shm_open(name.c_str(), O_RDONLY | O_NOFOLLOW, 0);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::vector<uint8_t>> result;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 1 &&
        st.st_size <= KittyGraphicsState::maxPayloadBytes && offset < st.st_size &&
        (!expected || st.st_size >= *expected)) {
        // With no size given, a raw image takes exactly its expected bytes, since the object may
        // be larger and checkData accepts no surplus: 600 expected bytes at offset 0 of a
        // 4096-byte object give an end of 600. Too few bytes leave end at -1.
        int64_t end = -1;
        if (size != 0)
            end = offset + std::min<int64_t>(size, st.st_size - offset);
        else if (!expected)
            end = st.st_size;
        else if (st.st_size - offset >= *expected)
            end = offset + *expected;
        if (end >= offset) {
            // The object is mapped from its start, since mmap takes only page-aligned offsets; the
            // caller's offset is applied to the pointer. The bytes are copied out before munmap,
            // so the result doesn't depend on the mapping.
            void *map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
            if (map != MAP_FAILED) {
                auto *p = static_cast<const uint8_t *>(map);
                result = std::vector<uint8_t>(p + offset, p + end);
                munmap(map, size_t(st.st_size));
            }
        }
    }
    ::close(fd);
    shm_unlink(name.c_str());
    return result;
}

// Decompresses and checks data into a payload; nothing when it fails. inflateCap bounds what inflation
// may produce.
std::optional<KittyGraphicsPayload> checkData(const KittyGraphicsControl &c, std::vector<uint8_t> data,
                                              int64_t inflateCap)
{
    if (c.compression) {
        if (*c.compression != 'z')
            return std::nullopt;
        // The bound is the smallest of the caller's cap, the payload limit and, when it is known,
        // the raw image size: a 10 by 20 image in format 24 gets a cap of at most 600 bytes.
        int64_t cap = std::min<int64_t>(inflateCap, KittyGraphicsState::maxPayloadBytes);
        if (auto expected = rawSize(c))
            cap = std::min(cap, *expected);
        auto inflated = ImageDecoding::inflateZlib(data, size_t(std::max<int64_t>(cap, 0)));
        if (!inflated)
            return std::nullopt;
        data = std::move(*inflated);
    }
    if (int64_t(data.size()) > KittyGraphicsState::maxPayloadBytes)
        return std::nullopt;
    if (c.format == 24 || c.format == 32) {
        auto expected = rawSize(c);
        if (!expected || int64_t(data.size()) != *expected)
            return std::nullopt;
        RgbaImage img;
        img.width = int(c.width);
        img.height = int(c.height);
        if (c.format == 32) {
            img.bytes = std::move(data);
        } else {
            img.bytes.resize(size_t(c.width * c.height * 4));
            for (size_t i = 0, o = 0; i + 2 < data.size(); i += 3, o += 4) {
                img.bytes[o] = data[i];
                img.bytes[o + 1] = data[i + 1];
                img.bytes[o + 2] = data[i + 2];
                img.bytes[o + 3] = 255;
            }
        }
        return KittyGraphicsPayload(std::move(img));
    }
    if (c.format == 100) {
        auto size = ImageDecoding::pngSize(data);
        if (!size || size->first < 1 || size->first > KittyGraphicsState::maxImageSide || size->second < 1 ||
            size->second > KittyGraphicsState::maxImageSide)
            return std::nullopt;
        return KittyGraphicsPayload(KittyPngPayload{std::move(data)});
    }
    return std::nullopt;
}

std::vector<std::string> defaultTemporaryFolders()
{
    std::vector<std::string> out{"/tmp", "/dev/shm"};
    // TMPDIR is added both as given and with links resolved, because loadPayload compares the
    // folders with a path that realpath has already resolved: a TMPDIR that is a link would
    // otherwise match nothing.
    if (const char *t = std::getenv("TMPDIR"); t && *t) {
        out.emplace_back(t);
        char resolved[PATH_MAX];
        if (realpath(t, resolved))
            out.emplace_back(resolved);
    }
    return out;
}

} // namespace

std::unique_ptr<DcsHandler> KittyGraphicsState::makeSixelHandler(Terminal &terminal)
{
    return std::make_unique<SixelDcsHandler>(terminal);
}

int64_t KittyGraphicsState::budget(const TerminalGraphicsAccess &t) const
{
    return std::clamp<long long>(t.options().kittyImageCacheLimitBytes, 0, 4294967296LL);
}

// Entry point for one command. Chunks with more equal to 1 are gathered in pending, and the next
// command without it closes the transfer and runs it under the first chunk's control, so most keys
// on later chunks have no effect. A delete command abandons an open transfer first.
void KittyGraphicsState::handleKittyGraphics(Terminal &terminal, std::span<const uint8_t> data)
{
    TerminalGraphicsAccess t(terminal);
    auto parsed = KittyGraphicsControl::parse(data);
    const KittyGraphicsControl &c = parsed.control;
    if (c.action == 'd' || c.action == 'D') {
        pending.reset();
        discardingTransfer = false;
    }
    if (discardingTransfer) {
        // The rest of a transfer that was dropped for its size.
        if (c.more != 1)
            discardingTransfer = false;
        return;
    }
    if (c.more == 1) {
        if (!pending)
            pending = KittyGraphicsPending{c, {}};
        auto &buf = pending->base64Payload;
        if (buf.size() + parsed.payload.size() > pendingCap(t, pending->control)) {
            // The first control is copied before the reset destroys it, because the error must
            // name the image that the transfer began with. This one error is sent, and the
            // remaining chunks are then swallowed silently.
            KittyGraphicsControl first = pending->control;
            pending.reset();
            discardingTransfer = true;
            sendError(t, first, kBadPayload);
            return;
        }
        buf.insert(buf.end(), parsed.payload.begin(), parsed.payload.end());
        return;
    }
    if (pending) {
        // pending is emptied before the command runs, so a failure leaves no half-open transfer.
        // This was the last chunk, so discardingTransfer stays unset.
        KittyGraphicsPending joined = std::move(*pending);
        pending.reset();
        if (joined.base64Payload.size() + parsed.payload.size() > pendingCap(t, joined.control)) {
            sendError(t, joined.control, kBadPayload);
            return;
        }
        joined.base64Payload.insert(joined.base64Payload.end(), parsed.payload.begin(), parsed.payload.end());
        runCommand(t, joined.control, joined.base64Payload);
        return;
    }
    runCommand(t, c, parsed.payload);
}

size_t KittyGraphicsState::pendingCap(const TerminalGraphicsAccess &t, const KittyGraphicsControl &c) const
{
    // Decoded data can be no larger than the raw image when its size is declared, nor than the store's
    // budget otherwise; base64 adds a third, and chunk-wise padding and skipped bytes get some slack.
    int64_t base = std::min<int64_t>(maxPayloadBytes, std::max<int64_t>(budget(t), 1));
    if (auto expected = rawSize(c))
        base = *expected;
    // A base of 600 gives 800 + 75 + 65536 = 66411 bytes. A budget of 0 was raised to 1 above,
    // which leaves just the 65536 bytes of slack.
    int64_t cap = base / 3 * 4 + base / 8 + 65536;
    return size_t(std::min<int64_t>(cap, int64_t(maxPendingBase64Bytes)));
}

void KittyGraphicsState::runCommand(TerminalGraphicsAccess &t, const KittyGraphicsControl &c,
                                    std::span<const uint8_t> payload)
{
    switch (c.action) {
    case 'q': {
        // A query tests the payload as direct data whatever medium it names, so it opens no file
        // or shared memory, and the loaded image is dropped without being stored.
        KittyGraphicsControl direct = c;
        direct.transmission = 'd';
        auto loaded = loadPayload(direct, payload, budget(t));
        if (std::holds_alternative<KittyGraphicsPayload>(loaded))
            sendOK(t, c, c.imageId, c.imageNumber, c.placementId);
        else
            sendError(t, c, kBadPayload);
        return;
    }
    case 't':
    case 'T':
        transmit(t, c, payload, c.action == 'T');
        return;
    case 'p':
        put(t, c);
        return;
    case 'd':
    case 'D':
        deletePlacements(t, c);
        return;
    default:
        sendError(t, c, "EINVAL: unsupported action");
        return;
    }
}

void KittyGraphicsState::transmit(TerminalGraphicsAccess &t, const KittyGraphicsControl &c,
                                  std::span<const uint8_t> payload, bool display)
{
    if (c.imageId && c.imageNumber) {
        sendError(t, c, "EINVAL: i and I are mutually exclusive");
        return;
    }
    auto loaded = loadPayload(c, payload, budget(t));
    if (auto *err = std::get_if<std::string>(&loaded)) {
        sendError(t, c, err->empty() ? kBadPayload : *err);
        return;
    }
    auto &data = std::get<KittyGraphicsPayload>(loaded);
    std::optional<uint32_t> id;
    if (c.imageNumber) {
        // An image number asks the terminal to choose the id; the OK reply then carries both, so
        // the program learns which id it got. With nextImageId at 7, this image becomes 7 and the
        // next one 8. A failed load has returned by now and uses up no id.
        id = nextImageId;
        nextImageId = nextImageId + 1;
    } else if (c.imageId) {
        id = c.imageId;
    }
    // With neither id nor number the image can't be addressed later, so it isn't stored; it is
    // shown at most, and no OK is sent.
    if (!id) {
        if (display)
            place(t, data, c, std::nullopt, std::nullopt);
        return;
    }
    // Placement needs the payload after the store may have evicted it.
    KittyGraphicsPayload copy = display ? data : KittyGraphicsPayload{};
    storeImage(t, std::move(data), *id, c.imageNumber);
    if (display) {
        if (place(t, copy, c, id, c.imageNumber))
            sendOK(t, c, id, c.imageNumber, c.placementId);
    } else {
        sendOK(t, c, id, c.imageNumber, c.placementId);
    }
}

// Turns the payload into an image or an error text. It holds the data itself for d, a path for f
// and t, and a shared memory name for s; all of them end in checkData, so the format rules are the
// same.
std::variant<KittyGraphicsPayload, std::string> KittyGraphicsState::loadPayload(const KittyGraphicsControl &c,
                                                                                std::span<const uint8_t> payload,
                                                                                int64_t storeBudget)
{
    int64_t inflateCap = std::max<int64_t>(storeBudget, 1);
    switch (c.transmission) {
    case 'd': {
        if (payload.empty())
            return kBadPayload;
        auto decoded = ImageDecoding::decodeBase64(payload, size_t(maxPayloadBytes));
        if (!decoded)
            return kBadPayload;
        auto checked = checkData(c, std::move(*decoded), inflateCap);
        if (!checked)
            return kBadPayload;
        return std::move(*checked);
    }
    case 'f':
    case 't': {
        auto decoded = ImageDecoding::decodeBase64(payload, PATH_MAX);
        if (!decoded || decoded->empty())
            return kBadPayload;
        // A zero byte would cut the path short once it is passed as a C string, so the file opened
        // would differ from the one named.
        if (std::find(decoded->begin(), decoded->end(), 0) != decoded->end() || !isUtf8(*decoded))
            return std::string("EINVAL: bad path");
        std::string given(decoded->begin(), decoded->end());
        char buf[PATH_MAX];
        if (!realpath(given.c_str(), buf))
            return std::string("EINVAL: bad path");
        std::string resolved(buf);
        // Tested on the resolved path, so a link elsewhere that points into /proc is judged by its
        // target. /dev/null is refused, while /dev/shm/a goes on.
        if (startsWith(resolved, "/proc/") || startsWith(resolved, "/sys/") ||
            (startsWith(resolved, "/dev/") && !startsWith(resolved, "/dev/shm/")))
            return std::string("EINVAL: bad path");
        bool temporary = c.transmission == 't';
        if (temporary) {
            // A file sent as t is deleted after reading, so it must lie in a temporary folder and
            // have the marker text in its resolved path: /tmp/tty-graphics-protocol-1 qualifies,
            // /tmp/a.png does not.
            const auto folders = defaultTemporaryFolders();
            bool ok =
                std::any_of(folders.begin(), folders.end(), [&](const std::string &f) { return inside(resolved, f); });
            if (!ok || resolved.find("tty-graphics-protocol") == std::string::npos)
                return std::string("EINVAL: bad temp path");
            // A link named as a temporary file would make us delete its target.
            struct stat st {};
            if (lstat(given.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
                return std::string("EINVAL: bad temp path");
        }
        auto data = readFile(resolved, c.dataOffset, c.dataSize, temporary);
        if (!data)
            return kBadPayload;
        auto checked = checkData(c, std::move(*data), inflateCap);
        if (!checked)
            return kBadPayload;
        return std::move(*checked);
    }
    case 's': {
        auto decoded = ImageDecoding::decodeBase64(payload, 64);
        if (!decoded || decoded->empty() || std::find(decoded->begin(), decoded->end(), 0) != decoded->end() ||
            !isUtf8(*decoded))
            return kBadPayload;
        std::string name(decoded->begin(), decoded->end());
        // A name is a leading slash followed by 1 to 30 bytes without another slash. A command
        // refused before readSharedMemory leaves the object alone, so it isn't unlinked either.
        if (name.size() < 2 || name.size() > 31 || name[0] != '/' || name.find('/', 1) != std::string::npos)
            return kBadPayload;
        std::optional<int64_t> expected;
        if (c.format == 24 || c.format == 32) {
            expected = rawSize(c);
            if (!expected)
                return kBadPayload;
        } else if (c.format != 100) {
            return kBadPayload;
        }
        auto data = readSharedMemory(name, expected, c.dataOffset, c.dataSize);
        if (!data)
            return kBadPayload;
        auto checked = checkData(c, std::move(*data), inflateCap);
        if (!checked)
            return kBadPayload;
        return std::move(*checked);
    }
    default:
        return std::string("ENOTSUP: unsupported transmission");
    }
}

// Lists only the values present: id 5 and number 7 without a placement give Gi=5,I=7;OK, and none
// at all give G;OK. send8bit picks the one-byte or the ESC form of the APC and ST around it.
void KittyGraphicsState::sendOK(TerminalGraphicsAccess &t, const KittyGraphicsControl &c, std::optional<uint32_t> id,
                                std::optional<uint32_t> number, std::optional<uint32_t> placement)
{
    if (c.suppressResponses != 0)
        return;
    std::string text = "G";
    bool first = true;
    auto item = [&](const char *key, std::optional<uint32_t> v) {
        if (!v)
            return;
        if (!first)
            text += ",";
        text += key;
        text += std::to_string(*v);
        first = false;
    };
    item("i=", id);
    item("I=", number);
    item("p=", placement);
    text += ";OK";
    t.sendResponse({t.send8bit() ? "\x9f" : "\x1b_", text, t.send8bit() ? "\x9c" : "\x1b\\"});
}

void KittyGraphicsState::sendError(TerminalGraphicsAccess &t, const KittyGraphicsControl &c, std::string_view message)
{
    if (c.suppressResponses != 0)
        return;
    std::string text = "G";
    // Only one identifier is echoed, the id before the number: image 5 gives Gi=5;EINVAL: bad
    // payload. With neither, the message follows G; directly.
    if (c.imageId)
        text += "i=" + std::to_string(*c.imageId);
    else if (c.imageNumber)
        text += "I=" + std::to_string(*c.imageNumber);
    text += ";";
    text += message;
    t.sendResponse({t.send8bit() ? "\x9f" : "\x1b_", text, t.send8bit() ? "\x9c" : "\x1b\\"});
}

} // namespace Gossamvex

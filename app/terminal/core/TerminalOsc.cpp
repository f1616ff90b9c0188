// Operating-system commands: colours, titles, directory and document, hyperlinks, clipboard,
// notifications and inline content.
#include "terminal/core/Terminal.h"

#include "terminal/core/TinyAtom.h"
#include "terminal/core/UnicodeUtil.h"

namespace Gossamvex {

namespace {

std::string_view view(ByteSpan data)
{
    return std::string_view(reinterpret_cast<const char *>(data.data()), data.size());
}

bool isAscii(ByteSpan data)
{
    for (uint8_t b : data)
        if (b > 0x7F)
            return false;
    return true;
}

bool isUtf8(std::string_view text)
{
    bool ok = true;
    UnicodeUtil::fromUtf8(text, &ok);
    return ok;
}

// Begins with one empty part, so the result is never empty and empty fields survive: "a;;b" gives
// "a", "" and "b".
std::vector<std::string> split(std::string_view text, char sep)
{
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == sep)
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    return parts;
}

// Standard Base64 with padding; anything else is rejected.
std::optional<Bytes> decodeBase64(std::string_view text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    if (text.size() % 4 != 0)
        return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + size_t(k)];
            // Padding counts only in the last two places of the final group; a data character
            // after it hits the pad test below, so "QQ=A" is rejected.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++pad;
            } else {
                if (pad)
                    return std::nullopt;
                v[k] = value(c);
                if (v[k] < 0)
                    return std::nullopt;
            }
        }
        // Four 6-bit values make 24 bits, and padding drops the low bytes: "QUI=" gives 16, 20, 8
        // and 0, so n is 0x414200 and the output is 0x41, 0x42.
        uint32_t n = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        out.push_back(uint8_t(n >> 16));
        if (pad < 2)
            out.push_back(uint8_t(n >> 8));
        if (pad < 1)
            out.push_back(uint8_t(n));
    }
    return out;
}

// Reads digits up to the first other character; no digits give 0. The bound on v keeps the result
// at 999999 or less, so it fits an int however long the input is.
int leadingNumber(std::string_view s)
{
    int64_t v = 0;
    size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 100000) {
        v = v * 10 + (s[i] - '0');
        ++i;
    }
    return int(v);
}

} // namespace

void Terminal::setTitle(const std::string &text)
{
    terminalTitle = text;
    if (tdel)
        tdel->setTerminalTitle(*this, text);
}

void Terminal::setIconTitle(const std::string &text)
{
    iconTitle = text;
    if (tdel)
        tdel->setTerminalIconTitle(*this, text);
}

// Walks the data as index;spec pairs, where a spec of ? asks for the current colour. With
// "1;?;2;#ff0000" the first pass answers for entry 1 and moves on to position 4, and the second
// parses the colour for entry 2. An index above 255 or without a semicolon ends the walk; changes
// already made stay.
void Terminal::oscSetColors(ByteSpan data)
{
    std::string_view s = view(data);
    size_t pos = 0;
    while (pos < s.size()) {
        size_t semi = s.find(';', pos);
        if (semi == std::string_view::npos)
            return;
        int index = leadingNumber(s.substr(pos, semi - pos));
        if (index > 255)
            return;
        size_t specStart = semi + 1;
        if (specStart < s.size() && s[specStart] == '?') {
            std::string body =
                "4;" + std::to_string(index) + ";" + ansiColors[size_t(index)].formatAsRgbSpecification();
            sendResponse({osc(), body, st()});
            pos = specStart + 1;
            if (pos < s.size() && s[pos] == ';')
                ++pos;
            continue;
        }
        size_t specEnd = s.find(';', specStart);
        if (specEnd == std::string_view::npos)
            specEnd = s.size();
        if (auto color = Color::parseColor(s.substr(specStart, specEnd - specStart))) {
            ansiColors[size_t(index)] = *color;
            if (tdel)
                tdel->colorChanged(*this, index);
        }
        pos = specEnd + 1;
    }
}

// Slots 0, 1 and 2 are foreground, background and cursor, and replies number them 10, 11 and 12.
// Each part moves on one slot, so with firstSlot 1 the data "?;?" asks for background and cursor.
void Terminal::oscSetDynamicColors(int firstSlot, ByteSpan data)
{
    // Dropping empty parts lets the loop read part[0] without a length check.
    std::vector<std::string> parts;
    for (auto &p : split(view(data), ';'))
        if (!p.empty())
            parts.push_back(p);
    if (parts.empty())
        return;
    auto [fg, bg] = tdel ? tdel->getColors(*this) : std::make_pair(m_foregroundColor, m_backgroundColor);
    for (size_t i = 0; i < parts.size(); ++i) {
        int slot = firstSlot + int(i);
        if (slot > 2)
            break;
        const std::string &part = parts[i];
        if (part[0] == '?') {
            Color c = slot == 0 ? fg : slot == 1 ? bg : m_cursorColor.value_or(fg);
            sendResponse({osc(), std::to_string(10 + slot) + ";" + c.formatAsRgbSpecification(), st()});
            continue;
        }
        auto color = Color::parseColor(part);
        // A bad colour still uses up its slot, so the parts after it keep their meaning.
        if (!color)
            continue;
        // The setters tell the host once (their guards stop a host that writes the colour back).
        if (slot == 0) {
            setForegroundColor(*color);
            // A cursor query later in the same command falls back to fg when no cursor colour is
            // set, so fg must hold the new value.
            fg = *color;
        } else if (slot == 1) {
            setBackgroundColor(*color);
            bg = *color;
        } else {
            setCursorColor(*color);
        }
    }
}

void Terminal::resetAllColors()
{
    ansiColors = defaultAnsiColors;
    if (tdel)
        tdel->colorChanged(*this, std::nullopt);
}

void Terminal::oscResetColors(ByteSpan data)
{
    if (data.empty()) {
        resetAllColors();
        return;
    }
    if (!isAscii(data))
        return;
    for (auto &part : split(view(data), ';')) {
        if (part.empty())
            continue;
        // At most nine digits reach std::stoi, so it cannot overflow an int and throw.
        bool numeric = part.size() < 10;
        for (char c : part)
            numeric = numeric && c >= '0' && c <= '9';
        int n = numeric ? std::stoi(part) : 0;
        if (n < 0 || n > 255)
            continue;
        ansiColors[size_t(n)] = defaultAnsiColors[size_t(n)];
        if (tdel)
            tdel->colorChanged(*this, n);
    }
}

// Does nothing unless a host is attached and its isProcessTrusted answers true. The field is set
// before the host is told, so the callback can read the new value.
void Terminal::oscSetCurrentDirectory(ByteSpan data)
{
    if (!tdel || !tdel->isProcessTrusted(*this))
        return;
    std::string text(view(data));
    if (!isUtf8(text) && !isAscii(data))
        return;
    hostCurrentDirectory = text;
    tdel->hostCurrentDirectoryUpdated(*this);
}

void Terminal::oscSetCurrentDocument(ByteSpan data)
{
    if (!tdel || !tdel->isProcessTrusted(*this))
        return;
    std::string text(view(data));
    if (!isUtf8(text) && !isAscii(data))
        return;
    hostCurrentDocument = text;
    tdel->hostCurrentDocumentUpdated(*this);
}

// Opening and closing are separate calls joined by hyperLinkTracking. Opening stores the payload
// and the cursor position with an absolute row, yBase plus y; a lone semicolon closes the link and
// puts the payload on the cells from that position up to the cursor.
void Terminal::oscHyperlink(ByteSpan data)
{
    Buffer &b = *buffer;
    if (data.size() == 1 && data[0] == ';') {
        if (!hyperLinkTracking)
            return;
        HyperLink link = std::move(*hyperLinkTracking);
        // Cleared before the early returns below, so a link that marks nothing is closed too.
        hyperLinkTracking.reset();
        int cursorRow = b.yBase() + b.y();
        struct Span {
            int row, first, last;
        };
        std::vector<Span> spans;
        for (int row = std::max(link.start.row, 0); row <= cursorRow && row < b.lines().count(); ++row) {
            BufferLine &line = b.lines()[row];
            // The first row begins at the stored column, and the cursor's row ends just before the
            // cursor. With 80 columns and no margins, a link from row 3, column 70 to row 4,
            // column 5 covers 70 to 79, then 0 to 4.
            int first = row == link.start.row ? std::min(link.start.col, cols - 1) : 0;
            int last = row == cursorRow ? std::min(cols, b.x()) - 1 : (marginMode ? b.marginRight() : cols - 1);
            last = std::min(last, line.dataSize() - 1);
            if (first <= last)
                spans.push_back({row, first, last});
        }
        // A link around no cell keeps nothing.
        if (spans.empty())
            return;
        auto atom = TinyAtom::lookup(link.payload);
        if (!atom)
            return;
        for (const Span &span : spans) {
            BufferLine &line = b.lines()[span.row];
            for (int col = span.first; col <= span.last; ++col)
                line.mutableCell(col).setPayload(*atom);
        }
        return;
    }
    HyperLink link;
    link.start = Position{b.x(), b.yBase() + b.y()};
    if (isAscii(data))
        link.payload = std::string(view(data));
    hyperLinkTracking = std::move(link);
}

// Takes only the selection c followed by Base64: "c;SGk=" hands the bytes of "Hi" to the host. A
// query, "c;?", fails to decode and gets no reply.
void Terminal::oscClipboard(ByteSpan data)
{
    if (data.size() < 2 || data[0] != 'c' || data[1] != ';')
        return;
    auto decoded = decodeBase64(view(data.subspan(2)));
    if (!decoded)
        return;
    if (tdel)
        tdel->clipboardCopy(*this, ByteSpan(decoded->data(), decoded->size()));
}

void Terminal::oscNotification(ByteSpan data)
{
    std::string text(view(data));
    if (!isUtf8(text))
        return;
    auto parts = split(text, ';');
    if (parts.size() <= 2 || parts[0] != "notify")
        return;
    std::string body;
    // The split also cut at semicolons inside the body, so they are put back: "notify;T;a;b" gives
    // title T and body "a;b".
    for (size_t i = 2; i < parts.size(); ++i)
        body += (i > 2 ? ";" : "") + parts[i];
    if (tdel)
        tdel->notify(*this, parts[1], body);
}

// Splits each part at its first equals sign, so "name=a=b" maps name to "a=b". A repeated key
// keeps its last value. A part without an equals sign or with invalid UTF-8 ends the parse, and
// the entries before it are kept.
std::map<std::string, std::string> Terminal::parseInlineArguments(std::string_view text)
{
    std::map<std::string, std::string> result;
    for (auto &part : split(text, ';')) {
        size_t eq = part.find('=');
        if (eq == std::string::npos || !isUtf8(part))
            break;
        result[part.substr(0, eq)] = part.substr(eq + 1);
    }
    return result;
}

// The suffix picks the unit: "50%" is a percentage, "200px" pixels and "40" cells. A missing,
// malformed or out-of-range value, such as "0" or "101%", falls back to automatic instead of
// failing the image.
ImageSizeRequest Terminal::parseImageSizeRequest(const std::optional<std::string> &value)
{
    if (!value || *value == "auto")
        return ImageSizeRequest::automatic();
    auto number = [](std::string_view s) -> std::optional<long long> {
        size_t i = 0;
        if (!s.empty() && (s[0] == '+' || s[0] == '-'))
            i = 1;
        // A lone sign has no digits, and the twelve-character limit keeps std::stoll in range.
        if (i == s.size() || s.size() > 12)
            return std::nullopt;
        for (size_t k = i; k < s.size(); ++k)
            if (s[k] < '0' || s[k] > '9')
                return std::nullopt;
        return std::stoll(std::string(s));
    };
    const std::string &v = *value;
    if (v.size() >= 1 && v.back() == '%') {
        auto n = number(std::string_view(v).substr(0, v.size() - 1));
        return n && *n >= 1 && *n <= 100 ? ImageSizeRequest::percent(int(*n)) : ImageSizeRequest::automatic();
    }
    if (v.size() >= 2 && v.compare(v.size() - 2, 2, "px") == 0) {
        auto n = number(std::string_view(v).substr(0, v.size() - 2));
        return n && *n >= 1 && *n <= 4095 ? ImageSizeRequest::pixels(int(*n)) : ImageSizeRequest::automatic();
    }
    auto n = number(v);
    return n && *n >= 1 && *n <= 199 ? ImageSizeRequest::cells(int(*n)) : ImageSizeRequest::automatic();
}

// Splits at the first equals sign and the next colon: "File=inline=1;width=50%:SGk=" yields the
// key File, two arguments and the Base64 content. Other keys, and a File without inline=1, go to
// the host as the raw data.
void Terminal::oscInlineContent(ByteSpan data)
{
    std::string_view s = view(data);
    size_t eq = s.find('=');
    if (s.empty() || eq == std::string_view::npos)
        return;
    std::string key(s.substr(0, eq));
    if (!isUtf8(key))
        return;
    auto passOn = [&] {
        if (tdel)
            tdel->inlineContent(*this, data);
    };
    if (key != "File") {
        passOn();
        return;
    }
    size_t colon = s.find(':', eq + 1);
    if (colon == std::string_view::npos)
        return;
    auto args = parseInlineArguments(s.substr(eq + 1, colon - eq - 1));
    auto inlineArg = args.find("inline");
    if (inlineArg == args.end() || inlineArg->second != "1") {
        passOn();
        return;
    }
    auto decoded = decodeBase64(s.substr(colon + 1));
    if (!decoded)
        return;
    auto get = [&](const char *name) -> std::optional<std::string> {
        auto it = args.find(name);
        if (it == args.end())
            return std::nullopt;
        return it->second;
    };
    auto width = parseImageSizeRequest(get("width"));
    auto height = parseImageSizeRequest(get("height"));
    auto keep = get("preserveAspectRatio");
    // Only an explicit value other than 1 turns this off.
    bool preserve = !keep || *keep == "1";
    // The span points into the local decoded, so it is valid only during this call.
    if (tdel)
        tdel->createImage(*this, ByteSpan(decoded->data(), decoded->size()), width, height, preserve);
}

} // namespace Gossamvex

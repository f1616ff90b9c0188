/*
 * Builds and tears down the state of one emulated terminal, switches between its two screens, and
 * lets the host read cells, modes and colours. Bytes that are fed in come back as parser
 * callbacks: printable runs go on to handlePrint, unrecognized sequences become diagnostic lines,
 * and a DECRQSS request is collected piece by piece and then answered through sendResponse. Most
 * of the code works through buffer, a borrowed pointer to either normalBuffer or altBuffer that
 * must be repointed when its target is replaced. Callbacks that may outlast the terminal hold only
 * a weak reference to m_self, so m_self has to exist before they are installed.
 */
#include "terminal/core/Terminal.h"
#include "terminal/core/KittyGraphicsState.h"

#include <algorithm>
#include <cmath>

#include "terminal/core/TinyAtom.h"
#include "terminal/core/UnicodeUtil.h"

namespace Gossamvex {

// Matching is exact and case-sensitive; an unknown name gives nullopt rather than a default style.
std::optional<CursorStyle> cursorStyleFromString(const std::string &name)
{
    static const char *names[] = {"blinkBlock",      "steadyBlock", "blinkUnderline",
                                  "steadyUnderline", "blinkBar",    "steadyBar"};
    // The index found is cast straight to the enum, so the table must keep the order of
    // CursorStyle: "steadyBar" is found at 5 and becomes CursorStyle(5). A new style needs an
    // entry in both tables and a higher bound here.
    for (int i = 0; i < 6; ++i)
        if (name == names[i])
            return CursorStyle(i);
    return std::nullopt;
}

std::string toString(CursorStyle style)
{
    static const char *names[] = {"blinkBlock",      "steadyBlock", "blinkUnderline",
                                  "steadyUnderline", "blinkBar",    "steadyBar"};
    // Indexes without a check, so style must be one of the six named values.
    return names[int(style)];
}

// The default reaction is to adopt the colour. When the call comes from setForegroundColor, this
// re-enters it, and settingFgColor ends the recursion there. The background and cursor versions
// work the same way.
void TerminalDelegate::foregroundColorChanged(Terminal &source, Color color)
{
    source.setForegroundColor(color);
}
void TerminalDelegate::backgroundColorChanged(Terminal &source, Color color)
{
    source.setBackgroundColor(color);
}
void TerminalDelegate::cursorColorChanged(Terminal &source, std::optional<Color> color)
{
    source.setCursorColor(color);
}
std::pair<Color, Color> TerminalDelegate::getColors(Terminal &source)
{
    return {source.foregroundColor(), source.backgroundColor()};
}

std::string describeList(const std::vector<int> &values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ", ";
        out += std::to_string(values[i]);
    }
    return out + "]";
}

// Bytes are widened to int so that they print as numbers: a collected '?' shows as [63].
std::string describeBytes(const Bytes &values)
{
    std::vector<int> ints(values.begin(), values.end());
    return describeList(ints);
}

// The delegate, scheduler and diagnostics are borrowed and must outlive the terminal or be
// replaced; a null diagnostics falls back to standard output. The delegate already gets a
// mouseModeChanged call from setup() in here, at a point where graphics is still null.
Terminal::Terminal(TerminalDelegate *delegate, TerminalOptions opts, TerminalScheduler *scheduler,
                   TerminalDiagnostics *diagnostics)
    : options(std::move(opts))
    , tdel(delegate)
    , m_scheduler(scheduler)
    , m_diagnostics(diagnostics ? diagnostics : &TerminalDiagnostics::standardOutput())
    , m_self(std::make_shared<Terminal *>(this))
{
    installedColors.assign(Color::defaultInstalledColors.begin(), Color::defaultInstalledColors.end());
    defaultAnsiColors = Color::setupDefaultAnsiColors(installedColors);
    ansiColors = defaultAnsiColors;

    // The 80 by 25 size is provisional; setup(false) below resizes both screens to the size in the
    // options.
    normalBuffer = std::make_unique<Buffer>(80, 25, tabStopWidth, options.scrollback);
    normalBuffer->fillViewportRows(Attribute::plain);
    altBuffer = std::make_unique<Buffer>(80, 25, tabStopWidth, std::nullopt);
    buffer = normalBuffer.get();
    cc.send8bit = false;

    parser.setHandler(this);
    installScrollCallback(*normalBuffer);
    installScrollCallback(*altBuffer);
    normalBuffer->setupTabStops(-1, tabStopWidth);
    altBuffer->setupTabStops(-1, tabStopWidth);

    // Cells of both screens keep their link atoms alive across the process-wide sweep.
    std::weak_ptr<Terminal *> weak = m_self;
    // The marker is registered process-wide and may be called for a sweep that another terminal
    // started, so it captures a weak reference instead of this.
    m_atomMarker = TinyAtom::addLiveMarker([weak](std::vector<bool> &inUse) {
        auto self = weak.lock();
        if (!self)
            return;
        // The synchronized-output snapshot counts too, since it is what the host draws while it
        // exists; it is null at other times.
        for (Buffer *b :
             {(*self)->normalBuffer.get(), (*self)->altBuffer.get(), (*self)->synchronizedOutputBuffer.get()}) {
            if (!b)
                continue;
            auto &lines = b->lines();
            for (int i = 0; i < lines.count(); ++i) {
                // Lines are made on first read, so unmade ones are skipped and the rest are read
                // with peek, which keeps the sweep from creating lines.
                if (!lines.isMade(i))
                    continue;
                const BufferLine &line = lines.peek(i);
                // Packed lines hold no links.
                const CharData *cells = line.unpackedCells();
                // A null cells pointer ends the loop at once. Code 0 means that the cell has no
                // link.
                for (int c = 0; cells && c < line.dataSize(); ++c)
                    if (cells[c].payload.code)
                        inUse[cells[c].payload.code] = true;
            }
        }
    });

    setup(false);
    graphics = std::make_unique<KittyGraphicsState>();
}

// The timeout and the marker go first because both lead back into this object. Dropping m_self
// then makes the remaining weak references fail to lock, so a scroll callback that runs while the
// members are destroyed does nothing.
Terminal::~Terminal()
{
    if (synchronizedOutputTimeoutItem && m_scheduler)
        m_scheduler->cancel(*synchronizedOutputTimeoutItem);
    TinyAtom::removeLiveMarker(m_atomMarker);
    m_self.reset();
}

void Terminal::setDiagnostics(TerminalDiagnostics *sink)
{
    m_diagnostics = sink ? sink : &TerminalDiagnostics::standardOutput();
}

// Must be called for each newly built screen buffer, as createNormalBuffer does; without it, a
// scroll request from the buffer would not reach the terminal.
void Terminal::installScrollCallback(Buffer &b)
{
    std::weak_ptr<Terminal *> weak = m_self;
    b.scroll = [weak](bool isWrapped) {
        if (auto self = weak.lock())
            (*self)->scroll(isWrapped);
    };
}

// Shared by construction and full reset. Only a reset rebuilds the normal screen; otherwise both
// screens are resized in place.
void Terminal::setup(bool isReset)
{
    // Sizes from the options are raised to at least 2 columns and 1 row.
    cols = std::max(options.cols, MINIMUM_COLS);
    rows = std::max(options.rows, MINIMUM_ROWS);
    if (isReset) {
        // This frees the buffer that the buffer pointer may still name, so activateNormalBuffer
        // has to follow before anything uses it. Its early return cannot trigger here, because the
        // new buffer is allocated while the old one is still alive and so has a different address.
        createNormalBuffer();
        activateNormalBuffer(false);
    } else {
        normalBuffer->resize(cols, rows);
        altBuffer->resize(cols, rows);
    }

    cursorHidden = false;
    applicationKeypad = false;
    applicationCursor = false;
    originMode = false;
    marginMode = false;
    insertMode = false;
    wraparound = true;
    bracketedPasteMode = false;
    // Each buffer keeps its own copy of these three flags, which must agree with the terminal's
    // fields.
    for (Buffer *b : {normalBuffer.get(), altBuffer.get()}) {
        b->marginMode = false;
        b->insertMode = false;
        b->wraparound = true;
    }

    // Clears all four slots to null, so charset is null as well and no translation table is
    // selected.
    gCharsets = {};
    charset = gCharsets[0];
    gcharset = 0;
    gLevel = 0;
    curAttr = Attribute::plain;
    setMouseMode(MouseMode::off);

    // Margins are zero-based and inclusive: 25 rows give 0 to 24.
    buffer->setScrollTop(0);
    buffer->setScrollBottom(rows - 1);
    buffer->setMarginLeft(0);
    buffer->setMarginRight(cols - 1);

    cc.send8bit = false;
    conformance = TerminalConformance::vt500;
    // Column switching is off until a program allows it, as at power-up.
    allow80To132 = false;
    xtermTitleSetUtf = xtermTitleSetHex = xtermTitleQueryUtf = xtermTitleQueryHex = false;
    hyperLinkTracking.reset();
    cursorBlink = false;
    hostCurrentDirectory.reset();
    lineFeedMode = options.convertEol;
}

// Takes exactly 16 colours and ignores a list of another length. The whole palette is derived
// again from them, so entries changed since the last install are lost.
void Terminal::installPalette(const std::vector<Color> &colors)
{
    if (colors.size() != 16)
        return;
    installedColors = colors;
    defaultAnsiColors = Color::setupDefaultAnsiColors(installedColors);
    ansiColors = defaultAnsiColors;
}

// Registering a code again replaces its earlier handler.
void Terminal::registerOscHandler(int code, std::function<void(ByteSpan)> handler)
{
    m_oscHandlers[code] = std::move(handler);
}

void Terminal::createNormalBuffer()
{
    normalBuffer = std::make_unique<Buffer>(cols, rows, tabStopWidth, options.scrollback);
    installScrollCallback(*normalBuffer);
    normalBuffer->fillViewportRows(Attribute::plain);
    normalBuffer->setupTabStops(-1, tabStopWidth);
}

// The cursor position is carried over from the alternate screen, so the switch itself does not
// move it. Does nothing if the normal screen is already active.
void Terminal::activateNormalBuffer(bool clearAlt)
{
    if (buffer == normalBuffer.get())
        return;
    normalBuffer->setX(altBuffer->x());
    normalBuffer->setY(altBuffer->y());
    if (clearAlt) {
        // Image placements are removed while the alternate screen still has the lines they belong
        // to.
        if (graphics)
            graphics->removePlacements(*this, *altBuffer);
        altBuffer->clear();
    }
    buffer = normalBuffer.get();
}

// Mirrors activateNormalBuffer: the cursor position comes along, and a repeated switch changes
// nothing, so the screen is not filled a second time.
void Terminal::activateAltBuffer(std::optional<Attribute> fillAttribute)
{
    if (buffer == altBuffer.get())
        return;
    altBuffer->setX(normalBuffer->x());
    altBuffer->setY(normalBuffer->y());
    altBuffer->fillViewportRows(fillAttribute);
    buffer = altBuffer.get();
    if (graphics)
        graphics->removePlacements(*this, *altBuffer);
}

// Lines of the ring are made on first read, so the read-only accessors go through the mutable buffer;
// what they change is invisible from outside.
BufferLine *Terminal::lineAt(int row)
{
    if (row < 0 || row >= rows)
        return nullptr;
    return &buffer->lines()[row + buffer->yDisp()];
}

// Coordinates are zero-based and relative to the view; a column or row outside the screen gives
// nullopt.
std::optional<CharData> Terminal::getCharData(int col, int row) const
{
    if (col < 0 || col >= cols)
        return std::nullopt;
    const BufferLine *line = getLine(row);
    if (!line)
        return std::nullopt;
    return (*line)[col];
}

const BufferLine *Terminal::getLine(int row) const
{
    return const_cast<Terminal *>(this)->lineAt(row);
}

// Takes a row number that stays the same as old history is dropped, and subtracts linesTop to get
// the current index. With linesTop at 40, row 45 is index 5, while row 39 is gone and gives null.
const BufferLine *Terminal::getScrollInvariantLine(int row) const
{
    int index = row - buffer->linesTop;
    if (index < 0 || index >= buffer->lines().count())
        return nullptr;
    return &buffer->lines()[index];
}

std::optional<std::string> Terminal::getCharacter(int col, int row) const
{
    auto cd = getCharData(col, row);
    if (!cd)
        return std::nullopt;
    return stringForCellCode(cd->code);
}

Terminal::Modes Terminal::modes() const
{
    Modes m;
    m.applicationCursor = applicationCursor;
    m.applicationKeypad = applicationKeypad;
    m.bracketedPaste = bracketedPasteMode;
    m.sendFocus = sendFocus;
    m.cursorHidden = cursorHidden;
    m.insert = insertMode;
    m.originMode = originMode;
    m.wraparound = wraparound;
    m.reverseWraparound = reverseWraparound;
    m.lineFeed = lineFeedMode;
    m.alternateScreen = isCurrentBufferAlternate();
    m.synchronizedOutput = synchronizedOutputActive;
    m.mouse = m_mouseMode;
    m.mouseProtocol = mouseProtocol;
    return m;
}

int Terminal::lineCount(BufferKind kind) const
{
    const Buffer &b = kind == BufferKind::normal ? *normalBuffer : kind == BufferKind::alt ? *altBuffer : *buffer;
    return b.lines().count();
}

void Terminal::setGraphics(std::unique_ptr<TerminalGraphics> store)
{
    // A string being read still talks to the old store.
    parser.reset();
    graphics = std::move(store);
}

void Terminal::softReset()
{
    cmdSoftReset();
}

// During synchronized output the scroll figures come from the snapshot, but the cursor figures
// still come from the live buffer, so the two can differ. The viewport range is inclusive: yDisp
// 100 with 25 rows prints 100...124.
std::string Terminal::debugStateSnapshot() const
{
    const Buffer &view = synchronizedOutputBuffer ? *synchronizedOutputBuffer : *buffer;
    std::string s;
    s += "alt=" + std::string(isCurrentBufferAlternate() ? "true" : "false");
    s += " cols=" + std::to_string(cols) + " rows=" + std::to_string(rows);
    s += " x=" + std::to_string(buffer->x()) + " y=" + std::to_string(buffer->y());
    s += " savedX=" + std::to_string(buffer->savedX) + " savedY=" + std::to_string(buffer->savedY);
    s += " yBase=" + std::to_string(view.yBase()) + " yDisp=" + std::to_string(view.yDisp());
    s += " viewport=" + std::to_string(view.yDisp()) + "..." + std::to_string(view.yDisp() + rows - 1);
    s += " cursorHidden=" + std::string(cursorHidden ? "true" : "false");
    return s;
}

// The colour is stored before the guard is tested, so a delegate that answers with a different
// colour from inside the callback still gets it stored, just without a second notification. The
// other two colour setters follow the same pattern.
void Terminal::setForegroundColor(Color c)
{
    m_foregroundColor = c;
    if (settingFgColor || !tdel)
        return;
    settingFgColor = true;
    tdel->foregroundColorChanged(*this, c);
    settingFgColor = false;
}

void Terminal::setBackgroundColor(Color c)
{
    m_backgroundColor = c;
    if (settingBgColor || !tdel)
        return;
    settingBgColor = true;
    tdel->backgroundColorChanged(*this, c);
    settingBgColor = false;
}

void Terminal::setCursorColor(std::optional<Color> c)
{
    m_cursorColor = c;
    if (settingCursorColor || !tdel)
        return;
    settingCursorColor = true;
    tdel->cursorColorChanged(*this, c);
    settingCursorColor = false;
}

// Notifies the delegate on every call, even when the mode is unchanged.
void Terminal::setMouseMode(MouseMode mode)
{
    m_mouseMode = mode;
    if (tdel)
        tdel->mouseModeChanged(*this);
}

void Terminal::reportFocus(bool focused)
{
    if (!sendFocus)
        return;
    sendResponse({csi(), focused ? "I" : "O"});
}

uint32_t Terminal::hlsToRgb(int hue, int lightness, int saturation)
{
    auto clampPct = [](double v) { return std::clamp(int(v), 0, 100); };
    double r = 0, g = 0, b = 0;
    // Without saturation the hue has no effect and all three channels equal the lightness.
    if (saturation == 0) {
        r = g = b = std::clamp(lightness, 0, 100);
    } else {
        // Sixel hue starts at blue while the sectors below start at red, hence the shift by 240:
        // hue 0 becomes 240, sector 4, which is pure blue, and hue 120 becomes 0, red. The second
        // modulo keeps negative hues in range.
        int h = ((hue + 240) % 360 + 360) % 360;
        double l = lightness;
        double s = saturation;
        // Half the spread between the strongest and weakest channel, in percent. Lightness 50 with
        // saturation 100 gives 50, so the channels run from 0 to 100; with saturation 50 they run
        // from 25 to 75.
        double c2 = (1.0 - std::fabs(2.0 * l / 100.0 - 1.0)) * s * 0.5;
        double max = l + c2;
        double min = l - c2;
        int sector = h / 60;
        double f = double(h % 60) / 60.0;
        // In each 60-degree sector one channel stays at max, one at min, and the third moves
        // between them in proportion to f.
        switch (sector) {
        case 0:
            r = max;
            g = min + (max - min) * f;
            b = min;
            break;
        case 1:
            r = max - (max - min) * f;
            g = max;
            b = min;
            break;
        case 2:
            r = min;
            g = max;
            b = min + (max - min) * f;
            break;
        case 3:
            r = min;
            g = max - (max - min) * f;
            b = max;
            break;
        case 4:
            r = min + (max - min) * f;
            g = min;
            b = max;
            break;
        case 5:
            r = max;
            g = min;
            b = max - (max - min) * f;
            break;
        default:
            r = g = b = 0;
        }
    }
    // Integer form of p * 255 / 100, as 5243 / 2^19 is just over 1/100. It rounds down: 100 gives
    // 255 and 50 gives 127.
    auto scale = [&](double p) { return uint32_t((uint64_t(clampPct(p)) * 255 * 5243) >> 19); };
    return scale(r) << 16 | scale(g) << 8 | scale(b);
}

// --- parser wiring and diagnostics

void Terminal::print(ByteSpan run)
{
    handlePrint(run);
}

void Terminal::printStateReset()
{
    resetReadingBuffer();
}

void Terminal::unknownCsi(const std::vector<int> &pars, const Bytes &collect, uint8_t code)
{
    std::string text = "Gossamvex: Unknown CSI Code (collect=" + describeBytes(collect) + " code=";
    UnicodeUtil::appendUtf8(text, code);
    report(text + " pars=" + describeList(pars) + ")");
}

void Terminal::unknownEsc(const Bytes &collect, uint8_t code)
{
    std::string text = "Gossamvex: Unknown ESC Code: ESC + ";
    UnicodeUtil::appendUtf8(text, code);
    report(text + " txt=" + describeBytes(collect));
}

void Terminal::unknownOsc(int64_t number)
{
    report("Gossamvex: Unknown OSC code: " + std::to_string(number));
}

void Terminal::unknownApc(uint8_t identifier)
{
    std::string text = "Gossamvex: Unknown APC code: ";
    UnicodeUtil::appendUtf8(text, identifier);
    report(text);
}

bool Terminal::parseError(const ParsingState &)
{
    report("Gossamvex: Parsing error, state: Gossamvex.ParsingState");
    return false;
}

void Terminal::report(std::string_view text)
{
    if (silentLog)
        return;
    std::string line = "Info: ";
    line += text;
    m_diagnostics->report(line);
}

// Not subject to silentLog, unlike report().
void Terminal::trace(std::string_view text)
{
    m_diagnostics->trace(text);
}

// --- DECRQSS

void Terminal::DECRQSS::hook(const Bytes &, const std::vector<int> &, uint8_t)
{
    data.clear();
    isDiscarded = false;
}

// A request may arrive in several pieces, so the limit applies to their sum: two one-byte pieces
// fit, and a third byte discards the whole request. Later pieces are then ignored until unhook()
// replies.
void Terminal::DECRQSS::put(ByteSpan piece)
{
    if (isDiscarded)
        return;
    if (data.size() + piece.size() > maxRequestLength) {
        isDiscarded = true;
        data.clear();
        return;
    }
    data.insert(data.end(), piece.begin(), piece.end());
}

void Terminal::DECRQSS::unhook()
{
    Terminal &t = terminal;
    // An oversized request still gets the "0$r" refusal, so the program asking is not left
    // waiting.
    if (isDiscarded) {
        isDiscarded = false;
        t.report("DECRQSS request is more than " + std::to_string(maxRequestLength) + " bytes");
        t.sendResponse({t.dcs(), "0$r", t.st()});
        return;
    }
    std::string request;
    for (uint8_t b : data) {
        // A byte outside ASCII empties the request, which then matches no setting below and is
        // refused.
        if (b > 0x7F) {
            request.clear();
            break;
        }
        request.push_back(char(b));
    }
    std::optional<std::string> answer;
    Buffer &b = *t.buffer;
    // Margins are stored zero-based but reported one-based: a full 25-row region, 0 to 24, is
    // answered as "1;25r".
    if (request == "\"q")
        answer = "\"q";
    else if (request == "\"p")
        answer = "65;1\"p";
    else if (request == "r")
        answer = std::to_string(b.scrollTop() + 1) + ";" + std::to_string(b.scrollBottom() + 1) + "r";
    else if (request == "m")
        answer = t.curAttr.toSgr();
    else if (request == "s")
        answer = std::to_string(b.marginLeft() + 1) + ";" + std::to_string(b.marginRight() + 1) + "s";
    else if (request == " q")
        answer = "2 q";
    if (!answer) {
        t.report("Unknown DCS + " + request);
        t.sendResponse({t.dcs(), "0$r", t.st()});
        return;
    }
    // The prefix 1 marks a recognized request, against 0 in the refusals above.
    std::string body = "1$r" + *answer;
    t.sendResponse({t.dcs(), body, t.st()});
}

} // namespace Gossamvex

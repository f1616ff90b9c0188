#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "terminal/core/Attribute.h"
#include "terminal/core/Buffer.h"
#include "terminal/core/CharData.h"
#include "terminal/core/CharSets.h"
#include "terminal/core/Color.h"
#include "terminal/core/DirectMappedCache.h"
#include "terminal/core/EscapeSequenceParser.h"
#include "terminal/core/GraphemeTable.h"
#include "terminal/core/Line.h"
#include "terminal/core/TerminalDelegate.h"
#include "terminal/core/TerminalDiagnostics.h"
#include "terminal/core/TerminalGraphics.h"
#include "terminal/core/TerminalOptions.h"
#include "terminal/core/TerminalScheduler.h"

namespace Gossamvex {

// A cell address in a buffer's line list (row 0 is the oldest scroll-back line).
struct Position {
    int col = 0;
    int row = 0;
    bool operator==(const Position &) const = default;
};

// The state of one emulated terminal: size, the two screens, modes, character sets, colours, titles,
// mouse reporting and the parser that feeds it. Not thread-safe: fed, read and reset on one thread.
class Terminal : private ParserHandler {
public:
    enum class MouseMode { off, x10, vt200, buttonEventTracking, anyEvent };
    enum class MouseProtocolEncoding { x10, utf8, sgr, urxvt, sgrPixel };
    enum class TerminalConformance { vt100, vt200, vt300, vt400, vt500 };
    enum class BufferKind { active, normal, alt };
    using ProgressReportState = Gossamvex::ProgressReportState;
    using ProgressReport = Gossamvex::ProgressReport;
    using WindowManipulationCommand = Gossamvex::WindowManipulationCommand;

    static constexpr int MINIMUM_COLS = 2;
    static constexpr int MINIMUM_ROWS = 1;
    static constexpr double synchronizedOutputTimeoutSeconds = 1.0;
    static constexpr size_t maxTitleStackDepth = 10;
    // Scalars one cell can combine; marks beyond it are dropped.
    static constexpr size_t maxClusterScalars = 32;

    explicit Terminal(TerminalDelegate *delegate, TerminalOptions options = TerminalOptions::defaults(),
                      TerminalScheduler *scheduler = nullptr, TerminalDiagnostics *diagnostics = nullptr);
    ~Terminal() override;
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // --- the host's side: who hears the terminal, and where diagnostics and images go
    void setDelegate(TerminalDelegate *delegate) { tdel = delegate; }
    TerminalDelegate *delegate() const { return tdel; }
    void setDiagnostics(TerminalDiagnostics *sink);
    // While set (the default), lines about unhandled sequences are not written.
    void setSilentLog(bool silent) { silentLog = silent; }
    void setGraphics(std::unique_ptr<TerminalGraphics> store);
    // An extra OSC command, taking precedence over the built-in one of that number.
    void registerOscHandler(int code, std::function<void(ByteSpan)> handler);

    // --- bytes in: the child's output. Replies go out through the delegate's send().
    void feed(ByteSpan data) { parser.parse(data); }
    void feed(const Bytes &data) { parser.parse(ByteSpan(data.data(), data.size())); }
    void feed(std::string_view text)
    {
        parser.parse(ByteSpan(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
    }

    // --- what the host does to the terminal
    void resize(int newCols, int newRows);
    void changeScrollback(std::optional<int> newScrollback);
    // Lines of history kept above the screen; none: unlimited.
    std::optional<int> scrollback() const { return options.scrollback; }
    void resetToInitialState();
    void softReset();
    void installPalette(const std::vector<Color> &colors);
    void setForegroundColor(Color c);
    void setBackgroundColor(Color c);
    void setCursorColor(std::optional<Color> c);
    void reportFocus(bool focused);
    int encodeButton(int button, bool release, bool shift, bool meta, bool control) const;
    void sendMouseEvent(int buttonFlags, int x, int y, int pixelX, int pixelY);
    // Moves the view to a scroll-back row (the user scrolling); output moves it back to the bottom.
    void scrollTo(int row);
    size_t releaseUnusedAtoms();

    // --- damage: the rows changed since the last clear
    std::optional<std::pair<int, int>> getUpdateRange() const;
    std::optional<std::pair<int, int>> getScrollInvariantUpdateRange() const;
    void clearUpdateRange();

    // --- state, read-only
    struct Modes {
        bool applicationCursor = false;
        bool applicationKeypad = false;
        bool bracketedPaste = false;
        bool sendFocus = false;
        bool cursorHidden = false;
        bool insert = false;
        bool originMode = false;
        bool wraparound = true;
        bool reverseWraparound = false;
        bool lineFeed = false;
        bool alternateScreen = false;
        bool synchronizedOutput = false;
        MouseMode mouse = MouseMode::off;
        MouseProtocolEncoding mouseProtocol = MouseProtocolEncoding::x10;
    };
    Modes modes() const;
    std::pair<int, int> getDims() const { return {cols, rows}; }
    std::pair<int, int> getCursorLocation() const { return {buffer->x(), buffer->y()}; }
    int getTopVisibleRow() const { return buffer->yDisp(); }
    bool isCurrentBufferAlternate() const { return buffer == altBuffer.get(); }
    MouseMode mouseMode() const { return m_mouseMode; }
    // Lines in a buffer, scroll-back included.
    int lineCount(BufferKind kind = BufferKind::active) const;
    // The buffer a host draws: the synchronized-output snapshot while one exists, else the active one.
    const Buffer &displayBuffer() const { return synchronizedOutputBuffer ? *synchronizedOutputBuffer : *buffer; }
    std::optional<CharData> getCharData(int col, int row) const;
    const BufferLine *getLine(int row) const;
    const BufferLine *getScrollInvariantLine(int row) const;
    std::optional<std::string> getCharacter(int col, int row) const;
    std::string stringForCellCode(int32_t code) const;
    // The same text, named for callers that want the cell's one grapheme cluster.
    std::string characterForCellCode(int32_t code) const { return stringForCellCode(code); }
    std::u32string scalarsForCellCode(int32_t code) const;
    std::string textBetween(Position start, Position end) const;
    std::string getText(Position start, Position end) const;
    std::vector<std::shared_ptr<Line>> getLines(int startCol, int startRow, int endCol, int endRow,
                                                const Buffer &from) const;
    // Whole buffer as UTF-8, one line per buffer line (the only encoding the core offers).
    Bytes getBufferAsData(BufferKind kind = BufferKind::active) const;
    const std::string &windowTitle() const { return terminalTitle; }
    const std::optional<std::string> &currentDirectory() const { return hostCurrentDirectory; }
    Color foregroundColor() const { return m_foregroundColor; }
    Color backgroundColor() const { return m_backgroundColor; }
    std::optional<Color> cursorColor() const { return m_cursorColor; }
    const std::vector<Color> &palette() const { return ansiColors; }
    std::string debugStateSnapshot() const;

    // --- pure helpers
    // Packed 0xRRGGBB of a sixel HLS colour (hue with blue at 0, lightness and saturation in percent).
    static uint32_t hlsToRgb(int hue, int lightness, int saturation);
    static std::optional<ProgressReport> parseProgressReport(ByteSpan payload);
    static ImageSizeRequest parseImageSizeRequest(const std::optional<std::string> &value);
    // NAME=value pairs for a child started by a terminal host.
    static std::vector<std::string> environmentVariables(std::optional<std::string> termName, bool trueColor);
    // The same with the lookups injected (tests): the variable reader and whether a locale is installed.
    static std::vector<std::string> environmentVariables(std::optional<std::string> termName, bool trueColor,
                                                         const std::function<const char *(const char *)> &getEnv,
                                                         const std::function<bool(const std::string &)> &localeExists);

private:
    // Tests reach the internals through this seam only.
    friend struct TerminalTestSeam;
    // The image protocols work on the buffers, the cursor and the reply path.
    friend class TerminalGraphicsAccess;

    // Answers DCS $ q (request selection or setting).
    class DECRQSS : public DcsHandler {
    public:
        explicit DECRQSS(Terminal &terminal)
            : terminal(terminal)
        {}
        void hook(const Bytes &collect, const std::vector<int> &parameters, uint8_t finalByte) override;
        void put(ByteSpan data) override;
        void unhook() override;

        static constexpr size_t maxRequestLength = 2;
        Bytes data;
        bool isDiscarded = false;
        Terminal &terminal;
    };

    // UTF-8 decoding state of the print routine across runs.
    struct ReadingBuffer {
        uint8_t putbackBuffer[4]{};
        int putbackCount = 0;
    };

    // --- the parser's side (TerminalDispatch.cpp)
    void print(ByteSpan run) override;
    void printStateReset() override;
    void execute(uint8_t code) override;
    void csiDispatch(const std::vector<int> &pars, const Bytes &collect, uint8_t finalByte) override;
    void escDispatch(const Bytes &collect, uint8_t finalByte) override;
    void oscDispatch(int64_t number, ByteSpan data) override;
    void apcDispatch(uint8_t identifier, ByteSpan data) override;
    std::unique_ptr<DcsHandler> dcsHandler(const Bytes &collect, uint8_t finalByte) override;
    bool parseError(const ParsingState &state) override;
    void unknownCsi(const std::vector<int> &pars, const Bytes &collect, uint8_t code);
    void unknownEsc(const Bytes &collect, uint8_t code);
    void unknownOsc(int64_t number);
    void unknownApc(uint8_t identifier);
    Buffer &liveDisplayBuffer() { return synchronizedOutputBuffer ? *synchronizedOutputBuffer : *buffer; }
    BufferLine *lineAt(int row);
    std::map<int, std::function<void(ByteSpan)>> m_oscHandlers;

    // --- construction, screens, palette (Terminal.cpp)
    void setup(bool isReset);
    void createNormalBuffer();
    void activateNormalBuffer(bool clearAlt);
    void activateAltBuffer(std::optional<Attribute> fillAttribute);

    void setMouseMode(MouseMode mode);

    // --- printing (TerminalPrint.cpp)
    void handlePrint(ByteSpan run);
    void resetReadingBuffer() { readingBuffer.putbackCount = 0; }

    // --- cell codes, refresh range, replies (TerminalState.cpp)
    int32_t cellCodeForCharacter(std::string_view cluster);
    int32_t cellCodeForScalars(std::u32string_view scalars);
    // Gives back the grapheme handles no cell of either screen carries; returns how many.
    size_t releaseUnusedGraphemes();
    CharData makeCharData(const Attribute &attribute, int32_t code, int width) const
    {
        return CharData(attribute, code, width);
    }
    void updateRange(int line, bool scrolling = false);
    void updateRangeForBuffer(int line, Buffer &forBuffer);
    void updateFullScreen();
    void sendResponse(std::initializer_list<std::string_view> items);
    void sendResponseText(std::string_view text) { sendResponse({text}); }
    void resetScreen();
    // Reply introducers by cc.send8bit.
    std::string_view csi() const { return cc.send8bit ? "\x9b" : "\x1b["; }
    std::string_view osc() const { return cc.send8bit ? "\x9d" : "\x1b]"; }
    std::string_view dcs() const { return cc.send8bit ? "\x90" : "\x1bP"; }
    std::string_view st() const { return cc.send8bit ? "\x9c" : "\x1b\\"; }
    // A diagnostic line, written only while silentLog is clear ("Info: " is prepended).
    void report(std::string_view text);
    void trace(std::string_view text);
    bool tracing() const { return m_diagnostics->tracing(); }

    // --- control characters and cursor primitives (TerminalCursor.cpp)
    void cmdLineFeed();
    void cmdIndex();
    void cmdNextLine();
    void cmdCarriageReturn();
    void cmdBackspace();
    void cmdTab();
    void cmdTabSet();
    void cmdCursorForward(int n);
    void cmdCursorBackward(int n);
    void cmdColumnIndex(bool forward);
    void restrictCursor(bool limitToLastColumn = true);
    void setCursor(int col, int row);
    void insertOrDeleteColumn(bool insert, int column);
    bool cmdDesignateCharset(const Bytes &designation);
    void cmdSetLineRenderMode(BufferLine::RenderLineMode mode);
    void cmdScreenAlignmentTest();

    // --- CSI cursor and editing (TerminalCsi.cpp)
    void cmdInsertChars(const std::vector<int> &pars);
    void cmdCursorUp(const std::vector<int> &pars);
    void cmdCursorDown(const std::vector<int> &pars);
    void cmdCursorCharAbsolute(const std::vector<int> &pars);
    void cmdCursorPosition(const std::vector<int> &pars);
    void cmdEraseInDisplay(const std::vector<int> &pars);
    void cmdEraseInLine(const std::vector<int> &pars);
    void cmdDeleteChars(const std::vector<int> &pars);
    void cmdEraseChars(const std::vector<int> &pars);
    void cmdCharPosAbsolute(const std::vector<int> &pars);
    void cmdHPositionRelative(const std::vector<int> &pars);
    void cmdLinePosAbsolute(const std::vector<int> &pars);
    void cmdVPositionRelative(const std::vector<int> &pars);
    void cmdHVPosition(const std::vector<int> &pars);
    void cmdTabClear(const std::vector<int> &pars);
    void cmdCursorForwardTab(const std::vector<int> &pars);
    void cmdCursorBackwardTab(const std::vector<int> &pars);
    void cmdRepeatPrecedingCharacter(const std::vector<int> &pars);

    // --- SGR (TerminalSgr.cpp)
    void cmdCharAttributes(const std::vector<int> &pars, const Bytes &collect);
    static std::vector<std::optional<uint8_t>> parameterSeparators(const Bytes &parsTxt, size_t count);
    static int colonRunLength(size_t index, const std::vector<std::optional<uint8_t>> &separators);
    // Reads an extended colour (5;n or 2;r;g;b, in either separator form) at index into color; false,
    // leaving color alone, when the parameters give none. The index moves past what was read.
    static bool parseExtendedColor(size_t &index, const std::vector<std::optional<uint8_t>> &separators,
                                   const std::vector<int> &pars, size_t count, Attribute::Color &color);

    // --- modes (TerminalModes.cpp)
    void cmdSetMode(const std::vector<int> &pars, const Bytes &collect);
    void cmdResetMode(const std::vector<int> &pars, const Bytes &collect);
    void decSet(int mode, const Bytes &collect);
    void decReset(int mode, const Bytes &collect);
    void cmdRequestMode(const std::vector<int> &pars, bool dec);
    static Attribute reverseVideoAttribute()
    {
        return Attribute(Attribute::Color::defaultInvertedColor, Attribute::Color::defaultInvertedColor);
    }

    // --- device status, attributes, soft reset, cursor style, margins (TerminalReports.cpp)
    void cmdDeviceStatus(const std::vector<int> &pars, const Bytes &collect);
    void cmdSendDeviceAttributes(const std::vector<int> &pars, const Bytes &collect);
    void dispatchCsiP(const std::vector<int> &pars, const Bytes &collect);
    void cmdSoftReset();
    void cmdSetCursorStyle(const std::vector<int> &pars, const Bytes &collect);
    void setCursorStyle(CursorStyle style);
    void cmdSetScrollRegion(const std::vector<int> &pars, const Bytes &collect);
    void cmdWindowOptions(const std::vector<int> &pars);
    void cmdRequestChecksumRectangularArea(const std::vector<int> &pars);
    void cmdSetConformanceLevel(const std::vector<int> &pars);

    // --- rectangular areas (TerminalRect.cpp)
    struct Rectangle {
        int top, left, bottom, right;
    };
    std::optional<Rectangle> getRectangle(const std::vector<int> &pars, size_t start) const;
    void cmdCopyRectangularArea(const std::vector<int> &pars, const Bytes &collect);
    void cmdFillRectangularArea(const std::vector<int> &pars, const Bytes &collect);
    void dispatchCsiZ(const std::vector<int> &pars, const Bytes &collect);
    void cmdEraseRectangularArea(const std::vector<int> &pars);
    void dispatchCsiLeftBrace(const std::vector<int> &pars, const Bytes &collect);
    void cmdSelectiveEraseRectangularArea(const std::vector<int> &pars);
    void cmdInsertColumns(const std::vector<int> &pars, const Bytes &collect);
    void cmdScrollDown(const std::vector<int> &pars);
    // SL and SR: the scroll region's columns between the margins move left or right.
    void cmdScrollColumns(const std::vector<int> &pars, bool left);

    // --- OSC (TerminalOsc.cpp)
    void oscSetColors(ByteSpan data);
    void oscSetDynamicColors(int firstSlot, ByteSpan data);
    void oscResetColors(ByteSpan data);
    void resetAllColors();
    void oscSetCurrentDirectory(ByteSpan data);
    void oscSetCurrentDocument(ByteSpan data);
    void oscHyperlink(ByteSpan data);
    void oscClipboard(ByteSpan data);
    void oscNotification(ByteSpan data);
    void oscInlineContent(ByteSpan data);
    static std::map<std::string, std::string> parseInlineArguments(std::string_view text);
    void setTitle(const std::string &text);
    void setIconTitle(const std::string &text);

    // --- scrolling (TerminalScroll.cpp)
    void scroll(bool isWrapped = false);
    void reverseIndex();
    void cmdScrollUp(const std::vector<int> &pars);
    void cmdInsertLines(const std::vector<int> &pars);
    void cmdDeleteLines(const std::vector<int> &pars);
    void cmdSetMargins(const std::vector<int> &pars);
    void cmdDeleteColumns(const std::vector<int> &pars);
    void refresh(int startRow, int endRow);

    // --- save/restore, resize, reset, synchronized output (TerminalLifecycle.cpp)
    void cmdSaveCursor();
    void cmdRestoreCursor();
    void beginSynchronizedOutput();
    void endSynchronizedOutput();
    void armSynchronizedOutputTimeout();
    std::unique_ptr<Buffer> copyBuffer(Buffer &source);
    void showCursor();
    void hideCursor();
    void setGLevel(uint8_t level);
    void setGCharset(uint8_t slot, const CharSetTable *table);
    void notifyLineFeed();
    void removeAllImages();

    // --- mouse (TerminalMouse.cpp)
    void sendEvent(int buttonFlags, int x, int y);
    void sendMotion(int buttonFlags, int x, int y, int pixelX, int pixelY);

    // --- text extraction (TerminalText.cpp)

    // --- fields
    int cols = 80;
    int rows = 25;
    int tabStopWidth = 8;
    TerminalOptions options;
    std::unique_ptr<Buffer> normalBuffer;
    std::unique_ptr<Buffer> altBuffer;
    Buffer *buffer = nullptr;
    bool synchronizedOutputActive = false;
    std::unique_ptr<Buffer> synchronizedOutputBuffer;
    bool synchronizedOutputBufferIsAlternate = false;
    // The last snapshot, its loan returned: the next update reuses it rather than building a buffer anew
    // (agents wrap every frame in an update).
    std::unique_ptr<Buffer> m_spareSnapshot;
    std::optional<uint64_t> synchronizedOutputTimeoutItem;
    bool applicationKeypad = false;
    bool applicationCursor = false;
    bool sendFocus = false;
    bool cursorHidden = false;
    bool originMode = false;
    bool marginMode = false;
    bool insertMode = false;
    bool wraparound = true;
    bool bracketedPasteMode = false;
    const CharSetTable *charset = nullptr;
    std::array<const CharSetTable *, 4> gCharsets{};
    int gcharset = 0;
    bool reverseWraparound = false;
    Attribute curAttr;
    GraphemeTable graphemes;
    // Cell codes of scalars beyond the Basic Multilingual Plane, remembered per scalar.
    DirectMappedCache<int32_t, 8> singleScalarCodes;
    // Outcome of joining a scalar onto a cell code. Cluster handles never change meaning (the table
    // only grows), so the outcome can be remembered; emoji sequences repeat the same few joins.
    struct JoinOutcome {
        enum class Kind : uint8_t { tooLong, notOneCluster, selectorDropped, joined } kind;
        int32_t code = 0;
    };
    DirectMappedCache<JoinOutcome, 8> joinOutcomes;
    JoinOutcome computeJoin(int32_t cellCode, char32_t s);
    uint8_t gLevel = 0;
    bool cursorBlink = false;
    bool allow80To132 = false;
    // Declared before the parser so that a hooked image handler is destroyed before the store it uses.
    std::unique_ptr<TerminalGraphics> graphics;
    EscapeSequenceParser parser;
    int refreshStart = INT_MAX;
    int refreshEnd = -1;
    int scrollInvariantRefreshStart = INT_MAX;
    int scrollInvariantRefreshEnd = -1;
    bool userScrolling = false;
    bool lineFeedMode = false;
    bool smoothScroll = false;
    std::vector<Color> installedColors;
    std::vector<Color> defaultAnsiColors;
    std::vector<Color> ansiColors;
    CC cc;
    std::optional<std::string> hostCurrentDirectory;
    std::optional<std::string> hostCurrentDocument;
    MouseProtocolEncoding mouseProtocol = MouseProtocolEncoding::x10;
    bool xtermTitleSetUtf = false;
    bool xtermTitleSetHex = false;
    bool xtermTitleQueryUtf = false;
    bool xtermTitleQueryHex = false;
    TerminalConformance conformance = TerminalConformance::vt500;
    ReadingBuffer readingBuffer;
    struct HyperLink {
        Position start;
        std::string payload;
    };
    std::optional<HyperLink> hyperLinkTracking;
    bool silentLog = true;
    Buffer::LinePtr blankLine;
    std::string terminalTitle;
    std::string iconTitle;
    std::vector<std::string> terminalTitleStack;
    std::vector<std::string> terminalIconStack;

    void installScrollCallback(Buffer &b);
    // Erase attribute: default foreground, the current background, nothing else.
    Attribute eraseAttribute() const { return Attribute(Attribute::Color::defaultColor, curAttr.bg); }
    CharData eraseCell() const { return CharData(eraseAttribute(), 0, 1); }
    void setInsertMode(bool on);
    void setWraparound(bool on);
    void setMarginMode(bool on);
    void switchToAltScreen(int mode);
    void switchToNormalScreen(int mode, bool clearAlt, bool restoreCursor);
    void setColumnMode(bool wide);
    bool isFullWidthRegion() const;
    void printScalar(char32_t c);
    void printCell(int32_t code, int width);
    // The cursor in the pending-wrap column goes back onto the last column: every cursor movement
    // ends the pending wrap.
    void endPendingWrap();
    size_t printAsciiRun(const uint8_t *p, size_t n);
    bool tryJoin(char32_t c, bool ordinary);
    bool hasDelegate() const { return tdel != nullptr; }

    // The graphic character printed just before the current control or sequence, which REP
    // repeats; code -1 when something else came last. Each control and sequence forgets it as it
    // ends (ForgetLastPrinted), so REP acts only right after printed text, REP included.
    struct PrintedCharacter {
        int32_t code = -1;
        int width = 1;
    };
    PrintedCharacter m_lastPrinted;
    struct ForgetLastPrinted {
        PrintedCharacter &last;
        ~ForgetLastPrinted() { last = {}; }
    };

    TerminalDelegate *tdel = nullptr;
    TerminalScheduler *m_scheduler = nullptr;
    TerminalDiagnostics *m_diagnostics = nullptr;
    Color m_foregroundColor = Color::defaultForeground;
    Color m_backgroundColor = Color::defaultBackground;
    std::optional<Color> m_cursorColor;
    bool settingFgColor = false;
    bool settingBgColor = false;
    bool settingCursorColor = false;
    MouseMode m_mouseMode = MouseMode::off;
    int m_atomMarker = -1;
    // Full-table lookups left before the next grapheme sweep is tried.
    size_t m_graphemeSweepDeferral = 0;
    // Survives the terminal only as a weak reference held by scheduled work and scroll callbacks.
    std::shared_ptr<Terminal *> m_self;
};

// Writes a list in the bracketed form used by diagnostics: [1, 2].
std::string describeList(const std::vector<int> &values);
std::string describeBytes(const Bytes &values);

} // namespace Gossamvex

#pragma once

// The widget that shows one Terminal and lets a person work with it. It owns the terminal (it is the
// terminal's delegate), the caret, the progress bar and the scroller; it draws the rows that changed,
// at most once per refresh interval, from a cache of shaped glyphs; and it sends what the person types
// to its owner (TerminalViewDelegate).
//
// Drawing: every row is cut into cells whose style (font face, colours, lines) comes from a cache keyed
// by the cell's Attribute; glyphs are shaped once per face and cell text and then placed on the cell
// grid, so a frame shapes nothing it has seen before. Box-drawing and block characters are drawn as
// shapes (BoxDrawing.h), images from the lines' image lists.
//
// Input lives in its own classes; the widget's key, text-input, mouse and wheel handlers hand events
// to them (or, when none is installed, send typed text as it is), and the selection and search
// highlights are painted through selectedColumns() and paintHighlights().
//
// The view either owns its terminal or shows one it borrows from a session that outlives it
// (terminal/process/TerminalSession.h); a borrowed terminal keeps its size until the view is laid out.
//
// Everything runs on the GUI thread: the terminal is fed there and drawn there.

#include "terminal/core/Terminal.h"
#include "terminal/core/TerminalDelegate.h"
#include "terminal/core/TerminalDiagnostics.h"
#include "terminal/core/TerminalImage.h"
#include "terminal/view/TerminalScrollChangeOrigin.h"
#include "terminal/view/TerminalViewDelegate.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRawFont>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

class QPainter;
class QScrollBar;
class QAccessibleEvent;
class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace bramblet {
class QtTerminalScheduler;
class Theme;
} // namespace bramblet

namespace Gossamvex {

class CaretView;
class KittyGraphicsState;
class CursorMover;
class SearchService;
class SelectionService;
class TerminalDebugView;
class TerminalLinks;
class TerminalMouse;
class TerminalProgressBarView;
class TerminalTextInput;
struct MouseEvent;

// How a host switches the view's side effects in one step.
struct TerminalHostSideEffectsPolicy {
    bool autoDetectURLs = false;
    bool accessibilityNotificationsEnabled = true;
    bool operator==(const TerminalHostSideEffectsPolicy &) const = default;
};

class TerminalView : public QWidget, public TerminalDelegate {
    Q_OBJECT

public:
    // The four faces text is drawn with, all made from one font.
    struct FontSet {
        QFont normal, bold, italic, boldItalic;
        explicit FontSet(const QFont &font);
        const QFont &face(bool isBold, bool isItalic) const;
    };

    // One row stripe of a picture the program showed (sixel, inline file), attached to a buffer line.
    class ViewImage : public TerminalImage {
    public:
        ViewImage(QImage image, int col)
            : image(std::move(image))
            , m_col(col)
        {}
        int pixelWidth() const override { return image.width(); }
        int pixelHeight() const override { return image.height(); }
        int col() const override { return m_col; }
        void setCol(int c) override { m_col = c; }
        QImage image; // drawn at its size in device-independent pixels (its device pixel ratio applied)
    private:
        int m_col;
    };

    // How a cell is drawn, resolved from its Attribute once and cached.
    struct CellStyle {
        int face = 0; // 0 normal, 1 bold, 2 italic, 3 bold italic
        QColor foreground;
        QColor background;
        bool underline = false;
        QColor underlineColor;
        bool crossedOut = false;
        bool invisible = false;
    };

    enum class LinkRenderStyle { none, autoDetected, hoveredAutoDetected, explicitLink };

    explicit TerminalView(QWidget *parent = nullptr, std::optional<QFont> font = std::nullopt);
    ~TerminalView() override;

    // --- settings
    TerminalViewDelegate *terminalDelegate = nullptr;
    bool suppressScrollerFlash = false;
    uint64_t displayRefreshInterval = 16670000; // nanoseconds
    bool accessibilityNotificationsEnabled = true;
    // Where display updates post their accessibility notices; unset, to the accessibility framework
    // (which takes them only while an assistive tool listens).
    std::function<void(QAccessibleEvent &)> accessibilityNoticeSink;
    std::function<void(int)> onDisplayUpdated;
    double resizeDebounceInterval = 0; // seconds
    bool notifyUpdateChanges = false;
    // How long a progress report stays without a newer one (tests shorten it).
    int progressReportTimeoutMs = 15000;
    bool backspaceSendsControlH = false;
    bool allowMouseReporting = true;
    bool clickMovesCursor = false;
    bool optionAsMetaKey = true;
    std::function<std::optional<std::string>(const std::string &)> fileLinkResolver;
    std::function<void(const std::string &)> onOpenFileLink;

    bool freezeSizeUpdates() const { return m_freezeSizeUpdates; }
    void setFreezeSizeUpdates(bool freeze);
    TerminalHostSideEffectsPolicy hostSideEffectsPolicy() const
    {
        return {m_autoDetectURLs, accessibilityNotificationsEnabled};
    }
    void applyHostSideEffectsPolicy(TerminalHostSideEffectsPolicy policy);
    bool autoDetectURLs() const { return m_autoDetectURLs; }
    void setAutoDetectURLs(bool on);
    // Pointer moves without a button are taken while links can be hovered (automatic ones with the
    // mouse mode off, file links with a resolver) or the program reads all motion.
    bool shouldTrackMouse() const;
    void updateTrackingRegistration();

    QFont terminalFont() const { return m_fontSet.normal; }
    // A new font: new cell size and grid; the program keeps its modes and screen.
    void setTerminalFont(const QFont &font);
    void resetFontSize();
    const FontSet &fontSet() const { return m_fontSet; }

    QColor nativeForegroundColor() const { return m_nativeFg; }
    void setNativeForegroundColor(const QColor &color);
    QColor nativeBackgroundColor() const { return m_nativeBg; }
    void setNativeBackgroundColor(const QColor &color);
    bool useBrightColors() const { return m_useBrightColors; }
    void setUseBrightColors(bool on) { m_useBrightColors = on; }
    bool customBlockGlyphs() const { return m_customBlockGlyphs; }
    void setCustomBlockGlyphs(bool on);
    bool antiAliasCustomBlockGlyphs() const { return m_antiAliasCustomBlockGlyphs; }
    void setAntiAliasCustomBlockGlyphs(bool on);
    QColor caretColor() const;
    void setCaretColor(const QColor &color);
    std::optional<QColor> caretTextColor() const;
    void setCaretTextColor(std::optional<QColor> color);
    bool caretViewTracksFocus() const;
    void setCaretViewTracksFocus(bool on);
    QColor selectedTextBackgroundColor() const { return m_selectedTextBackgroundColor; }
    void setSelectedTextBackgroundColor(const QColor &color) { m_selectedTextBackgroundColor = color; }
    bool hasFocus() const;
    void setHasFocus(bool focused);
    // Colours of a theme: text and pane colours, the 16-colour palette, selection and caret.
    void applyTheme(const bramblet::Theme &theme);
    // Installs a 16-colour palette (anything else is ignored by the terminal; caches are emptied anyway).
    void installColors(const std::vector<Color> &colors);

    // --- the terminal
    Terminal &getTerminal() { return *m_terminal; }
    const Terminal &getTerminal() const { return *m_terminal; }
    std::optional<QSizeF> cellDimension() const { return m_cellDimension; }
    CaretView *caretView() const { return m_caretView; }
    TerminalProgressBarView *progressBarView() const { return m_progressBar; }
    QScrollBar *scroller() const { return m_scroller; }
    TerminalDebugView *debug = nullptr;
    std::optional<uint8_t> lastProgressValue() const { return m_lastProgressValue; }

    // --- feeding and sending
    void feed(std::string_view text);
    void feed(std::span<const uint8_t> bytes);
    void send(std::span<const uint8_t> data);
    void send(std::string_view text);
    void queuePendingDisplay();
    bool pendingDisplay() const { return m_pendingDisplay; }
    void updateDisplay(bool notifyAccessibility);
    // The display update now, without waiting for the refresh interval (tests, the last frame).
    void flushPendingDisplay();

    // --- scrolling
    bool canScroll() const;
    double scrollPosition() const;
    double scrollThumbsize() const;
    void scroll(double toPosition);
    void scrollTo(int row, bool notifyAccessibility);
    void scrollUp(int lines);
    void scrollDown(int lines);
    void pageUp();
    void pageDown();
    void updateScroller();
    void flashScroller();
    bool scrollerVisible() const;
    // 1 while shown, falling to 0 during the fade that hides it.
    double scrollerOpacity() const;

    // --- sizes
    QRect getOptimalFrameSize() const;
    void scheduleProcessSizeChange(QSize newSize);
    bool processSizeChange(QSize newSize);
    QSizeF computeFontDimensions() const;
    // The columns and rows a view of this size shows in this font, the scroller's strip left out.
    static std::pair<int, int> gridSize(const QFont &font, QSize size);
    QRect caretFrame() const;
    // What an input method reads around the caret: the caret's row (one character per cell, the
    // blanks after the caret dropped), the caret's index in it, and the selection's ends when the
    // selection lies on that row. Absolute positions are cell offsets, row x columns + column.
    struct InputContext {
        QString rowText;
        int cursor = 0;
        int anchor = 0;
        int absoluteCursor = 0;
    };
    InputContext inputContext() const;

    // --- debug trace and caret reconciliation
    using DebugTraceEmitter = std::function<void(const std::string &)>;
    const DebugTraceEmitter &debugTraceEmitter() const { return m_debugTraceEmitter; }
    void setDebugTraceEmitter(DebugTraceEmitter emitter);
    void emitDebugTrace(const std::string &line) const;
    std::string terminalDebugSnapshot() const;
    void traceCaretVisibility(const std::string &state);
    int viewportEndRow() const;
    int caretAbsoluteRow() const;
    int caretRepairTargetRow() const;
    bool isCaretInViewport() const;
    bool repairCaretViewport(bool notifyAccessibility);
    void ensureCaretIsVisible();

    // --- progress
    void handleProgressReport(const ProgressReport &report);
    void resetProgressReportTimer();
    void clearProgressReport();

    // --- colours and drawing
    QColor mapColor(Attribute::Color color, bool isForeground, bool isBold, bool useBrightColors);
    const CellStyle &getAttributes(const Attribute &attribute, LinkRenderStyle linkStyle);
    void resetCaches();
    void colorsChanged();
    // Half-open columns of a row that the selection covers; the selection pieces supply it.
    std::function<std::optional<std::pair<int, int>>(int row, int cols)> selectedColumnsProvider;
    virtual std::optional<std::pair<int, int>> selectedColumns(int row, int cols) const;
    // Painted after the text of the rows firstRow...lastRow (buffer rows): search matches, link hover.
    std::function<void(QPainter &, int firstRow, int lastRow)> highlightPainter;
    // Text input and pointer events go here first; returning true means handled.
    std::function<bool(QKeyEvent *)> keyHandler;
    std::function<bool(QInputMethodEvent *)> inputMethodHandler;
    std::function<bool(QMouseEvent *)> mouseHandler;
    std::function<bool(QWheelEvent *)> wheelHandler;
    std::function<void(const QString &link, const std::map<QString, QString> &params)> openLinkHandler;
    // Makes the selection inactive (size and font changes, buffer switches).
    std::function<void()> selectionClearer;
    // Glyph shaping passes so far (a cache miss each); drawing a screen seen before adds none.
    int glyphShapeCount() const { return m_glyphShapeCount; }
    // Where the caret would be drawn and how (for the caret view and tests).
    CursorStyle cursorStyle() const { return m_cursorStyle; }

signals:
    // Rows of the terminal changed and were drawn (new output, a scroll).
    void displayUpdated();

public:
    // The input pieces: selection, search, links, pointer, click-to-move and text input.
    SelectionService &selection() { return *m_selection; }
    const SelectionService &selection() const { return *m_selection; }
    SearchService &search() { return *m_search; }
    TerminalLinks &links() { return *m_links; }
    TerminalMouse &mouse() { return *m_mouse; }
    TerminalTextInput &textInput() { return *m_textInput; }
    // What the person saw of the link being opened (set while requestOpenLink runs).
    const std::optional<QString> &clickedLinkText() const { return m_clickedLinkText; }
    // Clipboard commands of the view.
    void copy();
    void paste();
    void selectAll();

    // Maps a pixel position to a buffer cell (column, absolute row).
    Position calculateMouseHit(QPointF point) const;

    // --- TerminalDelegate (the terminal reporting to the view)
    void showCursor(Terminal &source) override;
    void hideCursor(Terminal &source) override;
    void setTerminalTitle(Terminal &source, const std::string &title) override;
    void setTerminalIconTitle(Terminal &, const std::string &) override {}
    std::optional<std::vector<uint8_t>> windowCommand(Terminal &source,
                                                      const WindowManipulationCommand &command) override;
    void sizeChanged(Terminal &source) override;
    void send(Terminal &source, std::span<const uint8_t> data) override;
    void scrolled(Terminal &source, int yDisp) override;
    void linefeed(Terminal &) override {}
    void bufferActivated(Terminal &source) override;
    void synchronizedOutputChanged(Terminal &source, bool active) override;
    void bell(Terminal &source) override;
    bool isProcessTrusted(Terminal &) override { return true; }
    std::optional<std::pair<int, int>> cellSizeInPixels(Terminal &source) override;
    void mouseModeChanged(Terminal &source) override;
    void cursorStyleChanged(Terminal &source, CursorStyle newStyle) override;
    void hostCurrentDirectoryUpdated(Terminal &source) override;
    void colorChanged(Terminal &source, std::optional<int> idx) override;
    void foregroundColorChanged(Terminal &source, Color color) override;
    void backgroundColorChanged(Terminal &source, Color color) override;
    void inlineContent(Terminal &source, std::span<const uint8_t> content) override;
    void clipboardCopy(Terminal &, std::span<const uint8_t>) override {}
    void progressReport(Terminal &source, const ProgressReport &report) override;
    void createImageFromBitmap(Terminal &source, std::span<const uint8_t> bytes, int width, int height) override;
    void createImage(Terminal &source, std::span<const uint8_t> data, ImageSizeRequest width, ImageSizeRequest height,
                     bool preserveAspectRatio) override;
    // Places a picture at the cursor as stripes one cell row high, moving the cursor below it.
    void placeImage(const QImage &image, ImageSizeRequest width, ImageSizeRequest height, bool preserveAspectRatio);

    double devicePixelRatioForCells() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool) override { return false; }
    bool event(QEvent *event) override;

    // A view of a terminal it does not own (a session's): the owner makes the view the terminal's
    // delegate. With keepSize the terminal keeps its columns and rows until the view is laid out.
    TerminalView(QWidget *parent, Terminal &borrowed, bool keepSize, std::optional<QFont> font);
    bool ownsTerminal() const { return m_ownedTerminal != nullptr; }
    // Where the terminal's trace lines reach this view's trace hook (an owner that lends the terminal
    // installs it while the view is attached).
    TerminalDiagnostics *diagnostics() const;

    // The origin that scroll notices get while an action runs (the local-process view sets it).
    std::optional<TerminalScrollChangeOrigin> m_scrollOriginContext;

private:
    void setNativeColor(bool &busy, QColor &stored, const QColor &color, void (Terminal::*apply)(Color));
    struct GlyphPiece {
        QRawFont font;
        std::vector<quint32> glyphs;
        std::vector<QPointF> positions; // relative to the cell's left edge on the baseline
    };
    struct CellGlyphs {
        std::vector<GlyphPiece> pieces;
    };
    class Diagnostics;

    void construct();
    void setupInput();
    MouseEvent mouseEventFrom(const QMouseEvent *event, int clickCount) const;
    void syncInputSettings();
    void paintInputOverlays(QPainter &painter, int firstRow, int lastRow);
    void setupOptions();
    void setupForSize(double width, double height);
    void applyFontChange();
    void resizeTerminal(int cols, int rows);
    void setupScroller();
    void layoutChildren();
    void updateCursorPosition();
    void drawTerminalContents(QPainter &painter, const QRect &dirty);
    void drawRow(QPainter &painter, const Buffer &buffer, int row, double top, const QRect &dirty);
    const CellGlyphs &glyphsFor(int face, int32_t code);
    CellGlyphs shape(int face, const QString &text);
    LinkRenderStyle linkRenderStyle(const CharData &cell) const;
    void markWholeScreenChanged();
    void scrollerMoved(int value);
    void scrollerActivated(int action);
    void applicationStateChanged(Qt::ApplicationState state);
    void postAccessibilityNotices();
    void refreshPointerShape();
    // Ctrl went down or up: the file link under a resting pointer is hovered or dropped.
    void controlKeyChanged(const QKeyEvent *event);
    void cancelScrollerFade();
    std::string textForCode(int32_t code) const;
    // The active buffer (the display buffer may be a synchronized-output copy of it).
    const Buffer &liveBuffer() const;

    std::unique_ptr<bramblet::QtTerminalScheduler> m_scheduler;
    std::unique_ptr<Diagnostics> m_diagnostics;
    std::unique_ptr<Terminal> m_ownedTerminal;
    Terminal *m_terminal = nullptr;
    const KittyGraphicsState *m_kitty = nullptr;              // the terminal's image store
    bool m_borrowedAtSetup = false;                           // set while a borrowing view is made
    std::unordered_map<uint32_t, QImage> m_placeholderImages; // pictures of one drawing pass
    std::unique_ptr<SelectionService> m_selection;
    std::unique_ptr<SearchService> m_search;
    std::unique_ptr<TerminalLinks> m_links;
    std::unique_ptr<CursorMover> m_mover;
    std::unique_ptr<TerminalTextInput> m_textInput;
    std::unique_ptr<TerminalMouse> m_mouse;
    QTimer m_autoScrollTimer;
    std::optional<QString> m_clickedLinkText;
    int m_clickCount = 1;
    // The last press, to count clicks by time and distance (Qt reports at most double clicks).
    struct LastPress {
        quint64 timestamp = 0;
        QPointF position;
        Qt::MouseButton button = Qt::NoButton;
    };
    std::optional<LastPress> m_lastPress;
    int countClick(const QMouseEvent *event);
    FontSet m_fontSet;
    std::array<QRawFont, 4> m_rawFonts;
    std::optional<QSizeF> m_cellDimension;
    double m_baselineOffset = 0;
    double m_underlinePosition = 1;
    double m_underlineThickness = 1;
    double m_strikeOutPosition = 3;
    CaretView *m_caretView = nullptr;
    TerminalProgressBarView *m_progressBar = nullptr;
    QScrollBar *m_scroller = nullptr;
    QTimer m_displayTimer;
    QTimer m_scrollerHideTimer;
    QGraphicsOpacityEffect *m_scrollerOpacity = nullptr;
    QPropertyAnimation *m_scrollerFade = nullptr;
    friend class TerminalAccessible;
    // What assistive tools were last told: the screen text, the caret and the selection offsets.
    QString m_accessibleText;
    int m_accessibleCaret = -1;
    std::pair<int, int> m_accessibleSelection{-1, -1};
    QTimer m_resizeDebounceTimer;
    QTimer m_progressReportTimer;
    bool m_pendingDisplay = false;
    bool m_fullRedrawPending = false;
    bool m_freezeSizeUpdates = false;
    std::optional<QSize> m_pendingResizeSize;
    bool m_autoDetectURLs = false;
    std::optional<std::string> m_hoveredLinkPayload;
    QColor m_nativeFg;
    QColor m_nativeBg;
    bool m_settingFg = false;
    bool m_settingBg = false;
    bool m_useBrightColors = true;
    bool m_customBlockGlyphs = true;
    bool m_antiAliasCustomBlockGlyphs = false;
    QColor m_selectedTextBackgroundColor;
    bool m_hasFocus = false;
    CursorStyle m_cursorStyle = CursorStyle::blinkBlock;
    std::optional<uint8_t> m_lastProgressValue;
    bool m_updatingScroller = false;
    DebugTraceEmitter m_debugTraceEmitter;
    std::optional<std::string> m_lastCaretVisibility;

    std::array<std::optional<QColor>, 256> m_colors;
    std::unordered_map<Attribute::Color, QColor> m_trueColors;
    std::unordered_map<Attribute, CellStyle> m_attributes;
    std::unordered_map<Attribute, CellStyle> m_urlAttributes;
    // Shaped glyphs per face: ASCII in a flat table, everything else by cell text.
    std::array<std::array<std::unique_ptr<CellGlyphs>, 128>, 4> m_asciiGlyphs;
    std::array<std::unordered_map<std::string, CellGlyphs>, 4> m_glyphs;
    int m_glyphShapeCount = 0;
    // Pictures of kitty placements, converted once per pixel buffer.
    std::unordered_map<const void *, std::pair<std::weak_ptr<const void>, QImage>> m_kittyImages;
};

} // namespace Gossamvex

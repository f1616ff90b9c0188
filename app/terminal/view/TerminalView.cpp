/*
 * Shows a Terminal in a Qt widget: bytes fed in become repaints of the rows that changed, and
 * keys, text and pointer events become bytes for the delegate. Output goes from feed() through the
 * terminal to queuePendingDisplay(), whose timer runs updateDisplay(), which moves the caret and
 * invalidates a band of pixels. Input first picks up the owner's current settings where the mouse
 * is involved, then passes through the key encoder or the mouse piece to send(). The terminal is
 * either made here on first set-up or borrowed, and it reports back through the delegate methods
 * near the end. The cell size links pixels to the grid throughout, so it must be measured before
 * any sizing or hit test.
 */
#include "terminal/view/TerminalView.h"

#include "terminal/core/KittyGraphicsState.h"
#include "terminal/core/TerminalGraphicsAccess.h"

#include "model/Log.h"
#include "processes/QtTerminalScheduler.h"
#include "terminal/view/BufferRows.h"
#include "terminal/view/CaretView.h"
#include "terminal/view/CursorMover.h"
#include "terminal/view/SearchService.h"
#include "terminal/view/SelectionService.h"
#include "terminal/view/TerminalAccessible.h"
#include "terminal/view/TerminalDebugView.h"
#include "terminal/view/TerminalFont.h"
#include "terminal/view/TerminalKeyEncoder.h"
#include "terminal/view/TerminalLinkNotice.h"
#include "terminal/view/TerminalLinks.h"
#include "terminal/view/TerminalMouse.h"
#include "terminal/view/TerminalProgressBarView.h"
#include "terminal/view/TerminalTextInput.h"
#include "ui/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace Gossamvex {

void TerminalViewDelegate::requestOpenLink(TerminalView &source, const QString &link,
                                           const std::map<QString, QString> &params)
{
    // An installed handler replaces the checked opening below completely and gets the link as it
    // stands. When the click comes from the view's mouse host, the clicked text is set just before
    // this call and reset right after it, so it has to be used before returning.
    if (source.openLinkHandler) {
        source.openLinkHandler(link, params);
        return;
    }
    // The guarded opening: a link whose text differs from its target, or that is not a web link,
    // opens only after the prompt has shown where it goes.
    TerminalLinkOpener::openCheckedLink(link, source.clickedLinkText(), &source);
}

void TerminalViewDelegate::bell(TerminalView &)
{
    QApplication::beep();
}

// The terminal's own trace lines reach the view's trace hook; its reports go to standard output.
class TerminalView::Diagnostics : public TerminalDiagnostics {
public:
    explicit Diagnostics(TerminalView *view)
        : m_view(view)
    {}
    void report(std::string_view line) override { TerminalDiagnostics::standardOutput().report(line); }
    void trace(std::string_view line) override { m_view->emitDebugTrace(std::string(line)); }
    // Asked afresh at each call, so setting or removing the emitter takes effect at once and no
    // trace text needs building while none is set.
    bool tracing() const override { return bool(m_view->debugTraceEmitter()); }

private:
    // Not owned. The view holds this object in m_diagnostics, so the view exists for as long as
    // this pointer does.
    TerminalView *m_view;
};

namespace {

QColor toQColor(Color c)
{
    // Color carries 16 bits for each channel and no alpha, so the result is made fully opaque with
    // 0xFFFF.
    return QColor::fromRgba64(c.red, c.green, c.blue, 0xFFFF);
}

Color fromQColor(const QColor &color)
{
    // An invalid QColor has no channels to convert, so it becomes a mid grey: 35389 of 65535 is
    // about 54 percent in red, green and blue alike.
    if (!color.isValid())
        return Color(35389, 35389, 35389);
    // toRgb() comes first because a QColor may be held in another model such as HSV. Alpha is
    // dropped here, so a colour that goes through Color and back comes out opaque.
    const QRgba64 rgba = color.toRgb().rgba64();
    return Color(rgba.red(), rgba.green(), rgba.blue());
}

std::string flagText(bool b)
{
    return b ? "true" : "false";
}

} // namespace

TerminalView::FontSet::FontSet(const QFont &font)
    : normal(font)
    , bold(font)
    , italic(font)
    , boldItalic(font)
{
    // The normal face keeps the weight and slant of the font passed in, and the others add to
    // that. A font that is already bold therefore leaves normal bold as well.
    bold.setBold(true);
    italic.setItalic(true);
    boldItalic.setBold(true);
    boldItalic.setItalic(true);
}

const QFont &TerminalView::FontSet::face(bool isBold, bool isItalic) const
{
    if (isBold)
        return isItalic ? boldItalic : bold;
    return isItalic ? italic : normal;
}

TerminalView::TerminalView(QWidget *parent, std::optional<QFont> font)
    : QWidget(parent)
    , m_scheduler(std::make_unique<bramblet::QtTerminalScheduler>(this))
    , m_diagnostics(std::make_unique<Diagnostics>(this))
    , m_fontSet(font ? *font : defaultTerminalFont())
{
    // m_terminal is still unset at this point. setupForSize(), reached through construct(), sees
    // that and makes a terminal the view owns.
    construct();
}

TerminalView::TerminalView(QWidget *parent, Terminal &borrowed, bool keepSize, std::optional<QFont> font)
    : QWidget(parent)
    , m_scheduler(std::make_unique<bramblet::QtTerminalScheduler>(this))
    , m_diagnostics(std::make_unique<Diagnostics>(this))
    , m_terminal(&borrowed)
    , m_kitty(dynamic_cast<const KittyGraphicsState *>(TerminalGraphicsAccess::graphicsOf(borrowed)))
    , m_borrowedAtSetup(keepSize)
    , m_fontSet(font ? *font : defaultTerminalFont())
{
    construct();
    // The flag covers construct() alone: it stops setupForSize() from resizing the borrowed
    // terminal to a widget that has no real size yet. Once it is cleared, the next size change
    // fits the terminal to the view.
    m_borrowedAtSetup = false;
    // What the terminal did while nobody showed it is drawn whole.
    updateScroller();
    // construct() has marked the whole screen as changed, so this one queued update covers all
    // rows, not just those in the terminal's own update range.
    queuePendingDisplay();
}

TerminalDiagnostics *TerminalView::diagnostics() const
{
    return m_diagnostics.get();
}

void TerminalView::construct()
{
    // Qt does not clear the background of an opaque widget, so painting has to cover each exposed
    // pixel. This is why updateDisplay() stretches the last row's band down to the bottom edge.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    m_selectedTextBackgroundColor = palette().color(QPalette::Highlight);

    m_displayTimer.setSingleShot(true);
    // Qt's default coarse timers may drift by some percent of the interval, which would make the
    // spacing of display updates uneven.
    m_displayTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_displayTimer, &QTimer::timeout, this, [this] {
        updateDisplay(true);
        if (debug)
            debug->update();
        m_pendingDisplay = false;
    });
    m_scrollerHideTimer.setSingleShot(true);
    m_scrollerHideTimer.setInterval(1500);
    connect(&m_scrollerHideTimer, &QTimer::timeout, this, [this] { m_scrollerFade->start(); });
    m_resizeDebounceTimer.setSingleShot(true);
    connect(&m_resizeDebounceTimer, &QTimer::timeout, this, [this] {
        // The pending size is taken out before it is handled, so a resize that arrives during the
        // handling can store a new one without it being wiped afterwards.
        if (!m_pendingResizeSize)
            return;
        const QSize size = *m_pendingResizeSize;
        m_pendingResizeSize.reset();
        // A widget squeezed to one pixel or less during layout is ignored, so the terminal keeps
        // its grid until a usable size arrives.
        if (size.width() > 1 && size.height() > 1 && processSizeChange(size))
            QWidget::update();
    });
    TerminalAccessible::install();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &TerminalView::applicationStateChanged);
    m_progressReportTimer.setSingleShot(true);
    connect(&m_progressReportTimer, &QTimer::timeout, this, [this] { clearProgressReport(); });

    // The order matters. setupOptions() subtracts the scroller's width, so the scroller must
    // exist. It also makes the terminal and the caret view, and setupInput() binds references to
    // that terminal.
    setupScroller();
    setupOptions();
    setupInput();
    // A mouse mode reported while the terminal was being constructed was passed over because
    // m_terminal was not set yet, so tracking is settled here.
    updateTrackingRegistration();
    // Made before applyTheme() so that it receives the accent colour, and before the final
    // layoutChildren() so that it receives its geometry.
    m_progressBar = new TerminalProgressBarView(this);
    m_progressBar->hide();
    m_progressBar->raise();
    applyTheme(bramblet::Theme::fallback());
    layoutChildren();
}

TerminalView::~TerminalView()
{
    // Nothing the terminal reports while it goes may reach a half-destroyed view; a borrowed terminal
    // was handed back by its owner before.
    if (m_ownedTerminal)
        m_ownedTerminal->setDelegate(nullptr);
    m_displayTimer.stop();
}

// --- set-up and sizes

void TerminalView::setupScroller()
{
    // Every layout comes through here, but the bar, its effect and its animation are built the
    // first time and reused. Later calls just place the bar again.
    if (!m_scroller) {
        m_scroller = new QScrollBar(Qt::Vertical, this);
        m_scroller->setEnabled(false);
        m_scroller->hide();
        m_scroller->setCursor(Qt::ArrowCursor);
        connect(m_scroller, &QScrollBar::valueChanged, this, &TerminalView::scrollerMoved);
        connect(m_scroller, &QScrollBar::actionTriggered, this, &TerminalView::scrollerActivated);
        // After its time on screen the scroller fades out over 0.4 s, then hides.
        m_scrollerOpacity = new QGraphicsOpacityEffect(m_scroller);
        m_scrollerOpacity->setOpacity(1);
        m_scroller->setGraphicsEffect(m_scrollerOpacity);
        m_scrollerFade = new QPropertyAnimation(m_scrollerOpacity, "opacity", this);
        m_scrollerFade->setDuration(400);
        m_scrollerFade->setStartValue(1.0);
        m_scrollerFade->setEndValue(0.0);
        // The finished signal comes when the fade reaches its end, not when it is stopped halfway.
        // Opacity goes back to 1 after hiding, so the next show starts fully opaque.
        connect(m_scrollerFade, &QPropertyAnimation::finished, this, [this] {
            m_scroller->hide();
            m_scrollerOpacity->setOpacity(1);
        });
    }
    // The bar hugs the right edge at full height. With a view 814 wide and a style extent of 14,
    // it starts at x 800.
    const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroller);
    m_scroller->setGeometry(width() - w, 0, w, height());
}

void TerminalView::layoutChildren()
{
    setupScroller();
    if (m_progressBar)
        m_progressBar->setGeometry(0, 0, width(), 2);
}

void TerminalView::setupOptions()
{
    // The bar's width is taken off even while the bar is hidden. Showing or fading it then neither
    // covers a column nor changes the column count.
    setupForSize(width() - m_scroller->width(), height());
}

namespace {

QSizeF cellSizeOf(const QFont &font)
{
    const QFontMetricsF fm(font);
    // A fraction of a pixel is rounded up so that no glyph is cut: ascent 11.6, descent 3.1 and
    // leading 0 give 14.7, hence 15. Negative leading is ignored. The lower limit of 1 keeps the
    // divisions that turn pixels into rows away from zero.
    const double height = std::clamp(std::ceil(fm.ascent() + fm.descent() + std::max(0.0, fm.leading())), 1.0, 8192.0);
    // One advance stands for all columns, which suits a fixed-width font. An advance of 8.4
    // becomes 8, so column edges fall on whole pixels.
    const double width = std::max(1.0, std::round(fm.horizontalAdvance(QLatin1Char('W'))));
    return {width, height};
}

} // namespace

QSizeF TerminalView::computeFontDimensions() const
{
    return cellSizeOf(m_fontSet.normal);
}

std::pair<int, int> TerminalView::gridSize(const QFont &font, QSize size)
{
    const QSizeF cell = cellSizeOf(font);
    // No view is involved here, so the bar width comes from the application's style. An 814 by 600
    // area with a 14 pixel bar and cells of 8 by 15 holds 100 columns and 40 rows.
    const int scroller = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return {std::max(int((size.width() - scroller) / cell.width()), Terminal::MINIMUM_COLS),
            std::max(int(size.height() / cell.height()), Terminal::MINIMUM_ROWS)};
}

// Measures the font, then brings the terminal and the caret in line with it. The cell size has to
// come first, since rows, columns and the caret rectangle are all derived from it. It can be
// called again: an existing terminal is resized and an existing caret view is reused.
void TerminalView::setupForSize(double width, double height)
{
    resetCaches();
    m_cellDimension = computeFontDimensions();
    const QFontMetricsF fm(m_fontSet.normal);
    // The share of the cell's height that lies below the baseline, rounded up to whole pixels: a
    // descent of 3.1 without leading gives 4.
    m_baselineOffset = std::ceil(fm.descent() + std::max(0.0, fm.leading()));
    m_underlinePosition = std::max(1.0, fm.underlinePos());
    m_underlineThickness = std::max(1.0, fm.lineWidth());
    m_strikeOutPosition = fm.strikeOutPos();
    // Bit 0 of the index means bold and bit 1 italic, so the slots are 0 normal, 1 bold, 2 italic
    // and 3 both. Any lookup in m_rawFonts must build its index in the same way.
    for (int face = 0; face < 4; face++)
        m_rawFonts[size_t(face)] = QRawFont::fromFont(m_fontSet.face(face & 1, face & 2));
    const int cols = std::max(int(width / m_cellDimension->width()), Terminal::MINIMUM_COLS);
    const int rows = std::max(int(height / m_cellDimension->height()), Terminal::MINIMUM_ROWS);
    if (m_borrowedAtSetup) {
        // A borrowed terminal keeps its size until the view is laid out.
    } else if (m_terminal) {
        m_terminal->resize(cols, rows);
    } else {
        TerminalOptions options = TerminalOptions::defaults();
        options.cols = cols;
        options.rows = rows;
        // Copied from the same options the terminal gets, so the caret view created further down
        // starts with the style the terminal believes it has.
        m_cursorStyle = options.cursorStyle;
        // The view passes itself as the delegate, so reports may arrive while the constructor is
        // still running and m_terminal is unset. Delegate methods reachable at that time have to
        // cope with this.
        m_ownedTerminal = std::make_unique<Terminal>(this, options, m_scheduler.get(), m_diagnostics.get());
        m_terminal = m_ownedTerminal.get();
        // The view keeps a handle on the image store: virtual placements are drawn from it.
        auto store = std::make_unique<KittyGraphicsState>();
        // The raw pointer must be taken before the move, which hands the store over to the
        // terminal and leaves the local pointer empty. It does not own the store.
        m_kitty = store.get();
        m_terminal->setGraphics(std::move(store));
    }
    const QRect caret(QPoint(0, 0), m_cellDimension->toSize());
    if (m_caretView) {
        m_caretView->resize(caret.size());
        m_caretView->updateAnimation();
    } else {
        m_caretView = new CaretView(caret, m_cursorStyle, this);
        m_caretView->show();
    }
    markWholeScreenChanged();
    QWidget::update();
}

void TerminalView::applyFontChange()
{
    resetCaches();
    // Both glyph stores are emptied together with the change of faces, here and in
    // resetFontSize(), so that nothing looked up in the old fonts is drawn with the new ones.
    m_glyphs = {};
    m_asciiGlyphs = {};
    m_cellDimension = computeFontDimensions();
    const QFontMetricsF fm(m_fontSet.normal);
    m_baselineOffset = std::ceil(fm.descent() + std::max(0.0, fm.leading()));
    m_underlinePosition = std::max(1.0, fm.underlinePos());
    m_underlineThickness = std::max(1.0, fm.lineWidth());
    m_strikeOutPosition = fm.strikeOutPos();
    for (int face = 0; face < 4; face++)
        m_rawFonts[size_t(face)] = QRawFont::fromFont(m_fontSet.face(face & 1, face & 2));
    // The text area is what the scroller leaves, as for every other size change, and the program's
    // modes, margins and attributes stay: a full-screen program keeps running through a font change.
    const int cols = int((width() - m_scroller->width()) / m_cellDimension->width());
    const int rows = int(height() / m_cellDimension->height());
    // A view too small for a single cell leaves the terminal at its old size, where setupForSize()
    // would fall back to the minimum grid.
    if (cols > 0 && rows > 0)
        resizeTerminal(cols, rows);
    if (m_caretView) {
        m_caretView->resize(m_cellDimension->toSize());
        m_caretView->updateAnimation();
    }
    markWholeScreenChanged();
    queuePendingDisplay();
    QWidget::update();
}

void TerminalView::resizeTerminal(int cols, int rows)
{
    m_terminal->resize(cols, rows);
    if (terminalDelegate) {
        // The size is read back, not passed on from the arguments, so the delegate hears what the
        // terminal settled on.
        auto [c, r] = m_terminal->getDims();
        terminalDelegate->sizeChanged(*this, c, r);
    }
    updateScroller();
}

// Returns true when the grid changed, which tells callers whether a repaint is due. Pixel changes
// that stay within a cell end early and leave the selection alone: with cells 8 wide, text areas
// of 800 and 806 pixels both give 100 columns.
bool TerminalView::processSizeChange(QSize size)
{
    if (!m_cellDimension)
        return false;
    const int rows = int(size.height() / m_cellDimension->height());
    const int cols = int((size.width() - m_scroller->width()) / m_cellDimension->width());
    if (cols < 1 || rows < 1)
        return false;
    auto [curCols, curRows] = m_terminal->getDims();
    if (cols == curCols && rows == curRows)
        return false;
    // The selection's rows and columns belong to the old grid, so it is dropped before the resize
    // changes what those positions refer to.
    if (selectionClearer)
        selectionClearer();
    m_terminal->resize(cols, rows);
    if (terminalDelegate)
        terminalDelegate->sizeChanged(*this, cols, rows);
    updateScroller();
    markWholeScreenChanged();
    queuePendingDisplay();
    return true;
}

// Takes one of three ways. While frozen, the size is just remembered; without a debounce interval
// it is applied at once; otherwise the timer restarts, so a burst of resize events ends in one
// terminal resize with the last size.
void TerminalView::scheduleProcessSizeChange(QSize newSize)
{
    if (m_freezeSizeUpdates) {
        m_pendingResizeSize = newSize;
        m_resizeDebounceTimer.stop();
        return;
    }
    if (resizeDebounceInterval <= 0) {
        m_pendingResizeSize.reset();
        m_resizeDebounceTimer.stop();
        if (processSizeChange(newSize))
            QWidget::update();
        return;
    }
    m_pendingResizeSize = newSize;
    // The interval is in seconds and the timer wants milliseconds: 0.05 becomes 50. Rounding up
    // keeps a tiny positive interval from turning into 0.
    m_resizeDebounceTimer.start(int(std::ceil(resizeDebounceInterval * 1000)));
}

void TerminalView::setFreezeSizeUpdates(bool freeze)
{
    if (freeze == m_freezeSizeUpdates)
        return;
    m_freezeSizeUpdates = freeze;
    if (freeze) {
        // A debounce that was under way is stopped but its size stays in m_pendingResizeSize, so
        // it is applied when the freeze ends.
        m_resizeDebounceTimer.stop();
        return;
    }
    // If no resize came during the freeze, the current size is used. That costs little, since
    // processSizeChange() does nothing when the grid already fits.
    const QSize size = m_pendingResizeSize.value_or(this->size());
    m_pendingResizeSize.reset();
    if (size.width() > 1 && size.height() > 1 && processSizeChange(size))
        QWidget::update();
}

QRect TerminalView::getOptimalFrameSize() const
{
    auto [cols, rows] = m_terminal->getDims();
    // The inverse of the sizing in processSizeChange(): 80 columns and 24 rows with cells of 8 by
    // 15 and a 14 pixel bar need 654 by 360 pixels. The cells are whole pixels, so the conversion
    // to int loses nothing.
    return QRect(0, 0, int(m_cellDimension->width() * cols + m_scroller->width()),
                 int(m_cellDimension->height() * rows));
}

void TerminalView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The children are placed first because the size computation that follows subtracts the
    // scroller's width.
    layoutChildren();
    scheduleProcessSizeChange(size());
}

// --- settings

void TerminalView::setTerminalFont(const QFont &font)
{
    m_fontSet = FontSet(font);
    applyFontChange();
    if (selectionClearer)
        selectionClearer();
}

void TerminalView::resetFontSize()
{
    // Only the faces change; the cell size and grid stay until the next font change or set-up.
    m_fontSet = FontSet(defaultTerminalFont());
    for (int face = 0; face < 4; face++)
        m_rawFonts[size_t(face)] = QRawFont::fromFont(m_fontSet.face(face & 1, face & 2));
    m_glyphs = {};
    m_asciiGlyphs = {};
    markWholeScreenChanged();
    queuePendingDisplay();
}

void TerminalView::setNativeForegroundColor(const QColor &color)
{
    setNativeColor(m_settingFg, m_nativeFg, color, &Terminal::setForegroundColor);
}

void TerminalView::setNativeBackgroundColor(const QColor &color)
{
    setNativeColor(m_settingBg, m_nativeBg, color, &Terminal::setBackgroundColor);
}

// Serves both foreground and background: the caller passes the flag, the stored colour and the
// terminal setter that belong together, so the two never block each other.
void TerminalView::setNativeColor(bool &busy, QColor &stored, const QColor &color, void (Terminal::*apply)(Color))
{
    // The terminal reports the change back through colorsChanged; the flag stops the echo.
    if (busy)
        return;
    busy = true;
    // Kept exactly as given. The terminal's echo would bring back an opaque colour made by
    // toQColor(), and with the flag set that echo is not stored.
    stored = color;
    (m_terminal->*apply)(fromQColor(color));
    busy = false;
    colorsChanged();
}

void TerminalView::setCustomBlockGlyphs(bool on)
{
    m_customBlockGlyphs = on;
    markWholeScreenChanged();
    queuePendingDisplay();
}

void TerminalView::setAntiAliasCustomBlockGlyphs(bool on)
{
    m_antiAliasCustomBlockGlyphs = on;
    markWholeScreenChanged();
    queuePendingDisplay();
}

QColor TerminalView::caretColor() const
{
    return m_caretView->caretColor;
}

void TerminalView::setCaretColor(const QColor &color)
{
    m_caretView->caretColor = color;
    m_caretView->update();
}

std::optional<QColor> TerminalView::caretTextColor() const
{
    return m_caretView->caretTextColor;
}

void TerminalView::setCaretTextColor(std::optional<QColor> color)
{
    m_caretView->caretTextColor = color;
    m_caretView->update();
}

bool TerminalView::caretViewTracksFocus() const
{
    return m_caretView->tracksFocus;
}

void TerminalView::setCaretViewTracksFocus(bool on)
{
    m_caretView->tracksFocus = on;
    m_caretView->update();
}

bool TerminalView::hasFocus() const
{
    // A view that is not in a shown window counts its own flag; in one, the window must be active.
    return m_hasFocus && (!isVisible() || isActiveWindow());
}

void TerminalView::setHasFocus(bool focused)
{
    // Sets the flag and the caret's look together so that they agree. It does not move the
    // keyboard focus; the focus events call it after Qt has done so.
    m_hasFocus = focused;
    m_caretView->focused = focused;
    m_caretView->update();
}

void TerminalView::setAutoDetectURLs(bool on)
{
    m_autoDetectURLs = on;
    if (!on)
        m_hoveredLinkPayload.reset();
    // Tracking is brought up to date before the pointer is refreshed, because
    // refreshPointerShape() reads hasMouseTracking() to decide whether anything can be hovered.
    updateTrackingRegistration();
    refreshPointerShape();
}

// Gives three independent reasons to want button-less moves. Detected web links count while the
// program leaves the mouse alone, a file-link resolver counts in any mouse mode, and a program
// asking for all motion counts if reporting is allowed. Moves with a button held reach a Qt widget
// without tracking.
bool TerminalView::shouldTrackMouse() const
{
    const Terminal::MouseMode mode = m_terminal->mouseMode();
    // Moves without a button come while links can be hovered, and while the program asked for all motion.
    return (m_autoDetectURLs && mode == Terminal::MouseMode::off) || bool(fileLinkResolver) ||
        (allowMouseReporting && mode == Terminal::MouseMode::anyEvent);
}

void TerminalView::updateTrackingRegistration()
{
    // The terminal reports its first mouse mode while it is being made.
    if (!m_terminal)
        return;
    if (hasMouseTracking() != shouldTrackMouse())
        setMouseTracking(shouldTrackMouse());
}

void TerminalView::refreshPointerShape()
{
    // The mouse piece is created in setupInput(), after the terminal exists, so a call during
    // set-up finds nothing to refresh.
    if (!m_mouse || !m_terminal)
        return;
    syncInputSettings();
    m_mouse->invalidateHover();
    const QPointF at = mapFromGlobal(QCursor::pos());
    if (!hasMouseTracking() || !rect().contains(at.toPoint())) {
        // No hover without tracking: what was hovered is dropped and the pointer is the I-beam again.
        m_mouse->leave();
        if (cursor().shape() != Qt::IBeamCursor)
            setCursor(Qt::IBeamCursor);
        return;
    }
    // Settings or modes changed without the mouse moving, so a hover event is made up from where
    // the pointer rests now.
    MouseEvent event;
    event.cell = calculateMouseHit(at);
    event.pixel = at;
    event.button = Qt::NoButton;
    // Asked of the system directly, because no input event comes with this call and the modifiers
    // Qt remembers date from the last event it handled.
    event.modifiers = QGuiApplication::queryKeyboardModifiers();
    m_mouse->hover(event);
}

void TerminalView::applyHostSideEffectsPolicy(TerminalHostSideEffectsPolicy policy)
{
    setAutoDetectURLs(policy.autoDetectURLs);
    accessibilityNotificationsEnabled = policy.accessibilityNotificationsEnabled;
}

void TerminalView::applyTheme(const bramblet::Theme &theme)
{
    const auto &colors = theme.terminal();
    std::vector<Color> palette;
    for (const QString &hex : colors.ansi)
        palette.push_back(fromQColor(bramblet::Theme::colorFromHex(hex)));
    // A palette of any other length is left out as a whole and the previous one stays, while the
    // theme's remaining colours are still applied.
    if (palette.size() == 16)
        installColors(palette);
    setNativeForegroundColor(bramblet::Theme::colorFromHex(colors.foreground));
    setNativeBackgroundColor(theme.pane());
    m_selectedTextBackgroundColor = theme.terminalSelection();
    setCaretColor(theme.accent());
    if (m_progressBar)
        m_progressBar->accent = theme.accent();
}

void TerminalView::installColors(const std::vector<Color> &colors)
{
    m_terminal->installPalette(colors);
    // Entries derived from the old palette are dropped before colorsChanged() runs, so nothing it
    // triggers can pick them up.
    m_colors = {};
    colorsChanged();
}

// --- feeding, display and sending

void TerminalView::feed(std::string_view text)
{
    m_terminal->feed(text);
    queuePendingDisplay();
}

void TerminalView::feed(std::span<const uint8_t> bytes)
{
    m_terminal->feed(ByteSpan(bytes.data(), bytes.size()));
    queuePendingDisplay();
}

// Joins requests together. The first one arms the timer and those that follow return early until
// the update has run, so many feeds within one interval cost one display update.
void TerminalView::queuePendingDisplay()
{
    if (m_pendingDisplay)
        return;
    m_pendingDisplay = true;
    // The interval is in nanoseconds and is cut to whole milliseconds: 16,666,667 gives 16.
    // Anything below 1,000,000 gives 0, which fires on the next pass of the event loop.
    m_displayTimer.start(int(displayRefreshInterval / 1000000));
}

void TerminalView::flushPendingDisplay()
{
    m_displayTimer.stop();
    updateDisplay(true);
    if (debug)
        debug->update();
    // With the timer stopped, its callback will not clear the flag. If it stayed set,
    // queuePendingDisplay() would go on returning early and arm no timer.
    m_pendingDisplay = false;
}

void TerminalView::markWholeScreenChanged()
{
    // Just sets a flag that the next updateDisplay() uses up. It schedules nothing, so callers
    // also queue a display or update directly.
    m_fullRedrawPending = true;
}

void TerminalView::postAccessibilityNotices()
{
    // Building the screen text costs a pass over the screen: only while an assistive tool listens.
    if (!accessibilityNoticeSink && !QAccessible::isActive())
        return;
    // An installed sink gets the events in place of the platform's accessibility layer, not in
    // addition to it.
    auto post = [this](QAccessibleEvent &event) {
        if (accessibilityNoticeSink)
            accessibilityNoticeSink(event);
        else
            QAccessible::updateAccessibility(&event);
    };
    const ScreenText now = screenText(*this);
    if (now.text != m_accessibleText) {
        // Only the changed middle is reported, so a tool reads what is new, not the whole screen.
        const QString &old = m_accessibleText;
        // Finds the common start and end of the old and new text. From "ls foo" to "ls bar foo"
        // the prefix is 3 and the suffix 3, so nothing is reported as removed and "bar " as
        // inserted at 3. The suffix may use just what the prefix left over, or a growth from "aa"
        // to "aaa" would count the same letters twice.
        int prefix = 0;
        const int shorter = int(std::min(old.size(), now.text.size()));
        while (prefix < shorter && old[prefix] == now.text[prefix])
            ++prefix;
        int suffix = 0;
        while (suffix < shorter - prefix && old[old.size() - 1 - suffix] == now.text[now.text.size() - 1 - suffix])
            ++suffix;
        QAccessibleTextUpdateEvent update(this, prefix, old.mid(prefix, old.size() - prefix - suffix),
                                          now.text.mid(prefix, now.text.size() - prefix - suffix));
        post(update);
        // old refers to this member, so the new text may be stored once the event has been built
        // from the old one.
        m_accessibleText = now.text;
    }
    const std::pair<int, int> selection{now.selectionStart, now.selectionEnd};
    if (selection != m_accessibleSelection) {
        m_accessibleSelection = selection;
        // Negative ends are reported as 0, giving an empty selection at the start of the text.
        QAccessibleTextSelectionEvent event(this, std::max(selection.first, 0), std::max(selection.second, 0));
        event.setCursorPosition(now.caret);
        post(event);
    }
    if (now.caret != m_accessibleCaret) {
        m_accessibleCaret = now.caret;
        QAccessibleTextCursorEvent event(this, now.caret);
        post(event);
    }
}

// Brings the widget in line with the terminal: places the caret, works out which rows changed,
// tells the listeners, then invalidates those rows. The actual painting comes later, when Qt
// delivers the paint event.
void TerminalView::updateDisplay(bool notifyAccessibility)
{
    // Done before the range is looked at, because the caret can move without any row having
    // changed, and the method returns early in that case.
    updateCursorPosition();
    auto range = m_terminal->getUpdateRange();
    // A pending whole-screen redraw widens the terminal's own range to rows 0 to rows - 1 and is
    // used up here, so the next update is partial again.
    if (m_fullRedrawPending) {
        auto [cols, rows] = m_terminal->getDims();
        Q_UNUSED(cols);
        range = std::pair{0, rows - 1};
        m_fullRedrawPending = false;
    }
    const Buffer &display = m_terminal->displayBuffer();
    if (!range) {
        if (notifyUpdateChanges && terminalDelegate)
            terminalDelegate->rangeChanged(*this, display.yDisp() + display.y(), display.yDisp() + display.y());
        return;
    }
    auto [start, end] = *range;
    if (notifyUpdateChanges && terminalDelegate)
        terminalDelegate->rangeChanged(*this, start, end);
    // Cleared once the range has been read, so that the next update covers what changes from here
    // on.
    m_terminal->clearUpdateRange();
    // Both ends are included: rows 3 to 5 are reported as 3 rows.
    if (onDisplayUpdated)
        onDisplayUpdated(std::max(0, end - start + 1));
    Q_EMIT displayUpdated();
    // Web addresses in the rows that changed become links (drawn as such once hovered).
    if (m_autoDetectURLs && m_links && end >= start) {
        m_links->autoDetectURLs = true;
        m_links->detectURLsInRows(start, end);
    }
    if (end >= start) {
        const double ch = m_cellDimension->height();
        const int rows = m_terminal->getDims().second;
        // Rows become a pixel band over the full width. With cells 15 high, rows 3 to 5 give top
        // 45 and bottom 90. Rounding outward keeps a partly covered pixel line inside the band.
        const int top = int(std::floor(start * ch));
        int bottom = int(std::ceil((end + 1) * ch));
        // The last row's band reaches the bottom edge, so the strip below the grid is painted too.
        if (end + 1 >= rows)
            bottom = height();
        QWidget::update(QRect(0, top, width(), bottom - top));
        m_pendingDisplay = false;
        if (notifyAccessibility && accessibilityNotificationsEnabled)
            postAccessibilityNotices();
        // What lies under the pointer may have changed.
        if (m_mouse)
            m_mouse->invalidateHover();
    }
}

void TerminalView::send(std::span<const uint8_t> data)
{
    // What the user sends brings a view that was scrolled back to the caret again, unless the
    // program hides its cursor. The overload that takes a Terminal skips this step.
    if (!m_terminal->modes().cursorHidden)
        ensureCaretIsVisible();
    if (terminalDelegate)
        terminalDelegate->send(*this, data);
}

void TerminalView::send(std::string_view text)
{
    send(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

// --- caret placement

void TerminalView::updateCursorPosition()
{
    if (!m_caretView)
        return;
    const Buffer &display = m_terminal->displayBuffer();
    const Buffer &live = liveBuffer();
    // The terminal may show a buffer other than the one it is writing to. Comparing addresses
    // tells the two apart, and the caret follows the displayed one so that it matches the rows on
    // screen.
    const bool isSnapshot = &display != &live;
    if ((display.y() == 0 || isSnapshot) && m_debugTraceEmitter) {
        emitDebugTrace("updateCursorPosition isSnapshot=" + flagText(isSnapshot) +
                       " displayY=" + std::to_string(display.y()) + " liveY=" + std::to_string(live.y()) +
                       " displaySavedY=" + std::to_string(display.savedY) +
                       " liveSavedY=" + std::to_string(live.savedY));
    }
    // An absolute row in the buffer, compared below with the visible window. With yBase 100 and y
    // 5 the caret is on row 105: a view at yDisp 90 with 24 rows shows 90 to 113, so it appears 15
    // rows down, while a view at 50 ends at 73 and hides it.
    const int caretRow = display.yBase() + display.y();
    const int yDisp = display.yDisp();
    const bool hidden = m_terminal->modes().cursorHidden;
    if (caretRow >= yDisp && caretRow < yDisp + display.rows()) {
        if (!hidden && m_caretView->isHidden()) {
            traceCaretVisibility("visible");
            m_caretView->show();
        } else if (hidden && !m_caretView->isHidden()) {
            traceCaretVisibility("hidden");
            m_caretView->hide();
        } else {
            traceCaretVisibility(hidden ? "hidden" : "visible");
        }
        const BufferLine &line = const_cast<Buffer &>(display).lines()[caretRow];
        // Any line mode other than single draws its cells twice as wide, so column 10 with cells 8
        // wide sits at x 160 and not 80.
        const int factor = line.renderMode == BufferLine::RenderLineMode::single ? 1 : 2;
        const QSizeF cell = *m_cellDimension;
        m_caretView->move(int(std::round(display.x() * cell.width() * factor)),
                          int(std::round((caretRow - yDisp) * cell.height())));
        // The caret view gets the character it covers and its attribute. An x beyond the line's
        // end reads the last cell instead of running past it.
        const CharData &cd = line.cell(std::min(display.x(), std::max(line.count() - 1, 0)));
        m_caretView->setText(cd.code, cd.attribute);
    } else {
        traceCaretVisibility("offscreen");
        m_caretView->hide();
    }
}

const Buffer &TerminalView::liveBuffer() const
{
    return TerminalGraphicsAccess(*m_terminal).active();
}

QRect TerminalView::caretFrame() const
{
    return m_caretView ? m_caretView->geometry() : QRect();
}

// --- scrolling

bool TerminalView::canScroll() const
{
    // Scrolling needs history: the alternate screen has none, and a buffer no longer than the
    // screen has nothing above the visible rows.
    const Buffer &b = m_terminal->displayBuffer();
    if (m_terminal->isCurrentBufferAlternate() || !b.hasScrollback)
        return false;
    return b.rows() < b.lines().count();
}

// Gives 0 at the oldest line and 1 at the newest. With 124 lines and 24 rows the span is 100, so
// yDisp 25 gives 0.25. The two early returns also rule out a division by zero, since a positive
// yDisp with an empty span returns 1.
double TerminalView::scrollPosition() const
{
    const Buffer &b = m_terminal->displayBuffer();
    if (m_terminal->isCurrentBufferAlternate() || b.yDisp() <= 0)
        return 0;
    const int span = b.lines().count() - b.rows();
    if (b.yDisp() >= span)
        return 1;
    return double(b.yDisp()) / span;
}

double TerminalView::scrollThumbsize() const
{
    const Buffer &b = m_terminal->displayBuffer();
    if (m_terminal->isCurrentBufferAlternate())
        return 0;
    // The share of the buffer that is on screen, 24 of 124 lines being about 0.19. The floor of
    // 0.01 keeps a thumb that can be seen however long the history grows.
    return std::max(0.01, double(b.rows()) / std::max(1, b.lines().count()));
}

void TerminalView::updateScroller()
{
    const Buffer &b = m_terminal->displayBuffer();
    const bool scrollable = canScroll();
    // Setting the range and the value makes the bar emit valueChanged. The flag lets
    // scrollerMoved() ignore that, or the terminal's own scrolling would come back as a scroll by
    // the user.
    m_updatingScroller = true;
    m_scroller->setEnabled(scrollable);
    const int span = std::max(0, b.lines().count() - b.rows());
    m_scroller->setRange(0, scrollable ? span : 0);
    m_scroller->setPageStep(b.rows());
    m_scroller->setValue(std::clamp(b.yDisp(), 0, span));
    m_updatingScroller = false;
    if (!scrollable) {
        cancelScrollerFade();
        m_scroller->hide();
        m_scrollerHideTimer.stop();
    }
}

void TerminalView::cancelScrollerFade()
{
    // Stopping the fade early does not emit finished, so the bar stays shown and just gets its
    // full opacity back.
    m_scrollerFade->stop();
    m_scrollerOpacity->setOpacity(1);
}

void TerminalView::flashScroller()
{
    if (!canScroll())
        return;
    cancelScrollerFade();
    m_scroller->show();
    m_scroller->raise();
    // Starting a running timer restarts it, so steady scrolling keeps the bar on screen until 1.5
    // s after the last flash.
    m_scrollerHideTimer.start();
}

bool TerminalView::scrollerVisible() const
{
    // isHidden() tells the bar's own state. isVisible() would also be false whenever the view or
    // its window is not shown.
    return !m_scroller->isHidden();
}

double TerminalView::scrollerOpacity() const
{
    return m_scroller->isHidden() ? 0.0 : m_scrollerOpacity->opacity();
}

void TerminalView::scrollerActivated(int action)
{
    auto print = [](const char *line) { bramblet::logLine(QString::fromLatin1(line)); };
    // The bar has moved its slider already; page and line actions take it back and do their own scrolling.
    switch (QAbstractSlider::SliderAction(action)) {
    case QAbstractSlider::SliderPageStepSub:
    case QAbstractSlider::SliderPageStepAdd: {
        // Qt emits actionTriggered after moving the slider but before the value follows. Setting
        // the position back to the value keeps valueChanged from scrolling a second time.
        m_scroller->setSliderPosition(m_scroller->value());
        const auto saved = m_scrollOriginContext;
        // The origin is set for the length of the scroll, so code run by it can tell a user's
        // scroll from a programmatic one. The earlier value is restored, not cleared, to leave an
        // enclosing scroll's origin intact.
        m_scrollOriginContext = TerminalScrollChangeOrigin::user;
        if (action == QAbstractSlider::SliderPageStepSub)
            pageUp();
        else
            pageDown();
        m_scrollOriginContext = saved;
        updateScroller();
        break;
    }
    case QAbstractSlider::SliderSingleStepSub:
        m_scroller->setSliderPosition(m_scroller->value());
        print("Scroller .decrementLine clicked");
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        m_scroller->setSliderPosition(m_scroller->value());
        print("Scroller .incrementLine clicked");
        break;
    case QAbstractSlider::SliderNoAction:
        print("Scroller .noPart clicked");
        break;
    case QAbstractSlider::SliderMove:
        // The knob: valueChanged scrolls the view there.
        break;
    default:
        print("Scroller: New value introduced");
        break;
    }
    cancelScrollerFade();
    if (canScroll())
        m_scrollerHideTimer.start();
}

void TerminalView::scrollerMoved(int value)
{
    if (m_updatingScroller)
        return;
    const auto saved = m_scrollOriginContext;
    m_scrollOriginContext = TerminalScrollChangeOrigin::user;
    scrollTo(value, true);
    m_scrollOriginContext = saved;
    cancelScrollerFade();
    m_scrollerHideTimer.start();
}

// Takes a position from 0 to 1 and is the counterpart of scrollPosition(). With a span of 100,
// 0.256 goes to row 25; values outside the range end at the first or last row.
void TerminalView::scroll(double toPosition)
{
    const auto saved = m_scrollOriginContext;
    // An origin set by an enclosing call stands, so a user action that ends up here is not
    // relabelled as programmatic.
    if (!m_scrollOriginContext)
        m_scrollOriginContext = TerminalScrollChangeOrigin::programmatic;
    const Buffer &b = m_terminal->displayBuffer();
    const int span = std::max(0, b.lines().count() - b.rows());
    const int target = std::clamp(int(toPosition * span), 0, span);
    if (target != b.yDisp())
        scrollTo(target, true);
    m_scrollOriginContext = saved;
}

// The step shared by paging, line scrolling, the bar and caret repair. Each visible row shows
// another line afterwards, so the whole screen is marked first and updateDisplay() then uses that
// mark in the same call, without waiting for the timer. The delegate hears of the move once the
// display state is current.
void TerminalView::scrollTo(int row, bool notifyAccessibility)
{
    if (row == m_terminal->displayBuffer().yDisp())
        return;
    m_terminal->scrollTo(row);
    markWholeScreenChanged();
    updateDisplay(notifyAccessibility);
    if (terminalDelegate)
        terminalDelegate->scrolled(*this, scrollPosition());
    updateScroller();
    QWidget::update();
}

void TerminalView::scrollUp(int lines)
{
    scrollTo(std::max(0, m_terminal->displayBuffer().yDisp() - lines), true);
}

void TerminalView::scrollDown(int lines)
{
    scrollTo(m_terminal->displayBuffer().yDisp() + lines, true);
}

void TerminalView::pageUp()
{
    // The alternate screen has no history to page through, so the program gets the Page Up key
    // sequence and can scroll its own content. pageDown() does the same with Page Down.
    if (m_terminal->isCurrentBufferAlternate()) {
        send(std::string_view("\x1b[5~"));
        return;
    }
    scrollUp(m_terminal->getDims().second);
}

void TerminalView::pageDown()
{
    if (m_terminal->isCurrentBufferAlternate()) {
        send(std::string_view("\x1b[6~"));
        return;
    }
    scrollDown(m_terminal->getDims().second);
}

// --- debug trace and caret reconciliation

void TerminalView::setDebugTraceEmitter(DebugTraceEmitter emitter)
{
    m_debugTraceEmitter = std::move(emitter);
}

void TerminalView::emitDebugTrace(const std::string &line) const
{
    if (m_debugTraceEmitter)
        m_debugTraceEmitter(line);
}

// Puts the state that decides the caret's place on one line. Cursor and saved positions come from
// the live buffer and the scroll offsets from the displayed one, so a difference between the two
// shows up in the trace.
std::string TerminalView::terminalDebugSnapshot() const
{
    const Buffer &live = liveBuffer();
    const Buffer &display = m_terminal->displayBuffer();
    auto [cols, rows] = m_terminal->getDims();
    const int yDisp = display.yDisp();
    const QWidget *host = parentWidget();
    const QRect f = geometry();
    std::string s;
    s += "alt=" + flagText(m_terminal->isCurrentBufferAlternate());
    s += " cols=" + std::to_string(cols);
    s += " rows=" + std::to_string(rows);
    s += " x=" + std::to_string(live.x());
    s += " y=" + std::to_string(live.y());
    s += " savedX=" + std::to_string(live.savedX);
    s += " savedY=" + std::to_string(live.savedY);
    s += " yBase=" + std::to_string(display.yBase());
    s += " yDisp=" + std::to_string(yDisp);
    // The last visible row is included: yDisp 90 with 24 rows prints 90...113.
    s += " viewport=" + std::to_string(yDisp) + "..." + std::to_string(std::max(yDisp + display.rows() - 1, yDisp));
    s += " caretAbs=" + std::to_string(caretAbsoluteRow());
    s += " caretVisible=" + flagText(isCaretInViewport());
    s += " cursorHidden=" + flagText(m_terminal->modes().cursorHidden);
    // This asks Qt for the real keyboard focus. The class's own hasFocus() follows the m_hasFocus
    // flag, which can differ.
    s += " focus=" + flagText(window() && window()->isVisible() && QWidget::hasFocus());
    s += " host=" + (host ? std::string(host->metaObject()->className()) : std::string("nil"));
    s += " frame=" + std::to_string(f.width()) + "x" + std::to_string(f.height()) + "@" + std::to_string(f.x()) + "," +
        std::to_string(f.y());
    return s;
}

void TerminalView::traceCaretVisibility(const std::string &state)
{
    // The caret code calls this at each display update, so a line is written just when the state
    // changes. The state is remembered even with no emitter set, so one installed later sees the
    // next change and not the current state.
    if (m_lastCaretVisibility == state)
        return;
    m_lastCaretVisibility = state;
    if (m_debugTraceEmitter)
        emitDebugTrace("caretVisibility state=" + state + " snapshot=" + terminalDebugSnapshot());
}

int TerminalView::viewportEndRow() const
{
    const Buffer &d = m_terminal->displayBuffer();
    // The first row below the visible window, so it is not itself on screen: yDisp 90 with 24 rows
    // gives 114.
    return d.yDisp() + d.rows();
}

int TerminalView::caretAbsoluteRow() const
{
    const Buffer &d = m_terminal->displayBuffer();
    return d.yBase() + d.y();
}

bool TerminalView::isCaretInViewport() const
{
    const Buffer &d = m_terminal->displayBuffer();
    const int row = caretAbsoluteRow();
    return d.yDisp() <= row && row < d.yDisp() + d.rows();
}

// The scroll row that puts the caret on the bottom line of the view. A caret on row 105 with 24
// rows gives 82, which shows 82 to 105. The result stays between 0 and the last row a full screen
// can start from.
int TerminalView::caretRepairTargetRow() const
{
    const Buffer &d = m_terminal->displayBuffer();
    const int rows = d.rows();
    return std::min(std::max(d.lines().count() - rows, 0), std::max(caretAbsoluteRow() - std::max(rows - 1, 0), 0));
}

// Scrolls when the caret is outside the visible rows, and returns whether it did. A caret already
// in view leaves the scroll position untouched.
bool TerminalView::repairCaretViewport(bool notifyAccessibility)
{
    if (m_terminal->getDims().second < 1 || isCaretInViewport())
        return false;
    scrollTo(caretRepairTargetRow(), notifyAccessibility);
    return true;
}

void TerminalView::ensureCaretIsVisible()
{
    const bool tracing = bool(m_debugTraceEmitter);
    // The snapshot has to be taken before the repair to show what was changed, and it is built
    // just while someone is tracing.
    const std::string before = tracing ? terminalDebugSnapshot() : std::string();
    const bool repaired = repairCaretViewport(true);
    if (tracing)
        emitDebugTrace("ensureCaretIsVisible repaired=" + flagText(repaired) + " before={" + before + "} after={" +
                       terminalDebugSnapshot() + "}");
}

// --- progress

void TerminalView::handleProgressReport(const ProgressReport &report)
{
    std::optional<uint8_t> value;
    switch (report.state) {
    case ProgressReportState::remove:
        clearProgressReport();
        return;
    case ProgressReportState::set:
        // A set report without a number counts as 0, and the value is remembered for later error
        // and pause reports that bring none.
        value = report.progress.value_or(0);
        m_lastProgressValue = value;
        break;
    case ProgressReportState::error:
        // An error without a number keeps the last known value: after a set of 40 it shows 40. If
        // there was none, the bar gets no value at all.
        value = report.progress ? report.progress : m_lastProgressValue;
        if (value)
            m_lastProgressValue = value;
        break;
    case ProgressReportState::pause:
        // As for an error, but with nothing remembered a pause falls back to 100, so this state
        // has a value in every case.
        value = report.progress ? report.progress : m_lastProgressValue ? m_lastProgressValue : uint8_t(100);
        m_lastProgressValue = value;
        break;
    case ProgressReportState::indeterminate:
        break;
    }
    m_progressBar->update(report.state, value);
    resetProgressReportTimer();
}

void TerminalView::resetProgressReportTimer()
{
    m_progressReportTimer.start(progressReportTimeoutMs);
}

void TerminalView::clearProgressReport()
{
    m_progressReportTimer.stop();
    // Forgotten together with the bar, so the next task's error or pause does not inherit this
    // one's progress.
    m_lastProgressValue.reset();
    m_progressBar->update(ProgressReportState::remove, std::nullopt);
}

// --- the terminal's reports

void TerminalView::showCursor(Terminal &)
{
    // The caret placement of the next display update shows it where it belongs.
    queuePendingDisplay();
}

void TerminalView::hideCursor(Terminal &)
{
    // Hiding takes effect at once, while the position is settled by the queued update.
    m_caretView->hide();
    queuePendingDisplay();
}

void TerminalView::setTerminalTitle(Terminal &, const std::string &title)
{
    if (terminalDelegate)
        terminalDelegate->setTerminalTitle(*this, title);
}

// Answers the size queries and leaves the window itself unchanged; a resize request is just
// logged. An empty result means that no answer is sent from here.
std::optional<std::vector<uint8_t>> TerminalView::windowCommand(Terminal &source,
                                                                const WindowManipulationCommand &command)
{
    using Kind = WindowManipulationCommand::Kind;
    const double s = devicePixelRatioForCells();
    auto [cols, rows] = source.getDims();
    // The control sequence introducer is one byte, 0x9b, if the terminal sends 8-bit controls, and
    // otherwise ESC followed by a bracket.
    const std::string introducer = TerminalGraphicsAccess(source).send8bit() ? "\x9b" : "\x1b[";
    auto answer = [&](const std::string &text) {
        const std::string out = introducer + text;
        return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>(out.begin(), out.end()));
    };
    switch (command.kind) {
    case Kind::resizeWindowTo:
        bramblet::logLine(QStringLiteral("Request to resize to %1x%2").arg(command.a).arg(command.b));
        return std::nullopt;
    case Kind::reportTextAreaPixelDimension: {
        if (!m_cellDimension)
            return std::nullopt;
        // Height goes before width, in device pixels. With 24 rows, 80 columns, cells of 8 by 15
        // and a pixel ratio of 2, the answer is 4;720;1280t.
        const long h = std::lround(rows * (m_cellDimension->height() * s));
        const long w = std::lround(cols * (m_cellDimension->width() * s));
        return answer("4;" + std::to_string(h) + ";" + std::to_string(w) + "t");
    }
    case Kind::reportCellSizeInPixels: {
        if (!m_cellDimension)
            return std::nullopt;
        const long h = long(m_cellDimension->height() * s);
        const long w = long(m_cellDimension->width() * s);
        return answer("6;" + std::to_string(h) + ";" + std::to_string(w) + "t");
    }
    default:
        // Window moves, program-requested text-area sizes and the rest leave the window alone.
        return std::nullopt;
    }
}

void TerminalView::sizeChanged(Terminal &source)
{
    // The 80/132-column switch asks for a width the view may not have. The terminal keeps the columns the
    // view shows (the switch still clears the screen), so every column it reports is on screen.
    if (m_cellDimension && m_cellDimension->width() > 0) {
        const int fit = int((width() - m_scroller->width()) / m_cellDimension->width());
        const auto [cols, rows] = source.getDims();
        // Should this resize report back into this method, the columns already equal fit by then,
        // so it does not resize again.
        if (fit >= 2 && fit != cols) {
            source.resize(fit, rows);
            markWholeScreenChanged();
            queuePendingDisplay();
        }
    }
    if (terminalDelegate) {
        // Read again, because the resize above may have changed the columns since the report came
        // in.
        auto [cols, rows] = source.getDims();
        terminalDelegate->sizeChanged(*this, cols, rows);
    }
    updateScroller();
}

void TerminalView::send(Terminal &, std::span<const uint8_t> data)
{
    // Answers of the terminal go out without bringing the caret into view.
    if (terminalDelegate)
        terminalDelegate->send(*this, data);
}

void TerminalView::scrolled(Terminal &, int)
{
    updateScroller();
    if (!suppressScrollerFlash)
        flashScroller();
    if (terminalDelegate)
        terminalDelegate->scrolled(*this, scrollPosition());
}

void TerminalView::bufferActivated(Terminal &)
{
    // The selection's rows refer to the buffer that was showing before and would mark unrelated
    // text in the new one.
    if (selectionClearer)
        selectionClearer();
    updateScroller();
    if (m_debugTraceEmitter)
        emitDebugTrace("view.bufferActivated snapshot=" + terminalDebugSnapshot());
}

void TerminalView::synchronizedOutputChanged(Terminal &, bool)
{
    updateScroller();
    queuePendingDisplay();
}

void TerminalView::bell(Terminal &)
{
    if (terminalDelegate)
        terminalDelegate->bell(*this);
}

std::optional<std::pair<int, int>> TerminalView::cellSizeInPixels(Terminal &)
{
    // Gives no size until the font has been measured. After that the size is in device pixels: a
    // height of 15 at a ratio of 1.25 is 18.75 and is rounded to 19.
    if (!m_cellDimension)
        return std::nullopt;
    const double s = devicePixelRatioForCells();
    return std::pair{int(std::lround(m_cellDimension->width() * s)), int(std::lround(m_cellDimension->height() * s))};
}

void TerminalView::mouseModeChanged(Terminal &)
{
    // Link styling depends on whether the program reads the mouse.
    m_hoveredLinkPayload.reset();
    markWholeScreenChanged();
    queuePendingDisplay();
    updateTrackingRegistration();
    refreshPointerShape();
}

void TerminalView::cursorStyleChanged(Terminal &, CursorStyle newStyle)
{
    m_cursorStyle = newStyle;
    m_caretView->setStyle(newStyle);
    if (m_cellDimension)
        m_caretView->resize(m_cellDimension->toSize());
}

void TerminalView::hostCurrentDirectoryUpdated(Terminal &source)
{
    if (terminalDelegate)
        terminalDelegate->hostCurrentDirectoryUpdate(*this, source.currentDirectory());
}

void TerminalView::colorChanged(Terminal &, std::optional<int> idx)
{
    // One valid index drops one stored colour. A missing index, or one outside 0 to 255, drops
    // them all.
    if (idx && *idx >= 0 && *idx < 256)
        m_colors[size_t(*idx)].reset();
    else
        m_colors = {};
    colorsChanged();
}

void TerminalView::foregroundColorChanged(Terminal &source, Color color)
{
    TerminalDelegate::foregroundColorChanged(source, color);
    // While setNativeColor() runs it has already stored the exact colour, and it calls
    // colorsChanged() itself once the flag is down. The background works the same way.
    if (m_settingFg)
        return;
    m_nativeFg = toQColor(color);
    colorsChanged();
}

void TerminalView::backgroundColorChanged(Terminal &source, Color color)
{
    TerminalDelegate::backgroundColorChanged(source, color);
    if (m_settingBg)
        return;
    m_nativeBg = toQColor(color);
    colorsChanged();
}

void TerminalView::inlineContent(Terminal &, std::span<const uint8_t> content)
{
    if (terminalDelegate)
        terminalDelegate->unhandledOscContent(*this, content);
}

void TerminalView::progressReport(Terminal &, const ProgressReport &report)
{
    // The report may come from another thread, and widgets may be touched just from their own. The
    // queued call carries a copy of the report, and Qt drops it if the view is destroyed first.
    if (QThread::currentThread() == thread()) {
        handleProgressReport(report);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, report] { handleProgressReport(report); }, Qt::QueuedConnection);
}

double TerminalView::devicePixelRatioForCells() const
{
    return devicePixelRatioF();
}

// Turns a point in the widget into a column and an absolute buffer row. With cells of 8 by 15 and
// yDisp 90, the point 50, 50 is column 6, row 93. Points outside are allowed: a y of -20 gives row
// 89, one above the visible rows, which lets a drag reach past the edge.
Position TerminalView::calculateMouseHit(QPointF point) const
{
    const Buffer &b = m_terminal->displayBuffer();
    auto [cols, rows] = m_terminal->getDims();
    Q_UNUSED(rows);
    const int col = std::clamp(int(point.x() / m_cellDimension->width()), 0, cols - 1);
    const int maxRow = b.lines().count() < 2 ? 0 : b.lines().count() - 1;
    const int row = std::clamp(int(point.y() / m_cellDimension->height()) + b.yDisp(), 0, maxRow);
    return {col, row};
}

// --- input: key, text and pointer events go to the input pieces; a host may take them first

void TerminalView::setupInput()
{
    // The selection, links and mover are made before the mouse piece, which is handed references
    // and a plain pointer to them. They have to stay in place for as long as m_mouse is used.
    m_selection = std::make_unique<SelectionService>(*m_terminal, [this] { QWidget::update(); });
    m_search = std::make_unique<SearchService>(*m_terminal);
    m_links = std::make_unique<TerminalLinks>(*m_terminal);
    auto sendBytes = [this](const QByteArray &bytes) {
        send(std::string_view(bytes.constData(), size_t(bytes.size())));
    };
    m_mover = std::make_unique<CursorMover>(*m_terminal, sendBytes);
    m_textInput = std::make_unique<TerminalTextInput>(sendBytes);
    TerminalMouse::Host host;
    host.scrollLines = [this](int lines) {
        const auto saved = m_scrollOriginContext;
        // Scrolling by mouse counts as the user's unless an enclosing call has already set an
        // origin.
        if (!m_scrollOriginContext)
            m_scrollOriginContext = TerminalScrollChangeOrigin::user;
        flashScroller();
        // The sign gives the direction: -3 scrolls three lines back into the history, 3 three
        // lines towards the newest.
        if (lines < 0)
            scrollUp(-lines);
        else
            scrollDown(lines);
        m_scrollOriginContext = saved;
    };
    host.openLink = [this](const LinkInfo &link, const std::string &visibleText) {
        std::map<QString, QString> params;
        for (const auto &[key, value] : link.params)
            params.emplace(QString::fromStdString(key), QString::fromStdString(value));
        // Kept for the length of this call, so that a delegate can compare the text the user saw
        // with the link's target. One receiver gets the link: the delegate if there is one, then
        // the handler, then the checked opener.
        m_clickedLinkText = QString::fromStdString(visibleText);
        if (terminalDelegate) {
            terminalDelegate->requestOpenLink(*this, QString::fromStdString(link.url), params);
        } else if (openLinkHandler) {
            openLinkHandler(QString::fromStdString(link.url), params);
        } else {
            TerminalLinkOpener::openCheckedLink(QString::fromStdString(link.url), m_clickedLinkText, this);
        }
        m_clickedLinkText.reset();
    };
    host.openFileLink = [this](const std::string &path) {
        if (onOpenFileLink)
            onOpenFileLink(path);
    };
    host.pastePrimarySelection = [this] {
        const QByteArray bytes =
            TerminalTextInput::pasteBytes(QClipboard::Selection, m_terminal->modes().bracketedPaste);
        if (!bytes.isEmpty())
            send(std::string_view(bytes.constData(), size_t(bytes.size())));
    };
    host.copyPrimarySelection = [this] {
        TerminalTextInput::copy(QString::fromStdString(m_selection->text()), QClipboard::Selection);
    };
    host.repaint = [this] { QWidget::update(); };
    host.setCursorShape = [this](Qt::CursorShape shape) {
        if (cursor().shape() != shape)
            setCursor(shape);
    };
    m_mouse = std::make_unique<TerminalMouse>(*m_terminal, *m_selection, *m_links, m_mover.get(), std::move(host));
    // A clearer the owner has set stays in force. The default also returns to selecting by
    // character, so a later drag does not go on by words or lines.
    if (!selectionClearer)
        selectionClearer = [this] {
            if (m_selection->active()) {
                m_selection->setActive(false);
                m_selection->setSelectionMode(SelectionService::SelectionMode::character);
            }
        };
    // Repeats 12.5 times a second while a drag is held beyond the edge. mouseMoveEvent() starts
    // it, and it stops itself once there is nothing left to scroll.
    m_autoScrollTimer.setInterval(80);
    connect(&m_autoScrollTimer, &QTimer::timeout, this, [this] {
        if (m_mouse->autoScrollDelta() == 0) {
            m_autoScrollTimer.stop();
            return;
        }
        // The hit test is passed in because each tick scrolls the buffer, so the cell under a
        // pointer at rest changes from tick to tick.
        m_mouse->autoScrollTick([this](QPointF p) { return calculateMouseHit(p); });
    });
}

// The owner can change these public settings at any time without a setter, so they are copied to
// the mouse and link pieces at the start of each pointer handler. A handler that skipped this
// could act on old settings.
void TerminalView::syncInputSettings()
{
    m_mouse->clickMovesCursor = clickMovesCursor;
    m_mouse->setAllowMouseReporting(allowMouseReporting);
    m_links->autoDetectURLs = m_autoDetectURLs;
    m_links->fileLinkResolver = fileLinkResolver;
}

void TerminalView::copy()
{
    if (m_selection->active())
        TerminalTextInput::copy(QString::fromStdString(m_selection->text()));
}

void TerminalView::paste()
{
    // The bracketed-paste mode is read at the moment of pasting, since the program can switch it
    // at any time.
    const QByteArray bytes = TerminalTextInput::pasteBytes(QClipboard::Clipboard, m_terminal->modes().bracketedPaste);
    if (!bytes.isEmpty())
        send(std::string_view(bytes.constData(), size_t(bytes.size())));
}

void TerminalView::selectAll()
{
    m_selection->selectAll();
}

bool TerminalView::event(QEvent *event)
{
    // A focused terminal takes every key a program can read before the window's shortcuts do.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (TerminalKeyEncoder::claimsKey(key->key(), key->modifiers())) {
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // triggering the shortcut bound to it.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// Pressing or letting go of Control can change what a hover means without the mouse moving, so the
// mouse piece is told with the cell under the pointer. Auto-repeat is skipped because the state
// has not changed. A pointer outside the view gives no cell.
void TerminalView::controlKeyChanged(const QKeyEvent *event)
{
    if (event->key() != Qt::Key_Control || event->isAutoRepeat() || !m_mouse)
        return;
    syncInputSettings();
    // The event's own flags may still describe the moment before the key changed.
    Qt::KeyboardModifiers modifiers = event->modifiers();
    modifiers.setFlag(Qt::ControlModifier, event->type() == QEvent::KeyPress);
    // The pointer is not part of a key event: read where it rests now.
    const QPointF at = mapFromGlobal(QPointF(QCursor::pos()));
    std::optional<Position> cell;
    if (rect().contains(at.toPoint()))
        cell = calculateMouseHit(at);
    m_mouse->modifiersChanged(cell, modifiers);
}

void TerminalView::keyPressEvent(QKeyEvent *event)
{
    // Runs before the host's handler, so the hover state follows the Control key even if the host
    // takes the key for itself.
    controlKeyChanged(event);
    m_caretView->noteInput();
    if (keyHandler && keyHandler(event))
        return;
    const auto modes = m_terminal->modes();
    const KeyAction action = TerminalKeyEncoder::encode(
        KeyInput{event->key(), event->modifiers(), event->text()},
        TerminalKeyModes{modes.applicationCursor, modes.applicationKeypad, m_terminal->isCurrentBufferAlternate()},
        TerminalKeyOptions{optionAsMetaKey, backspaceSendsControlH});
    switch (action.kind) {
    case KeyAction::Kind::none:
        // A key the encoder has no use for goes to the base class and leaves this method
        // unaccepted, so that a parent widget may still get it.
        QWidget::keyPressEvent(event);
        return;
    case KeyAction::Kind::send:
        // Typing ends the selection; copying and paging keys leave it alone because they do not
        // come through this case.
        if (selectionClearer && m_selection->active())
            selectionClearer();
        send(std::string_view(action.bytes.constData(), size_t(action.bytes.size())));
        break;
    case KeyAction::Kind::scrollPageUp:
        pageUp();
        break;
    case KeyAction::Kind::scrollPageDown:
        pageDown();
        break;
    case KeyAction::Kind::toggleOptionAsMeta:
        optionAsMetaKey = !optionAsMetaKey;
        break;
    case KeyAction::Kind::copy:
        copy();
        break;
    case KeyAction::Kind::paste:
        paste();
        break;
    case KeyAction::Kind::pasteSelection: {
        const QByteArray bytes = TerminalTextInput::pasteBytes(QClipboard::Selection, modes.bracketedPaste);
        if (!bytes.isEmpty())
            send(std::string_view(bytes.constData(), size_t(bytes.size())));
        break;
    }
    case KeyAction::Kind::selectAll:
        selectAll();
        break;
    }
    event->accept();
}

void TerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    if (inputMethodHandler && inputMethodHandler(event))
        return;
    m_caretView->noteInput();
    m_textInput->inputMethodEvent(*event);
    // Text being composed can reach past the caret's cell, so the strip from the caret to the
    // right edge is repainted.
    QWidget::update(caretFrame().adjusted(0, 0, width(), 0));
    event->accept();
}

// Describes the caret's row to the input method as text with a cursor and an anchor. Columns and
// text offsets can differ, so each column is translated through the row's index table.
TerminalView::InputContext TerminalView::inputContext() const
{
    InputContext out;
    const Buffer &b = m_terminal->displayBuffer();
    const int cols = m_terminal->getDims().first;
    const int caretRow = b.yBase() + b.y();
    const int caretCol = std::clamp(b.x(), 0, std::max(cols - 1, 0));
    RowText row = rowText(*m_terminal, caretRow, cols);
    const std::vector<int> &index = row.index;
    const int lastText = row.used;
    // Just the text is moved out of row; the index table, referred to from above, stays usable
    // below.
    out.rowText = std::move(row.text);
    out.cursor = index[size_t(caretCol)];
    // Blanks after the used part are cut, but not in front of the caret: with 5 characters used
    // and the caret at offset 9, 9 are kept, so the cursor lies within the text.
    out.rowText.truncate(std::max(lastText, out.cursor));
    out.anchor = out.cursor;
    // Counts cells from the top of the buffer: row 105, column 5 at 80 columns is 8405.
    out.absoluteCursor = caretRow * cols + caretCol;
    if (m_selection && m_selection->active()) {
        const auto [from, to] = m_selection->ordered();
        if (!(from == to)) {
            out.absoluteCursor = to.row * cols + to.col;
            // A selection that lies wholly on the caret's row is given as anchor and cursor. One
            // that touches other rows cannot be expressed in this row's text, so it moves just the
            // absolute position.
            if (from.row == caretRow && to.row == caretRow) {
                const auto at = [&](int col) {
                    return std::min(index[size_t(std::clamp(col, 0, cols))], int(out.rowText.size()));
                };
                out.anchor = at(from.col);
                out.cursor = at(to.col);
            }
        }
    }
    return out;
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImSurroundingText:
        return inputContext().rowText;
    case Qt::ImCursorPosition:
        return inputContext().cursor;
    case Qt::ImAnchorPosition:
        return inputContext().anchor;
    case Qt::ImAbsolutePosition:
        return inputContext().absoluteCursor;
    case Qt::ImCurrentSelection:
        return m_selection && m_selection->active() ? QString::fromStdString(m_selection->text()) : QString();
    default:
        break;
    }
    const QVariant answer = m_textInput->inputMethodQuery(query, caretFrame());
    // What the text input does not answer is left to Qt's default.
    return answer.isValid() ? answer : QWidget::inputMethodQuery(query);
}

MouseEvent TerminalView::mouseEventFrom(const QMouseEvent *event, int clickCount) const
{
    MouseEvent out;
    out.cell = calculateMouseHit(event->position());
    out.pixel = event->position();
    out.button = event->button();
    out.buttons = event->buttons();
    out.modifiers = event->modifiers();
    out.clickCount = clickCount;
    return out;
}

void TerminalView::keyReleaseEvent(QKeyEvent *event)
{
    controlKeyChanged(event);
    QWidget::keyReleaseEvent(event);
}

void TerminalView::mousePressEvent(QMouseEvent *event)
{
    if (mouseHandler && mouseHandler(event))
        return;
    syncInputSettings();
    // countClick() computes the new count from the old m_clickCount, so its result must be stored
    // before the next press. Drags, moves and the release reuse it.
    m_clickCount = countClick(event);
    m_mouse->press(mouseEventFrom(event, m_clickCount));
    event->accept();
}

int TerminalView::countClick(const QMouseEvent *event)
{
    // A press close in time and place to the previous one with the same button continues its series:
    // 1, 2, 3, then a fourth starts again at 1.
    const QStyleHints *hints = QGuiApplication::styleHints();
    // The timestamps are unsigned, so the later one is checked first; without that, a smaller
    // timestamp would wrap the difference to a huge number.
    const bool continues = m_lastPress && m_lastPress->button == event->button() &&
        event->timestamp() >= m_lastPress->timestamp &&
        event->timestamp() - m_lastPress->timestamp <= quint64(std::max(hints->mouseDoubleClickInterval(), 0)) &&
        (event->position() - m_lastPress->position).manhattanLength() <= hints->startDragDistance();
    // Stored whether or not the series goes on, so each press is compared with the one directly
    // before it.
    m_lastPress = LastPress{event->timestamp(), event->position(), event->button()};
    // A count of 1 becomes 2, 2 becomes 3, and 3 becomes 3 % 3 + 1, which is 1.
    return continues ? m_clickCount % 3 + 1 : 1;
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (mouseHandler && mouseHandler(event))
        return;
    syncInputSettings();
    // Qt follows the second press with this event; that press was counted already. A double click
    // that comes alone (without its press) is counted here as the press.
    if (m_lastPress && m_lastPress->timestamp == event->timestamp() && m_lastPress->button == event->button() &&
        m_clickCount >= 2) {
        event->accept();
        return;
    }
    // Without a preceding press countClick() may start a new series at 1, but a double click has
    // to act as at least the second press.
    m_clickCount = std::max(countClick(event), 2);
    m_mouse->press(mouseEventFrom(event, m_clickCount));
    event->accept();
}

void TerminalView::mouseMoveEvent(QMouseEvent *event)
{
    if (mouseHandler && mouseHandler(event))
        return;
    syncInputSettings();
    if (event->buttons() != Qt::NoButton) {
        m_mouse->drag(mouseEventFrom(event, m_clickCount), height(), m_cellDimension->height());
        // The timer is left running if it is already active. Restarting it at each move would keep
        // pushing the next tick back while the pointer keeps moving.
        if (m_mouse->autoScrollDelta() != 0 && !m_autoScrollTimer.isActive())
            m_autoScrollTimer.start();
    } else {
        m_mouse->move(mouseEventFrom(event, m_clickCount));
    }
    event->accept();
}

void TerminalView::mouseReleaseEvent(QMouseEvent *event)
{
    if (mouseHandler && mouseHandler(event))
        return;
    syncInputSettings();
    // Scrolling ends before the release is handled, so no further tick can extend the selection
    // once the button is up.
    m_autoScrollTimer.stop();
    m_mouse->stopAutoScroll();
    m_mouse->release(mouseEventFrom(event, m_clickCount));
    event->accept();
}

void TerminalView::enterEvent(QEnterEvent *event)
{
    // Settings an owner changed since (a file-link resolver, reporting) decide whether moves come.
    syncInputSettings();
    updateTrackingRegistration();
    QWidget::enterEvent(event);
}

void TerminalView::leaveEvent(QEvent *event)
{
    m_mouse->leave();
    QWidget::leaveEvent(event);
}

void TerminalView::wheelEvent(QWheelEvent *event)
{
    if (wheelHandler && wheelHandler(event))
        return;
    syncInputSettings();
    // Qt reports 120 for a usual wheel notch, which makes 3 lines. Finer devices send less, and
    // the fraction is kept: 20 gives half a line.
    const double lines = event->angleDelta().y() / 120.0 * 3;
    // No vertical part, as with a purely horizontal scroll, so the event is left to the base
    // class.
    if (lines == 0) {
        QWidget::wheelEvent(event);
        return;
    }
    MouseEvent me;
    me.pixel = event->position();
    me.cell = calculateMouseHit(event->position());
    me.buttons = event->buttons();
    me.modifiers = event->modifiers();
    m_mouse->wheel(me, lines);
    event->accept();
}

void TerminalView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    setHasFocus(true);
    m_caretView->updateAnimation();
    // Focus changes are reported to the program just while it has asked for them. The view's own
    // flag and caret are updated first in either case.
    if (m_terminal->modes().sendFocus)
        m_terminal->reportFocus(true);
}

void TerminalView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    setHasFocus(false);
    if (m_terminal->modes().sendFocus)
        m_terminal->reportFocus(false);
}

void TerminalView::applicationStateChanged(Qt::ApplicationState state)
{
    // Any window of the application becoming active restarts the caret's blink; the application
    // leaving the front stops it, fully opaque.
    if (state == Qt::ApplicationActive)
        m_caretView->updateAnimation();
    else
        m_caretView->applyBlink(false);
    m_caretView->update();
}

} // namespace Gossamvex

// Cursor save and restore, resize, full reset, synchronized output and small state operations.
#include "terminal/core/Terminal.h"

#include <algorithm>

namespace Gossamvex {

namespace {
std::string boolText(bool v)
{
    return v ? "true" : "false";
}
} // namespace

// The saved state lives in the active buffer, not in the terminal, so the normal and alternate
// screens each keep their own save. A second save on the same screen overwrites the first.
void Terminal::cmdSaveCursor()
{
    Buffer &b = *buffer;
    b.savedX = b.x();
    b.savedY = b.y();
    b.hasExplicitSave = true;
    b.savedAttr = curAttr;
    b.savedCharset = charset;
    b.savedWraparound = wraparound;
    b.savedOriginMode = originMode;
    b.savedMarginMode = marginMode;
    b.savedReverseWraparound = reverseWraparound;
    if (tracing())
        trace("cmdSaveCursor snapshot=" + debugStateSnapshot());
}

// Reads back whatever the active buffer holds, so a caller that switches screens must do so before
// calling this. It may run without an earlier save, in which case the row stays where it is.
void Terminal::cmdRestoreCursor()
{
    std::string before = tracing() ? debugStateSnapshot() : std::string();
    Buffer &b = *buffer;
    // The screen may have shrunk since the save, so the position is clamped to the current size: a
    // saved column of 100 on an 80-column screen becomes 79.
    b.setX(std::clamp(b.savedX, 0, cols - 1));
    if (b.hasExplicitSave)
        b.setY(std::clamp(b.savedY, 0, rows - 1));
    curAttr = b.savedAttr;
    charset = b.savedCharset;
    originMode = b.savedOriginMode;
    // Margin mode and wraparound go through their setters because both buffers hold copies of
    // these flags; assigning the members alone would leave the buffers on the old values.
    setMarginMode(b.savedMarginMode);
    setWraparound(b.savedWraparound);
    reverseWraparound = b.savedReverseWraparound;
    if (tracing())
        trace("cmdRestoreCursor hasExplicitSave=" + boolText(b.hasExplicitSave) + " syncActive=" +
              boolText(synchronizedOutputActive) + " hasSnapshot=" + boolText(synchronizedOutputBuffer != nullptr) +
              " before={" + before + "} after={" + debugStateSnapshot() + "}");
}

// Both buffers are resized whichever one is shown, so a later screen switch finds matching
// dimensions. The delegate is not told of the new size from here; setColumnMode, which changes the
// width itself, makes that call on its own.
void Terminal::resize(int newCols, int newRows)
{
    // Clamping comes before the comparison, so a request below the minimum counts as no change
    // when the terminal is already at that minimum.
    newCols = std::max(newCols, MINIMUM_COLS);
    newRows = std::max(newRows, MINIMUM_ROWS);
    if (newCols == cols && newRows == rows)
        return;
    // A snapshot borrows lines from the live buffer and has the old dimensions, so it is given
    // back before the buffers change shape.
    endSynchronizedOutput();
    // The old width has to be kept here because cols is overwritten before the tab stops are
    // extended from it.
    int oldCols = cols;
    normalBuffer->resize(newCols, newRows);
    altBuffer->resize(newCols, newRows);
    cols = newCols;
    rows = newRows;
    options.cols = newCols;
    options.rows = newRows;
    normalBuffer->setupTabStops(oldCols, tabStopWidth);
    altBuffer->setupTabStops(oldCols, tabStopWidth);
    blankLine.reset();
    updateRange(0);
    updateRange(rows - 1);
}

void Terminal::changeScrollback(std::optional<int> newScrollback)
{
    normalBuffer->changeHistorySize(newScrollback);
    options.scrollback = newScrollback;
    updateFullScreen();
}

// The parser and any synchronized update are dropped first, then the state is rebuilt by setup.
// The terminal keeps its current size and cursor visibility through the reset.
void Terminal::resetToInitialState()
{
    parser.reset();
    endSynchronizedOutput();
    // The current size is written to the options before setup runs, so they do not carry an
    // outdated one into it.
    options.rows = rows;
    options.cols = cols;
    // Visibility is put back by direct assignment after setup, so the delegate gets no show or
    // hide call from these two lines.
    bool hidden = cursorHidden;
    setup(true);
    removeAllImages();
    cursorHidden = hidden;
    m_graphemeSweepDeferral = 0;
    m_lastPrinted = {};
    releaseUnusedGraphemes();
    updateFullScreen();
}

// Freezes a picture of the active buffer while the program goes on writing to the live one. The
// update lasts until endSynchronizedOutput runs, through a mode reset, a resize, a screen switch,
// a full reset or the timeout.
void Terminal::beginSynchronizedOutput()
{
    if (tracing())
        trace("beginSynchronizedOutput wasActive=" + boolText(synchronizedOutputActive) +
              " y=" + std::to_string(buffer->y()) + " savedY=" + std::to_string(buffer->savedY));
    // A repeated begin keeps the first snapshot and only restarts the timeout; the delegate is not
    // notified again.
    if (synchronizedOutputActive) {
        if (!synchronizedOutputBuffer) {
            synchronizedOutputBuffer = copyBuffer(*buffer);
            synchronizedOutputBufferIsAlternate = isCurrentBufferAlternate();
        }
        armSynchronizedOutputTimeout();
        return;
    }
    synchronizedOutputActive = true;
    synchronizedOutputBuffer = copyBuffer(*buffer);
    synchronizedOutputBufferIsAlternate = isCurrentBufferAlternate();
    armSynchronizedOutputTimeout();
    if (tdel)
        tdel->synchronizedOutputChanged(*this, true);
}

// Does nothing beyond tracing when no update is active, so callers such as resize and the screen
// switches call it unconditionally.
void Terminal::endSynchronizedOutput()
{
    if (tracing())
        trace("endSynchronizedOutput active=" + boolText(synchronizedOutputActive) +
              " y=" + std::to_string(buffer->y()) + " savedY=" + std::to_string(buffer->savedY));
    if (!synchronizedOutputActive)
        return;
    synchronizedOutputActive = false;
    if (synchronizedOutputBuffer) {
        // The lines must go back before the buffer is kept as a spare, because copyBuffer reuses a
        // spare only when it holds no lines.
        synchronizedOutputBuffer->lines().returnBorrowed();
        m_spareSnapshot = std::move(synchronizedOutputBuffer);
    }
    synchronizedOutputBufferIsAlternate = false;
    if (synchronizedOutputTimeoutItem && m_scheduler)
        m_scheduler->cancel(*synchronizedOutputTimeoutItem);
    synchronizedOutputTimeoutItem.reset();
    updateFullScreen();
    if (tdel)
        tdel->synchronizedOutputChanged(*this, false);
}

// Restarts the countdown, so there is at most one pending item. Without a scheduler there is no
// timeout, and the update ends only by one of the other routes.
void Terminal::armSynchronizedOutputTimeout()
{
    if (!m_scheduler)
        return;
    if (synchronizedOutputTimeoutItem)
        m_scheduler->cancel(*synchronizedOutputTimeoutItem);
    // The callback holds a weak pointer so that it does nothing if it fires after the owner of
    // m_self is gone.
    std::weak_ptr<Terminal *> weak = m_self;
    synchronizedOutputTimeoutItem = m_scheduler->scheduleAfter(synchronizedOutputTimeoutSeconds, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        Terminal *t = *self;
        // The item is cleared first because it has already fired; otherwise endSynchronizedOutput
        // would try to cancel it.
        t->synchronizedOutputTimeoutItem.reset();
        if (t->synchronizedOutputActive)
            t->endSynchronizedOutput();
    });
}

// Builds a snapshot with its own cursor, margins, tab stops and saved state, but with borrowed
// lines. The caller must hand those back through returnBorrowed when it is finished, as
// endSynchronizedOutput does.
std::unique_ptr<Buffer> Terminal::copyBuffer(Buffer &source)
{
    std::unique_ptr<Buffer> copy;
    // The spare saves an allocation on each update, but fits only if its size and scroll-back
    // match the source. After a resize it no longer matches, and the reset below discards it.
    if (m_spareSnapshot && m_spareSnapshot->cols() == source.cols() && m_spareSnapshot->rows() == source.rows() &&
        m_spareSnapshot->scrollback == source.scrollback && m_spareSnapshot->lines().count() == 0)
        copy = std::move(m_spareSnapshot);
    else
        copy = std::make_unique<Buffer>(source.cols(), source.rows(), tabStopWidth, source.scrollback);
    m_spareSnapshot.reset();
    // The snapshot gets a scroll callback that does nothing, so scrolling it has no effect outside
    // it.
    copy->scroll = [](bool) {};
    copy->xDisp = source.xDisp;
    copy->setYDisp(source.yDisp());
    copy->xBase = source.xBase;
    copy->linesTop = source.linesTop;
    copy->setYBase(source.yBase());
    copy->setX(source.x());
    copy->setY(source.y());
    copy->setScrollTop(source.scrollTop());
    copy->setScrollBottom(source.scrollBottom());
    copy->tabStops = source.tabStops;
    copy->savedX = source.savedX;
    copy->savedY = source.savedY;
    copy->hasExplicitSave = source.hasExplicitSave;
    copy->savedOriginMode = source.savedOriginMode;
    copy->savedMarginMode = source.savedMarginMode;
    copy->savedWraparound = source.savedWraparound;
    copy->savedReverseWraparound = source.savedReverseWraparound;
    copy->setMarginLeft(source.marginLeft());
    copy->setMarginRight(source.marginRight());
    copy->savedAttr = source.savedAttr;
    copy->savedCharset = source.savedCharset;
    // The lines are borrowed from the live buffer rather than copied: the live ring keeps every lent line
    // as it was and goes on with a copy of a line only when the program writes it, so a snapshot costs the
    // lines an update changes, not the screen and scroll-back it shows.
    copy->lines().borrowFrom(source.lines());
    copy->setLinesWithImagesCount(source.linesWithImagesCount());
    return copy;
}

// The delegate hears only of real changes; showing a visible cursor is a no-op.
void Terminal::showCursor()
{
    if (!cursorHidden)
        return;
    cursorHidden = false;
    if (tdel)
        tdel->showCursor(*this);
}

void Terminal::hideCursor()
{
    if (cursorHidden)
        return;
    cursorHidden = true;
    if (tdel)
        tdel->hideCursor(*this);
}

// A level outside the table is still recorded, but selects the null charset.
void Terminal::setGLevel(uint8_t level)
{
    gLevel = level;
    charset = level < gCharsets.size() ? gCharsets[level] : nullptr;
}

void Terminal::setGCharset(uint8_t slot, const CharSetTable *table)
{
    if (slot >= gCharsets.size())
        return;
    gCharsets[slot] = table;
    // Only the slot in use changes the active charset; other slots take effect when setGLevel
    // selects them.
    if (slot == gLevel)
        charset = table;
}

void Terminal::notifyLineFeed()
{
    if (tdel)
        tdel->linefeed(*this);
}

void Terminal::removeAllImages()
{
    // The active screen and the alternate one: images on the normal screen survive a reset made while
    // the alternate screen is shown.
    for (Buffer *b : {buffer, buffer == altBuffer.get() ? nullptr : altBuffer.get()}) {
        // The second entry is null when the alternate screen is already the active one, which
        // keeps it from being walked twice.
        if (!b || !b->hasAnyImages())
            continue;
        for (int i = 0; i < b->lines().count(); ++i)
            if (b->lines().isMade(i))
                b->clearLineImages(i);
    }
    if (graphics)
        graphics->removeAll(*this);
    updateRange(buffer->scrollTop());
    updateRange(buffer->scrollBottom());
}

} // namespace Gossamvex

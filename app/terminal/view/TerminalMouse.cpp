/*
 * Routes pointer events either to the program, as encoded mouse reports, or to the view's own
 * selection, links and scrolling. A press records its button, its cell and possibly a file path;
 * the drag and release that follow read that record, and the release clears the cell and the path.
 * File links are checked before reporting, so they work even while the program has the mouse. A
 * drag past the top or bottom edge leaves a scroll step and a point behind, which autoScrollTick
 * uses until stopAutoScroll clears them. Hover results are cached per cell and dropped when the
 * pointer leaves.
 */
#include "terminal/view/TerminalMouse.h"

#include "terminal/view/CursorMover.h"
#include "terminal/view/SelectionService.h"

#include <algorithm>
#include <cmath>

namespace Gossamvex {

using MouseMode = Terminal::MouseMode;

TerminalMouse::TerminalMouse(Terminal &terminal, SelectionService &selection, TerminalLinks &links, CursorMover *mover,
                             Host host)
    : m_terminal(terminal)
    , m_selection(selection)
    , m_links(links)
    , m_mover(mover)
    , m_host(std::move(host))
{}

bool TerminalMouse::reporting() const
{
    // Asked anew for each event and never stored, so a change of mode or setting counts from the
    // next event on.
    return allowMouseReporting() && m_terminal.mouseMode() != MouseMode::off;
}

int TerminalMouse::scrollingVelocity(int delta) const
{
    // Zero and negative distances also give 1, so a pointer just past the edge still scrolls.
    if (delta <= 1)
        return 1;
    if (delta <= 5)
        return 3;
    if (delta <= 9)
        return 10;
    // Reached from 10 upwards: a grid of 50 rows gives 50, one of 12 rows gives 20.
    const int rows = m_terminal.getDims().second;
    return rows > 20 ? rows : 20;
}

int TerminalMouse::buttonCode(Qt::MouseButton button, bool release, Qt::KeyboardModifiers modifiers) const
{
    // Any button other than middle or right is encoded as 0, the left one.
    const int number = button == Qt::MiddleButton ? 1 : button == Qt::RightButton ? 2 : 0;
    return m_terminal.encodeButton(number, release, modifiers.testFlag(Qt::ShiftModifier),
                                   modifiers.testFlag(Qt::AltModifier), modifiers.testFlag(Qt::ControlModifier));
}

void TerminalMouse::report(int code, const MouseEvent &event)
{
    const Buffer &b = m_terminal.displayBuffer();
    // The cell holds a buffer row, while reports need a screen row. With yDisp 100 and 24 rows,
    // row 110 becomes 10 and row 130 is held at 23. The inner max keeps the upper bound at 0 or
    // more, since std::clamp is undefined when its bounds are reversed.
    const int screenRow = std::clamp(event.cell.row - b.yDisp(), 0, std::max(b.rows() - 1, 0));
    m_terminal.sendMouseEvent(code, event.cell.col, screenRow, int(event.pixel.x()), int(event.pixel.y()));
}

void TerminalMouse::reportMotionWithoutButton(const MouseEvent &event)
{
    // No button is down, so the release code stands in for one: 3 plus 32 gives 35, or 39 with
    // Shift.
    const int code = m_terminal.encodeButton(0, true, event.modifiers.testFlag(Qt::ShiftModifier),
                                             event.modifiers.testFlag(Qt::AltModifier),
                                             event.modifiers.testFlag(Qt::ControlModifier)) +
        32;
    report(code, event);
}

void TerminalMouse::markAddressesAt(int row)
{
    // The line under the pointer is looked at again, so an address is found there even before the
    // next display update has marked it.
    if (!m_links.autoDetectURLs)
        return;
    // Detection is given a screen row, so the scroll position is taken off the buffer row first.
    const int screenRow = row - m_terminal.displayBuffer().yDisp();
    m_links.detectURLsInRows(screenRow, screenRow);
}

void TerminalMouse::stopAutoScroll()
{
    // Both are cleared together: a delta of 0 tells the widget to stop ticking, and without the
    // point a late tick cannot extend the selection.
    m_autoScrollDelta = 0;
    m_lastDragPoint.reset();
}

void TerminalMouse::press(const MouseEvent &event)
{
    // Runs before any branch can return, so presses that hit a file link or are reported also end
    // the auto-scroll and advance the mover's generation.
    stopAutoScroll();
    if (m_mover)
        m_mover->advanceGeneration();
    m_buttonHeld = true;
    // Kept for drag's reports, because Qt gives NoButton as the button of a move event.
    m_pressedButton = event.button;
    m_pressCell = event.cell;

    // Ctrl-click on a file path opens it on release and starts nothing else.
    if (event.button == Qt::LeftButton && event.modifiers.testFlag(Qt::ControlModifier) && event.clickCount == 1) {
        if (auto link = m_links.fileLink(event.cell.col, event.cell.row)) {
            // While this is set, drag does nothing and release opens this path, wherever the
            // pointer is by then.
            m_pressedFileLink = link->path;
            return;
        }
    }
    if (reporting()) {
        // X10 mode reports presses only, without modifiers (encodeButton leaves them out there).
        report(buttonCode(event.button, false, event.modifiers), event);
        // A reported press never touches the selection or the primary selection.
        return;
    }
    if (event.button == Qt::MiddleButton) {
        if (m_host.pastePrimarySelection)
            m_host.pastePrimarySelection();
        return;
    }
    if (event.button != Qt::LeftButton)
        return;
    if (event.clickCount == 2) {
        m_selection.selectAround(event.cell.col, event.cell.row);
        // The range is checked because only a real selection should replace the primary selection.
        if (m_selection.hasSelectionRange() && m_host.copyPrimarySelection)
            m_host.copyPrimarySelection();
    } else if (event.clickCount == 1) {
        // A single click only extends or drops an existing selection. Without one nothing starts
        // here; drag begins it once the pointer moves.
        if (m_selection.active()) {
            if (event.modifiers.testFlag(Qt::ShiftModifier))
                m_selection.extendFromAnchor(event.cell.col, event.cell.row);
            else
                m_selection.setActive(false);
        }
    } else {
        // Three clicks or more select the whole row.
        m_selection.selectRow(event.cell.row);
        if (m_host.copyPrimarySelection)
            m_host.copyPrimarySelection();
    }
    if (m_host.repaint)
        m_host.repaint();
}

void TerminalMouse::drag(const MouseEvent &event, double viewHeight, double cellHeight)
{
    if (m_pressedFileLink)
        return;
    if (reporting()) {
        // Button-event and any-event modes report motion with a button held.
        const MouseMode mode = m_terminal.mouseMode();
        // Motion adds 32 to the code of the pressed button: a plain left drag sends 32, a right
        // drag 34, a left drag with Ctrl 48. In the other reporting modes the drag is dropped, and
        // it does not select text either.
        if (mode == MouseMode::buttonEventTracking || mode == MouseMode::anyEvent)
            report(buttonCode(m_pressedButton, false, event.modifiers) + 32, event);
        return;
    }
    if (!event.buttons.testFlag(Qt::LeftButton))
        return;
    if (m_selection.active()) {
        m_selection.extendByDrag(event.cell.col, event.cell.row);
    } else {
        // The selection starts where the button went down: the first motion may already be cells away.
        const Position from = m_pressCell.value_or(event.cell);
        m_selection.beginSelection(from.col, from.row);
        m_selection.startSelection();
        m_selection.extendByDrag(event.cell.col, event.cell.row);
    }
    m_didSelectionDrag = true;
    m_autoScrollDelta = 0;
    const double y = event.pixel.y();
    // The floor of 1 avoids dividing by zero when no cell height is known yet.
    const double h = std::max(cellHeight, 1.0);
    // The distance past the edge, in whole rows, sets the speed. With cells 20 pixels high, y =
    // -70 is 3 rows above the view, so the step is -3; at 200 pixels below it is 10 rows and the
    // step is a full screen.
    if (m_selection.active() && y < 0)
        m_autoScrollDelta = -scrollingVelocity(int(-y / h));
    else if (m_selection.active() && y > viewHeight)
        m_autoScrollDelta = scrollingVelocity(int((y - viewHeight) / h));
    // The pixel is kept rather than the cell, because scrolling puts another row under the same
    // point.
    if (m_autoScrollDelta != 0)
        m_lastDragPoint = event.pixel;
    else
        stopAutoScroll();
    if (m_host.repaint)
        m_host.repaint();
}

void TerminalMouse::autoScrollTick(const std::function<Position(QPointF)> &hit)
{
    // The selection may have ended since the last drag, so each tick checks again before it
    // scrolls.
    if (m_autoScrollDelta == 0 || !m_selection.active() || !m_lastDragPoint) {
        stopAutoScroll();
        return;
    }
    if (m_host.scrollLines)
        m_host.scrollLines(m_autoScrollDelta);
    // Must come after the scroll: the hit test then finds the row newly shown at that point, and
    // the selection grows with the view.
    const Position p = hit(*m_lastDragPoint);
    m_selection.extendByDrag(p.col, p.row);
    if (m_host.repaint)
        m_host.repaint();
}

void TerminalMouse::release(const MouseEvent &event)
{
    stopAutoScroll();
    m_buttonHeld = false;
    m_pressCell.reset();
    if (m_pressedFileLink) {
        // Copied out and reset before the host is called, so a callback that leads back here finds
        // no pressed link.
        const std::string path = *m_pressedFileLink;
        m_pressedFileLink.reset();
        m_didSelectionDrag = false;
        if (m_host.openFileLink)
            m_host.openFileLink(path);
        return;
    }
    if (event.button == Qt::LeftButton) {
        // Detection has to run before activatedLink, which is told the click count and whether the
        // press became a drag, so it can tell a click on a link from a selection.
        markAddressesAt(event.cell.row);
        if (auto link = m_links.activatedLink(event.cell.col, event.cell.row, event.clickCount, m_didSelectionDrag)) {
            if (m_host.openLink)
                m_host.openLink(*link, m_links.linkTextAt(event.cell.col, event.cell.row));
            m_didSelectionDrag = false;
            return;
        }
    }
    if (reporting()) {
        // X10 mode has no release reports.
        if (m_terminal.mouseMode() != MouseMode::x10)
            report(buttonCode(event.button, true, event.modifiers), event);
        return;
    }
    // Other flags, such as the keypad one, are masked out so they do not stop a plain click from
    // moving the cursor.
    const Qt::KeyboardModifiers held =
        event.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event.button == Qt::LeftButton && clickMovesCursor && m_mover && event.clickCount == 1 && !m_didSelectionDrag &&
        held == Qt::NoModifier)
        m_mover->moveCursor(event.cell);
    // Copied once when the drag ends, not at every step; double and triple clicks have already
    // copied in press.
    if (m_didSelectionDrag && m_selection.hasSelectionRange() && m_host.copyPrimarySelection)
        m_host.copyPrimarySelection();
    m_didSelectionDrag = false;
}

void TerminalMouse::setHoveredFileLink(std::optional<FileLink> link)
{
    // An unchanged link returns early, which saves a repaint on repeated calls.
    if (link == m_hoveredFileLink)
        return;
    m_hoveredFileLink = std::move(link);
    if (m_host.repaint)
        m_host.repaint();
}

void TerminalMouse::move(const MouseEvent &event)
{
    // Hover is worked out once per cell: moves within the cell under the same conditions change nothing.
    const HoverKey key{event.cell, event.modifiers & Qt::ControlModifier, reporting(), m_links.autoDetectURLs};
    if (!m_lastHover || !(*m_lastHover == key))
        hover(event);
    m_lastHover = key;
    // Any-event mode reports motion without a button too (not while Ctrl rests on a file link).
    if (key.reporting && !m_hoveredFileLink && m_terminal.mouseMode() == MouseMode::anyEvent && !m_buttonHeld)
        reportMotionWithoutButton(event);
}

void TerminalMouse::hover(const MouseEvent &event)
{
    auto setShape = [this](Qt::CursorShape shape) {
        if (m_host.setCursorShape)
            m_host.setCursorShape(shape);
    };
    setHoveredFileLink(event.modifiers.testFlag(Qt::ControlModifier) ? m_links.fileLink(event.cell.col, event.cell.row)
                                                                     : std::nullopt);
    // Comes before the reporting check, so Ctrl shows the hand over a path even while the program
    // receives the mouse.
    if (m_hoveredFileLink) {
        setShape(Qt::PointingHandCursor);
        return;
    }
    if (reporting()) {
        // The view's links are inactive while the program has the mouse, so a highlight left from
        // before is taken away.
        if (m_hoveredLinkPayload) {
            m_hoveredLinkPayload.reset();
            if (m_host.repaint)
                m_host.repaint();
        }
        setShape(Qt::IBeamCursor);
        return;
    }
    markAddressesAt(event.cell.row);
    const std::optional<std::string> payload = m_links.payloadAt(event.cell.col, event.cell.row);
    const std::optional<LinkInfo> info = payload ? m_links.linkInfo(*payload) : std::nullopt;
    // Only auto-detected links are stored as hovered; other links just change the pointer's shape.
    const std::optional<std::string> hovered = info && info->isAutoDetected ? payload : std::nullopt;
    if (hovered != m_hoveredLinkPayload) {
        m_hoveredLinkPayload = hovered;
        if (m_host.repaint)
            m_host.repaint();
    }
    setShape(info ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void TerminalMouse::wheel(const MouseEvent &event, double lines)
{
    if (lines == 0)
        return;
    const MouseMode mode = m_terminal.mouseMode();
    // Narrower than reporting(): X10 mode is left out, so there the wheel scrolls the view.
    if (allowMouseReporting() &&
        (mode == MouseMode::vt200 || mode == MouseMode::buttonEventTracking || mode == MouseMode::anyEvent)) {
        // One report is sent per call, however many lines it covers. Wheel up with Ctrl gives 80,
        // wheel down with Shift 69.
        int code = lines > 0 ? 64 : 65;
        if (event.modifiers.testFlag(Qt::ShiftModifier))
            code += 4;
        if (event.modifiers.testFlag(Qt::AltModifier))
            code += 8;
        if (event.modifiers.testFlag(Qt::ControlModifier))
            code += 16;
        report(code, event);
        return;
    }
    // The alternate screen has no scroll-back to move through.
    if (m_terminal.isCurrentBufferAlternate())
        return;
    // The fraction is cut off before the speed is chosen: 0.4 lines scrolls 1, 2.7 lines scrolls
    // 3.
    const int n = scrollingVelocity(int(std::fabs(lines)));
    if (m_host.scrollLines)
        m_host.scrollLines(lines > 0 ? -n : n);
}

void TerminalMouse::leave()
{
    // Forgetting the key makes the hover fresh even if the pointer comes back to the same cell.
    m_lastHover.reset();
    setHoveredFileLink(std::nullopt);
    if (m_hoveredLinkPayload) {
        m_hoveredLinkPayload.reset();
        if (m_host.repaint)
            m_host.repaint();
    }
}

void TerminalMouse::modifiersChanged(std::optional<Position> cell, Qt::KeyboardModifiers modifiers)
{
    if (!m_links.fileLinkResolver)
        return;
    if (cell && modifiers.testFlag(Qt::ControlModifier)) {
        setHoveredFileLink(m_links.fileLink(cell->col, cell->row));
        if (m_hoveredFileLink && m_host.setCursorShape)
            m_host.setCursorShape(Qt::PointingHandCursor);
        return;
    }
    // With no file link shown there is nothing to undo, so the pointer's shape stays as it is.
    if (!m_hoveredFileLink)
        return;
    setHoveredFileLink(std::nullopt);
    // Ctrl let go over the path: the pointer shows again what lies under it without Ctrl.
    m_lastHover.reset();
    if (cell) {
        // Calls hover and not move, so a key change alone sends no motion report. The pixel stays
        // unset because hover reads only the cell and modifiers.
        MouseEvent event;
        event.cell = *cell;
        event.button = Qt::NoButton;
        event.modifiers = modifiers;
        hover(event);
    } else if (m_host.setCursorShape) {
        m_host.setCursorShape(Qt::IBeamCursor);
    }
}

} // namespace Gossamvex

#pragma once

// The pointer over a terminal view: presses, drags, releases, motion and the wheel, each given as the
// cell under the pointer, and who owns it. When the program asked for mouse reports (and the view
// allows them) the event is encoded for the program in its protocol; otherwise the view selects text,
// follows links, moves the shell's cursor or scrolls the scroll-back. The widget turns its Qt events
// into MouseEvent values and carries out what the host callbacks ask.
//
// Report codes: buttons 0 (left), 1 (middle), 2 (right), 3 release, 64/65 wheel up/down; Shift adds
// 4, Alt 8, Ctrl 16 (not in X10 mode); motion adds 32. X10 mode reports presses only; button-event
// mode reports motion while a button is held; any-event mode reports all motion.

#include <QPointF>
#include <QString>
#include <Qt>

#include <functional>
#include <optional>

#include "terminal/core/Terminal.h"
#include "terminal/view/TerminalLinks.h"

namespace Gossamvex {

class SelectionService;
class CursorMover;

struct MouseEvent {
    Position cell; // buffer row (yDisp included), column clamped to the grid
    QPointF pixel; // position in the view, y downwards
    Qt::MouseButton button = Qt::LeftButton;
    Qt::MouseButtons buttons; // held during a move
    Qt::KeyboardModifiers modifiers;
    int clickCount = 1;
};

class TerminalMouse {
public:
    struct Host {
        std::function<void(int lines)> scrollLines; // negative: toward older lines
        std::function<void(const LinkInfo &, const std::string &visibleText)> openLink;
        std::function<void(const std::string &path)> openFileLink;
        std::function<void()> pastePrimarySelection; // middle click
        std::function<void()> copyPrimarySelection;  // a selection was made
        std::function<void()> repaint;
        std::function<void(Qt::CursorShape)> setCursorShape;
    };

    TerminalMouse(Terminal &terminal, SelectionService &selection, TerminalLinks &links, CursorMover *mover, Host host);

    // With reporting not allowed, every mouse mode behaves like off (selection, links, wheel).
    bool allowMouseReporting() const { return m_links.allowMouseReporting; }
    void setAllowMouseReporting(bool allow) { m_links.allowMouseReporting = allow; }
    bool clickMovesCursor = false;

    // Whether the program receives pointer events now.
    bool reporting() const;

    void press(const MouseEvent &event);
    void drag(const MouseEvent &event, double viewHeight, double cellHeight);
    void release(const MouseEvent &event);
    void move(const MouseEvent &event);
    // Works out the hovered link and the pointer's shape at the event's cell, without reporting it.
    void hover(const MouseEvent &event);
    // The screen or the settings changed: the next move works the hover out again even in the same cell.
    void invalidateHover() { m_lastHover.reset(); }
    // `lines` is the wheel's vertical distance in lines (positive: away from the user, toward older lines).
    void wheel(const MouseEvent &event, double lines);
    void leave();
    // Ctrl pressed or released while the pointer rests on `cell` (none: the pointer is outside the
    // view): the file link there gains or loses its underline and the pointer its shape.
    void modifiersChanged(std::optional<Position> cell, Qt::KeyboardModifiers modifiers);

    // Lines to scroll for a distance given in lines or rows: 1, 3, 10, then a screen of at least 20.
    int scrollingVelocity(int delta) const;
    // The report code of a button press or release with its modifiers, for the current mouse mode.
    int buttonCode(Qt::MouseButton button, bool release, Qt::KeyboardModifiers modifiers) const;

    // Auto-scroll while a selection is dragged beyond the view: the widget ticks every 80 ms while
    // autoScrollDelta() is not 0.
    int autoScrollDelta() const { return m_autoScrollDelta; }
    void autoScrollTick(const std::function<Position(QPointF)> &hit);
    void stopAutoScroll();

    bool didSelectionDrag() const { return m_didSelectionDrag; }
    const std::optional<std::string> &hoveredLinkPayload() const { return m_hoveredLinkPayload; }
    const std::optional<FileLink> &hoveredFileLink() const { return m_hoveredFileLink; }

private:
    void report(int code, const MouseEvent &event);
    void reportMotionWithoutButton(const MouseEvent &event);
    void markAddressesAt(int row);
    void setHoveredFileLink(std::optional<FileLink> link);

    Terminal &m_terminal;
    SelectionService &m_selection;
    TerminalLinks &m_links;
    CursorMover *m_mover;
    Host m_host;
    bool m_didSelectionDrag = false;
    std::optional<std::string> m_pressedFileLink;
    std::optional<std::string> m_hoveredLinkPayload;
    std::optional<FileLink> m_hoveredFileLink;
    int m_autoScrollDelta = 0;
    std::optional<QPointF> m_lastDragPoint;
    bool m_buttonHeld = false;
    Qt::MouseButton m_pressedButton = Qt::LeftButton;
    std::optional<Position> m_pressCell;
    struct HoverKey {
        Position cell;
        Qt::KeyboardModifiers modifiers;
        bool reporting = false;
        bool autoDetectURLs = false;
        bool operator==(const HoverKey &) const = default;
    };
    std::optional<HoverKey> m_lastHover;
};

} // namespace Gossamvex

/*
 * Lets a host take part in a running terminal: the terminal calls it with titles, bytes to send,
 * state changes, clipboard data and images, and asks it for colours, cell size and window reports.
 * Small value types carry the structured arguments: an image size with its unit, a progress report
 * and a window command. Control flows from terminal to host, and only a few calls bring something
 * back; an empty optional there stands for no answer. Spans merely view their bytes, so a host
 * that needs the data after the call has to copy them.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "terminal/core/Color.h"
#include "terminal/core/TerminalOptions.h"

namespace Gossamvex {

// References are all this header needs of Terminal, so the forward declaration is enough.
class Terminal;

// Requested width or height of an inline image.
struct ImageSizeRequest {
    enum class Kind { cells, pixels, percent, automatic };
    Kind kind = Kind::automatic;
    // Stays 0 for automatic. It takes part in the comparison along with the kind, so cells(0) and
    // automatic() differ.
    int value = 0;

    static ImageSizeRequest cells(int n) { return {Kind::cells, n}; }
    static ImageSizeRequest pixels(int n) { return {Kind::pixels, n}; }
    static ImageSizeRequest percent(int n) { return {Kind::percent, n}; }
    static ImageSizeRequest automatic() { return {}; }
    bool operator==(const ImageSizeRequest &) const = default;
};

enum class ProgressReportState { remove, set, error, indeterminate, pause };

struct ProgressReport {
    ProgressReportState state = ProgressReportState::remove;
    // Empty when the report carries no figure, which keeps that case apart from a progress of 0.
    std::optional<uint8_t> progress;
    bool operator==(const ProgressReport &) const = default;
};

// A window request or report handed to the host (CSI t).
struct WindowManipulationCommand {
    // Kinds that start with report ask for an answer, which windowCommand can return as bytes; the
    // others ask the host to act.
    enum class Kind {
        moveWindowTo,
        resizeWindowTo,
        resizeTo,
        resizeToLines,
        deiconifyWindow,
        iconifyWindow,
        bringToFront,
        sendToBack,
        refreshWindow,
        restoreMaximizedWindow,
        maximizeWindow,
        maximizeWindowVertically,
        maximizeWindowHorizontally,
        undoFullScreen,
        switchToFullScreen,
        toggleFullScreen,
        reportTerminalState,
        reportTerminalPosition,
        reportTextAreaPosition,
        reportTextAreaPixelDimension,
        reportTerminalWindowPixelDimension,
        reportSizeOfScreenInPixels,
        reportCellSizeInPixels,
        reportTextAreaCharacters,
        reportScreenSizeCharacters,
        reportIconLabel,
        reportWindowTitle,
    };
    // Has no initializer, unlike the two numbers below, so a command has to be given its kind when
    // it is made.
    Kind kind;
    // moveWindowTo: x, y; resizeWindowTo: width, height (pixels); resizeTo: cols, rows; resizeToLines: lines.
    int a = 0;
    int b = 0;
    bool operator==(const WindowManipulationCommand &) const = default;
};

// The host's side of a terminal. Every requirement has a default; the terminal calls them
// synchronously on the feeding thread.
class TerminalDelegate {
public:
    // Makes deletion through a TerminalDelegate pointer run the host class's destructor.
    virtual ~TerminalDelegate() = default;

    virtual void showCursor(Terminal &) {}
    virtual void hideCursor(Terminal &) {}
    virtual void setTerminalTitle(Terminal &, const std::string &) {}
    virtual void setTerminalIconTitle(Terminal &, const std::string &) {}
    virtual std::optional<std::vector<uint8_t>> windowCommand(Terminal &, const WindowManipulationCommand &)
    {
        return std::nullopt;
    }
    virtual void sizeChanged(Terminal &) {}
    virtual void send(Terminal &, std::span<const uint8_t>) {}
    virtual void scrolled(Terminal &, int) {}
    virtual void linefeed(Terminal &) {}
    virtual void bufferActivated(Terminal &) {}
    virtual void synchronizedOutputChanged(Terminal &, bool) {}
    virtual void bell(Terminal &) {}
    virtual void rangeChanged(Terminal &, int, int) {}
    virtual bool isProcessTrusted(Terminal &) { return true; }
    virtual std::optional<std::pair<int, int>> cellSizeInPixels(Terminal &) { return std::nullopt; }
    virtual void mouseModeChanged(Terminal &) {}
    virtual void cursorStyleChanged(Terminal &, CursorStyle) {}
    virtual void hostCurrentDirectoryUpdated(Terminal &) {}
    virtual void hostCurrentDocumentUpdated(Terminal &) {}
    virtual void colorChanged(Terminal &, std::optional<int>) {}
    // The defaults of these three write the colour back into the terminal.
    virtual void foregroundColorChanged(Terminal &source, Color color);
    virtual void backgroundColorChanged(Terminal &source, Color color);
    // An empty colour arrives when OSC 112 resets the cursor colour.
    virtual void cursorColorChanged(Terminal &source, std::optional<Color> color);
    virtual std::pair<Color, Color> getColors(Terminal &source);
    virtual void inlineContent(Terminal &, std::span<const uint8_t>) {}
    virtual void clipboardCopy(Terminal &, std::span<const uint8_t>) {}
    virtual void notify(Terminal &, const std::string &, const std::string &) {}
    virtual void progressReport(Terminal &, const ProgressReport &) {}
    virtual void createImageFromBitmap(Terminal &, std::span<const uint8_t>, int, int) {}
    virtual void createImage(Terminal &, std::span<const uint8_t>, ImageSizeRequest, ImageSizeRequest, bool) {}
};

} // namespace Gossamvex

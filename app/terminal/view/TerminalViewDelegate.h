#pragma once

// What a terminal view tells its owner: size and title changes, bytes for the program, scrolling,
// links, the bell and the changed rows of each display update. The owner is held weakly (a plain
// pointer the owner clears before it goes); calls are skipped while none is set.

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace Gossamvex {

class TerminalView;

class TerminalViewDelegate {
public:
    virtual ~TerminalViewDelegate() = default;

    // The terminal got new columns or rows (a view size change, or a resize by the program).
    virtual void sizeChanged(TerminalView &source, int newCols, int newRows) = 0;
    virtual void setTerminalTitle(TerminalView &source, const std::string &title) = 0;
    virtual void hostCurrentDirectoryUpdate(TerminalView &source, const std::optional<std::string> &directory) = 0;
    // Bytes for the program: keys, pastes, answers of the terminal.
    virtual void send(TerminalView &source, std::span<const uint8_t> data) = 0;
    // The viewport moved; position runs from 0 (top of the scroll-back) to 1 (bottom).
    virtual void scrolled(TerminalView &source, double position) = 0;
    // A click released on a hyperlink. The default hands it to the view's guarded opening.
    virtual void requestOpenLink(TerminalView &source, const QString &link, const std::map<QString, QString> &params);
    // The program rang the bell. The default beeps.
    virtual void bell(TerminalView &source);
    virtual void clipboardCopy(TerminalView &source, std::span<const uint8_t> content) = 0;
    virtual void unhandledOscContent(TerminalView &, std::span<const uint8_t>) {}
    // Rows startY...endY changed (only while the view's notifyUpdateChanges is on).
    virtual void rangeChanged(TerminalView &source, int startY, int endY) = 0;
};

} // namespace Gossamvex

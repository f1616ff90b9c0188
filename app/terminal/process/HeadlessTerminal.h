#pragma once
// A terminal without a view: a TerminalSession that no view ever attaches to. The program runs on its
// pseudo-terminal, output goes straight into the parser and the terminal's replies go back to the
// child, as in any detached session. Sixel images the program shows are kept in images(); nothing is
// drawn. The child is told sixteen pixels by sixteen. Used on the scheduler's thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "terminal/core/Terminal.h"
#include "terminal/process/LocalProcess.h"
#include "terminal/process/TerminalSession.h"

namespace Gossamvex {

class HeadlessTerminal {
public:
    struct Image {
        std::vector<uint8_t> bytes; // RGBA
        int width = 0;
        int height = 0;
    };

    // The scheduler carries the process's reports to this thread; it must outlive the object. Nothing is
    // started: the caller starts the program through process().
    HeadlessTerminal(TerminalScheduler *scheduler, TerminalOptions options,
                     std::function<void(std::optional<int32_t>)> onEnd);
    ~HeadlessTerminal();

    Terminal &terminal() { return m_session->terminal(); }
    LocalProcess &process() { return m_session->process(); }
    TerminalSession &session() { return *m_session; }
    const std::optional<std::string> &dir() const { return m_session->currentDirectory(); }
    std::vector<Image> &images() { return m_images; }
    // What the child is told of its window.
    winsize getWindowSize() { return m_session->getWindowSize(); }

private:
    std::vector<Image> m_images;
    std::unique_ptr<TerminalSession> m_session;
};

} // namespace Gossamvex

#pragma once

// One program on a pseudo-terminal and the screen it draws, kept apart from any widget: the session
// owns the Terminal, the LocalProcess and the scheduler both report through, so the program, its
// scroll-back and its size live on while no view shows it.
//
// At most one view is attached at a time. While attached, the terminal reports to the view, output
// is fed through the view (which redraws) and the view decides the size; detached, output goes
// straight into the parser, the terminal's replies go back to the child and the size stays what the
// last view left. What a view holds that belongs to the session (the selection) is handed over on
// detach and taken back on the next attach.
//
// The hooks see every byte, attached or not: output before the parser reads it, input before the
// child does. Used on the scheduler's thread only.

#include "terminal/core/Terminal.h"
#include "terminal/process/LocalProcess.h"
#include "terminal/process/TerminalSessionSelection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace Gossamvex {

class TerminalSession : public TerminalDelegate, public LocalProcessDelegate {
public:
    // What an attached view answers for: the terminal's reports, the process's output and end (the
    // session runs its hooks first), and the window size the child is told.
    struct Client {
        TerminalDelegate *terminal = nullptr;
        LocalProcessDelegate *process = nullptr;
        TerminalDiagnostics *diagnostics = nullptr;
    };

    // The scheduler carries the process's reports and the terminal's timers to the owner's thread; the
    // session owns it and drops it last. Nothing is started: the owner starts the program through
    // process().
    TerminalSession(std::unique_ptr<TerminalScheduler> scheduler,
                    TerminalOptions options = TerminalOptions::defaults());
    ~TerminalSession() override;
    TerminalSession(const TerminalSession &) = delete;
    TerminalSession &operator=(const TerminalSession &) = delete;

    Terminal &terminal() { return *m_terminal; }
    const Terminal &terminal() const { return *m_terminal; }
    LocalProcess &process() { return *m_process; }
    const LocalProcess &process() const { return *m_process; }
    TerminalScheduler *scheduler() const { return m_scheduler.get(); }

    // A view takes the session over; a view already attached is let go first.
    void attach(Client client);
    // The view goes; nothing happens when `process` is not the attached view.
    void detach(const LocalProcessDelegate *process);
    bool isAttached() const { return m_client.process != nullptr; }
    const LocalProcessDelegate *attachedClient() const { return m_client.process; }

    // Bytes for the child: the input hook sees them, then the process writes them.
    void sendInput(std::span<const uint8_t> data);

    std::function<void(std::span<const uint8_t>)> onOutput;
    std::function<void(std::span<const uint8_t>)> onInput;
    std::function<void(std::optional<int32_t>)> onProcessTerminated;
    // Trace lines of the terminal while no view is attached.
    std::function<void(std::string_view)> traceSink;
    // A picture the program showed (sixel) while no view is attached: RGBA, width, height.
    std::function<void(std::span<const uint8_t>, int, int)> onImage;

    // The selection of the last view, for the next one.
    const TerminalSessionSelection &selection() const { return m_selection; }
    void setSelection(const TerminalSessionSelection &selection) { m_selection = selection; }
    // The pixel size the child is told while no view is attached: what the last view measured.
    void setPixelSize(int width, int height);
    const std::optional<std::string> &currentDirectory() const { return m_dir; }

    // --- LocalProcessDelegate
    void processTerminated(LocalProcess &source, std::optional<int32_t> exitCode) override;
    void dataReceived(std::span<const uint8_t> slice) override;
    winsize getWindowSize() override;

    // --- TerminalDelegate (while detached)
    void send(Terminal &source, std::span<const uint8_t> data) override;
    void hostCurrentDirectoryUpdated(Terminal &source) override;
    void createImageFromBitmap(Terminal &source, std::span<const uint8_t> bytes, int width, int height) override;

private:
    class Diagnostics;

    std::unique_ptr<TerminalScheduler> m_scheduler;
    std::unique_ptr<Diagnostics> m_diagnostics;
    std::unique_ptr<Terminal> m_terminal;
    std::unique_ptr<LocalProcess> m_process;
    Client m_client;
    TerminalSessionSelection m_selection;
    std::optional<std::string> m_dir;
    int m_pixelWidth = 0;
    int m_pixelHeight = 0;
};

} // namespace Gossamvex

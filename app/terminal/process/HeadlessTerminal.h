#pragma once
// A terminal without a view: runs a program on a pseudo-terminal and keeps what it draws in a Terminal.
// It is the host of both ends: the process's delegate (output goes straight into the parser) and the
// terminal's delegate (replies go back to the child). Sixel images the program shows are kept in
// images(); nothing is drawn. Used on the scheduler's thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "terminal/core/Terminal.h"
#include "terminal/process/LocalProcess.h"

namespace Gossamvex {

class HeadlessTerminal : public TerminalDelegate, public LocalProcessDelegate {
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
    ~HeadlessTerminal() override;

    Terminal &terminal() { return *m_terminal; }
    LocalProcess &process() { return *m_process; }
    const std::optional<std::string> &dir() const { return m_dir; }
    std::vector<Image> &images() { return m_images; }

    // --- LocalProcessDelegate
    void processTerminated(LocalProcess &source, std::optional<int32_t> exitCode) override;
    void dataReceived(std::span<const uint8_t> slice) override;
    winsize getWindowSize() override;

    // --- TerminalDelegate
    void send(Terminal &source, std::span<const uint8_t> data) override;
    void mouseModeChanged(Terminal &) override {}
    void hostCurrentDirectoryUpdated(Terminal &source) override;
    void colorChanged(Terminal &, std::optional<int>) override {}
    void createImageFromBitmap(Terminal &source, std::span<const uint8_t> bytes, int width, int height) override;
    std::optional<std::pair<int, int>> cellSizeInPixels(Terminal &) override { return std::nullopt; }

private:
    std::function<void(std::optional<int32_t>)> m_onEnd;
    std::optional<std::string> m_dir;
    std::vector<Image> m_images;
    std::unique_ptr<Terminal> m_terminal;
    std::unique_ptr<LocalProcess> m_process;
};

} // namespace Gossamvex

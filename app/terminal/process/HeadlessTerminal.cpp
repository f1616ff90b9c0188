#include "terminal/process/HeadlessTerminal.h"

#include <algorithm>

namespace Gossamvex {

HeadlessTerminal::HeadlessTerminal(TerminalScheduler *scheduler, TerminalOptions options,
                                   std::function<void(std::optional<int32_t>)> onEnd)
    : m_onEnd(std::move(onEnd))
    , m_terminal(std::make_unique<Terminal>(this, std::move(options), scheduler))
    , m_process(std::make_unique<LocalProcess>(this, scheduler))
{}

HeadlessTerminal::~HeadlessTerminal()
{
    // The process goes first: nothing it reports may reach a terminal that is gone.
    m_process.reset();
    m_terminal.reset();
}

void HeadlessTerminal::processTerminated(LocalProcess &, std::optional<int32_t> exitCode)
{
    if (m_onEnd)
        m_onEnd(exitCode);
}

void HeadlessTerminal::dataReceived(std::span<const uint8_t> slice)
{
    m_terminal->feed(ByteSpan(slice.data(), slice.size()));
}

winsize HeadlessTerminal::getWindowSize()
{
    auto [cols, rows] = m_terminal->getDims();
    winsize ws{};
    ws.ws_row = uint16_t(std::clamp(rows, 0, 65535));
    ws.ws_col = uint16_t(std::clamp(cols, 0, 65535));
    ws.ws_xpixel = 16;
    ws.ws_ypixel = 16;
    return ws;
}

void HeadlessTerminal::send(Terminal &, std::span<const uint8_t> data)
{
    m_process->send(data);
}

void HeadlessTerminal::hostCurrentDirectoryUpdated(Terminal &source)
{
    m_dir = source.currentDirectory();
}

void HeadlessTerminal::createImageFromBitmap(Terminal &, std::span<const uint8_t> bytes, int width, int height)
{
    m_images.push_back(Image{std::vector<uint8_t>(bytes.begin(), bytes.end()), width, height});
}

} // namespace Gossamvex

/*
 * Routes traffic between a child process, a terminal and at most one attached view. Child output
 * enters through dataReceived and goes to the view's process delegate or, without one, straight to
 * the terminal's parser. Terminal replies reach the session's send only while it is the terminal's
 * delegate, and leave through sendInput. attach and detach switch the delegate and diagnostics
 * pointers together with m_client, which the process callbacks consult on each call.
 */
#include "terminal/process/TerminalSession.h"

#include "terminal/core/KittyGraphicsState.h"

#include <algorithm>

namespace Gossamvex {

// While detached, the terminal's trace lines go to the session's sink; reports to standard output.
class TerminalSession::Diagnostics : public TerminalDiagnostics {
public:
    explicit Diagnostics(TerminalSession *session)
        : m_session(session)
    {}
    void report(std::string_view line) override { TerminalDiagnostics::standardOutput().report(line); }
    void trace(std::string_view line) override
    {
        if (m_session->traceSink)
            m_session->traceSink(line);
    }
    bool tracing() const override { return bool(m_session->traceSink); }

private:
    TerminalSession *m_session;
};

namespace {

uint16_t clampSize(int v)
{
    // The winsize fields are 16 bits wide, so a plain cast would wrap: 70000 would become 4464,
    // where the clamp gives 65535. Negative sizes become 0.
    return uint16_t(std::clamp(v, 0, 65535));
}

} // namespace

// Members initialise in declaration order, so the scheduler and diagnostics exist before the
// terminal and process receive raw pointers to them.
TerminalSession::TerminalSession(std::unique_ptr<TerminalScheduler> scheduler, TerminalOptions options)
    : m_scheduler(std::move(scheduler))
    , m_diagnostics(std::make_unique<Diagnostics>(this))
    , m_terminal(std::make_unique<Terminal>(this, std::move(options), m_scheduler.get(), m_diagnostics.get()))
    , m_process(std::make_unique<LocalProcess>(this, m_scheduler.get()))
{
    // Pictures placed by id stay with the screen they were placed on, whichever view draws it.
    m_terminal->setGraphics(std::make_unique<KittyGraphicsState>());
}

TerminalSession::~TerminalSession()
{
    // The process goes first: nothing it reports may reach a terminal that is gone.
    m_process.reset();
    m_terminal->setDelegate(nullptr);
    m_terminal.reset();
}

void TerminalSession::attach(Client client)
{
    // Attaching again with the same process delegate skips the detach and just replaces the other
    // pointers.
    if (m_client.process && m_client.process != client.process)
        detach(m_client.process);
    m_client = client;
    m_terminal->setDelegate(client.terminal ? client.terminal : this);
    m_terminal->setDiagnostics(client.diagnostics ? client.diagnostics : m_diagnostics.get());
}

void TerminalSession::detach(const LocalProcessDelegate *process)
{
    // The process delegate serves as the view's identity, so a late detach from a view already
    // replaced leaves its successor connected.
    if (process == nullptr || m_client.process != process)
        return;
    m_client = {};
    m_terminal->setDelegate(this);
    m_terminal->setDiagnostics(m_diagnostics.get());
}

void TerminalSession::sendInput(std::span<const uint8_t> data)
{
    if (onInput)
        onInput(data);
    m_process->send(data);
}

void TerminalSession::setPixelSize(int width, int height)
{
    m_pixelWidth = width;
    m_pixelHeight = height;
}

void TerminalSession::processTerminated(LocalProcess &source, std::optional<int32_t> exitCode)
{
    if (onProcessTerminated)
        onProcessTerminated(exitCode);
    if (m_client.process)
        m_client.process->processTerminated(source, exitCode);
}

void TerminalSession::dataReceived(std::span<const uint8_t> slice)
{
    if (onOutput)
        onOutput(slice);
    // m_client is read after the hook has run, so a hook that attaches or detaches a view already
    // decides where this slice goes.
    if (m_client.process)
        m_client.process->dataReceived(slice);
    else
        m_terminal->feed(ByteSpan(slice.data(), slice.size()));
}

winsize TerminalSession::getWindowSize()
{
    if (m_client.process)
        return m_client.process->getWindowSize();
    auto [cols, rows] = m_terminal->getDims();
    winsize ws{};
    ws.ws_row = clampSize(rows);
    ws.ws_col = clampSize(cols);
    ws.ws_xpixel = clampSize(m_pixelWidth);
    ws.ws_ypixel = clampSize(m_pixelHeight);
    return ws;
}

void TerminalSession::send(Terminal &, std::span<const uint8_t> data)
{
    sendInput(data);
}

void TerminalSession::hostCurrentDirectoryUpdated(Terminal &source)
{
    m_dir = source.currentDirectory();
}

void TerminalSession::createImageFromBitmap(Terminal &, std::span<const uint8_t> bytes, int width, int height)
{
    if (onImage)
        onImage(bytes, width, height);
}

} // namespace Gossamvex

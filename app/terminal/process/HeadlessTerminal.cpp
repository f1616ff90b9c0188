#include "terminal/process/HeadlessTerminal.h"

namespace Gossamvex {

namespace {

// The session owns its scheduler; the headless terminal's caller keeps its own, so the session gets
// one that hands every call on to it.
class BorrowedScheduler : public TerminalScheduler {
public:
    explicit BorrowedScheduler(TerminalScheduler *scheduler)
        : m_scheduler(scheduler)
    {}
    uint64_t scheduleAfter(double seconds, std::function<void()> fn) override
    {
        return m_scheduler->scheduleAfter(seconds, std::move(fn));
    }
    void cancel(uint64_t id) override { m_scheduler->cancel(id); }

private:
    TerminalScheduler *m_scheduler;
};

} // namespace

HeadlessTerminal::HeadlessTerminal(TerminalScheduler *scheduler, TerminalOptions options,
                                   std::function<void(std::optional<int32_t>)> onEnd)
    : m_session(std::make_unique<TerminalSession>(std::make_unique<BorrowedScheduler>(scheduler), std::move(options)))
{
    m_session->onProcessTerminated = std::move(onEnd);
    m_session->onImage = [this](std::span<const uint8_t> bytes, int width, int height) {
        m_images.push_back(Image{std::vector<uint8_t>(bytes.begin(), bytes.end()), width, height});
    };
    m_session->setPixelSize(16, 16);
}

HeadlessTerminal::~HeadlessTerminal() = default;

} // namespace Gossamvex

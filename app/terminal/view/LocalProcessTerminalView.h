#pragma once

// The terminal view that runs a program: it owns a LocalProcess, feeds the child's output into its
// terminal, writes what is typed to the child and gives the child the view's size. It also tracks where
// each scroll of the viewport came from (the person, the program's code, new output) and whether the
// viewport sits at the bottom, and reports both to its owner.
//
// Traces about input and output carry byte counts only, never the bytes: what a person types (a
// password at a prompt) must not end up in a trace file.

#include "terminal/process/LocalProcess.h"
#include "terminal/process/TerminalSession.h"
#include "terminal/view/TerminalView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gossamvex {

class LocalProcessTerminalView;

class LocalProcessTerminalViewDelegate {
public:
    virtual ~LocalProcessTerminalViewDelegate() = default;
    virtual void sizeChanged(LocalProcessTerminalView &source, int newCols, int newRows) = 0;
    virtual void setTerminalTitle(LocalProcessTerminalView &source, const std::string &title) = 0;
    virtual void hostCurrentDirectoryUpdate(TerminalView &source, const std::optional<std::string> &directory) = 0;
    virtual void processTerminated(LocalProcessTerminalView &source, std::optional<int32_t> exitCode) = 0;
};

class LocalProcessTerminalView : public TerminalView, public TerminalViewDelegate, public LocalProcessDelegate {
    Q_OBJECT

public:
    // A view with a session of its own: the program ends with the view.
    explicit LocalProcessTerminalView(QWidget *parent = nullptr, std::optional<QFont> font = std::nullopt);
    // A view of a session that outlives it: attached now, detached when the view goes, leaving the
    // session its size, scroll-back and selection. The view decides the size once it is laid out.
    explicit LocalProcessTerminalView(TerminalSession &session, QWidget *parent = nullptr,
                                      std::optional<QFont> font = std::nullopt);
    ~LocalProcessTerminalView() override;

    static constexpr double scrollBottomThreshold = 0.995;

    TerminalSession &session() { return *m_session; }
    // Hands the session back before the view goes (its selection and pixel size with it); from then
    // on the view shows what it last drew and reaches the session no more. The destructor does it
    // for a view still attached.
    void detachFromSession();
    LocalProcess &process() { return m_session->process(); }
    LocalProcessTerminalViewDelegate *processDelegate = nullptr;
    std::function<void()> onDataReceived;
    std::function<void(int)> onDataReceivedBytes;
    std::function<void(bool)> onBufferActivated;
    std::function<void(double, TerminalScrollChangeOrigin, bool)> onScrollStateChanged;

    TerminalScrollChangeOrigin lastScrollChangeOrigin() const { return m_lastScrollChangeOrigin; }
    double lastScrollPosition() const { return m_lastScrollPosition; }
    bool lastScrollPositionIsAtBottom() const { return m_lastScrollPositionIsAtBottom; }
    int lastViewportRowsFromBottom() const { return m_lastViewportRowsFromBottom; }
    int viewportRowsFromBottom() const;
    bool isViewportAtBottom(double position) const;
    bool isActiveCaretVisibleInViewport() const { return isCaretInViewport(); }

    void withScrollOrigin(TerminalScrollChangeOrigin origin, const std::function<void()> &action);
    bool syncTerminalSizeToViewIfNeeded();
    void sendCurrentSizeToProcess();
    bool reconcileViewportToActiveCaretIfNeeded(TerminalScrollChangeOrigin origin, bool notifyAccessibility);
    void setHostLogging(std::optional<std::string> directory) { process().setHostLogging(std::move(directory)); }

    // Starts: directly (synchronous or on the start thread) or through the launcher.
    void startProcess(const std::string &executable, const std::vector<std::string> &args = {},
                      std::optional<std::vector<std::string>> environment = std::nullopt,
                      std::optional<std::string> execName = std::nullopt,
                      std::optional<std::string> currentDirectory = std::nullopt);
    void startProcessAsync(LocalProcess::Launch launch, LocalProcess::StartCompletion completion);
    void startProcessWithSpawnTrampolineAsync(LocalProcess::Launch launch, const std::string &launcherPath,
                                              LocalProcess::StartCompletion completion);
    void terminate();

    // --- TerminalViewDelegate (the view is its own owner)
    void sizeChanged(TerminalView &source, int newCols, int newRows) override;
    void setTerminalTitle(TerminalView &source, const std::string &title) override;
    void hostCurrentDirectoryUpdate(TerminalView &source, const std::optional<std::string> &directory) override;
    void send(TerminalView &source, std::span<const uint8_t> data) override;
    void scrolled(TerminalView &source, double position) override;
    void clipboardCopy(TerminalView &source, std::span<const uint8_t> content) override;
    void rangeChanged(TerminalView &, int, int) override {}

    // --- LocalProcessDelegate
    void processTerminated(LocalProcess &source, std::optional<int32_t> exitCode) override;
    void dataReceived(std::span<const uint8_t> slice) override;
    winsize getWindowSize() override;

    // --- the base view's answers to the terminal, with the scroll origin and buffer callbacks
    void bufferActivated(Terminal &source) override;
    void scrolled(Terminal &source, int yDisp) override;

    using TerminalView::bell;
    using TerminalView::clipboardCopy;
    using TerminalView::scrolled;
    using TerminalView::send;
    using TerminalView::setTerminalTitle;
    using TerminalView::sizeChanged;

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    LocalProcessTerminalView(std::unique_ptr<TerminalSession> owned, TerminalSession *session, bool keepSize,
                             QWidget *parent, std::optional<QFont> font);
    static std::unique_ptr<TerminalSession> makeSession();

    std::unique_ptr<TerminalSession> m_ownedSession;
    TerminalSession *m_session = nullptr;
    std::optional<TerminalScrollChangeOrigin> m_lastLoggedScrollOrigin;
    std::optional<bool> m_lastLoggedScrollAtBottom;
    TerminalScrollChangeOrigin m_lastScrollChangeOrigin = TerminalScrollChangeOrigin::programmatic;
    double m_lastScrollPosition = 0;
    bool m_lastScrollPositionIsAtBottom = true;
    int m_lastViewportRowsFromBottom = 0;
};

} // namespace Gossamvex

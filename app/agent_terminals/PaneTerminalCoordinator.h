#pragma once

// The process delegate of an agent terminal view. It passes size and exit reports to the manager,
// dropping size reports for a moment after the view is attached to a visible pane (the pane's
// layout settles then) and repeated reports of an unchanged size. It keeps the session's
// conversation-id watchers, which live and stop with the terminal, and, while the view is shown,
// watches clicks into the view and the terminal copy and paste keys (Ctrl+Shift+C / Ctrl+Shift+V).

#include "terminal/view/LocalProcessTerminalView.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class ClaudeSessionWatcher;
class CodexSessionWatcher;
class HarnessSessionWatcher;

class PaneTerminalCoordinator : public QObject, public Gossamvex::LocalProcessTerminalViewDelegate {
    Q_OBJECT

public:
    static constexpr int kAttachResizeSuppressionMs = 250;

    explicit PaneTerminalCoordinator(const QUuid &agentSessionId);
    ~PaneTerminalCoordinator() override;

    QPointer<Gossamvex::LocalProcessTerminalView> terminalView;
    const QUuid agentSessionId;
    std::function<void(const QUuid &, Gossamvex::LocalProcessTerminalView &, int cols, int rows)> onSizeChanged;
    std::function<void(const QUuid &, std::optional<int32_t> exitStatus)> onProcessTerminated;
    // Pastes for the key handler; the manager installs its bracketed paste.
    std::function<void(const QString &, Gossamvex::LocalProcessTerminalView &)> pasteHandler;
    std::shared_ptr<ClaudeSessionWatcher> claudeSessionWatcher;
    std::shared_ptr<CodexSessionWatcher> codexSessionWatcher;
    std::shared_ptr<HarnessSessionWatcher> harnessSessionWatcher;

    bool inputMonitoringActive() const { return m_inputMonitoringActive; }
    std::optional<QDateTime> suppressResizeUntil() const { return m_suppressResizeUntil; }
    bool isCleanedUp() const { return m_isCleanedUp; }
    // Tests move the clock.
    std::function<QDateTime()> now;

    // --- LocalProcessTerminalViewDelegate
    void sizeChanged(Gossamvex::LocalProcessTerminalView &source, int newCols, int newRows) override;
    void setTerminalTitle(Gossamvex::LocalProcessTerminalView &, const std::string &) override {}
    void hostCurrentDirectoryUpdate(Gossamvex::TerminalView &, const std::optional<std::string> &) override {}
    void processTerminated(Gossamvex::LocalProcessTerminalView &source, std::optional<int32_t> exitCode) override;

    // The session's program ended (the session reports it whether or not a view is attached).
    void processEnded(std::optional<int32_t> exitCode);

    void willAttachToVisibleContainer();
    void startInputMonitoring();
    void stopInputMonitoring();
    void cleanUp();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void emitTrace(const std::string &line) const;
    QDateTime currentTime() const { return now ? now() : QDateTime::currentDateTimeUtc(); }

    std::optional<QDateTime> m_suppressResizeUntil;
    std::optional<int> m_lastResizeCols;
    std::optional<int> m_lastResizeRows;
    bool m_inputMonitoringActive = false;
    bool m_isCleanedUp = false;
};

} // namespace bramblet

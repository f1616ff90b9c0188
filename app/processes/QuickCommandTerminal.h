#pragma once

// The terminal a quick command runs in. The view model of a run owns one and starts the command in
// it; the terminal reports each chunk of output and the child's end through two callbacks that the
// view model (or whichever run view shows the terminal) may replace at any time. The terminal
// widget lives in a higher layer, so this layer sees only this interface and a factory installed
// by the program; without one, runs use a terminal without a screen.

#include "terminal/process/LocalProcess.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace bramblet {

class QuickCommandTerminal {
public:
    struct Launch {
        QString executable;
        QStringList arguments;
        QStringList environment; // NAME=value, the child's whole environment
        QString workingDirectory;
        QString launcherPath;
    };
    // The child's process id (>= 1), or the text of why it could not start.
    struct StartOutcome {
        std::int32_t pid = 0;
        std::optional<QString> error;
        // The error is a set-up mistake (a missing folder or program), not a failure of ours.
        bool expectedFailure = false;
    };

    virtual ~QuickCommandTerminal() = default;

    // The terminal layer's request for a launch, and a start's outcome in our terms.
    static Gossamvex::LocalProcess::Launch processLaunch(const Launch &launch);
    static StartOutcome outcomeOf(const Gossamvex::LocalProcess::StartOutcome &outcome);

    // Called for every chunk of child output, before the terminal shows it.
    std::function<void()> onOutputReceived;
    // Called once when the child ends, with its raw wait status (absent when it could not be read).
    std::function<void(std::optional<std::int32_t>)> onProcessExit;
    // Called when the person clicks into the terminal and it takes the keyboard.
    std::function<void()> onFocused;

    // Starts the child through the pseudo-terminal launcher; `done` runs on the GUI thread, and not
    // at all once the terminal is gone.
    virtual void start(const Launch &launch, std::function<void(StartOutcome)> done) = 0;
    virtual void sendCurrentSizeToProcess() = 0;
    virtual bool isRunning() const = 0;
    // Ends the child's process group; its exit is still reported.
    virtual void terminate() = 0;
    // What a run view embeds; null for a terminal without a screen.
    virtual QWidget *widget() { return nullptr; }
};

class QuickCommandTerminalFactory {
public:
    virtual ~QuickCommandTerminalFactory() = default;
    virtual std::unique_ptr<QuickCommandTerminal> create() = 0;
    // A terminal without a screen: the child runs on a real pseudo-terminal and its output is only
    // counted. Used where no window exists (tests of the state, the headless API).
    static QuickCommandTerminalFactory &headless();
};

} // namespace bramblet

#pragma once

// The terminal a quick command runs in: a local-process terminal view that tells its run about
// each chunk of output (before the screen shows it), about the child's end and about taking the
// keyboard. The run's view model owns it; run views only show it. QuickCommandTerminals makes them
// with the agent terminals' colours and font.

#include "processes/QuickCommandTerminal.h"
#include "terminal/view/LocalProcessTerminalView.h"

#include <QPointer>

#include <optional>

namespace bramblet {

class AgentTerminalManager;
class Theme;

class QuickCommandManagedTerminalView : public Gossamvex::LocalProcessTerminalView, public QuickCommandTerminal {
    Q_OBJECT

public:
    static constexpr int initialWidth = 500;
    static constexpr int initialHeight = 300;
    static constexpr double resizeDebounceSeconds = 0.12;
    static constexpr uint64_t displayRefreshNanoseconds = 33340000;

    explicit QuickCommandManagedTerminalView(QWidget *parent = nullptr);
    ~QuickCommandManagedTerminalView() override;

    // QuickCommandTerminal.
    void start(const Launch &launch, std::function<void(StartOutcome)> done) override;
    void sendCurrentSizeToProcess() override;
    bool isRunning() const override;
    void terminate() override;
    QWidget *widget() override { return this; }

    // LocalProcessDelegate: the run hears of the end first, then the view's own delegate.
    void processTerminated(Gossamvex::LocalProcess &source, std::optional<int32_t> exitCode) override;
    void dataReceived(std::span<const uint8_t> slice) override;

protected:
    void focusInEvent(QFocusEvent *event) override;
};

// Makes the terminals of quick-command runs for the application state: the agent terminals'
// colour palette, font and background when their manager is given, else the theme's.
class QuickCommandTerminals : public QuickCommandTerminalFactory {
public:
    QuickCommandTerminals(Theme &theme, const AgentTerminalManager *manager = nullptr);
    std::unique_ptr<QuickCommandTerminal> create() override;
    void setTerminalFont(std::optional<QString> family, double size);

private:
    Theme &m_theme;
    QPointer<const AgentTerminalManager> m_manager;
    std::optional<QString> m_fontFamily;
    double m_fontSize = 12;
};

} // namespace bramblet

/*
 * Runs a quick command in a terminal view of its own and makes such views with a matching look.
 * start turns the Qt launch data into standard strings, launches asynchronously and reports a pid
 * or an error; from then on the overrides pass output, exit and focus to the run's hooks. The
 * factory ties each new view to the theme, so its colours and font are applied again on a switch.
 */
#include "agent_terminals/QuickCommandManagedTerminalView.h"

#include "agent_terminals/AgentTerminalManager.h"
#include "processes/ProcessExecutor.h"
#include "ui/Theme.h"

#include <exception>
#include <string>
#include <vector>

namespace bramblet {

namespace {

std::vector<std::string> toStd(const QStringList &list)
{
    std::vector<std::string> out;
    out.reserve(size_t(list.size()));
    for (const QString &s : list)
        out.push_back(s.toStdString());
    return out;
}

} // namespace

QuickCommandManagedTerminalView::QuickCommandManagedTerminalView(QWidget *parent)
    : LocalProcessTerminalView(parent)
{
    setObjectName(QStringLiteral("quickCommandTerminal"));
    // The view may be made without a parent, so it gets a size of its own before any layout gives
    // it one.
    resize(initialWidth, initialHeight);
    resizeDebounceInterval = resizeDebounceSeconds;
    displayRefreshInterval = displayRefreshNanoseconds;
    applyHostSideEffectsPolicy({false, true});
}

QuickCommandManagedTerminalView::~QuickCommandManagedTerminalView()
{
    // Dropping the hooks here releases what they captured before the base classes are torn down.
    onOutputReceived = nullptr;
    onProcessExit = nullptr;
    onFocused = nullptr;
}

void QuickCommandManagedTerminalView::start(const Launch &launch, std::function<void(StartOutcome)> done)
{
    Gossamvex::LocalProcess::Launch request;
    request.executable = launch.executable.toStdString();
    request.args = toStd(launch.arguments);
    request.environment = toStd(launch.environment);
    // With no working directory given, the request keeps its own default instead of receiving an
    // empty path.
    if (!launch.workingDirectory.isEmpty())
        request.currentDirectory = launch.workingDirectory.toStdString();
    // The completion never runs once this view is gone.
    startProcessWithSpawnTrampolineAsync(request, launch.launcherPath.toStdString(),
                                         [done = std::move(done)](Gossamvex::LocalProcess::StartOutcome outcome) {
                                             StartOutcome result;
                                             if (outcome.error) {
                                                 try {
                                                     // The failure arrives as a stored exception, and
                                                     // rethrowing it is how its type and message are
                                                     // reached. The catch blocks turn it into plain
                                                     // fields, so no exception leaves the completion.
                                                     std::rethrow_exception(outcome.error);
                                                 } catch (const std::exception &error) {
                                                     result.error = QString::fromLocal8Bit(error.what());
                                                     // Marks the failures that ProcessExecutorError
                                                     // counts as expected; anything not derived from
                                                     // std::exception keeps the field's default.
                                                     result.expectedFailure =
                                                         ProcessExecutorError::isExpectedStartFailure(error);
                                                 } catch (...) {
                                                     result.error = QStringLiteral("unknown error");
                                                 }
                                             } else {
                                                 result.pid = outcome.pid;
                                             }
                                             // Success and failure both end here, so the caller
                                             // tells them apart by the fields of the result.
                                             done(result);
                                         });
}

void QuickCommandManagedTerminalView::sendCurrentSizeToProcess()
{
    LocalProcessTerminalView::sendCurrentSizeToProcess();
}

bool QuickCommandManagedTerminalView::isRunning() const
{
    // process() is not callable on a const view; the cast is used just to read the running flag.
    return const_cast<QuickCommandManagedTerminalView *>(this)->process().running();
}

void QuickCommandManagedTerminalView::terminate()
{
    process().terminate();
}

void QuickCommandManagedTerminalView::processTerminated(Gossamvex::LocalProcess &, std::optional<int32_t> exitCode)
{
    if (onProcessExit)
        onProcessExit(exitCode);
    if (processDelegate)
        processDelegate->processTerminated(*this, exitCode);
}

void QuickCommandManagedTerminalView::dataReceived(std::span<const uint8_t> slice)
{
    if (onOutputReceived)
        onOutputReceived();
    LocalProcessTerminalView::dataReceived(slice);
}

void QuickCommandManagedTerminalView::focusInEvent(QFocusEvent *event)
{
    LocalProcessTerminalView::focusInEvent(event);
    // Focus is checked again because the base handler may already have passed it on.
    if (hasFocus() && onFocused)
        onFocused();
}

QuickCommandTerminals::QuickCommandTerminals(Theme &theme, const AgentTerminalManager *manager)
    : m_theme(theme)
    , m_manager(manager)
{}

// Affects terminals created afterwards, since create copies both values into the callback of each
// view. They are used when there is no manager.
void QuickCommandTerminals::setTerminalFont(std::optional<QString> family, double size)
{
    m_fontFamily = std::move(family);
    m_fontSize = size;
}

namespace {

void applyAppearance(QuickCommandManagedTerminalView &view, Theme &theme, const AgentTerminalManager *manager,
                     const std::optional<QString> &family, double size)
{
    // With a manager, its current colours, font and background win, and the family and size passed
    // in are ignored.
    if (manager) {
        manager->applyTerminalColors(view);
        view.setTerminalFont(
            AgentTerminalManager::makeTerminalFont(manager->terminalFontFamily(), manager->terminalFontSize()));
        view.setNativeBackgroundColor(manager->terminalTheme().pane());
        return;
    }
    view.applyTheme(theme);
    view.setTerminalFont(AgentTerminalManager::makeTerminalFont(family, size));
    view.setNativeBackgroundColor(theme.pane());
}

} // namespace

std::unique_ptr<QuickCommandTerminal> QuickCommandTerminals::create()
{
    auto view = std::make_unique<QuickCommandManagedTerminalView>();
    // Now, and again on every theme switch while the terminal exists.
    QPointer<QuickCommandManagedTerminalView> weak(view.get());
    // The manager is captured as a guarded pointer: once it is destroyed, data() gives null and
    // the next switch falls back to the theme's look. The theme is held by plain address and has
    // to outlive the callback.
    m_theme.follow(view.get(), [weak, theme = &m_theme, manager = m_manager, family = m_fontFamily, size = m_fontSize] {
        if (weak)
            applyAppearance(*weak, *theme, manager.data(), family, size);
    });
    return view;
}

} // namespace bramblet

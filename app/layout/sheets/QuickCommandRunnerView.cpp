#include "layout/sheets/QuickCommandRunnerView.h"

#include "processes/ServiceViewModel.h"
#include "ui/ChromeIconButton.h"
#include "ui/KitPainting.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "ui/logs/UnifiedLogView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace bramblet {

namespace {

using RunStatus = ServiceViewModel::QuickCommandRunStatus;

// A band in `paneHeader` with a hairline under it: the status row and the banner.
ThemeFill *runBand(Theme &theme)
{
    auto *band = new ThemeFill(theme, [](const Theme &t) { return t.paneHeader(); });
    band->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    return band;
}

QString statusWord(RunStatus status)
{
    switch (status) {
    case RunStatus::running:
        return QStringLiteral("Running");
    case RunStatus::succeeded:
        return QStringLiteral("Succeeded");
    case RunStatus::failed:
        return QStringLiteral("Failed");
    case RunStatus::stopped:
        return QStringLiteral("Stopped");
    }
    return {};
}

QString statusSymbol(RunStatus status)
{
    switch (status) {
    case RunStatus::running:
        return QStringLiteral("play.circle.fill");
    case RunStatus::succeeded:
        return QStringLiteral("checkmark.circle.fill");
    case RunStatus::failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    case RunStatus::stopped:
        return QStringLiteral("stop.circle.fill");
    }
    return {};
}

FixedColor statusColor(RunStatus status)
{
    switch (status) {
    case RunStatus::running:
    case RunStatus::succeeded:
        return FixedColor::successGreen;
    case RunStatus::failed:
        return FixedColor::errorRed;
    case RunStatus::stopped:
        return FixedColor::neutralGrey;
    }
    return FixedColor::neutralGrey;
}

} // namespace

// ---- The terminal host.

QuickCommandTerminalHost::QuickCommandTerminalHost(Theme &theme, ServiceViewModel *runner, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_runner(runner)
{
    setObjectName(QStringLiteral("quickCommandTerminalHost"));
    setAutoFillBackground(true);
    theme.follow(this, [this] {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, m_theme.pane());
        setPalette(palette);
    });
    auto *fill = new QVBoxLayout(this);
    // Text clear of the edges, as in the agents' terminals; the scroller keeps to the right edge.
    fill->setContentsMargins(10, 6, 0, 0);
    fill->setSpacing(0);
    if (m_runner) {
        // A run shown again keeps its terminal and scrollback; only a run without one gets one.
        if (!m_runner->managedTerminal() && m_runner->isTerminalMode())
            m_runner->launchInManagedTerminal();
        attach();
        m_currentEpoch = m_runner->terminalRestartEpoch();
    }
}

QuickCommandTerminalHost::~QuickCommandTerminalHost()
{
    // The terminal is the runner's: it must outlive this view.
    const bool held = m_terminal != nullptr;
    release();
    // Another view of the run (the drawer's, under a closed run window) takes the terminal back.
    if (held && m_runner) {
        QPointer<ServiceViewModel> runner = m_runner;
        QMetaObject::invokeMethod(
            runner.data(),
            [runner] {
                if (runner)
                    emit runner->changed();
            },
            Qt::QueuedConnection);
    }
}

void QuickCommandTerminalHost::release()
{
    if (m_terminal && m_terminal->parentWidget() == this) {
        layout()->removeWidget(m_terminal);
        m_terminal->hide();
        m_terminal->setParent(nullptr);
    }
    m_terminal = nullptr;
}

void QuickCommandTerminalHost::attach()
{
    release();
    QuickCommandTerminal *terminal = m_runner ? m_runner->managedTerminal() : nullptr;
    if (!terminal)
        return;
    // This view now hears of the run's output and end, for as long as the runner lives.
    QPointer<ServiceViewModel> runner = m_runner;
    terminal->onProcessExit = [runner](std::optional<std::int32_t> status) {
        if (runner)
            runner->finishQuickCommand(status);
    };
    terminal->onOutputReceived = [runner] { QuickCommandRunnerView::noteOutput(runner); };
    QWidget *widget = terminal->widget();
    if (!widget)
        return;
    m_terminal = widget;
    widget->setParent(this);
    layout()->addWidget(widget);
    widget->show();
    ++m_attachCount;
}

void QuickCommandTerminalHost::followRun()
{
    if (!m_runner)
        return;
    if (m_currentEpoch == m_runner->terminalRestartEpoch()) {
        // The terminal shows in one view at a time; one that another view let go of comes here.
        QuickCommandTerminal *terminal = m_runner->managedTerminal();
        QWidget *widget = terminal ? terminal->widget() : nullptr;
        if (widget && widget->parentWidget() == nullptr)
            attach();
        return;
    }
    m_currentEpoch = m_runner->terminalRestartEpoch();
    if (!m_runner->managedTerminal() && m_runner->isTerminalMode())
        m_runner->launchInManagedTerminal();
    attach();
}

// ---- The run view.

QuickCommandRunnerView::QuickCommandRunnerView(Theme &theme, ServiceViewModel *runner, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_runner(runner)
{
    setObjectName(QStringLiteral("quickCommandRun"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *statusBand = runBand(theme);
    statusBand->setObjectName(QStringLiteral("quickCommandRunStatus"));
    auto *statusRow = new QHBoxLayout(statusBand);
    statusRow->setContentsMargins(14, 4, 8, 5);
    statusRow->setSpacing(8);
    m_statusIcon = new SymbolView(theme, QStringLiteral("play.circle.fill"), 12,
                                  [](const Theme &t) { return t.fixed(FixedColor::successGreen); });
    m_status = new ThemedLabel(
        theme, QString(), systemFont(12, QFont::DemiBold), [](const Theme &t) { return t.textStrong(); }, statusBand);
    m_rerun = new ChromeIconButton(theme, QStringLiteral("arrow.clockwise"), QStringLiteral("Run Again"));
    m_stop = new ChromeIconButton(theme, QStringLiteral("stop.fill"), QStringLiteral("Stop"));
    m_close = new ChromeIconButton(theme, QStringLiteral("xmark"), QStringLiteral("Close"));
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignVCenter);
    statusRow->addWidget(m_status, 1, Qt::AlignVCenter);
    statusRow->addWidget(m_stop);
    statusRow->addWidget(m_rerun);
    statusRow->addWidget(m_close);
    column->addWidget(statusBand);

    m_banner = runBand(theme);
    auto *row = new QHBoxLayout(m_banner);
    row->setContentsMargins(14, 8, 14, 9);
    row->setSpacing(8);
    m_icon = new SymbolView(theme, QStringLiteral("exclamationmark.triangle.fill"), 11,
                            [](const Theme &t) { return t.fixed(FixedColor::warningAmber); });
    m_text = new ThemedLabel(
        theme, QString(), systemFont(12), [](const Theme &t) { return t.textSecondary(); }, m_banner);
    m_text->setWrapping(true);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1);
    column->addWidget(m_banner);

    m_column = column;
    if (runner && runner->isTerminalMode()) {
        showTerminal();
    } else {
        m_output = new UnifiedLogView(theme, this);
        column->addWidget(m_output, 1);
        if (runner)
            m_output->followBuffer(runner->logBuffer());
    }
    if (runner) {
        connect(runner, &ServiceViewModel::changed, this, &QuickCommandRunnerView::refresh);
        connect(m_rerun, &QAbstractButton::clicked, this, [this] {
            if (m_runner)
                m_runner->restartProcess();
        });
        connect(m_stop, &QAbstractButton::clicked, this, [this] {
            if (m_runner)
                m_runner->stop();
        });
    }
    connect(m_close, &QAbstractButton::clicked, this, &QuickCommandRunnerView::closeRequested);
    refresh();
}

void QuickCommandRunnerView::noteOutput(ServiceViewModel *runner)
{
    if (runner)
        runner->noteQuickCommandProgress();
}

void QuickCommandRunnerView::showTerminal()
{
    // Making the host may launch the run, whose change signal comes back here before it returns.
    if (m_host || m_makingHost)
        return;
    m_makingHost = true;
    auto *host = new QuickCommandTerminalHost(m_theme, m_runner, this);
    m_makingHost = false;
    delete m_output;
    m_output = nullptr;
    m_host = host;
    m_column->addWidget(m_host, 1);
}

void QuickCommandRunnerView::refresh()
{
    // A run is shown as soon as it exists (the drawer adds it before it starts), and only then
    // moves into its terminal: the view follows, or the command's output never reaches the screen.
    if (!m_host && m_runner && m_runner->isTerminalMode())
        showTerminal();
    if (m_host)
        m_host->followRun();
    const RunStatus status = m_runner ? m_runner->quickCommandRunStatus() : RunStatus::stopped;
    m_status->setText(statusWord(status));
    m_statusIcon->setName(statusSymbol(status));
    m_statusIcon->setColorRole([status](const Theme &t) { return t.fixed(statusColor(status)); });
    const bool running = status == RunStatus::running;
    m_stop->setVisible(running);
    m_rerun->setVisible(!running);

    const std::optional<QString> warning = m_runner ? m_runner->stallWarningText() : std::nullopt;
    m_banner->setVisible(warning.has_value());
    if (!warning)
        return;
    m_text->setText(*warning);
    // A failure is red; a stall that may still recover is amber.
    const bool failed = m_runner->quickCommandFailureReason().has_value();
    m_icon->setName(failed ? QStringLiteral("exclamationmark.triangle.fill")
                           : QStringLiteral("clock.badge.exclamationmark"));
    m_icon->setColorRole(
        [failed](const Theme &t) { return t.fixed(failed ? FixedColor::errorRed : FixedColor::warningAmber); });
}

} // namespace bramblet

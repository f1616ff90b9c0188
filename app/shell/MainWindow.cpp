#include "shell/MainWindow.h"

#include "config/ApplicationUserDefaults.h"
#include "model/ThemeDefinition.h"
#include "shell/SessionResumeSheet.h"
#include "shell/StartupSplashView.h"
#include "state/ResumeStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace bramblet {

namespace {

// Until the program gives the slot its content: an empty area in the window's own colours.
class ContentPlaceholder : public ThemeFill {
public:
    explicit ContentPlaceholder(Theme &theme, QWidget *parent = nullptr)
        : ThemeFill(
              theme, [](const Theme &t) { return t.window(); }, false, parent)
    {
        setObjectName(QStringLiteral("contentPlaceholder"));
    }
};

} // namespace

MainWindow::MainWindow(AppState &state, QWidget *parent)
    : QMainWindow(parent)
    , m_state(state)
    , m_theme(std::make_unique<Theme>(settingsStoreOf(state).theme()))
    , m_splashTheme(std::make_unique<Theme>(ThemeDefinition::loadLastUsed(userDefaultsOf(state)).makeTheme()))
    , m_stack(new QStackedWidget(this))
    , m_slot(new QWidget)
{
    setWindowTitle(title());
    setObjectName(QStringLiteral("mainWindow"));
    // The window decides where it opens (the screen's visible frame), not the session manager.
    setAttribute(Qt::WA_QuitOnClose, true);
    resize(defaultSize());

    m_splash = new StartupSplashView(*m_splashTheme, StartupSplashView::startingText());
    m_stack->addWidget(m_splash);
    auto *slotLayout = new QVBoxLayout(m_slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_placeholder = new ContentPlaceholder(*m_theme);
    slotLayout->addWidget(m_placeholder);
    m_stack->addWidget(m_slot);
    setCentralWidget(m_stack);

    connect(&settingsStoreOf(state), &SettingsStore::themeChanged, this, [this] {
        m_theme->setColors(settingsStoreOf(m_state).theme());
        applyThemeToWindow();
    });
    connect(&workspaceStoreOf(state), &WorkspaceStore::loadFlagsChanged, this, &MainWindow::updateStage);
    connect(&resumeStoreOf(state), &ResumeStore::pendingResumeChanged, this, &MainWindow::updateResumeSheet);
    applyThemeToWindow();
    updateStage();
}

MainWindow::~MainWindow() = default;

QSize MainWindow::defaultSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return fallbackSize();
    }
    return screen->availableGeometry().size();
}

QRect MainWindow::fittedGeometry(const QRect &available, const QMargins &frame, const QSize &minimum)
{
    QRect client = available.marginsRemoved(frame);
    client.setWidth(std::max(client.width(), minimum.width()));
    client.setHeight(std::max(client.height(), minimum.height()));
    return client;
}

void MainWindow::fitToScreen()
{
    const QScreen *screen = windowHandle() != nullptr ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    m_fittedFrame = frame;
    const QRect client = fittedGeometry(screen->availableGeometry(), frame, minimumSize());
    // The size is the client's, the position the frame's: a window manager that has not framed the
    // window yet (or has not said how tall its title bar is) still puts the frame's corner, title
    // bar included, at the area's corner instead of the client's.
    resize(client.size());
    move(client.topLeft() - QPoint(frame.left(), frame.top()));
    watchForFrame();
}

void MainWindow::watchForFrame()
{
    // The frame's extents come in a property of their own, with no event of Qt's when it lands after
    // the window has moved into the frame; ask a little longer, until a frame is known.
    if (m_frameWatch == nullptr) {
        m_frameWatch = new QTimer(this);
        m_frameWatch->setInterval(100);
        connect(m_frameWatch, &QTimer::timeout, this, [this] {
            if (--m_frameWatchTicks <= 0 || windowHandle() == nullptr) {
                m_frameWatch->stop();
                return;
            }
            const QMargins frame = windowHandle()->frameMargins();
            if (m_fittedFrame && frame != *m_fittedFrame) {
                fitToScreen();
            }
            if (!frame.isNull()) {
                m_frameWatch->stop();
            }
        });
    }
    if (m_fittedFrame && !m_fittedFrame->isNull()) {
        m_frameWatch->stop();
        return;
    }
    m_frameWatchTicks = 50;
    m_frameWatch->start();
}

void MainWindow::setContent(QWidget *content)
{
    if (content == m_content) {
        return;
    }
    auto *layout = m_slot->layout();
    if (m_content != nullptr) {
        layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    if (m_placeholder != nullptr) {
        layout->removeWidget(m_placeholder);
        m_placeholder->deleteLater();
        m_placeholder = nullptr;
    }
    m_content = content;
    if (content != nullptr) {
        layout->addWidget(content);
    }
}

QWidget *MainWindow::content() const
{
    return m_content != nullptr ? m_content : m_placeholder;
}

void MainWindow::installMenuBar(QMenuBar *menuBar)
{
    setMenuBar(menuBar);
}

bool MainWindow::showsContent() const
{
    return m_stack->currentWidget() == m_slot;
}

void MainWindow::updateStage()
{
    if (m_contentShown) {
        return; // no way back to the splash in a run
    }
    if (workspaceStoreOf(m_state).hasCompletedInitialLoad()) {
        // Swapped in one step: the change from splash to content is never animated.
        m_stack->setCurrentWidget(m_slot);
        StartupSplashView *splash = m_splash;
        m_splash = nullptr;
        m_stack->removeWidget(splash);
        splash->deleteLater();
        m_contentShown = true;
        emit contentShown();
        updateResumeSheet();
        return;
    }
    m_splash->setStatus(workspaceStoreOf(m_state).hasStartedInitialLoad() ? StartupSplashView::restoringText()
                                                                          : StartupSplashView::startingText());
}

void MainWindow::updateResumeSheet()
{
    const auto &pending = resumeStoreOf(m_state).pendingResumeData();
    if (!m_contentShown || !pending || pending->isEmpty()) {
        if (m_resumeSheet && (!pending || pending->isEmpty())) {
            m_resumeSheet->window()->close();
        }
        return;
    }
    if (m_resumeSheet) {
        return;
    }
    SessionResumeSheet::ResumeData data;
    for (const ResumeGroup &group : *pending) {
        data.append({group.workspace, group.projects});
    }
    QPointer<MainWindow> self(this);
    auto close = [self] {
        if (self && self->m_resumeSheet) {
            self->m_resumeSheet->window()->close();
        }
    };
    auto onResume = [self, close](bool remember) {
        if (!self) {
            return;
        }
        if (remember) {
            Configuration::Settings settings = settingsStoreOf(self->m_state).settings();
            settings.sessionResumePreference = Configuration::SessionResumePreference::alwaysResume;
            settingsStoreOf(self->m_state).updateSettings(settings);
        }
        close();
        workspaceops::resumePreviousSession(self->m_state);
    };
    auto onDismiss = [self, close](bool remember) {
        if (!self) {
            return;
        }
        workspaceops::skipResume(self->m_state, remember);
        close();
    };
    m_resumeSheet = new SessionResumeSheet(*m_theme, data, onResume, onDismiss);
    m_resumeSheet->presentAsSheet(this);
    m_resumeSheet->setFocus();
}

void MainWindow::applyThemeToWindow()
{
    QPalette p = palette();
    p.setColor(QPalette::Window, m_theme->window());
    setPalette(p);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        // A size chosen before the window was shown is kept.
        if (size() == defaultSize()) {
            fitToScreen();
        }
        emit firstShown();
    }
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // The window manager put its frame around the window: fit again, frame included. Moves by the
    // user keep the frame, and the window where they put it.
    if (m_fittedFrame && windowHandle() != nullptr && windowHandle()->frameMargins() != *m_fittedFrame) {
        fitToScreen();
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing the main window quits the program, through the same confirmation as every quit.
    event->ignore();
    emit closeRequested();
}

} // namespace bramblet

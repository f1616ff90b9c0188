#pragma once

// The main window ("Bramblet"): the start-up splash until the application state has loaded the
// profile, then its one content slot. The window's real content comes from the window area; until
// it is given one, the slot shows a plain themed note saying so. The menu bar is installed from
// outside (installMenuBar) so the menus can be built on their own. While the state holds services
// to offer for resume, the window presents the resume sheet and carries out the answer.

#include "shell/SessionResumeSheet.h"
#include "shell/StartupSplashView.h"

#include <QMainWindow>
#include <QMargins>
#include <QPointer>

#include <memory>
#include <optional>

class QStackedWidget;
class QTimer;
class QMenuBar;

namespace bramblet {

class AppState;
class Theme;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static QString title() { return QStringLiteral("Bramblet"); }
    // Where the window ends up with no screen to size it by.
    static QSize fallbackSize() { return {900, 600}; }

    explicit MainWindow(AppState &state, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The main view; the window takes ownership. Shown once the load has completed.
    void setContent(QWidget *content);
    QWidget *content() const;
    // The one place the menus are put on the window.
    void installMenuBar(QMenuBar *menuBar);

    // The theme the window's content draws with; follows the application state.
    Theme &theme() const { return *m_theme; }
    // The splash while it is shown; null afterwards.
    StartupSplashView *splash() const { return m_splash; }
    bool showsContent() const;
    SessionResumeSheet *resumeSheet() const { return m_resumeSheet; }

    // The visible frame's size of the primary screen, or fallbackSize() without one.
    static QSize defaultSize();
    // Where the window's client area goes so that the window, frame included, fills the
    // available area of its screen (the screen less panels and docks); never smaller than
    // `minimum`, then kept at the area's top-left corner.
    static QRect fittedGeometry(const QRect &available, const QMargins &frame, const QSize &minimum = {});

    // Puts the window, frame included, on its screen's available area with the frame known now, and
    // fits it again once the window manager has framed it (unless the user has moved it by then).
    void fitToScreen();

signals:
    // The content replaced the splash (once per run).
    void contentShown();
    // The window was first put on screen.
    void firstShown();
    // The user closed the window: the program's quit, with its confirmation.
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void watchForFrame();

    void updateStage();
    void updateResumeSheet();
    void applyThemeToWindow();

    AppState &m_state;
    std::unique_ptr<Theme> m_theme;
    std::unique_ptr<Theme> m_splashTheme;
    QStackedWidget *m_stack;
    QPointer<StartupSplashView> m_splash;
    QWidget *m_slot;
    QWidget *m_placeholder = nullptr;
    QWidget *m_content = nullptr;
    QPointer<SessionResumeSheet> m_resumeSheet;
    bool m_shown = false;
    // The frame the window was last fitted with: the window manager frames the window only after
    // it is first shown, and the fit is made again once the frame is known.
    std::optional<QMargins> m_fittedFrame;
    QTimer *m_frameWatch = nullptr;
    int m_frameWatchTicks = 0;
    bool m_contentShown = false;
};

} // namespace bramblet

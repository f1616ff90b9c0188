#pragma once

// The two windows beside the main window: "Process Manager" (id "process-manager-window", 1320 by
// 760), which holds the process manager's view while it is open, and the settings window, which
// holds the settings view. Each exists at most once, so a second request brings the existing one
// forward.

#include "ui/ThemeFill.h"

#include <QPointer>

#include <memory>

namespace bramblet {

class AppState;
class SettingsModel;
class SettingsPorts;
class SettingsView;
class Theme;

class ThemedFrameWindow : public ThemeFill {
    Q_OBJECT

public:
    ThemedFrameWindow(Theme &theme, const QString &id, const QString &title, QSize size, QWidget *parent = nullptr);
    // Shows the window, or brings it forward when it is open. The first time it opens in front of
    // `over` (the main window), not wherever the window manager would put it.
    void present(const QWidget *over = nullptr);

private:
    Theme &m_theme;
    bool m_placed = false;
};

class ProcessManagerWindow : public ThemedFrameWindow {
    Q_OBJECT

public:
    static QString id() { return QStringLiteral("process-manager-window"); }
    static QString title() { return QStringLiteral("Process Manager"); }
    explicit ProcessManagerWindow(Theme &theme, QWidget *parent = nullptr);

    // The window's view: a new one each time the window opens (so it starts from its initial
    // state), dropped when the window closes.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

signals:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QPointer<QWidget> m_content;
};

// Every page reads and writes the state's settings through one working copy (SettingsModel).
class SettingsWindow : public ThemedFrameWindow {
    Q_OBJECT

public:
    static QString id() { return QStringLiteral("settings-window"); }
    static QString title() { return QStringLiteral("Settings"); }
    SettingsWindow(Theme &theme, AppState &state, std::unique_ptr<SettingsPorts> ports, QWidget *parent = nullptr);
    ~SettingsWindow() override;

    SettingsModel &model() const { return *m_model; }
    SettingsView &view() const { return *m_view; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<SettingsPorts> m_ports;
    std::unique_ptr<SettingsModel> m_model;
    SettingsView *m_view;
};

} // namespace bramblet

#pragma once

// The settings of the running application and the one door for changing them. updateSettings
// normalises a change, publishes it (settingsChanged, then the theme and the worktree switch follow)
// and hands it to every running part: voice, jobs, agent terminals, analytics, the focus timer, the
// saved file, the metrics folders, the HTTP API server, the services' run folders and the log
// buffers. setSettings only publishes, for the load and for edits saved their own way.
//
// AppState owns the one store (settingsStore()) and forwards its own settings(), updateSettings()
// and settingsChanged to it, and its theme() and themeChanged likewise. A window that shows or edits settings includes
// this header and takes the store, not AppState. GUI thread only.

#include "model/Configuration.h"
#include "model/GuideTask.h"
#include "model/ThemeColors.h"

#include <QObject>
#include <QString>

#include <memory>

namespace bramblet {

class AppState;
struct ThemeSource;

class SettingsStore : public QObject {
    Q_OBJECT

public:
    explicit SettingsStore(AppState &state, QObject *parent = nullptr);
    ~SettingsStore() override;

    const Configuration::Settings &settings() const { return m_settings; }

    // The colours of the theme in use, resolved by the state from the settings and the selection;
    // setTheme sends themeChanged when they differ.
    const ThemeColors &theme() const { return m_theme; }
    void setTheme(const ThemeColors &theme);

    // `featureSource` says who made the change ("ui", "agent", "api"): analytics counts theme
    // changes by it, and only a change made in the interface records the analytics choice.
    void updateSettings(Configuration::Settings settings, const QString &featureSource = QStringLiteral("ui"));
    // Publishes the settings without the fan-out and without saving them.
    void setSettings(Configuration::Settings settings);

    // Small changes built on updateSettings (or, for the metrics display, on setSettings and a
    // save); each leaves the settings alone when nothing would change.
    void saveCustomTheme(const ThemeDefinition &theme);
    void deleteCustomTheme(const QString &themeId);
    void setPomodoroVisualStyle(PomodoroVisualStyle style);
    void setSystemMetricsDisplayMode(Configuration::SystemMetricsDisplayMode mode);
    void recordMailingListSubscription(const QString &email);
    void dismissMailingListBanner();
    bool shouldShowMailingListBanner() const;
    // Marks a task of the guide done, saved and counted once; the state's pieces may take it over.
    void completeGuideTask(GuideTask task);

    // Switches the worktree tracking to the current settings' flag; once, when the state starts
    // following its own changes.
    void applyWorktreesSwitch();

Q_SIGNALS:
    void settingsChanged();
    void themeChanged();

private:
    AppState &m_state;
    Configuration::Settings m_settings = Configuration::Settings::makeDefault();
    ThemeColors m_theme;
    // What the theme and the worktree tracking were last resolved from.
    std::unique_ptr<ThemeSource> m_lastThemeSource;
    bool m_lastWorktreesFlag = false;
};

} // namespace bramblet

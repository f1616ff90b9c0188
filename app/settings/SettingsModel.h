#pragma once

// The settings window's one working copy of the settings, without any widget. Pages change it
// through edit(); a copy that then differs from the application state's settings is handed to
// AppState::updateSettings (source "ui") at once, so nothing waits for a Save and closing the
// window loses nothing. Settings the state publishes that differ from the copy (a value it
// normalised, a change made elsewhere) replace the copy. The section shown last lives in the
// interface state, which the state saves with state.json. GUI thread only.

#include "model/Configuration.h"
#include "settings/SettingsSection.h"

#include <QObject>

#include <functional>

namespace bramblet {

class AppState;

class SettingsModel : public QObject {
    Q_OBJECT

public:
    explicit SettingsModel(AppState &state, QObject *parent = nullptr);

    AppState &state() const { return m_state; }
    const Configuration::Settings &settings() const { return m_settings; }

    // The window came on screen: counts the opening, completes the guide's "open settings" task and
    // takes a fresh copy of the state's settings.
    void windowShown();
    // The window was brought forward again.
    void windowActivated();

    // A page's change of the working copy.
    void edit(const std::function<void(Configuration::Settings &)> &change);
    void setSettings(const Configuration::Settings &settings);

    // While held (an import reloads the state), edits are refused: the reload's settings win.
    bool isHeld() const { return m_held; }
    void setHeld(bool held);

    SettingsSection selectedSection() const;
    // Stores the section in the interface state; only the sidebar chooses sections.
    void selectSection(SettingsSection section);

signals:
    // The working copy changed, by an edit or by adopting the state's settings.
    void settingsChanged();
    void heldChanged(bool held);
    void sectionChanged(SettingsSection section);

private:
    void replaceCopy(const Configuration::Settings &settings, bool counts = true);
    void adoptPublished();

    AppState &m_state;
    Configuration::Settings m_settings = Configuration::Settings::makeDefault();
    bool m_hasCopy = false;
    bool m_held = false;
};

} // namespace bramblet

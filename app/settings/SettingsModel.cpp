/*
 * Keeps one working copy of the settings in step with the state's settings store. Edits go through
 * setSettings() to the store; settings the store publishes come back through adoptPublished().
 * Both ways end in replaceCopy(), which swaps the copy, counts changes and emits settingsChanged.
 * Comparing before each step stops the two directions from echoing each other.
 */
#include "settings/SettingsModel.h"

#include "state/PanelUIStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"

namespace bramblet {

SettingsModel::SettingsModel(AppState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, this, &SettingsModel::adoptPublished);
}

void SettingsModel::windowShown()
{
    neighboursOf(m_state).telemetry->track(QStringLiteral("settings_opened"));
    // The first copy is no edit: nothing is counted for it, nor for what the guide task changes.
    m_hasCopy = false;
    // This may change the settings, so it runs while m_hasCopy is false: an adoptPublished() it
    // sets off then counts nothing.
    settingsStoreOf(m_state).completeGuideTask(GuideTask::openSettings);
    replaceCopy(settingsStoreOf(m_state).settings(), false);
    m_hasCopy = true;
}

void SettingsModel::windowActivated()
{
    settingsStoreOf(m_state).completeGuideTask(GuideTask::openSettings);
}

void SettingsModel::setHeld(bool held)
{
    if (m_held == held) {
        return;
    }
    m_held = held;
    // Catches up before heldChanged goes out, so its listeners already find the state's settings
    // in the copy.
    if (!held) {
        adoptPublished();
    }
    emit heldChanged(held);
}

void SettingsModel::edit(const std::function<void(Configuration::Settings &)> &change)
{
    if (m_held) {
        emit settingsChanged(); // the controls show the copy again
        return;
    }
    // The change is made on a second copy because setSettings() compares with m_settings; changed
    // in place, the two would be equal and nothing would reach the store.
    Configuration::Settings next = m_settings;
    change(next);
    setSettings(next);
}

void SettingsModel::setSettings(const Configuration::Settings &settings)
{
    if (settings == m_settings) {
        return;
    }
    // The copy changes first, so a publication that equals it is ignored by adoptPublished().
    replaceCopy(settings);
    if (m_settings != settingsStoreOf(m_state).settings()) {
        // The state publishes synchronously; a value it normalises comes back through
        // adoptPublished before this returns.
        settingsStoreOf(m_state).updateSettings(m_settings, QStringLiteral("ui"));
    }
}

void SettingsModel::replaceCopy(const Configuration::Settings &settings, bool counts)
{
    if (settings == m_settings) {
        return;
    }
    const Configuration::Settings old = std::exchange(m_settings, settings);
    TelemetryPort &telemetry = *neighboursOf(m_state).telemetry;
    if (counts && old.notifications != m_settings.notifications) {
        telemetry.track(QStringLiteral("notification_settings_changed"));
    }
    if (counts && old.pomodoro != m_settings.pomodoro) {
        telemetry.track(QStringLiteral("pomodoro_config_changed"));
    }
    emit settingsChanged();
}

void SettingsModel::adoptPublished()
{
    if (settingsStoreOf(m_state).settings() != m_settings) {
        replaceCopy(settingsStoreOf(m_state).settings(), m_hasCopy);
    }
}

SettingsSection SettingsModel::selectedSection() const
{
    return settingsSectionFromStored(panelUIStoreOf(m_state).interface().settingsSection);
}

void SettingsModel::selectSection(SettingsSection section)
{
    PanelUIStore &store = panelUIStoreOf(m_state);
    // Read before the store changes. An unknown stored name reads as General, so choosing General
    // then rewrites the name but emits nothing.
    const SettingsSection before = selectedSection();
    InterfaceState next = store.interface();
    next.settingsSection = enumText(section);
    store.setInterface(next);
    if (before != section) {
        emit sectionChanged(section);
    }
}

} // namespace bramblet

#pragma once

// The sections of the settings window, in sidebar order. The section shown last is kept by its
// name in the interface state (`InterfaceState::settingsSection`); a name that is missing or names
// no section shows General.

#include "model/EnumText.h"

#include <QList>
#include <QString>

#include <optional>

namespace bramblet {

enum class SettingsSection {
    general,
    appearance,
    notifications,
    logPatterns,
    agents,
    browserAgents,
    jobs,
    harnesses,
    shortcuts,
    voice,
    sync,
    advanced,
    experimental,
    about,
};

EnumNames<SettingsSection> enumNames(SettingsSection);

QString settingsSectionTitle(SettingsSection section);
// The symbol name of the sidebar's icon.
QString settingsSectionIcon(SettingsSection section);
QList<SettingsSection> allSettingsSections();
// The section a stored name selects: General for none or an unknown name.
SettingsSection settingsSectionFromStored(const std::optional<QString> &stored);

} // namespace bramblet

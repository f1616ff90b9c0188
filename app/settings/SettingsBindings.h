#pragma once

// Controls bound to one field of the settings window's working copy. Each reads its value from the
// copy, writes changes through SettingsModel::edit, and shows the copy again whenever it changes
// (an adopted value, an edit on another page), without emitting a change of its own then.

#include "model/Configuration.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace bramblet {

class SettingsModel;
class SettingsStepper;
class SettingsSwitch;
class SettingsTextField;
class SettingsNumberField;
class SettingsMenuPicker;
class Theme;

template<class T>
struct SettingsField {
    std::function<T(const Configuration::Settings &)> get;
    std::function<void(Configuration::Settings &, const T &)> set;
};

// `owner` decides how long the binding lives (the page).
SettingsSwitch *boundSwitch(SettingsModel &model, Theme &theme, SettingsField<bool> field, QWidget *owner);
SettingsStepper *boundStepper(SettingsModel &model, Theme &theme, SettingsField<qint64> field, qint64 lower,
                              qint64 upper, qint64 step, std::optional<QString> unit, QWidget *owner);
// Stored as typed, at every keystroke.
SettingsTextField *boundTextField(SettingsModel &model, Theme &theme, SettingsField<QString> field,
                                  const QString &placeholder, bool monospaced, QWidget *owner);
// Stored when committed (Return or focus leaving) and within [lower, upper].
SettingsNumberField *boundNumberField(SettingsModel &model, Theme &theme, SettingsField<qint64> field, qint64 lower,
                                      qint64 upper, QWidget *owner);

// Runs `refresh` now and whenever the working copy changes, while `owner` lives.
void followSettings(SettingsModel &model, QWidget *owner, std::function<void(const Configuration::Settings &)> refresh);

} // namespace bramblet

/*
 * Ties input controls to single fields of the settings model in both directions. A user's change
 * goes from the control's signal through the field's setter inside SettingsModel::edit, and the
 * model's settingsChanged signal brings the stored value back through followSettings(). Signals
 * are blocked while a control is refreshed, since otherwise showing a value would count as a new
 * edit and start the circle again.
 */
#include "settings/SettingsBindings.h"

#include "settings/SettingsModel.h"
#include "ui/SettingsNumberField.h"
#include "ui/SettingsStepper.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextField.h"

#include <QSignalBlocker>

namespace bramblet {

// The first call must come before the connect, because the function is then moved into the
// connection's lambda. With `owner` as the receiver, Qt drops the connection when that widget is
// destroyed, so `refresh` may hold plain pointers to it or to its children.
void followSettings(SettingsModel &model, QWidget *owner, std::function<void(const Configuration::Settings &)> refresh)
{
    refresh(model.settings());
    QObject::connect(&model, &SettingsModel::settingsChanged, owner,
                     [&model, refresh = std::move(refresh)] { refresh(model.settings()); });
}

// The control is built with the stored value before its signal is connected, so creating it causes
// no edit.
SettingsSwitch *boundSwitch(SettingsModel &model, Theme &theme, SettingsField<bool> field, QWidget *owner)
{
    auto *control = new SettingsSwitch(theme, field.get(model.settings()), owner);
    QObject::connect(control, &QAbstractButton::toggled, owner,
                     [&model, field](bool on) { model.edit([&](Configuration::Settings &s) { field.set(s, on); }); });
    // Followed with the control as owner, not the page, because the lambda uses the control's raw
    // pointer and must not run after it is gone.
    followSettings(model, control, [control, field](const Configuration::Settings &s) {
        const QSignalBlocker block(control);
        control->setOn(field.get(s));
    });
    return control;
}

// The limits and the step go to the control alone; the write lambda stores whatever value the
// control reports.
SettingsStepper *boundStepper(SettingsModel &model, Theme &theme, SettingsField<qint64> field, qint64 lower,
                              qint64 upper, qint64 step, std::optional<QString> unit, QWidget *owner)
{
    auto *control = new SettingsStepper(theme, field.get(model.settings()), lower, upper, step, std::move(unit), owner);
    QObject::connect(control, &SettingsStepper::valueChanged, owner, [&model, field](qint64 value) {
        model.edit([&](Configuration::Settings &s) { field.set(s, value); });
    });
    followSettings(model, control, [control, field](const Configuration::Settings &s) {
        const QSignalBlocker block(control);
        control->setValue(field.get(s));
    });
    return control;
}

SettingsTextField *boundTextField(SettingsModel &model, Theme &theme, SettingsField<QString> field,
                                  const QString &placeholder, bool monospaced, QWidget *owner)
{
    auto *control =
        new SettingsTextField(theme, placeholder, field.get(model.settings()), monospaced, false, false, owner);
    QObject::connect(control, &SettingsTextField::textChanged, owner, [&model, field](const QString &text) {
        model.edit([&](Configuration::Settings &s) { field.set(s, text); });
    });
    followSettings(model, control, [control, field](const Configuration::Settings &s) {
        const QString value = field.get(s);
        // Each keystroke is stored and comes straight back as a refresh. The text is then equal,
        // so the field being typed in is left untouched; only a value from elsewhere is set.
        if (control->text() != value) {
            const QSignalBlocker block(control);
            control->setText(value);
        }
    });
    return control;
}

SettingsNumberField *boundNumberField(SettingsModel &model, Theme &theme, SettingsField<qint64> field, qint64 lower,
                                      qint64 upper, QWidget *owner)
{
    auto *control = new SettingsNumberField(theme, field.get(model.settings()), lower, upper, owner);
    QObject::connect(control, &SettingsNumberField::valueChanged, owner, [&model, field](qint64 value) {
        model.edit([&](Configuration::Settings &s) { field.set(s, value); });
    });
    followSettings(model, control, [control, field](const Configuration::Settings &s) {
        // While the field has focus it may hold a number that is typed but not yet committed, and
        // a refresh would overwrite it. Changes arriving then are passed over, and the next one
        // after focus has left shows the stored value.
        if (!control->isFocused()) {
            const QSignalBlocker block(control);
            control->setValue(field.get(s));
        }
    });
    return control;
}

} // namespace bramblet

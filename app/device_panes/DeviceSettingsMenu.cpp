/*
 * Fills a menu from the model's current values and puts the model's open question and last failure
 * into sheets. Icons and check marks are worked out while the menu is filled, so a caller clears
 * and refills it for each opening. A chosen entry calls the model, or a hook where the pane itself
 * is concerned. An app action only goes in as a request: once the model reports a change with an
 * action pending, DeviceSettingsDialogs presents the question, and the sheet's destructive button
 * sends the confirmation back. A failure takes the same route to a second sheet.
 */
#include "device_panes/DeviceSettingsMenu.h"

#include "devices/DeviceSettingsModel.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheetPresenter.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QMenu>

namespace bramblet {

namespace {

// The colour is painted into the pixmap, so an icon keeps the theme it was made under until the
// menu is filled again.
QIcon menuSymbol(const QString &name, const Theme &theme)
{
    return QIcon(SymbolIcon::pixmap(name, 32, theme.textSecondary()));
}

// A size without a case here gets an empty string, and so an entry without a title.
QString textSizeTitle(DeviceTextSize size)
{
    switch (size) {
    case DeviceTextSize::small:
        return QStringLiteral("Small");
    case DeviceTextSize::standard:
        return QStringLiteral("Default");
    case DeviceTextSize::large:
        return QStringLiteral("Large");
    case DeviceTextSize::extraLarge:
        return QStringLiteral("Extra Large");
    case DeviceTextSize::largest:
        return QStringLiteral("Largest");
    }
    return {};
}

// Actions without a symbol of their own fall to the general app symbol, so a new action still gets
// an icon.
QString actionSymbol(DeviceAppAction action)
{
    switch (action) {
    case DeviceAppAction::restart:
        return QStringLiteral("arrow.clockwise");
    case DeviceAppAction::grantPermission:
        return QStringLiteral("checkmark.shield");
    case DeviceAppAction::resetPermissions:
        return QStringLiteral("arrow.counterclockwise");
    case DeviceAppAction::push:
        return QStringLiteral("bell.badge");
    case DeviceAppAction::clearData:
        return QStringLiteral("eraser");
    case DeviceAppAction::uninstall:
        return QStringLiteral("trash");
    default:
        return QStringLiteral("app");
    }
}

// Only uninstalling has its own text. Every other action gets the wording about clearing data, so
// another action that asks first needs a branch here.
QString confirmationMessage(DeviceAppAction action)
{
    return action == DeviceAppAction::uninstall
        ? QStringLiteral("The app and everything it has stored on the device are deleted.")
        : QStringLiteral("Everything the app has stored on the device is deleted, and the app stops.");
}

} // namespace

// Appends to the menu and never clears it. The hooks are copied into the entries' handlers, so the
// caller's struct may go once this returns.
void fillDeviceSettingsMenuItems(QMenu *menu, DeviceSettingsModel &model, const Theme &theme,
                                 const DeviceSettingsMenuHooks &hooks)
{
    // Without a target there is nothing to apply a setting to, and the location test below reads
    // the target's serial, so one disabled line stands in for the whole menu.
    if (!model.target()) {
        menu->addAction(QStringLiteral("Start the device to change its settings"))->setEnabled(false);
        return;
    }
    // The handlers run long after this call, so they hold a pointer. The model is also the context
    // of each connection, which makes Qt drop the handlers when the model is destroyed.
    DeviceSettingsModel *settings = &model;
    const QIcon check = menuSymbol(QStringLiteral("checkmark"), theme);

    QMenu *appearance = menu->addMenu(
        menuSymbol(model.appearance() == DeviceAppearance::dark ? QStringLiteral("moon") : QStringLiteral("sun.max"),
                   theme),
        QStringLiteral("Appearance"));
    for (const DeviceAppearance value : {DeviceAppearance::light, DeviceAppearance::dark}) {
        const QString title = value == DeviceAppearance::light ? QStringLiteral("Light") : QStringLiteral("Dark");
        // The current value is marked by a check icon, not by a checkable action, so choosing it
        // again still calls the setter.
        QAction *item =
            model.appearance() == value ? appearance->addAction(check, title) : appearance->addAction(title);
        QObject::connect(item, &QAction::triggered, settings, [settings, value] { settings->setAppearance(value); });
    }

    QMenu *textSize = menu->addMenu(menuSymbol(QStringLiteral("textformat.size"), theme), QStringLiteral("Text Size"));
    for (const DeviceTextSize value : enumCases<DeviceTextSize>()) {
        const QString title = textSizeTitle(value);
        QAction *item = model.textSize() == value ? textSize->addAction(check, title) : textSize->addAction(title);
        QObject::connect(item, &QAction::triggered, settings, [settings, value] { settings->setTextSize(value); });
    }

    // Only an emulator takes a simulated location.
    if (model.target()->serial().startsWith(u"emulator-")) {
        QMenu *location = menu->addMenu(menuSymbol(QStringLiteral("location"), theme), QStringLiteral("Location"));
        for (const DeviceLocationPreset &preset : DeviceLocationPreset::all()) {
            // The preset is captured by value because the loop's reference is gone by the time the
            // entry is chosen.
            QObject::connect(location->addAction(preset.title), &QAction::triggered, settings,
                             [settings, preset] { settings->setLocation(preset); });
        }
    }

    QMenu *statusBar =
        menu->addMenu(menuSymbol(QStringLiteral("menubar.rectangle"), theme), QStringLiteral("Status Bar"));
    QObject::connect(statusBar->addAction(QStringLiteral("Clean Status Bar")), &QAction::triggered, settings,
                     [settings] { settings->setStatusBar(true); });
    QObject::connect(statusBar->addAction(QStringLiteral("Reset Status Bar")), &QAction::triggered, settings,
                     [settings] { settings->setStatusBar(false); });

    QAction *reconnect = menu->addAction(menuSymbol(QStringLiteral("arrow.triangle.2.circlepath"), theme),
                                         QStringLiteral("Reconnect Screen"));
    // The hook may be unset, and calling an empty std::function throws, so it is tested when the
    // entry is chosen.
    QObject::connect(reconnect, &QAction::triggered, settings, [reconnect = hooks.reconnectScreen] {
        if (reconnect) {
            reconnect();
        }
    });

    menu->addSection(QStringLiteral("Pane"));
    // Without the hook the two options start from the defaults of DevicePaneSettings.
    const DevicePaneSettings pane = hooks.paneSettings ? hooks.paneSettings() : DevicePaneSettings{};
    const auto toggle = [&](const QString &title, bool on, std::function<void(DevicePaneSettings &, bool)> apply) {
        QAction *item = menu->addAction(title);
        item->setCheckable(true);
        // Set before the connection is made: setChecked emits toggled, which would otherwise write
        // the settings back while the menu is being filled.
        item->setChecked(on);
        QObject::connect(item, &QAction::toggled, settings, [hooks, apply](bool value) {
            if (hooks.paneSettings && hooks.setPaneSettings) {
                // The settings are read again here instead of reusing the copy taken at filling.
                // If the frame was turned off elsewhere while the menu was open, toggling the
                // margin then leaves it off.
                DevicePaneSettings changed = hooks.paneSettings();
                apply(changed, value);
                hooks.setPaneSettings(changed);
            }
        });
    };
    toggle(QStringLiteral("Device Frame"), pane.showsFrame, [](DevicePaneSettings &s, bool v) { s.showsFrame = v; });
    toggle(QStringLiteral("Margin"), pane.hasMargin, [](DevicePaneSettings &s, bool v) { s.hasMargin = v; });

    menu->addSection(QStringLiteral("Apps"));
    if (model.apps().isEmpty()) {
        menu->addAction(QStringLiteral("No installed apps"))->setEnabled(false);
    }
    for (const DeviceApp &app : model.apps()) {
        QMenu *actions = menu->addMenu(app.name);
        for (const DeviceAppAction action : devicesettings::menuActions(true)) {
            // The actions that ask first say so with an ellipsis.
            const QString title = devicesettings::needsConfirmation(action)
                ? devicesettings::title(action) + QChar(0x2026)
                : devicesettings::title(action);
            QAction *item = actions->addAction(menuSymbol(actionSymbol(action), theme), title);
            // Nothing is asked here, whatever the title says. The question appears once the model
            // holds a pending action and reports the change.
            QObject::connect(item, &QAction::triggered, settings,
                             [settings, action, app] { settings->requestAppAction(action, app); });
        }
    }
}

// The view is the parent, so the dialogs end with it. Each presenter gets a callback that clears
// its own part of the model, the pending action or the failure.
DeviceSettingsDialogs::DeviceSettingsDialogs(QWidget *view, Theme &theme, DeviceSettingsModel &model)
    : QObject(view)
    , m_model(model)
    , m_confirm(new ConfirmationSheetPresenter(view, theme, [this] { m_model.dismissPendingAction(); }))
    , m_failure(new ConfirmationSheetPresenter(view, theme, [this] { m_model.dismissFailure(); }))
{
    // The presenters' callbacks capture this object, so it takes them as children and they are
    // destroyed along with it.
    m_confirm->setParent(this);
    m_failure->setParent(this);
    // Nothing is presented during construction. A question already pending by then appears at the
    // model's next change.
    connect(&model, &DeviceSettingsModel::changed, this, &DeviceSettingsDialogs::follow);
}

// Goes by the question's sheet alone; a failure on screen does not count.
bool DeviceSettingsDialogs::isAskingToConfirm() const
{
    return m_confirm->isShown();
}

// Runs on every change of the model, also on changes that concern neither sheet. The isShown tests
// keep a sheet that is already up from being presented again.
void DeviceSettingsDialogs::follow()
{
    // A pending action withdrawn (the pane moved to another device) closes its sheet unanswered.
    if (!m_model.pendingAction() && m_confirm->isShown()) {
        m_confirm->dismiss();
    }
    if (const std::optional<DeviceSettingsModel::PendingAction> &pending = m_model.pendingAction();
        pending && !m_confirm->isShown()) {
        ConfirmationRequest request;
        request.title = devicesettings::confirmationTitle(pending->action, pending->app.name);
        request.message = confirmationMessage(pending->action);
        DeviceSettingsModel *model = &m_model;
        // Copied because the button is pressed later, when the model's pending action may have
        // been withdrawn or replaced. The answer thus names the action that the sheet asked about.
        const DeviceSettingsModel::PendingAction asked = *pending;
        request.buttons = {ConfirmationButton{devicesettings::title(pending->action),
                                              ConfirmationButton::Role::destructive,
                                              [model, asked] { model->confirmPendingAction(asked); }},
                           ConfirmationButton{QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}}};
        m_confirm->present(request);
    }
    // Tested apart from the question, so a single change can lead to both sheets. A failure that
    // arrives while one is on screen does not replace its text.
    if (const std::optional<QString> &failure = m_model.failure(); failure && !m_failure->isShown()) {
        ConfirmationRequest request;
        request.title = QStringLiteral("Couldn't change the device");
        request.message = *failure;
        request.selectableMessage = true;
        request.buttons = {ConfirmationButton{QStringLiteral("OK"), ConfirmationButton::Role::normal, {}}};
        m_failure->present(request);
    }
}

} // namespace bramblet

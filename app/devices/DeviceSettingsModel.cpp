/*
 * Keeps the last settings read from one target device and sends changes to it. setTarget() clears
 * the old values and calls refresh(), whose reads run in settingsRefresh(); changes go through
 * perform() and settingsChange(). Both helpers are detached coroutines that hold the model by
 * QPointer and hand their outcome to a callback, which checks that the device is still the current
 * one before it touches any member. Listeners get one signal, changed(), and read the values back
 * from the model.
 */
#include "devices/DeviceSettingsModel.h"

#include <QPointer>

namespace bramblet {

namespace {

// A task started and left to run: its outcome lands through the model, which it checks is still
// there.
QCoro::Task<> settingsRefresh(QPointer<DeviceSettingsModel> model, AndroidDeviceTarget target, quint64 generation,
                              std::function<void(std::optional<DeviceAppearance>, std::optional<DeviceTextSize>,
                                                 std::optional<QList<DeviceApp>>, quint64)>
                                  land)
{
    // A QCoro task starts running when it is created, so making all three before the first
    // co_await lets the reads overlap; awaiting each one as it is made would run them one after
    // another.
    auto appearanceRead = target.currentAppearance();
    auto sizeRead = target.currentTextSize();
    auto appsRead = target.listApps(false);
    const std::optional<DeviceAppearance> appearance = co_await std::move(appearanceRead);
    const std::optional<DeviceTextSize> size = co_await std::move(sizeRead);
    const auto apps = co_await std::move(appsRead);
    if (!model)
        co_return;
    // A failed listing becomes an empty optional, which the callback can tell apart from a device
    // with no apps.
    std::optional<QList<DeviceApp>> listed;
    if (const auto *list = std::get_if<QList<DeviceApp>>(&apps))
        listed = *list;
    land(appearance, size, listed, generation);
}

QCoro::Task<> settingsChange(QPointer<DeviceSettingsModel> model, AndroidDeviceTarget target,
                             DeviceSettingsModel::Operation operation,
                             std::function<void(std::optional<QString>, const AndroidDeviceTarget &)> land)
{
    const std::optional<QString> failure = co_await operation(target);
    if (!model)
        co_return;
    land(failure, target);
}

} // namespace

DeviceSettingsModel::DeviceSettingsModel(QObject *parent)
    : QObject(parent)
{}

DeviceSettingsModel::~DeviceSettingsModel() = default;

void DeviceSettingsModel::setTarget(const std::optional<AndroidDeviceTarget> &target)
{
    if (target == m_target)
        return;
    m_target = target;
    m_appearance.reset();
    m_textSize.reset();
    m_apps.clear();
    // A read for the old device may still be running; with the flag left set, the refresh() below
    // would return at once.
    m_refreshing = false;
    ++m_refreshGeneration;
    // What was asked for the old device does not carry over to the new one.
    m_pendingAction.reset();
    Q_EMIT changed();
    refresh();
}

void DeviceSettingsModel::refresh()
{
    // One read at a time: a call made during a read is dropped, not queued.
    if (!m_target || m_refreshing)
        return;
    m_refreshedAt = QDateTime::currentDateTimeUtc();
    m_refreshing = true;
    const quint64 generation = m_refreshGeneration;
    const AndroidDeviceTarget target = *m_target;
    QPointer<DeviceSettingsModel> self(this);
    settingsRefresh(self, target, generation,
                    [self, target](std::optional<DeviceAppearance> appearance, std::optional<DeviceTextSize> size,
                                   std::optional<QList<DeviceApp>> apps, quint64 generation) {
                        // The generation catches what the target alone can't: after a switch from
                        // A to B and back to A the target is equal again, but the generation is 2
                        // higher, so the first read is dropped. Returning before m_refreshing is
                        // cleared matters too, since by then the flag belongs to the newer read.
                        if (!self || generation != self->m_refreshGeneration || self->m_target != target)
                            return;
                        // An appearance or text size that could not be read replaces the old value
                        // with nothing, while the app list survives a failed listing.
                        self->m_appearance = appearance;
                        self->m_textSize = size;
                        if (apps)
                            self->m_apps = *apps;
                        self->m_refreshing = false;
                        Q_EMIT self->changed();
                    });
}

// Runs one change on the current device; an empty optional from the operation means success.
// Changes are not queued, so two calls in a row can overlap. onSuccess runs only once the model is
// known to exist and to have the same device, which is why callers may capture a bare this. With
// an empty onSuccess a success passes silently, without changed().
void DeviceSettingsModel::perform(Operation operation, std::function<void()> onSuccess)
{
    if (!m_target)
        return;
    QPointer<DeviceSettingsModel> self(this);
    settingsChange(
        self, *m_target, std::move(operation),
        [self, onSuccess = std::move(onSuccess)](std::optional<QString> failure, const AndroidDeviceTarget &ranOn) {
            if (!self || self->m_target != ranOn)
                return;
            if (failure) {
                self->m_failure = failure;
                Q_EMIT self->changed();
            } else if (onSuccess) {
                onSuccess();
            }
        });
}

void DeviceSettingsModel::setAppearance(DeviceAppearance appearance)
{
    perform([appearance](AndroidDeviceTarget target) { return target.setAppearance(appearance); },
            [this, appearance] {
                // Set once the device has accepted the change, so after a failure the last known
                // value still stands.
                m_appearance = appearance;
                Q_EMIT changed();
            });
}

void DeviceSettingsModel::setTextSize(DeviceTextSize size)
{
    perform([size](AndroidDeviceTarget target) { return target.setTextSize(size); },
            [this, size] {
                m_textSize = size;
                Q_EMIT changed();
            });
}

void DeviceSettingsModel::setLocation(const DeviceLocationPreset &preset)
{
    // The model keeps no location, so there is nothing to update on success.
    perform([preset](AndroidDeviceTarget target) { return target.setLocation(preset.latitude, preset.longitude); }, {});
}

void DeviceSettingsModel::clearLocation()
{
    perform([](AndroidDeviceTarget target) { return target.clearLocation(); }, {});
}

void DeviceSettingsModel::setStatusBar(bool clean)
{
    perform([clean](AndroidDeviceTarget target) { return target.setStatusBar(clean); }, {});
}

void DeviceSettingsModel::requestAppAction(DeviceAppAction action, const DeviceApp &app)
{
    if (!m_target)
        return;
    if (devicesettings::needsConfirmation(action)) {
        m_pendingAction = PendingAction{action, app, *m_target};
        Q_EMIT changed();
        return;
    }
    runAction(action, app, *m_target);
}

void DeviceSettingsModel::confirmPendingAction(const PendingAction &pending)
{
    m_pendingAction.reset();
    Q_EMIT changed();
    // Only on the device it was asked for; after a switch there is nothing to confirm.
    if (m_target != pending.target)
        return;
    runAction(pending.action, pending.app, pending.target);
}

void DeviceSettingsModel::dismissPendingAction()
{
    if (!m_pendingAction)
        return;
    m_pendingAction.reset();
    Q_EMIT changed();
}

void DeviceSettingsModel::dismissFailure()
{
    if (!m_failure)
        return;
    m_failure.reset();
    Q_EMIT changed();
}

void DeviceSettingsModel::runAction(DeviceAppAction action, const DeviceApp &app, const AndroidDeviceTarget &on)
{
    // perform() acts on m_target and knows nothing of this parameter, so the two must be equal
    // before it is called.
    if (m_target != on)
        return;
    const QString appId = app.id;
    perform([action, appId](AndroidDeviceTarget target) { return runAppAction(target, action, appId); },
            [this, action, appId] {
                if (action != DeviceAppAction::uninstall)
                    return;
                // Drops the app locally instead of reading the list again; the other actions leave
                // the list as it is.
                m_apps.removeIf([&appId](const DeviceApp &listed) { return listed.id == appId; });
                Q_EMIT changed();
            });
}

QCoro::Task<std::optional<QString>> DeviceSettingsModel::runAppAction(AndroidDeviceTarget target,
                                                                      DeviceAppAction action, QString appId)
{
    switch (action) {
    case DeviceAppAction::launch:
        co_return co_await target.launchApp(appId);
    case DeviceAppAction::terminate:
        co_return co_await target.terminateApp(appId);
    case DeviceAppAction::restart: {
        // A failed stop ends the restart here, and its message is the one reported.
        if (auto failure = co_await target.terminateApp(appId))
            co_return failure;
        co_return co_await target.launchApp(appId);
    }
    case DeviceAppAction::grantPermission:
        co_return co_await target.changePermission(QStringLiteral("grant"), appId, std::nullopt);
    case DeviceAppAction::revokePermission:
        co_return co_await target.changePermission(QStringLiteral("revoke"), appId, std::nullopt);
    case DeviceAppAction::resetPermissions:
        co_return co_await target.resetPermissions(appId);
    case DeviceAppAction::clearData:
        co_return co_await target.clearAppData(appId);
    case DeviceAppAction::uninstall:
        co_return co_await target.uninstallApp(appId);
    case DeviceAppAction::push:
        co_return co_await target.pushNotification(QByteArray(), appId);
    }
    co_return std::nullopt;
}

} // namespace bramblet

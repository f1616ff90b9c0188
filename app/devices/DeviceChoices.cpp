/*
 * Keeps the list of devices a user can choose from, along with the recently used ones. A refresh
 * runs the loader as a coroutine, replaces the whole list and then emits changed() and
 * loadFinished(); requests made while a load runs join it instead of starting another. Recent
 * devices are stored in the settings as keys and matched against the current list when asked for.
 * groups() and the lookups work on the list as last loaded and start no load themselves.
 */
#include "devices/DeviceChoices.h"

#include "devices/AgentDevices.h"
#include "devices/AndroidDevices.h"
#include "model/NaturalOrder.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QSettings>

namespace bramblet {

namespace {

const QString kRecentKey = QStringLiteral("recentDeviceIds");

QPointer<QSettings> &sharedDefaults()
{
    static QPointer<QSettings> defaults;
    return defaults;
}

// Without adb the result is an empty list, so a refresh still completes and emits its signals.
QCoro::Task<QList<AndroidDevice>> listAndroidDevices()
{
    if (!AndroidDevices::adbPath())
        co_return QList<AndroidDevice>{};
    co_return co_await AndroidDevices::devices();
}

// Two passes keep the given order within each half: with B and D running, A, B, C, D becomes B, D,
// A, C.
QList<DeviceChoice> runningFirst(const QList<DeviceChoice> &choices)
{
    QList<DeviceChoice> ordered;
    for (const DeviceChoice &choice : choices) {
        if (choice.isRunning)
            ordered << choice;
    }
    for (const DeviceChoice &choice : choices) {
        if (!choice.isRunning)
            ordered << choice;
    }
    return ordered;
}

} // namespace

// The prefix keeps equal ids of the two platforms apart. These keys are written to the settings,
// so a changed format would no longer match the stored ones.
QString DeviceChoice::key(DevicePlatform platform, const QString &paneId)
{
    return (platform == DevicePlatform::ios ? QStringLiteral("ios:") : QStringLiteral("android:")) + paneId;
}

QString DeviceChoice::id() const
{
    return key(platform, paneId);
}

// The values are given by position and several are texts, so their order has to follow the order
// of DeviceChoice's fields.
DeviceChoice deviceChoice(const AndroidDevice &device)
{
    return DeviceChoice{DevicePlatform::android,
                        device.id,
                        device.name,
                        device.serial,
                        device.isEmulator,
                        QStringLiteral("Android"),
                        AgentDevices::stateText(device),
                        device.state == AndroidDevice::State::running};
}

// An empty loader or clock is replaced by the real one. Without settings the recent list starts
// empty and lives only in memory.
DeviceChoices::DeviceChoices(QSettings *defaults, Loader loader, Clock clock, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_loader(loader ? std::move(loader) : Loader(listAndroidDevices))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
    readRecent();
}

void DeviceChoices::readRecent()
{
    m_recentIds.clear();
    if (m_defaults) {
        const QVariant stored = m_defaults->value(kRecentKey);
        if (stored.typeId() == QMetaType::QStringList || stored.typeId() == QMetaType::QVariantList) {
            // One item that isn't text discards the whole stored list, not just that item.
            bool allText = true;
            for (const QVariant &item : stored.toList())
                allText = allText && item.typeId() == QMetaType::QString;
            if (allText)
                m_recentIds = stored.toStringList();
        } else if (stored.typeId() == QMetaType::QString) {
            // An INI file stores a one-element list as a plain text.
            m_recentIds = QStringList{stored.toString()};
        }
    }
}

DeviceChoices::~DeviceChoices() = default;

// Holding the pointer apart from shared() lets setSharedDefaults() update an existing instance
// without creating one.
static DeviceChoices *&sharedInstance()
{
    static DeviceChoices *instance = nullptr;
    return instance;
}

DeviceChoices &DeviceChoices::shared()
{
    DeviceChoices *&instance = sharedInstance();
    if (!instance)
        instance = new DeviceChoices(sharedDefaults());
    return *instance;
}

// Works before or after the first shared(): a later instance picks the settings up, and an
// existing one switches over and reads its recent list anew.
void DeviceChoices::setSharedDefaults(QSettings *defaults)
{
    sharedDefaults() = defaults;
    if (DeviceChoices *instance = sharedInstance()) {
        instance->m_defaults = defaults;
        instance->readRecent();
    }
}

void DeviceChoices::refreshIfNeeded()
{
    const QDateTime now = m_clock();
    // The spacing counts from the start of the last refresh made here, not from its end. A gap of
    // exactly kRefreshSpacingMs refreshes again.
    if (m_lastRefresh && m_lastRefresh->msecsTo(now) < kRefreshSpacingMs)
        return;
    m_lastRefresh = now;
    startRefresh();
}

void DeviceChoices::startRefresh(std::function<void()> done)
{
    // Connected before the check for a running load, so a caller that joins one is called back
    // too, and before load(), which may finish at once. The connection fires a single time.
    if (done)
        connect(this, &DeviceChoices::loadFinished, this, std::move(done), Qt::SingleShotConnection);
    if (m_loading)
        return;
    m_loading = true;
    load();
}

QCoro::Task<> DeviceChoices::load()
{
    QPointer<DeviceChoices> self(this);
    // The copy lives in the coroutine, so the loader stays alive while suspended even if this
    // object is destroyed.
    const Loader loader = m_loader;
    const QList<AndroidDevice> android = co_await loader();
    if (!self)
        co_return;
    QList<DeviceChoice> choices;
    for (const AndroidDevice &device : android)
        choices << deviceChoice(device);
    m_devices = choices;
    m_loaded = true;
    // Cleared before the signals, so that a slot can start the next refresh.
    m_loading = false;
    Q_EMIT changed();
    Q_EMIT loadFinished();
}

// paneId is taken by value because the coroutine can outlive the caller's text.
QCoro::Task<std::optional<DeviceChoice>> DeviceChoices::refreshedChoice(DevicePlatform platform, QString paneId)
{
    QPointer<DeviceChoices> self(this);
    const bool wasLoading = m_loading;
    if (!wasLoading)
        startRefresh();
    // A loader that finished without suspending has already emitted loadFinished(); waiting for it
    // now would miss the signal.
    if (m_loading)
        co_await qCoro(this, &DeviceChoices::loadFinished);
    if (!self)
        co_return std::nullopt;
    for (const DeviceChoice &choice : std::as_const(m_devices)) {
        if (choice.platform == platform && choice.paneId == paneId)
            co_return choice;
    }
    co_return std::nullopt;
}

std::optional<DeviceChoice> DeviceChoices::choiceMatching(const QString &text) const
{
    // Ids and serials are tried across the whole list before any name, so a device that is merely
    // named like another's serial doesn't win. Among equal names the first in the list is taken.
    for (const DeviceChoice &choice : m_devices) {
        if (choice.paneId == text || (choice.serial && *choice.serial == text))
            return choice;
    }
    for (const DeviceChoice &choice : m_devices) {
        if (choice.name == text)
            return choice;
    }
    return std::nullopt;
}

std::optional<DeviceChoice> DeviceChoices::withKey(const QList<DeviceChoice> &choices, const QString &key)
{
    for (const DeviceChoice &choice : choices) {
        if (choice.id() == key) {
            return choice;
        }
    }
    return std::nullopt;
}

QList<DeviceChoice> DeviceChoices::recentChoices() const
{
    QList<DeviceChoice> recent;
    // A remembered device that isn't in the list is skipped but keeps its place in m_recentIds, so
    // it shows up again once it is listed.
    for (const QString &key : m_recentIds) {
        if (const std::optional<DeviceChoice> choice = withKey(m_devices, key)) {
            recent << *choice;
        }
    }
    return recent;
}

// iOS devices are grouped by their group title, Android devices share one section that comes last,
// and a platform without devices gets no section.
QList<DeviceChoices::Group> DeviceChoices::groups(const QList<DeviceChoice> &choices)
{
    QList<Group> sections;
    for (const DeviceChoice &choice : choices) {
        if (choice.platform != DevicePlatform::ios)
            continue;
        auto it = std::find_if(sections.begin(), sections.end(),
                               [&](const Group &group) { return group.title == choice.group; });
        if (it == sections.end())
            sections << Group{choice.group, {choice}};
        else
            it->devices << choice;
    }
    std::stable_sort(sections.begin(), sections.end(), [](const Group &a, const Group &b) {
        // The > 0 turns the order round: the title that compares greater comes first.
        return compareNatural(a.title, b.title, Qt::CaseSensitive) > 0;
    });
    for (Group &group : sections)
        group.devices = runningFirst(group.devices);
    QList<DeviceChoice> android;
    for (const DeviceChoice &choice : choices) {
        if (choice.platform == DevicePlatform::android)
            android << choice;
    }
    if (!android.isEmpty())
        sections << Group{QStringLiteral("Android"), runningFirst(android)};
    return sections;
}

void DeviceChoices::rememberRecent(DevicePlatform platform, const QString &paneId)
{
    const QString key = DeviceChoice::key(platform, paneId);
    // Already in front: nothing would change, so nothing is written and no signal goes out.
    if (!m_recentIds.isEmpty() && m_recentIds.first() == key)
        return;
    // The key moves to the front without a duplicate: C used with A, B, C stored gives C, A, B.
    // The cut to kRecentLimit then drops the oldest.
    QStringList recent{key};
    for (const QString &id : std::as_const(m_recentIds)) {
        if (id != key)
            recent << id;
    }
    if (recent.size() > kRecentLimit)
        recent = recent.mid(0, kRecentLimit);
    m_recentIds = recent;
    if (m_defaults)
        m_defaults->setValue(kRecentKey, m_recentIds);
    Q_EMIT changed();
}

} // namespace bramblet

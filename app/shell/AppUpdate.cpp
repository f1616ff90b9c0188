/*
 * Carries a waiting update from an updater's report to its installation.
 * UpdaterCallbacks::recordUpdateReady() hands the version and the install action to AppUpdate,
 * which announces a changed version and runs the action when installReadyUpdate() is called.
 * Finished and aborted cycles leave that ready state alone and go to the crash reporter, as
 * breadcrumbs or, for an unexpected abort, as a captured failure. SystemPackageUpdater answers a
 * check with a log line and a notice text and does not use the callbacks.
 */
#include "shell/AppUpdate.h"

#include "model/Log.h"
#include "telemetry/CrashReporter.h"

namespace bramblet {

AppUpdate::AppUpdate(QObject *parent)
    : QObject(parent)
{}

AppUpdate &AppUpdate::shared()
{
    // Not deleted on purpose of lifetime: references to it, such as the one UpdaterCallbacks
    // keeps, stay valid during static destruction at exit.
    static AppUpdate *instance = new AppUpdate;
    return *instance;
}

void AppUpdate::setReady(const QString &version, InstallHandler install)
{
    // Replaced before the signal goes out, so a slot that installs at once runs the new handler.
    // The handler changes even when the version is the same and no signal is sent.
    m_installHandler = std::move(install);
    if (m_readyVersion != version) {
        m_readyVersion = version;
        emit readyVersionChanged();
    }
}

void AppUpdate::installReadyUpdate()
{
    CrashReporter::shared().addBreadcrumb(CrashBreadcrumbCategory::update, CrashLevel::info,
                                          QStringLiteral("Install ready update"),
                                          {{QStringLiteral("version"), m_readyVersion.value_or(QString())}});
    if (m_installHandler) {
        // A copy: the handler may replace itself while it runs.
        const InstallHandler handler = m_installHandler;
        handler();
    }
}

UpdaterCallbacks::UpdaterCallbacks(AppUpdate &update)
    : m_update(update)
{}

bool UpdaterCallbacks::isExpectedAbort(const UpdaterError &error)
{
    // A cancellation counts as expected whatever its domain and code are.
    if (error.underlyingCancellation) {
        return true;
    }
    // A code counts only together with the updater's own domain: 1001 from another domain, without
    // a cancellation under it, is still captured as a failure.
    static const QList<qint64> expectedCodes{1001, 1004, 1005, 4007, 4008};
    return error.domain == QLatin1String(kUpdaterDomain) && expectedCodes.contains(error.code);
}

bool UpdaterCallbacks::recordUpdateReady(const QString &displayVersion, std::function<void()> installNow)
{
    // Calling an empty std::function throws, so the wrapper tests installNow itself;
    // installReadyUpdate() sees only the wrapper, which is not empty.
    m_update.setReady(displayVersion, [installNow = std::move(installNow)] {
        if (installNow) {
            installNow();
        }
    });
    CrashReporter::shared().addBreadcrumb(CrashBreadcrumbCategory::update, CrashLevel::info,
                                          QStringLiteral("Update ready"),
                                          {{QStringLiteral("version"), displayVersion}});
    return true;
}

void UpdaterCallbacks::recordCycleFinished(const std::optional<UpdaterError> &error)
{
    CrashReporter::shared().addBreadcrumb(
        CrashBreadcrumbCategory::update, CrashLevel::info, QStringLiteral("Update cycle finished"),
        {{QStringLiteral("had_error"), error ? QStringLiteral("true") : QStringLiteral("false")}});
}

void UpdaterCallbacks::recordCycleAborted(const UpdaterError &error)
{
    if (isExpectedAbort(error)) {
        CrashReporter::shared().addBreadcrumb(CrashBreadcrumbCategory::update, CrashLevel::info,
                                              QStringLiteral("Update cycle ended"),
                                              {{QStringLiteral("error_code"), QString::number(error.code)}});
        return;
    }
    CrashReporter::shared().captureFailure(
        CrashFailureOperation::updateCheck,
        FailureInfo{error.domain, error.code, error.description, false, std::nullopt}, CrashLevel::error);
}

SoftwareUpdater::~SoftwareUpdater() = default;

SystemPackageUpdater::SystemPackageUpdater(std::shared_ptr<UpdaterCallbacks> callbacks)
    : m_callbacks(std::move(callbacks))
{}

void SystemPackageUpdater::checkForUpdates()
{
    // Nothing to look for: the package manager delivers new versions.
    log(u"Update", u"Updates come from the system's package manager");
}

QString SystemPackageUpdater::checkNotice() const
{
    return QStringLiteral("Bramblet updates come from your system's package manager");
}

} // namespace bramblet

#pragma once

// Whether a downloaded software update waits to be installed. On this system updates come from the
// package manager, so the updater behind SoftwareUpdater never finds one (SystemPackageUpdater);
// the readiness logic still stands here, whole, for an updater that does: it reports through
// UpdaterCallbacks, AppUpdate publishes the waiting version and keeps the action that installs it,
// and the title row's UpdateReadyButton offers the restart. GUI thread only.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class AppUpdate : public QObject {
    Q_OBJECT

public:
    using InstallHandler = std::function<void()>;

    explicit AppUpdate(QObject *parent = nullptr);
    static AppUpdate &shared();

    std::optional<QString> readyVersion() const { return m_readyVersion; }
    // Publishes the version and replaces the handler; an earlier handler is dropped unrun.
    void setReady(const QString &version, InstallHandler install);
    // Leaves the "Install ready update" breadcrumb, then runs the handler when there is one.
    void installReadyUpdate();

signals:
    void readyVersionChanged();

private:
    std::optional<QString> m_readyVersion;
    InstallHandler m_installHandler;
};

// An update cycle's failure as the updater reports it.
struct UpdaterError {
    QString domain;
    qint64 code = 0;
    QString description;
    // The underlying error was a cancellation.
    bool underlyingCancellation = false;
};

// The updater's callbacks, turned into AppUpdate state and breadcrumbs.
class UpdaterCallbacks {
public:
    // The error domain of the updater; aborts with the codes below in it are expected.
    static constexpr const char *kUpdaterDomain = "dev.bramblet.updater";
    static bool isExpectedAbort(const UpdaterError &error);

    explicit UpdaterCallbacks(AppUpdate &update = AppUpdate::shared());

    // A downloaded update will be installed at quit; `installNow` installs it at once. Always true:
    // the application handles the installation.
    bool recordUpdateReady(const QString &displayVersion, std::function<void()> installNow);
    void recordCycleFinished(const std::optional<UpdaterError> &error);
    void recordCycleAborted(const UpdaterError &error);

private:
    AppUpdate &m_update;
};

// The software updater the entry creates; started only outside test runs.
class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater();
    virtual void start() = 0;
    virtual bool isStarted() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    // A check the user asked for.
    virtual void checkForUpdates() = 0;
    // What the window tells the user right after a check they asked for; empty: the updater's own
    // window or button says it.
    virtual QString checkNotice() const { return QString(); }
};

// Updates arrive through the system's package manager: this updater never finds one, so the
// callbacks are never called and the update button stays hidden.
class SystemPackageUpdater : public SoftwareUpdater {
public:
    explicit SystemPackageUpdater(std::shared_ptr<UpdaterCallbacks> callbacks);
    void start() override { m_started = true; }
    bool isStarted() const override { return m_started; }
    void setAutomaticallyDownloadsUpdates(bool on) override { m_automatic = on; }
    void checkForUpdates() override;
    QString checkNotice() const override;

private:
    std::shared_ptr<UpdaterCallbacks> m_callbacks;
    bool m_started = false;
    bool m_automatic = false;
};

} // namespace bramblet

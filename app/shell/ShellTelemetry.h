#pragma once

// The state's telemetry port over the analytics and crash-report fronts. The state calls
// installProviders only once the profile is read and the person opted in on this computer; this
// side builds what the build can send to (nothing, when the build names no address).

#include "state/StateNeighbours.h"

class QSettings;

#include <functional>
#include <memory>

namespace bramblet {

class AppState;
class LocalCrashClient;
class MemoryPressureSource;

// The system's memory-pressure changes become crash-report breadcrumbs: warning and critical, never
// the return to normal.
void forwardMemoryPressureToCrashReports(MemoryPressureSource &source);

class ShellTelemetry : public TelemetryPort {
public:
    ShellTelemetry();
    ~ShellTelemetry() override;

    // The state the common properties count; set once it exists.
    void attach(AppState &state);

    void track(const QString &event, const QMap<QString, QString> &properties = {}) override;
    void trackFeatureUse(const QString &feature, const QString &source) override;
    void installProviders() override;
    void disable() override;
    void setCrashReportsEnabled(bool on) override;
    void recordLaunchPhase(const QString &phase) override;
    void recordInstallDate(const std::optional<QDate> &earlier, const QDateTime &now) override;
    void trackBuildChange(qint64 build) override;
    void reportFirstLaunch() override;
    void recordMemoryFootprint(const MemoryFootprint &footprint) override;

private:
    void startMemoryPressureSource();

    QDateTime m_startedAt;
    QSettings *m_defaults = nullptr;
    std::shared_ptr<LocalCrashClient> m_crashClient;
    // Made once crash reports first go on; it lives to the end of the run.
    std::unique_ptr<MemoryPressureSource> m_memoryPressure;
};

} // namespace bramblet

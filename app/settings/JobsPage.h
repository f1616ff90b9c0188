#pragma once

// The Jobs page as a view of its own: it keeps the disk use last measured, the outcome of the
// last clean-up, the text of the code-file editor as typed, and what the login item answered.
// The disk use is measured each time the page is shown and after a clean-up.

#include "settings/SettingsDecisions.h"
#include "ui/SettingsPage.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace bramblet {

class JobsSettingsPort;
class SettingsGroup;
class SettingsModel;
class SettingsPorts;
class SettingsRow;
class SettingsSwitch;
class SettingsTextEditor;
class Theme;
class ThemedLabel;
struct SettingsPageContext;

class JobsSettingsView : public SettingsPage {
    Q_OBJECT

public:
    JobsSettingsView(SettingsPageContext &context, QWidget *parent = nullptr);
    ~JobsSettingsView() override;

    std::optional<qint64> diskUsage() const { return m_diskUsage; }
    void measureDiskUsage();
    void deleteOldRuns();
    void setLaunchAtLogin(bool on);

signals:
    void diskUsageMeasured(qint64 bytes);

protected:
    void showEvent(QShowEvent *event) override;

private:
    SettingsGroup *runsGroup();
    SettingsGroup *historyGroup();
    SettingsGroup *codeFilesGroup();
    void refreshJobs();
    QCoro::Task<> runMeasurement();

    SettingsModel &m_model;
    Theme &m_theme;
    SettingsPorts &m_ports;
    std::shared_ptr<JobsSettingsPort> m_jobs;
    SettingsSwitch *m_pause = nullptr;
    SettingsRow *m_pauseRow = nullptr;
    SettingsSwitch *m_launchAtLogin = nullptr;
    QWidget *m_loginBlock = nullptr;
    ThemedLabel *m_loginProblem = nullptr;
    SettingsRow *m_diskUse = nullptr;
    ThemedLabel *m_deleted = nullptr;
    SettingsTextEditor *m_codeFiles = nullptr;
    bool m_codeFilesTyped = false;
    QWidget *m_scheduledBox = nullptr;
    QPointer<SettingsGroup> m_scheduledGroup;
    QList<ScheduledJobRow> m_shownScheduled;
    std::optional<qint64> m_diskUsage;
};

} // namespace bramblet

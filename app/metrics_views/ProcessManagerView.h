#pragma once

// The content of the "Process Manager" window: a header with the counts, three summary tiles, the
// time of the last sample, Refresh and Close; the history charts; the filter bar (view, scope,
// kind, search, and the last termination's message); the table; the details of the selected group
// or process; and the inspector's last error. The window keeps one content snapshot and rebuilds it
// when the inspector's entries or a control change, so drawing never filters or sorts.
//
// While it is shown the inspector samples every 2 s, and back at 10 s once it is hidden. Terminate
// goes through the inspector; an agent program the program did not start asks first. Everything
// runs on the GUI thread.

#include "processes/ProcessListModel.h"
#include "ui/ThemeFill.h"

#include <QDateTime>
#include <QSet>

#include <functional>
#include <optional>

namespace bramblet {

class ChromeIconButton;
class ProcessHistoryChart;
class ProcessInspector;
class ProcessTableHeader;
class ProcessTableView;
class SettingsMenuPicker;
class SettingsSegmentedPicker;
class SettingsTextField;
class ThemedLabel;
struct ConfirmationRequest;

class ProcessManagerView : public ThemeFill {
    Q_OBJECT

public:
    struct Services {
        // The services' names and the pids of their running roots.
        std::function<ProcessListServices()> services;
        // Counted once each time the window comes on screen.
        std::function<void()> featureUsed;
        // Shows the question over the window and answers the chosen button (none: closed). Null:
        // the kit's confirmation sheet.
        std::function<void(const ConfirmationRequest &, std::function<void(std::optional<int>)>)> ask;
        // A device the program started is to keep running: no idle shut-down, none after the quit.
        std::function<void(const ProcessInspectorEntry &)> keepDeviceRunning;
        // The clock of "Updated" and of the devices' shut-down notices.
        std::function<QDateTime()> now;
    };

    ProcessManagerView(ProcessInspector &inspector, Theme &theme, Services services, QWidget *parent = nullptr);
    ~ProcessManagerView() override;

    // The window's state.
    const ProcessListControls &controls() const { return m_controls; }
    const ProcessManagerContentSnapshot &snapshot() const { return m_snapshot; }
    std::optional<std::int32_t> selectedPid() const { return m_selectedPid; }
    std::optional<QString> selectedGroupId() const { return m_selectedGroupId; }
    const QSet<std::int32_t> &terminatingPids() const { return m_terminatingPids; }
    std::optional<QString> statusMessage() const { return m_statusMessage; }
    std::optional<ProcessInspectorEntry> orphanConfirmEntry() const { return m_orphanConfirmEntry; }

    // The controls, as the filter bar and the header set them.
    void setDisplayMode(ProcessManagerDisplayMode mode);
    void setOwnershipFilter(ProcessOwnershipFilter filter);
    void setKindFilter(ProcessKindFilter filter);
    void setSearchQuery(const QString &query);
    void selectSortColumn(ProcessSortColumn column);

    // The rows' actions.
    void selectProcess(const ProcessInspectorEntry &entry);
    void selectGroup(const ProcessGroup &group);
    void toggleGroupExpansion(const ProcessGroup &group);
    // The action button: asks first for an agent program the program did not start.
    void actOn(const ProcessInspectorEntry &entry);
    void terminateEntry(const ProcessInspectorEntry &entry);
    // "Keep Running" on a device row: the lifetime lets go of the device, then a sample.
    void keepDeviceRunning(const ProcessInspectorEntry &entry);
    static ConfirmationRequest orphanConfirmRequest(const ProcessInspectorEntry &entry);

    void refreshNow();
    // When the window comes on screen and goes off it.
    void handleAppear();
    void handleDisappear();

    // Texts as the header shows them.
    QString countsText() const;
    QString updatedText() const;
    QList<std::pair<QString, QString>> tiles() const;
    ProcessTableView *table() const { return m_table; }
    ProcessTableHeader *tableHeader() const { return m_header; }
    QList<ProcessHistoryChart *> charts() const { return m_charts; }
    // The selected group (grouped mode only) or process, as the details panel shows it.
    std::optional<ProcessGroup> selectedGroup() const;
    std::optional<ProcessInspectorEntry> selectedEntry() const;
    static QString orphanExplanation(const ProcessInspectorEntry &entry);

signals:
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeChartsRow();
    QWidget *makeFilterBar();
    QWidget *makeListCard();
    QWidget *makeDetails();
    void handleEntriesChange();
    void rebuildSnapshot();
    void showState();
    void showDetails();
    QDateTime now() const;

    ProcessInspector &m_inspector;
    Theme &m_theme;
    Services m_services;
    ProcessListControls m_controls;
    ProcessManagerContentSnapshot m_snapshot;
    ProcessListServices m_serviceTable;
    std::optional<std::int32_t> m_selectedPid;
    std::optional<QString> m_selectedGroupId;
    QSet<std::int32_t> m_terminatingPids;
    std::optional<QString> m_statusMessage;
    std::optional<ProcessInspectorEntry> m_orphanConfirmEntry;
    QList<ProcessInspectorEntry> m_lastEntries;

    ThemedLabel *m_counts = nullptr;
    QList<std::pair<ThemedLabel *, ThemedLabel *>> m_tileLabels;
    ThemedLabel *m_updated = nullptr;
    QList<ProcessHistoryChart *> m_charts;
    SettingsSegmentedPicker *m_viewPicker = nullptr;
    SettingsSegmentedPicker *m_scopePicker = nullptr;
    SettingsMenuPicker *m_kindPicker = nullptr;
    SettingsTextField *m_search = nullptr;
    ThemedLabel *m_status = nullptr;
    ProcessTableHeader *m_header = nullptr;
    ProcessTableView *m_table = nullptr;
    QWidget *m_details = nullptr;
    ThemedLabel *m_detailsHeader = nullptr;
    ThemedLabel *m_detailsLine = nullptr;
    ThemedLabel *m_detailsCommand = nullptr;
    ThemedLabel *m_error = nullptr;
    bool m_onScreen = false;
};

} // namespace bramblet

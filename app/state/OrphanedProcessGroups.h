#pragma once

// Ending the process groups that services of the previous run left behind (a crash leaves them
// running, holding ports and files). A group id alone proves nothing at the next launch: after a
// reboot, or once the group is gone, the number may belong to an unrelated program. So each group
// is remembered with what identifies it - its leader's start time and the boot it ran in - in a
// small ledger beside the transient state, and a group is signalled only when both still match.

#include "processes/ProcessGroups.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace bramblet {

// A service's process group as it was when the service started.
struct ProcessGroupRecord {
    QUuid serviceId;
    std::int32_t groupId = 0;
    std::uint64_t leaderStartTicks = 0; // /proc/<leader>/stat field 22: clock ticks after boot
    QString bootId;                     // /proc/sys/kernel/random/boot_id

    bool operator==(const ProcessGroupRecord &) const = default;

    QJsonObject toJson() const;
    // Throws JsonError for a malformed record.
    static ProcessGroupRecord fromJson(const QJsonObject &object);
};

class OrphanedProcessGroups : public QObject {
    Q_OBJECT

public:
    struct Outcome {
        QList<std::int32_t> terminated; // got SIGTERM
        QList<std::int32_t> leftAlone;  // remembered but not provably ours any more
        bool operator==(const Outcome &) const = default;
    };

    // `ledgerPath` is the ledger file (process-groups.json in the configuration folder). A ledger
    // that cannot be read is kept aside, never overwritten, and counts as empty.
    explicit OrphanedProcessGroups(QString ledgerPath, std::shared_ptr<ProcessGroups> system = ProcessGroups::machine(),
                                   QObject *parent = nullptr);

    // Remembers the group a service's process now leads (call when the process starts). False when
    // the group cannot be identified (no such process, unreadable boot id, id 1 or below); then
    // nothing is remembered for the service.
    bool record(const QUuid &serviceId, std::int32_t groupId);
    // Forgets a service's group (call when its process stops).
    void forget(const QUuid &serviceId);
    QList<ProcessGroupRecord> records() const { return m_records; }

    // Ends the groups of the previous run, then forgets them all. `lastKnownPids` are the groups the
    // transient state still names; those the ledger cannot vouch for are left alone. Each group that
    // got SIGTERM gets SIGKILL after the kill delay when its leader is still the same process (or
    // has gone while the group lives on). Writes one "[Orphan] " line per signal.
    Outcome reap(const QMap<QUuid, std::int32_t> &lastKnownPids);

    void setKillDelay(std::chrono::milliseconds delay) { m_killDelay = delay; }

signals:
    // After each SIGKILL pass; `killed` tells whether SIGKILL was sent.
    void killPassFinished(std::int32_t groupId, bool killed);

private:
    bool stillTheSameGroup(const ProcessGroupRecord &record) const;
    void load();
    void save();

    QString m_ledgerPath;
    std::shared_ptr<ProcessGroups> m_system;
    QList<ProcessGroupRecord> m_records;
    bool m_ledgerUnreadable = false;
    std::chrono::milliseconds m_killDelay{2000};
};

} // namespace bramblet

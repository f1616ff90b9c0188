/*
 * Turns the reasons that hold back a schedule or an automatic action into the texts shown to the
 * user. Both text functions first switch on the blocker's kind and read its extra fields only for
 * the kinds that use them. Most kinds return straight from the switch; the remaining one leaves it
 * and is handled by the code below.
 */
#include "job_runner/JobBlockers.h"

namespace bramblet {

// The unnamed argument only selects the overload for this enum; its value isn't used. The table is
// static, so it outlives the call.
EnumNames<JobScheduleTestReason> enumNames(JobScheduleTestReason)
{
    using E = JobScheduleTestReason;
    static constexpr EnumName<E> names[] = {{E::noTest, "noTest"},
                                            {E::testFailed, "testFailed"},
                                            {E::testStopped, "testStopped"},
                                            {E::changedSinceTest, "changedSinceTest"},
                                            {E::folderMissing, "folderMissing"}};
    return names;
}

QString scheduleButtonTitle(const JobScheduleBlocker &blocker)
{
    switch (blocker.kind) {
    case JobScheduleBlocker::Kind::ready:
        return QStringLiteral("Turn Schedule On");
    case JobScheduleBlocker::Kind::noSchedule:
        return QStringLiteral("Turn Schedule On (Pick a Schedule in Edit)");
    case JobScheduleBlocker::Kind::deniedTools:
        // Only a count of exactly 1 takes the singular; 2 gives "Turn Schedule On with 2 Denied
        // Tools".
        return blocker.deniedTools == 1
            ? QStringLiteral("Turn Schedule On with 1 Denied Tool")
            : QStringLiteral("Turn Schedule On with %1 Denied Tools").arg(blocker.deniedTools);
    // Only this kind goes on to the second switch, because reason has a meaning for it alone.
    case JobScheduleBlocker::Kind::test:
        break;
    }
    switch (blocker.reason) {
    case JobScheduleTestReason::noTest:
    case JobScheduleTestReason::testStopped:
        return QStringLiteral("Turn Schedule On (Run a Test First)");
    case JobScheduleTestReason::testFailed:
        return QStringLiteral("Turn Schedule On (Last Test Run Failed)");
    case JobScheduleTestReason::changedSinceTest:
        return QStringLiteral("Turn Schedule On (Test Again After Changes)");
    // Leaves the switch for the last return, which also gives the function a value on the path
    // after the switch.
    case JobScheduleTestReason::folderMissing:
        break;
    }
    return QStringLiteral("Turn Schedule On (Folder Missing)");
}

std::optional<QString> runAutomaticallyBlockerMessage(const std::optional<JobRunAutomaticallyBlocker> &blocker)
{
    if (!blocker)
        return std::nullopt;
    switch (blocker->kind) {
    case JobRunAutomaticallyBlocker::Kind::closingCall:
        return QStringLiteral("A closing call runs only when you approve it.");
    case JobRunAutomaticallyBlocker::Kind::notApproved:
        return QStringLiteral("The job isn't approved on this computer. Save it here or confirm it in Review first.");
    case JobRunAutomaticallyBlocker::Kind::runOnce:
        return QStringLiteral("Run the action once with its current settings first");
    case JobRunAutomaticallyBlocker::Kind::needsClaude:
        return QStringLiteral("Run automatically for a worktree action needs Claude");
    case JobRunAutomaticallyBlocker::Kind::noTestCommand:
        return QStringLiteral("Add a test command first");
    case JobRunAutomaticallyBlocker::Kind::noSandbox:
        // The specific reason is preferred when there is one; an empty reason falls back to the
        // general text about bwrap.
        return blocker->sandboxReason.isEmpty() ? QStringLiteral("bwrap isn't on this computer")
                                                : blocker->sandboxReason;
    // Handled after the switch, where the count chooses between "1 denied tool" and, for example,
    // "3 denied tools".
    case JobRunAutomaticallyBlocker::Kind::deniedTools:
        break;
    }
    return blocker->deniedTools == 1 ? QStringLiteral("The last run had 1 denied tool")
                                     : QStringLiteral("The last run had %1 denied tools").arg(blocker->deniedTools);
}

} // namespace bramblet

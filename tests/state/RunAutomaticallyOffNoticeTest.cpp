/*
 * Checks the notice that tells the user that automatic running was turned off for an action of a
 * job. Each case sets two notification switches, calls the notifier with a fixed job and action, a
 * reason and perhaps a run, and compares the request it posts with the expected one. A recording
 * centre takes the place of the system's, so a notice that must not be sent shows up as an empty
 * list.
 */
#include "state/RunAutomaticallyOffNotice.h"

#include "model/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

class RecordingCentre final : public UserNotificationCentre {
public:
    void addRequestIfAuthorized(const UserNotificationRequest &request) override { requests.append(request); }
    QList<UserNotificationRequest> requests;
};

Job nightlyJob()
{
    Job job;
    job.id = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    job.name = QStringLiteral("Nightly deps");
    return job;
}

JobAction bumpAction()
{
    JobAction action;
    action.id = QUuid::fromString(QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"));
    action.name = QStringLiteral("Bump versions");
    return action;
}

struct NoticeCase {
    const char *name;
    bool notifications;
    bool jobNotifications;
    JobRunAutomaticallyTurnOff reason;
    std::optional<QUuid> runId;
    std::optional<UserNotificationRequest> expected;
};

const QUuid kRun = QUuid::fromString(QStringLiteral("99999999-8888-7777-6666-555555555555"));

// The identifier carries the action's id in upper case although bumpAction parses it from lower
// case, while the ids in the user info stay in lower case. Comparing the whole request catches a
// change to either form.
UserNotificationRequest expectedNotice(const QString &body, QMap<QString, QString> userInfo = {})
{
    return {QStringLiteral("job-automatic-off-AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"), QStringLiteral("Nightly deps"),
            body, true, std::move(userInfo)};
}

class RunAutomaticallyOff : public testing::TestWithParam<NoticeCase> {};

TEST_P(RunAutomaticallyOff, NotifiesOnlyWhenWantedWithTheRunToOpen)
{
    const NoticeCase &c = GetParam();
    Configuration::Settings settings = Configuration::Settings::makeDefault();
    settings.notifications.enabled = c.notifications;
    settings.jobs.notificationsEnabled = c.jobNotifications;
    RecordingCentre centre;
    // The lambda states its reference return type because it would otherwise return a copy of the
    // settings. It also captures by reference, so the settings and the centre are declared before
    // the notifier and outlive it.
    RunAutomaticallyOffNotifier notifier([&]() -> const Configuration::Settings & { return settings; }, &centre);

    notifier.notify(nightlyJob(), bumpAction(), c.reason, c.runId);

    // A fatal check, so that value(0) below can't compare a default request when nothing was
    // posted.
    ASSERT_EQ(centre.requests.size(), c.expected ? 1 : 0);
    if (c.expected) {
        EXPECT_EQ(centre.requests.value(0), *c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunAutomaticallyOff,
    testing::Values(
        NoticeCase{"RejectionsWithRun", true, true, JobRunAutomaticallyTurnOff::rejections, kRun,
                   expectedNotice(
                       QStringLiteral("Nightly deps: Run automatically turned off for Bump versions after 3 rejections "
                                      "in a row"),
                       {{QStringLiteral("type"), QStringLiteral("jobRun")},
                        {QStringLiteral("jobId"), QStringLiteral("11111111-2222-3333-4444-555555555555")},
                        {QStringLiteral("runId"), QStringLiteral("99999999-8888-7777-6666-555555555555")}})},
        NoticeCase{"FailedRunsWithoutRunCarriesNoUserInfo", true, true, JobRunAutomaticallyTurnOff::failedRuns,
                   std::nullopt,
                   expectedNotice(QStringLiteral("Nightly deps: Run automatically turned off for Bump versions after "
                                                 "3 failed runs in a row"))},
        NoticeCase{"NotificationsOff", false, true, JobRunAutomaticallyTurnOff::rejections, kRun, std::nullopt},
        NoticeCase{"JobNotificationsOff", true, false, JobRunAutomaticallyTurnOff::failedRuns, kRun, std::nullopt}),
    bramblet::test::caseName);

} // namespace

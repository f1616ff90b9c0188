// What a page's location request gets under each state of the program's location authorization,
// and the desktop's location service when there is none to ask: the answer comes at once, so no
// page waits for it.

#include "browser/PositionSource.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

using namespace bramblet;

namespace {

struct LocationAnswerCase {
    const char *name;
    LocationAuthorization authorization;
    LocationPermission answer;
};

class LocationPermissionTest : public testing::TestWithParam<LocationAnswerCase> {};

TEST_P(LocationPermissionTest, FollowsTheAuthorization)
{
    const LocationAnswerCase &c = GetParam();
    EXPECT_EQ(locationPermissionFor(c.authorization), c.answer)
        << enumText(c.authorization).toStdString() << " gave "
        << enumText(locationPermissionFor(c.authorization)).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    States, LocationPermissionTest,
    testing::Values(
        LocationAnswerCase{"notAskedYetWaits", LocationAuthorization::notDetermined, LocationPermission::wait},
        LocationAnswerCase{"refusedIsDenied", LocationAuthorization::denied, LocationPermission::deny},
        LocationAnswerCase{"noServiceIsDenied", LocationAuthorization::unavailable, LocationPermission::deny},
        LocationAnswerCase{"authorizedIsGranted", LocationAuthorization::authorized, LocationPermission::grant}),
    test::caseName);

// Puts an environment variable back when the test ends.
class PositionEnvGuard {
public:
    PositionEnvGuard(const char *name, const QByteArray &value)
        : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name)) {
            m_previous = qgetenv(name);
        }
        qputenv(name, value);
    }
    ~PositionEnvGuard()
    {
        if (m_previous) {
            qputenv(m_name, *m_previous);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    const char *m_name;
    std::optional<QByteArray> m_previous;
};

// The test machine has no system bus (and a developer's must not be asked): the service cannot be
// reached, which the source finds out without waiting out its deadline.
TEST(LivePositionSourceTest, NoLocationServiceIsUnavailableAtOnce)
{
    PositionEnvGuard noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bramblet-no-system-bus");
    // A deadline far beyond the test's wait: an answer within the wait came from the bus check.
    const std::unique_ptr<PositionSource> source = makeLivePositionSource(10 * 60 * 1000);
    EXPECT_EQ(source->authorization(), LocationAuthorization::notDetermined);
    QSignalSpy changed(source.get(), &PositionSource::authorizationChanged);
    source->requestAuthorization();
    ASSERT_TRUE(test::waitUntil([&] { return changed.count() > 0; }));
    EXPECT_EQ(source->authorization(), LocationAuthorization::unavailable);
    // Asking again asks nothing and changes nothing.
    source->requestAuthorization();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(source->authorization(), LocationAuthorization::unavailable);
}

} // namespace

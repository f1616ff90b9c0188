/*
 * Checks how kernel memory figures become a pressure level and how a polling source reports
 * changes of it. The two table suites pass literal texts to the parsers, and the read test shows
 * which of the two files decides. The source tests swap the files for a scripted reader and real
 * time for a manual clock, so polls happen at start and when a test advances the clock. Test and
 * source share the reader and the clock through shared pointers, which is how a test counts polls
 * from outside.
 */
#include "agents/MemoryPressureSource.h"

#include "config/ManualClock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace bramblet;
using namespace std::chrono_literals;
using bramblet::test::TempDir;

namespace {

struct StallCase {
    const char *name;
    const char *text;
    // Empty means the text gave no usable figure, which is not the same as normal: read() moves on
    // to its other file in that case.
    std::optional<MemoryPressure> level;
};

class StallLevelTest : public testing::TestWithParam<StallCase> {};

TEST_P(StallLevelTest, ReadsTheTenSecondAverages)
{
    EXPECT_EQ(memorypressure::fromStallText(GetParam().text), GetParam().level);
}

// The ten-second averages decide. "some" at 9.99 is still normal and at 10.00 a warning, while
// "full" at 25.50 is critical. The 20.00 in JustBelowWarning sits in avg60 and must not count.
const StallCase kStallCases[] = {
    {"Quiet", "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
     MemoryPressure::normal},
    {"JustBelowWarning", "some avg10=9.99 avg60=20.00 avg300=0.00 total=5\nfull avg10=9.99 avg60=0 avg300=0 total=1\n",
     MemoryPressure::normal},
    {"SomeTasksStalled", "some avg10=10.00 avg60=1.00 avg300=0.00 total=5\nfull avg10=2.00 avg60=0 avg300=0 total=1\n",
     MemoryPressure::warning},
    {"AllTasksStalled", "some avg10=40.00 avg60=1.00 avg300=0.00 total=5\nfull avg10=25.50 avg60=0 avg300=0 total=1\n",
     MemoryPressure::critical},
    // Older kernels have no "full" line for memory.
    {"WithoutFullLine", "some avg10=12.00 avg60=1.00 avg300=0.00 total=5\n", MemoryPressure::warning},
    {"NoSomeLine", "full avg10=50.00 avg60=0 avg300=0 total=1\n", std::nullopt},
    {"Garbage", "some avg10=lots\n", std::nullopt},
    {"Empty", "", std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Texts, StallLevelTest, testing::ValuesIn(kStallCases), bramblet::test::caseName);

struct MeminfoCase {
    const char *name;
    const char *text;
    std::optional<MemoryPressure> level;
};

class MeminfoLevelTest : public testing::TestWithParam<MeminfoCase> {};

TEST_P(MeminfoLevelTest, ComparesTheAvailableShare)
{
    EXPECT_EQ(memorypressure::fromMeminfoText(GetParam().text), GetParam().level);
}

// The share is MemAvailable over MemTotal: 100 of 1000 is ten percent and normal, 99 is a warning,
// 49 is critical. The tiny MemFree in Plenty has no say. A zero total gives no level, as there is
// no share to work out.
const MeminfoCase kMeminfoCases[] = {
    {"Plenty", "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    8000000 kB\n", MemoryPressure::normal},
    {"TenPercentIsNormal", "MemTotal: 1000 kB\nMemAvailable: 100 kB\n", MemoryPressure::normal},
    {"BelowTenPercent", "MemTotal: 1000 kB\nMemAvailable: 99 kB\n", MemoryPressure::warning},
    {"BelowFivePercent", "MemTotal: 1000 kB\nMemAvailable: 49 kB\n", MemoryPressure::critical},
    {"NoAvailableLine", "MemTotal: 1000 kB\nMemFree: 10 kB\n", std::nullopt},
    {"ZeroTotal", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Texts, MeminfoLevelTest, testing::ValuesIn(kMeminfoCases), bramblet::test::caseName);

TEST(MemoryPressureReadTest, StallFiguresFirstThenTheAvailableShare)
{
    TempDir dir;
    const QString stall = dir.filePath(QStringLiteral("pressure"));
    const QString meminfo = dir.filePath(QStringLiteral("meminfo"));
    dir.write(QStringLiteral("meminfo"), "MemTotal: 1000 kB\nMemAvailable: 20 kB\n");
    // No stall file (a kernel without it, or a container that hides it): the available share.
    EXPECT_EQ(memorypressure::read(stall, meminfo), MemoryPressure::critical);
    // A readable stall file wins, even though 20 of 1000 kB, two percent, would be critical.
    dir.write(QStringLiteral("pressure"), "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
    EXPECT_EQ(memorypressure::read(stall, meminfo), MemoryPressure::normal);
    // Text that cannot be parsed counts like a missing file, so the two percent decides again.
    dir.write(QStringLiteral("pressure"), "unexpected\n");
    EXPECT_EQ(memorypressure::read(stall, meminfo), MemoryPressure::critical);
    // With neither source usable the answer is normal, so missing figures raise no alarm.
    EXPECT_EQ(memorypressure::read(stall, dir.filePath(QStringLiteral("none"))), MemoryPressure::normal);
}

// Hands out the script from the front and keeps the last entry for good; an empty script reads as
// normal.
struct ScriptedPressure : MemoryPressureReader {
    QList<MemoryPressure> levels; // the last one repeats
    int reads = 0;
    MemoryPressure level() override
    {
        ++reads;
        return levels.isEmpty() ? MemoryPressure::normal : levels.size() > 1 ? levels.takeFirst() : levels.first();
    }
};

TEST(MemoryPressureSourceTest, ReportsEachChangeOfLevelOnly)
{
    auto reader = std::make_shared<ScriptedPressure>();
    reader->levels = {MemoryPressure::warning, MemoryPressure::warning, MemoryPressure::critical,
                      MemoryPressure::critical, MemoryPressure::normal};
    auto clock = std::make_shared<test::ManualClock>();
    MemoryPressureSource source(reader, clock);
    QList<MemoryPressure> reported;
    QObject::connect(&source, &MemoryPressureSource::levelChanged, [&](MemoryPressure l) { reported.append(l); });
    source.start(); // already under pressure: said at once
    EXPECT_EQ(reported, QList<MemoryPressure>{MemoryPressure::warning});
    clock->advance(4999ms);
    // The one read so far is from start(); the next is due at five seconds, a millisecond away.
    EXPECT_EQ(reader->reads, 1);
    // Brings the time to 24.999 s, so polls fall at 5, 10, 15 and 20 s. With the one at start that
    // uses up the five scripted levels, of which three are changes.
    clock->advance(20s);
    EXPECT_EQ(reported,
              (QList<MemoryPressure>{MemoryPressure::warning, MemoryPressure::critical, MemoryPressure::normal}));
    EXPECT_EQ(source.level(), MemoryPressure::normal);
    source.stop();
    const int reads = reader->reads;
    clock->advance(60s);
    EXPECT_EQ(reader->reads, reads);
    EXPECT_FALSE(source.isRunning());
}

TEST(MemoryPressureSourceTest, AQuietSystemSaysNothing)
{
    auto reader = std::make_shared<ScriptedPressure>();
    auto clock = std::make_shared<test::ManualClock>();
    MemoryPressureSource source(reader, clock);
    QSignalSpy spy(&source, &MemoryPressureSource::levelChanged);
    source.start();
    clock->advance(30s);
    // One read at start and six at 5 to 30 s. The first normal reading is no change either, so no
    // signal is sent.
    EXPECT_EQ(reader->reads, 7);
    EXPECT_EQ(spy.count(), 0);
}

} // namespace

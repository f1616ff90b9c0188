// Round trips of a hand-written profile through real files: read, write, read again, compare.

#include "model/Configuration.h"
#include "model/Json.h"
#include "model/TransientState.h"
#include "model/Workspace.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

using namespace bramblet;

namespace {

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(BRAMBLET_FIXTURES_DIR "/model/profile/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Every object's keys in the text appear in sorted order.
bool keysSorted(const QByteArray &text, QString *firstUnsorted)
{
    QList<QString> lastKey;
    QList<char> containers;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '{' || c == '[') {
            containers.append(c);
            lastKey.append(QString());
        } else if (c == '}' || c == ']') {
            containers.removeLast();
            lastKey.removeLast();
        } else if (c == '"') {
            qsizetype j = i + 1;
            while (j < text.size() && text.at(j) != '"')
                j += text.at(j) == '\\' ? 2 : 1;
            const QString s = QString::fromUtf8(text.mid(i + 1, j - i - 1));
            qsizetype k = j + 1;
            while (k < text.size() && (text.at(k) == ' ' || text.at(k) == '\n'))
                ++k;
            if (k < text.size() && text.at(k) == ':' && !containers.isEmpty() && containers.last() == '{') {
                if (s < lastKey.last()) {
                    *firstUnsorted = s;
                    return false;
                }
                lastKey.last() = s;
            }
            i = j;
        }
    }
    return true;
}

void expectCleanProfileText(const QByteArray &text)
{
    EXPECT_FALSE(text.contains("null")) << text.constData();
    static const QRegularExpression lowerUuid(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    const auto m = lowerUuid.match(QString::fromUtf8(text));
    EXPECT_FALSE(m.hasMatch()) << m.captured().toStdString();
    QString unsorted;
    EXPECT_TRUE(keysSorted(text, &unsorted)) << unsorted.toStdString();
}

// Reads a fixture, writes it to a file, reads that file back and returns both texts and values.
template<class T>
struct RoundTrip {
    T first;
    T second;
    QByteArray written;
    QByteArray rewritten;
};

template<class T, class Read>
RoundTrip<T> roundTrip(const char *name, Read read)
{
    test::TempDir dir;
    RoundTrip<T> r{read(json::parseObject(fixture(name))), {}, {}, {}};
    const QString path = dir.write(QString::fromLatin1(name), json::profileBytes(r.first.toJson()));
    r.written = dir.read(QString::fromLatin1(name));
    r.second = read(json::parseObject(r.written));
    r.rewritten = json::profileBytes(r.second.toJson());
    (void)path;
    return r;
}

} // namespace

TEST(ProfileFixtureTest, WorkspaceRoundTrip)
{
    const auto r = roundTrip<Workspace>("workspace.json", &Workspace::fromJson);
    expectCleanProfileText(r.written);
    EXPECT_EQ(r.written, r.rewritten);
    EXPECT_FALSE(r.written.contains("unknownKey"));
    EXPECT_FALSE(r.written.contains("\"pid\""));
    EXPECT_TRUE(r.written.contains("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));

    const Workspace &w = r.second;
    ASSERT_EQ(w.projects.size(), 2);
    const Service &web = w.projects.at(0);
    EXPECT_EQ(web.state, ProcessState::stopped);
    EXPECT_EQ(web.port, 5173);
    EXPECT_EQ(web.environment.value("NODE_ENV"), "development");
    EXPECT_FALSE(web.notificationOverride->enabled);
    EXPECT_EQ(web.agentLaunchOverrides.codex.advancedOverride, "--sandbox workspace-write");
    EXPECT_EQ(web.requires_.size(), 1);
    EXPECT_EQ(w.projectForService(web)->name, "shop");
    EXPECT_EQ(w.projects.at(1).createdAt, w.projects.at(1).updatedAt);
    EXPECT_EQ(json::secondsSinceReferenceDate(w.createdAt), 722000000.5);
    EXPECT_EQ(json::secondsSinceReferenceDate(w.updatedAt), 722100000.25);
    EXPECT_EQ(w.quickCommands.first().resolvedWorkingDirectory("/srv"), "/srv");
    EXPECT_EQ(w.logPatterns.first().patternType, LogPattern::PatternType::regex);
    // Service and workspace equality is by id, so compare the written forms field by field.
    for (qsizetype i = 0; i < w.projects.size(); ++i)
        EXPECT_EQ(r.first.projects.at(i).toJson(), w.projects.at(i).toJson());
    EXPECT_EQ(r.first.folders, w.folders);
}

TEST(ProfileFixtureTest, SettingsRoundTrip)
{
    const auto r = roundTrip<Configuration::Settings>("settings.json", &Configuration::Settings::fromJson);
    expectCleanProfileText(r.written);
    EXPECT_EQ(r.first, r.second);
    EXPECT_EQ(r.written, r.rewritten);
    EXPECT_FALSE(r.written.contains("somethingNewer"));
    EXPECT_FALSE(r.written.contains("lastSelectedLayoutId"));

    const Configuration::Settings &s = r.second;
    EXPECT_EQ(s.menuBarIconMode, Configuration::MenuBarIconMode::staticIcon);
    EXPECT_EQ(s.resumeStartupConcurrency, 8);
    EXPECT_EQ(s.sessionResumePreference, Configuration::SessionResumePreference::alwaysAsk);
    EXPECT_EQ(s.mcp.port, 9900);
    EXPECT_TRUE(s.mcp.managesAgentSetup);
    EXPECT_EQ(s.browserAgent.scriptPolicy, BrowserAgentSettings::Policy::block);
    EXPECT_EQ(s.browserAgent.navigatePolicy, BrowserAgentSettings::Policy::ask);
    EXPECT_EQ(s.liveAgentMetrics.claude.state, LiveAgentMetricsSettings::State::active);
    EXPECT_EQ(s.voice.whisperMethod, WhisperMethod(WhisperMethod::local));
    EXPECT_EQ(s.voice.corrections.entries.first().term, "Kubernetes");
    EXPECT_EQ(s.pomodoro.focusMinutes, 180);
    EXPECT_EQ(s.pomodoro.roundsBeforeLongBreak, 1);
    EXPECT_EQ(s.pomodoro.visualStyle, PomodoroVisualStyle::softPulsate);
    EXPECT_EQ(s.pomodoro.state->remainingSeconds, 0);
    EXPECT_EQ(s.pomodoro.state->phase, PomodoroPhase(PomodoroPhase::shortBreak));
    EXPECT_EQ(s.guide.completedTasks, (QSet<GuideTask>{GuideTask::addProject, GuideTask::openTerminal}));
    EXPECT_EQ(s.guide.firstLaunch, GuideSettings::FirstLaunchStage::tour);
    EXPECT_EQ(s.keyBindings.binding(ShortcutAction::toggleSidebar).key, "b");
    EXPECT_TRUE(s.keyBindings.overrides.contains("retiredAction"));
    EXPECT_EQ(s.linkOpenPreference, LinkOpenPreference::browser);
    EXPECT_EQ(s.unusedAgentStop.afterHours, 168);
    EXPECT_EQ(s.unusedTabUnload.afterMinutes, 5);
    EXPECT_TRUE(s.unusedDeviceStop.enabled);
    EXPECT_EQ(s.jobs.maxConcurrentRuns, 4);
    EXPECT_EQ(s.jobs.dailyAutomaticLimit, 1);
    EXPECT_EQ(s.jobs.effectiveCodeFilePatterns().last(), "Makefile");
    EXPECT_EQ(s.systemMetricsDisplayMode, Configuration::SystemMetricsDisplayMode::text);
    EXPECT_EQ(s.accent, AccentID::themeDefault);
    EXPECT_EQ(s.terminalFont.size, 24);
    EXPECT_EQ(s.companionToken, "tok-123");
    EXPECT_FALSE(s.devicePanes.showsFrame);
    EXPECT_TRUE(s.devicePanes.hasMargin);
    EXPECT_EQ(s.agentQuickActions.value("claude").first().send, "/review");
    EXPECT_EQ(s.focusLayoutIds.size(), 2);
    EXPECT_EQ(s.schemaVersion, 2);
}

TEST(ProfileFixtureTest, TransientStateRoundTrip)
{
    const auto r = roundTrip<TransientState>("state.json", &TransientState::fromJson);
    expectCleanProfileText(r.written);
    EXPECT_EQ(r.written, r.rewritten);
    EXPECT_FALSE(r.written.contains("somethingNewer"));

    const TransientState &s = r.second;
    EXPECT_TRUE(s.sidebarVisible);
    EXPECT_EQ(s.expandedWorkspaceIds.size(), 1); // the same id in two spellings
    EXPECT_EQ(s.lastKnownPids.first(), 4242);
    EXPECT_EQ(s.agentSessions.first().sessionId, "abc-123");
    EXPECT_EQ(s.projectRunningState.size(), 2);
    EXPECT_EQ(s.fileDrawer.tabs.size(), 4);
    EXPECT_EQ(s.fileDrawer, r.first.fileDrawer);
    EXPECT_EQ(s.fileDrawer.video->nowPlaying->startSeconds, 42);
    EXPECT_EQ(s.interface, r.first.interface);
    EXPECT_FALSE(s.interface.addServiceStartsRightAway);
    EXPECT_TRUE(s.interface.newWorktreeOpensNewView);
    EXPECT_EQ(s.interface.sidebarWidth, 260.0);
    EXPECT_FALSE(s.linkOpenPreference.has_value());
    EXPECT_TRUE(s.hasMovedPreferences);
}

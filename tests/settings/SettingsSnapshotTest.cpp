// Every page of the settings window drawn offscreen in a dark and a light theme at 1x and 1.5x
// (written when BRAMBLET_SNAPSHOT_DIR is set), with the sidebar's selection in the theme's colours.

#include "SettingsTestSupport.h"

#include "model/Job.h"
#include "settings/LeftoverWorktrees.h"

#include "Snapshot.h"
#include "UiTestSupport.h"

#include <QFile>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

class SettingsPageSnapshots : public ::testing::TestWithParam<NamedTheme> {};

} // namespace

TEST_P(SettingsPageSnapshots, EveryPageDrawsInTheTheme)
{
    SettingsHarness f;
    f.theme.setColors(builtInThemeColors(GetParam().theme));
    SettingsView &view = f.makeView();
    view.setPalette(f.theme.palette());
    view.show();
    for (SettingsSection section : allSettingsSections()) {
        view.sidebarRow(section)->click();
        // Stops the test here, since a page that did not open would otherwise be saved under
        // another section's name.
        ASSERT_EQ(view.shownSection(), section);
        const QImage image = renderAt(&view, 1.0);
        // The selected row is drawn on the theme's selection colour, the others on its chrome.
        const QRect selected = view.sidebarRow(section)->geometry().translated(
            view.sidebarRow(section)->parentWidget()->mapTo(&view, QPoint(0, 0)));
        // The row's geometry is relative to its parent, so it is first moved into the view's
        // coordinates. The sample lies 4 pixels inside the right edge at half height, and at scale
        // 1.0 a view coordinate is also an image pixel, which is why the larger image is saved but
        // not sampled.
        EXPECT_TRUE(pixelIs(image, QPoint(selected.right() - 4, selected.center().y()), f.theme.selection()))
            << enumText(section).toStdString();
        // The bottom left corner of the window, 4 pixels in from both edges.
        EXPECT_TRUE(pixelIs(image, QPoint(4, view.height() - 4), f.theme.chrome()));
        const QString name =
            QStringLiteral("SettingsPage-%1-%2").arg(enumText(section), QLatin1String(GetParam().name));
        saveSnapshot(image, name + QStringLiteral("@1x"));
        saveSnapshot(renderAt(&view, 1.5), name + QStringLiteral("@1.5x"));
    }
}

TEST_P(SettingsPageSnapshots, EveryPageDrawsWholeWhenTheWindowIsTallEnough)
{
    SettingsHarness f;
    f.theme.setColors(builtInThemeColors(GetParam().theme));
    SettingsView &view = f.makeView();
    view.setPalette(f.theme.palette());
    view.show();
    for (SettingsSection section : allSettingsSections()) {
        view.sidebarRow(section)->click();
        auto *page = qobject_cast<QScrollArea *>(view.currentPage());
        // The content's height at the width it gets; wrapping texts make it depend on the width.
        const int contentHeight = page && page->widget() && page->widget()->layout()
            ? page->widget()->layout()->totalHeightForWidth(page->viewport()->width())
            : 0;
        // A page shorter than the minimum keeps the minimum height. A taller one gets its content
        // height plus the header, so the scroll area itself is left with at least the content
        // height. A page that is no scroll area has 0 as content height and keeps the minimum as
        // well.
        view.resize(SettingsView::contentWidth,
                    std::max(SettingsView::minimumContentHeight, contentHeight + SettingsView::headerHeight + 1));
        const QImage image = renderAt(&view, 1.0);
        // The page's height for its width is what it takes: at that height nothing scrolls.
        if (page) {
            EXPECT_EQ(page->verticalScrollBar()->maximum(), 0) << enumText(section).toStdString();
        }
        saveSnapshot(
            image, QStringLiteral("SettingsPageWhole-%1-%2@1x").arg(enumText(section), QLatin1String(GetParam().name)));
        // Back to the starting size, so that the next page is measured from there and not from a
        // window stretched for this one.
        view.resize(SettingsView::contentWidth, SettingsView::minimumContentHeight);
    }
}

namespace {

// Session grants that stay at the count given.
struct FixedGrants : BrowserGrantsPort {
    qsizetype sessionGrantCount() const override { return 3; }
    void clearSessionGrants() override {}
};

// A job runner with two jobs scheduled here, one failed resume and nothing else.
struct SnapshotJobs : JobsSettingsPort {
    // Filled by the test before the port is handed to the view; allJobs() returns this list as it
    // is.
    QList<Job> jobs;
    QList<LeftoverWorktree> leftoverWorktrees() const override
    {
        return {{QStringLiteral("/home/me/.bramblet/worktrees/fix-login"), QStringLiteral("bramblet/fix-login")}};
    }
    // The coroutines of this port finish without suspending, so a page that awaits them is never
    // left waiting for an outside event.
    QCoro::Task<> refreshLeftoverWorktrees() override { co_return; }
    QCoro::Task<> removeLeftoverWorktree(LeftoverWorktree) override { co_return; }
    // Paused together with the failure text below, which gives the page a resume that was tried
    // and failed.
    bool isPaused() const override { return true; }
    std::optional<QString> pauseFailure() const override
    {
        return QStringLiteral("Couldn't resume Jobs: No space left on device.");
    }
    QCoro::Task<qint64> measureDiskUsage() override { co_return 48'200'000; }
    QList<Job> allJobs() const override { return jobs; }
    // Says yes whatever the job's runsOn holds, so the made-up machine "here" does not have to
    // match a real one.
    bool runsOnThisComputer(const Job &) const override { return true; }
};

} // namespace

TEST_P(SettingsPageSnapshots, PagesWithContentDrawWhole)
{
    SettingsHarness f;
    f.theme.setColors(builtInThemeColors(GetParam().theme));
    const Service web = makeService(QStringLiteral("web"));
    const Workspace shop = makeWorkspace(QStringLiteral("Shop"), {web});
    f.state->addWorkspace(shop);
    // Belongs to the shop workspace. Its id is used again below, as the key that assigns a custom
    // theme to this view.
    const Layout review = makeLayout(QStringLiteral("Review"), shop.id, {});
    f.state->addLayout(review);
    StateHarness::settle();
    TempDir shipped;
    f.ports.bundledMcpBinary = shipped.filePath(QStringLiteral("bramblet-mcp"));
    // Creates a real file at the path given to the port, so the path names something that exists
    // on disk.
    QFile mcp(*f.ports.bundledMcpBinary);
    ASSERT_TRUE(mcp.open(QIODevice::WriteOnly));
    mcp.write("shipped");
    mcp.close();
    f.ports.browserGrants = std::make_shared<FixedGrants>();
    auto jobs = std::make_shared<SnapshotJobs>();
    Job nightly;
    nightly.id = QUuid::createUuid();
    nightly.name = QStringLiteral("Nightly dependency check");
    nightly.workspaceId = shop.id;
    nightly.isScheduleOn = true;
    nightly.schedule = JobSchedule(JobSchedule::Daily{{JobTime{3, 0}}});
    nightly.runsOn = JobMachine{QStringLiteral("here"), QStringLiteral("This computer")};
    jobs->jobs = {nightly};
    f.ports.jobs = jobs;
    // One edit for all the sample data, so the state receives it as a single update before the
    // view is built.
    f.model->edit([&](Configuration::Settings &s) {
        s.mcp.enabled = true;
        s.mcp.managesAgentSetup = false;
        // The first two rules belong to the web service made above. The third has a fresh random
        // id in that place, which matches no service, so the page also has to draw a rule whose
        // service is unknown.
        s.browserAgent.rules = {
            {QUuid::createUuid(), web.id, BrowserAgentSettings::ActionGroup::navigate, QStringLiteral("*"), true, {}},
            {QUuid::createUuid(),
             web.id,
             BrowserAgentSettings::ActionGroup::script,
             QStringLiteral("https://shop.example.com"),
             false,
             {}},
            {QUuid::createUuid(),
             QUuid::createUuid(),
             BrowserAgentSettings::ActionGroup::interact,
             QStringLiteral("http://localhost:3000"),
             true,
             {}}};
        // A full copy of a built-in theme under a new id. The assignment below refers to
        // "my-sand", so the two strings have to stay the same.
        ThemeDefinition saved = ThemeDefinition::forBuiltIn(BuiltInTheme::sand);
        saved.id = QStringLiteral("my-sand");
        saved.name = QStringLiteral("My Sand");
        saved.detail = QStringLiteral("Warmer text");
        s.customThemes = {saved};
        // The key is the id without braces and in capitals, while QUuid's own text is in lower
        // case: {ab12...} becomes AB12...
        s.themeAssignments.views.insert(review.id.toString(QUuid::WithoutBraces).toUpper(), QStringLiteral("my-sand"));
        s.accent = AccentID::teal;
        s.voice.whisperMethod = WhisperMethod(WhisperMethod::local);
        s.voice.localWhisperPath = QStringLiteral("/opt/whisper/missing-whisper-cli");
        s.jobs.codeFilePatterns = {QStringLiteral("Makefile"), QStringLiteral("scripts/")};
    });
    StateHarness::settle();
    SettingsView &view = f.makeView();
    view.setPalette(f.theme.palette());
    view.show();
    // Only the pages that the sample data above has something for; the empty state of the others
    // is covered by the earlier tests.
    for (SettingsSection section : {SettingsSection::appearance, SettingsSection::browserAgents, SettingsSection::jobs,
                                    SettingsSection::voice, SettingsSection::advanced}) {
        view.sidebarRow(section)->click();
        // Work that the page queued when it opened runs first, so the height is measured with its
        // result in place.
        runPostedEvents();
        auto *page = qobject_cast<QScrollArea *>(view.currentPage());
        ASSERT_NE(page, nullptr);
        const int contentHeight = page->widget()->layout()->totalHeightForWidth(page->viewport()->width());
        view.resize(SettingsView::contentWidth,
                    std::max(SettingsView::minimumContentHeight, contentHeight + SettingsView::headerHeight + 1));
        runPostedEvents();
        saveSnapshot(
            renderAt(&view, 1.0),
            QStringLiteral("SettingsPageFilled-%1-%2@1x").arg(enumText(section), QLatin1String(GetParam().name)));
        EXPECT_EQ(page->verticalScrollBar()->maximum(), 0) << enumText(section).toStdString();
        view.resize(SettingsView::contentWidth, SettingsView::minimumContentHeight);
    }
}

INSTANTIATE_TEST_SUITE_P(SettingsWindow, SettingsPageSnapshots, ::testing::ValuesIn(contrastingThemes), caseName);

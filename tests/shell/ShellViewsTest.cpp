// What the program draws at start-up and around it, in both contrasting themes: the splash, the
// resume sheet, the main window's placeholder, the update button and the feedback sheet; and the
// small values behind them (update readiness, link notices, application links, identifiers).

#include "model/ConfirmationRequest.h"
#include "shell/AboutView.h"
#include "shell/AppDelegate.h"
#include "shell/AppLinks.h"
#include "shell/AppUpdate.h"
#include "shell/FeedbackSheet.h"
#include "shell/InstallIdentifier.h"
#include "shell/MainWindow.h"
#include "shell/SessionResumeSheet.h"
#include "shell/ShellDesktop.h"
#include "shell/StartupSplashView.h"
#include "shell/UpdateReadyButton.h"
#include "state/RecordingCrashReports.h"
#include "state/ResumeStore.h"
#include "state/StateHarness.h"
#include "support/EventLoop.h"
#include "terminal/view/TerminalLinkNotice.h"
#include "ui/ConfirmationPanel.h"
#include "ui/SettingsSwitch.h"
#include "ui/SheetText.h"
#include "ui/Snapshot.h"
#include "ui/UiTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

class ShellViews : public ThemedTest {};

INSTANTIATE_TEST_SUITE_P(Themes, ShellViews, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

// Delivers a key press directly and at once, without regard to focus or an active window. No
// release follows, so it suits widgets that act on the press; tests about focus use
// QTest::keyClick instead.
void press(QWidget *widget, int key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &down);
}

TEST_P(ShellViews, SplashIsDrawnOnTheWindowColourWithItsStatusCentred)
{
    StartupSplashView splash(theme, StartupSplashView::startingText());
    splash.resize(640, 400);
    splash.show();
    const QImage image = render(&splash);
    saveSnapshot(&splash, snap(QStringLiteral("StartupSplash")));
    // Two opposite corners, each 4 pixels in from the edge of the 640 by 400 splash, stand for the
    // whole background.
    EXPECT_TRUE(pixelIs(image, {4, 4}, theme.window()));
    EXPECT_TRUE(pixelIs(image, {636, 396}, theme.window()));
    // Spinner and text sit together in the middle band.
    EXPECT_TRUE(anyPixelIs(image, QRect(200, 180, 240, 40), theme.textTertiary(), 40));
    // The same band as for the text colour: 240 by 40 pixels around the centre at (320, 200).
    // Finding both colours there shows that the accent-coloured part and the status text are drawn
    // together.
    EXPECT_TRUE(anyPixelIs(image, QRect(200, 180, 240, 40), theme.accent(), 40));
    EXPECT_EQ(splash.statusLabel()->textColor(), theme.textTertiary());
    splash.setStatus(StartupSplashView::restoringText());
    EXPECT_EQ(splash.status(), QStringLiteral("Restoring your workspace..."));
}

// The About window in the kit's look: the mark, the name and version in the middle column, the
// link buttons, and the notice, on the theme's pane colour; each button opens its address.
TEST_P(ShellViews, AboutWindowShowsNameVersionLinksAndNotice)
{
    // Records each address with the name it was opened under instead of opening a browser.
    QList<std::pair<QUrl, QString>> opened;
    QWidget anchor;
    anchor.resize(900, 600);
    anchor.show();
    // A guarded pointer, because the window deletes itself after it is closed; the last check of
    // the test waits for the pointer to become null.
    QPointer<QWidget> window = AboutView::showWindow(
        theme, QStringLiteral("0.1.0"),
        [&](const QUrl &url, const QString &name) {
            opened.append({url, name});
        },
        &anchor);
    ASSERT_TRUE(waitUntil([&] { return window && window->isVisible(); }));
    auto *view = window->findChild<AboutView *>();
    ASSERT_NE(view, nullptr);
    const QImage image = render(window);
    saveSnapshot(image, snap(QStringLiteral("AboutWindow")));
    EXPECT_TRUE(pixelIs(image, {4, 4}, theme.pane()));
    // The area is 88 pixels wide and centred: in an image 400 pixels wide it runs from x = 156 to
    // 244.
    EXPECT_TRUE(anyPixelIs(image, QRect(image.width() / 2 - 44, 28, 88, 96), theme.accent(), 20)) << "the mark";
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("aboutVersion"))->text(), QStringLiteral("v0.1.0"));
    EXPECT_TRUE(window->findChild<QLabel *>(QStringLiteral("aboutNotice"))
                    ->text()
                    .endsWith(QStringLiteral(
                        "Bramblet is not affiliated with, endorsed by, or sponsored by any of these companies.")));
    // The number of buttons is asserted first because the results are read by index below; their
    // order decides which name is expected at which place.
    ASSERT_EQ(view->linkButtons().size(), 3);
    for (QPushButton *button : view->linkButtons())
        button->click();
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0].second, QStringLiteral("website"));
    EXPECT_EQ(opened[1].second, QStringLiteral("discord"));
    EXPECT_EQ(opened[2].second, QStringLiteral("privacy policy"));
    // The campaign is part of the address itself, so the about window needs links of its own
    // beside the plain ones.
    EXPECT_EQ(opened[0].first.query(), QStringLiteral("utm_source=bramblet&utm_medium=app&utm_campaign=about"));
    window->close();
    EXPECT_TRUE(waitUntil([&] { return window.isNull(); }));
}

TEST(AboutVersion, AVIsPutInFrontOnlyWhereMissing)
{
    // An empty version still gets its letter and shows as "v", while "v2.3.4" is left alone and
    // does not become "vv2.3.4".
    const struct {
        const char *given;
        const char *shown;
    } cases[] = {{"0.1.0", "v0.1.0"}, {"v2.3.4", "v2.3.4"}, {"0.0.0", "v0.0.0"}, {"", "v"}};
    for (const auto &c : cases)
        EXPECT_EQ(AboutView::versionText(QString::fromLatin1(c.given)), QString::fromLatin1(c.shown)) << c.given;
}

// Numbers the services from 1, so ("Trio", 3) gives Trio-service-1 to Trio-service-3. A count of 0
// gives a workspace without services.
Workspace workspaceWith(const QString &name, int services)
{
    QList<Service> list;
    for (int i = 0; i < services; ++i) {
        list.append(makeService(QStringLiteral("%1-service-%2").arg(name).arg(i + 1)));
    }
    return makeWorkspace(name, list);
}

TEST_P(ShellViews, ResumeSheetListsEachWorkspacesServicesWithDividersBetweenRows)
{
    const Workspace one = workspaceWith(QStringLiteral("Solo"), 1);
    const Workspace three = workspaceWith(QStringLiteral("Trio"), 3);
    QStringList choices;
    // Each callback notes its name and the remember flag as 0 or 1, so one list shows which choice
    // was made, in what order and with which flag.
    SessionResumeSheet sheet(
        theme, {{one, one.projects}, {three, three.projects}},
        [&](bool remember) { choices.append(QStringLiteral("resume %1").arg(remember)); },
        [&](bool remember) { choices.append(QStringLiteral("fresh %1").arg(remember)); });
    sheet.adjustSize();
    sheet.show();
    saveSnapshot(&sheet, snap(QStringLiteral("SessionResumeSheet")));
    ASSERT_EQ(sheet.groups().size(), 2);
    EXPECT_EQ(sheet.groups()[0]->rowCount(), 1);
    // Dividers stand only between rows, so there is one fewer than the rows: 1 row has none, 3
    // rows have 2.
    EXPECT_EQ(sheet.groups()[0]->dividerCount(), 0);
    EXPECT_EQ(sheet.groups()[1]->rowCount(), 3);
    EXPECT_EQ(sheet.groups()[1]->dividerCount(), 2);
    EXPECT_FALSE(sheet.rememberChoice());

    // Escape counts as starting fresh and Return as resuming. The sheet only reports the choice
    // and stays open, which lets one sheet take both keys, first with the switch off and then with
    // it on.
    press(&sheet, Qt::Key_Escape);
    sheet.rememberSwitch()->click();
    press(&sheet, Qt::Key_Return);
    EXPECT_EQ(choices, (QStringList{QStringLiteral("fresh 0"), QStringLiteral("resume 1")}));
}

// Shown the way the main window shows it, in a sheet window over the window: Return resumes
// wherever the focus is, also on "Start Fresh" (which Space still presses).
TEST_P(ShellViews, ResumeSheetInItsWindowTakesReturnAsResumeWhereverTheFocusIs)
{
    const Workspace one = workspaceWith(QStringLiteral("Solo"), 1);
    QWidget window;
    window.resize(800, 600);
    window.show();
    QStringList choices;
    auto *sheet = new SessionResumeSheet(
        theme, {{one, one.projects}}, [&](bool) { choices.append(QStringLiteral("resume")); },
        [&](bool) { choices.append(QStringLiteral("fresh")); });
    // The dialog may go away by itself once a choice is made, so it is held by a guarded pointer
    // and checked again before it is closed at the end.
    QPointer<QDialog> dialog = sheet->presentAsSheet(&window);
    ASSERT_TRUE(waitUntil([&] { return dialog && dialog->isVisible(); }));
    auto *startFresh = sheet->findChild<QPushButton *>(QStringLiteral("startFresh"));
    ASSERT_NE(startFresh, nullptr);
    // The hardest place for the rule: with the focus on this button, Return could easily be taken
    // as a press of it and start fresh.
    startFresh->setFocus();
    QTest::keyClick(startFresh, Qt::Key_Return);
    EXPECT_EQ(choices, QStringList{QStringLiteral("resume")});
    // Space goes to the focused button as usual, so the keyboard can still reach the other choice.
    QTest::keyClick(startFresh, Qt::Key_Space);
    EXPECT_EQ(choices, (QStringList{QStringLiteral("resume"), QStringLiteral("fresh")}));
    if (dialog) {
        dialog->close();
    }
}

// Thirty services need more room than the list may take. The list stops exactly at its maximum
// height, its content is taller and scrolls inside it, and the switch and the resume button stay
// in view below the limit.
TEST_P(ShellViews, ResumeSheetScrollsManyServicesWithinItsListHeight)
{
    const Workspace many = workspaceWith(QStringLiteral("Many"), 30);
    SessionResumeSheet sheet(
        theme, {{many, many.projects}}, [](bool) {}, [](bool) {});
    sheet.adjustSize();
    sheet.show();
    saveSnapshot(&sheet, snap(QStringLiteral("SessionResumeSheet-many")));
    EXPECT_EQ(sheet.list()->height(), SessionResumeSheet::listMaximumHeight);
    EXPECT_GT(sheet.list()->widget()->height(), SessionResumeSheet::listMaximumHeight);
    EXPECT_TRUE(sheet.resumeButton()->isVisible());
    EXPECT_TRUE(sheet.rememberSwitch()->isVisible());
}

// ---- The main window over a loaded state

class MainWindowStages : public ::testing::TestWithParam<NamedTheme> {
protected:
    // Seeds the settings and makes the state but does not load it, so that a test can build its
    // window first and watch the load take effect.
    void SetUp() override
    {
        {
            auto seed = harness.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true;
            settings.sessionResumePreference = Configuration::SessionResumePreference::alwaysAsk;
            seed->manager->updateSettings(settings);
        }
        harness.make();
    }
    StateHarness harness;
};

INSTANTIATE_TEST_SUITE_P(Themes, MainWindowStages, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(MainWindowStages, PlaceholderFillsTheSlotInTheStatesTheme)
{
    MainWindow window(*harness.state);
    // Gives the window's own theme the colours of the case; the checks below compare with that
    // theme, not with a separate copy.
    window.theme().setColors(builtInThemeColors(GetParam().theme));
    window.resize(800, 500);
    window.show();
    // The content appears with the load, not with showing the window, so both sides of
    // harness.load() are checked.
    EXPECT_FALSE(window.showsContent());
    harness.load();
    ASSERT_TRUE(window.showsContent());
    const QImage image = render(&window);
    saveSnapshot(&window, QStringLiteral("MainWindowPlaceholder-") + QLatin1String(GetParam().name));
    // Before the program gives it content the slot is an empty area in the window's colour.
    EXPECT_TRUE(pixelIs(image, {10, 10}, window.theme().window()));
    EXPECT_TRUE(pixelIs(image, {400, 250}, window.theme().window()));
    // A 500 by 100 area around the centre of the 800 by 500 window, where a message would stand;
    // no text colour may appear in it.
    EXPECT_FALSE(anyPixelIs(image, QRect(150, 200, 500, 100), window.theme().text(), 40));
}

// The input and result of one fit. The minimum and the client rectangle are both without the
// frame, whose margins are added around them.
struct FitCase {
    const char *name;
    QRect available;
    QMargins frame;
    QSize minimum;
    QRect client;
};

class MainWindowFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(MainWindowFit, TheFramedWindowFillsTheAvailableArea)
{
    const FitCase &c = GetParam();
    const QRect client = MainWindow::fittedGeometry(c.available, c.frame, c.minimum);
    EXPECT_EQ(client, c.client);
    // The frame can only be inside the area when the result fits its width. With the 900-pixel
    // minimum and margins of 2 on each side the window needs 904 pixels, so on the 800-pixel
    // screen this check is left out.
    if (c.client.width() + c.frame.left() + c.frame.right() <= c.available.width()) {
        EXPECT_TRUE(c.available.contains(client.marginsAdded(c.frame)));
    }
}

// The client area is the available area less the frame. In the first case the width is 1600 - 1 -
// 1 = 1598, the height 980 - 20 - 1 = 959, and the corner moves from (0, 20) to (1, 40). With
// empty margins the result is the available area itself.
const FitCase fitCases[] = {
    // A 1000-pixel screen with a 20-pixel panel on top and a title bar of 19 plus a 1-pixel border.
    {"panelAndTitleBar", QRect(0, 20, 1600, 980), QMargins(1, 20, 1, 1), QSize(900, 600), QRect(1, 40, 1598, 959)},
    {"noFrameYet", QRect(0, 20, 1600, 980), QMargins(), QSize(900, 600), QRect(0, 20, 1600, 980)},
    {"secondScreenToTheRight", QRect(1920, 0, 1280, 1024), QMargins(4, 30, 4, 4), QSize(900, 600),
     QRect(1924, 30, 1272, 990)},
    // A screen smaller than the window's minimum: the window keeps its minimum at the top-left.
    {"smallerThanTheMinimum", QRect(0, 0, 800, 500), QMargins(2, 2, 2, 2), QSize(900, 600), QRect(2, 2, 900, 600)},
};

INSTANTIATE_TEST_SUITE_P(Cases, MainWindowFit, ::testing::ValuesIn(fitCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MainWindowPlacement, TheFirstWindowAndItsFrameStayWithinTheAvailableArea)
{
    StateHarness harness;
    harness.make();
    MainWindow window(*harness.state);
    window.show();
    // Frame margins come from the window system, so they are read only after the window has been
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    const QMargins frame = window.windowHandle()->frameMargins();
    // The window may be moved or resized some time after it is shown, so the position is waited
    // for rather than read once.
    EXPECT_TRUE(waitUntil([&] { return available.contains(window.frameGeometry()); }))
        << "frame " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();
    // The size is compared without the frame: the available size less its margins has to be filled
    // completely, not merely respected.
    EXPECT_EQ(window.geometry().size(), available.size().shrunkBy(frame));
}

TEST(MainWindowResume, PendingResumeDataIsOfferedAndStartFreshWithRememberStoresNeverResume)
{
    StateHarness harness;
    // Made once and used twice: the workspace holds the service and the transient state marks its
    // id as running. Only a shared id links the two, so a second makeService would not do.
    const Service service = makeService(QStringLiteral("api"));
    {
        auto seed = harness.seed();
        seed->manager->addWorkspace(makeWorkspace(QStringLiteral("W"), {service}));
        Configuration::Settings settings = seed->manager->configuration().settings;
        settings.guide.didCreateStartView = true;
        settings.sessionResumePreference = Configuration::SessionResumePreference::alwaysAsk;
        seed->manager->updateSettings(settings);
        TransientState transient;
        // A service recorded as running when the last session ended is what makes the state offer
        // a resume.
        transient.projectRunningState.insert(service.id, true);
        seed->saveTransient(transient);
    }
    harness.make();
    // The window exists before the load, so it has to pick up the pending resume data when the
    // load brings it.
    MainWindow window(*harness.state);
    window.show();
    harness.load();
    ASSERT_TRUE(window.showsContent());
    ASSERT_TRUE(waitUntil([&] { return window.resumeSheet() != nullptr; }));
    saveSnapshot(window.resumeSheet(), QStringLiteral("SessionResumeSheet-presented"));
    ASSERT_EQ(window.resumeSheet()->groups().size(), 1);
    // The order matters: the switch has to be on when the button is clicked, because the choice is
    // reported together with the flag.
    window.resumeSheet()->rememberSwitch()->click();
    window.resumeSheet()->startFreshButton()->click();
    EXPECT_EQ(harness.state->settings().sessionResumePreference, Configuration::SessionResumePreference::neverResume);
    // The offer is used up by the answer, so the same data cannot bring the sheet back.
    EXPECT_FALSE(harness.state->resumeStore().pendingResumeData().has_value());
    EXPECT_TRUE(waitUntil([&] { return window.resumeSheet() == nullptr; })) << "the presenter closes the sheet";
}

// ---- Update readiness

TEST_P(ShellViews, UpdateButtonHiddenUntilAnUpdateWaitsThenRestartsOnEachClick)
{
    AppUpdate update;
    int installs = 0;
    Stage stage(theme.window(), 8);
    UpdateReadyButton &button = *stage.hold(new UpdateReadyButton(update, theme));
    stage.show();
    EXPECT_FALSE(button.isVisible());
    // The stage's margin of 8 on each side gives 8 + 8 = 16, so the hidden button takes up no room
    // at all.
    EXPECT_EQ(render(&stage).size(), QSize(16, 16)) << "nothing of the button is drawn";

    update.setReady(QStringLiteral("2.4.1"), [&] { ++installs; });
    // The stage was sized without the button, so it is fitted again once the button shows.
    stage.adjustSize();
    EXPECT_TRUE(button.isVisible());
    EXPECT_EQ(button.toolTip(),
              QStringLiteral("Bramblet 2.4.1 is downloaded. Click to restart Bramblet and install the update."));
    EXPECT_EQ(button.height(), UpdateReadyButton::buttonHeight);
    saveSnapshot(&stage, snap(QStringLiteral("UpdateReadyButton")));
    hover(&button, true);
    // Sampled 6 pixels from the right edge at half height, where the button's background is
    // expected rather than its label.
    EXPECT_TRUE(pixelIs(render(&button), {button.width() - 6, button.height() / 2}, theme.hover(), 12));
    // Hover is taken off again so that it does not colour the later snapshot.
    hover(&button, false);

    // The button is not disabled by the first click. Each click runs the handler again, so a
    // restart that did not happen can be asked for once more, even while the label says it is
    // restarting.
    button.click();
    button.click();
    EXPECT_EQ(installs, 2);
    EXPECT_EQ(button.labelText(), QStringLiteral("Restarting\u2026"));
    saveSnapshot(&stage, snap(QStringLiteral("UpdateReadyButton-restarting")));
}

// Readiness holds one version and one handler. After 2.4.1 and then 2.4.2, installing runs the
// second handler only, though both announcements leave a breadcrumb.
TEST(AppUpdate, ALaterReadyUpdateReplacesVersionAndHandler)
{
    RecordingCrashReports reports;
    AppUpdate update;
    UpdaterCallbacks callbacks(update);
    QStringList installed;
    EXPECT_TRUE(
        callbacks.recordUpdateReady(QStringLiteral("2.4.1"), [&] { installed.append(QStringLiteral("2.4.1")); }));
    EXPECT_TRUE(
        callbacks.recordUpdateReady(QStringLiteral("2.4.2"), [&] { installed.append(QStringLiteral("2.4.2")); }));
    EXPECT_EQ(update.readyVersion(), QStringLiteral("2.4.2"));
    update.installReadyUpdate();
    EXPECT_EQ(installed, QStringList{QStringLiteral("2.4.2")});
    EXPECT_EQ(reports.breadcrumbMessages(QStringLiteral("update")),
              (QStringList{QStringLiteral("Update ready"), QStringLiteral("Update ready"),
                           QStringLiteral("Install ready update")}));
}

// The breadcrumb is written whether or not there is something to install, so a request that led
// nowhere can still be seen in a crash report.
TEST(AppUpdate, InstallWithoutAHandlerOnlyLeavesTheBreadcrumb)
{
    RecordingCrashReports reports;
    AppUpdate update;
    update.installReadyUpdate();
    EXPECT_EQ(reports.breadcrumbMessages(QStringLiteral("update")),
              QStringList{QStringLiteral("Install ready update")});
}

// An error that ended an update cycle, and whether it belongs to normal use (expected) or has to
// be reported.
struct AbortCase {
    const char *name;
    UpdaterError error;
    bool expected;
};

class UpdateAborts : public ::testing::TestWithParam<AbortCase> {};

// The two outcomes exclude each other for the reports: an expected end leaves a breadcrumb and no
// failed operation, any other is recorded under "update_check".
TEST_P(UpdateAborts, ExpectedOnesLeaveABreadcrumbOthersAreReported)
{
    RecordingCrashReports reports;
    UpdaterCallbacks callbacks;
    callbacks.recordCycleAborted(GetParam().error);
    EXPECT_EQ(UpdaterCallbacks::isExpectedAbort(GetParam().error), GetParam().expected);
    if (GetParam().expected) {
        EXPECT_EQ(reports.breadcrumbMessages(QStringLiteral("update")),
                  QStringList{QStringLiteral("Update cycle ended")});
        EXPECT_TRUE(reports.operations().isEmpty());
    } else {
        EXPECT_EQ(reports.operations(), QStringList{QStringLiteral("update_check")});
    }
}

const QString updaterDomain = QString::fromLatin1(UpdaterCallbacks::kUpdaterDomain);

// The code counts only together with its domain: 1001 is expected in the updater's domain and
// reported in another. The flag for an underlying cancellation is enough by itself, as the case
// with code 7 in a foreign domain shows. A neighbouring code such as 1002 gets no leniency.
INSTANTIATE_TEST_SUITE_P(Cases, UpdateAborts,
                         ::testing::Values(AbortCase{"Code1001", {updaterDomain, 1001, {}, false}, true},
                                           AbortCase{"Code4008", {updaterDomain, 4008, {}, false}, true},
                                           AbortCase{
                                               "UnderlyingCancellation", {QStringLiteral("other"), 7, {}, true}, true},
                                           AbortCase{"Code1002", {updaterDomain, 1002, {}, false}, false},
                                           AbortCase{"OtherDomain", {QStringLiteral("other"), 1001, {}, false}, false}),
                         caseName);

TEST(SystemPackageUpdater, NeverFindsAnUpdate)
{
    AppUpdate update;
    // The callbacks write to update, which is declared first and so outlives both them and the
    // updater.
    SystemPackageUpdater updater(std::make_shared<UpdaterCallbacks>(update));
    updater.start();
    // Both calls have to work without effect: the updater counts as started, yet no version ever
    // becomes ready.
    updater.checkForUpdates();
    EXPECT_TRUE(updater.isStarted());
    EXPECT_FALSE(update.readyVersion().has_value());
}

// ---- Feedback

struct FakeFeedback : FeedbackService {
    // Every attempt is listed, also one that fails, because the entry is added before the error is
    // thrown.
    QList<std::tuple<QString, std::optional<QString>, FeedbackCategory>> sent;
    // While this is set, each submit fails with its text; a test resets it to let the next attempt
    // through.
    std::optional<QString> failWith;
    // The co_return makes this a coroutine, so the error is not thrown at the call but kept in the
    // task and raised where the task is awaited. That is the path a real failed request takes to
    // the sheet.
    QCoro::Task<> submit(QString message, std::optional<QString> email, FeedbackCategory category) override
    {
        sent.append({message, email, category});
        if (failWith) {
            throw Error(*failWith);
        }
        co_return;
    }
};

// Spaces, tabs and line breaks alone are not a message, but blanks around real text do not matter.
TEST(FeedbackSheet, SendIsEnabledOnlyForAMessageWithText)
{
    EXPECT_FALSE(FeedbackSheet::canSend(QString()));
    EXPECT_FALSE(FeedbackSheet::canSend(QStringLiteral("  \n\t ")));
    EXPECT_TRUE(FeedbackSheet::canSend(QStringLiteral("  hi  ")));
}

TEST_P(ShellViews, FeedbackFailureKeepsTheTextAndASecondSendSucceeds)
{
    auto service = std::make_shared<FakeFeedback>();
    service->failWith = QStringLiteral("Server returned status 500");
    int dismissed = 0;
    FeedbackSheet sheet(theme, service, [&] { ++dismissed; });
    sheet.resize(440, 520);
    sheet.show();
    EXPECT_FALSE(sheet.sendButton()->isEnabled());
    // The blanks around the text are deliberate: they have to survive the failure in the field and
    // also reach the service untrimmed.
    sheet.setMessage(QStringLiteral("  it crashed  "));
    sheet.setCategory(FeedbackCategory::bug);
    EXPECT_TRUE(sheet.sendButton()->isEnabled());
    sheet.sendButton()->click();
    // The click only starts the submission; its result is there once the sheet is no longer
    // submitting.
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSubmitting(); }));
    EXPECT_EQ(sheet.error(), QStringLiteral("Server returned status 500"));
    ASSERT_NE(sheet.errorLine(), nullptr);
    EXPECT_EQ(sheet.message(), QStringLiteral("  it crashed  "));
    // The error line is added after the sheet was sized, so the layout has to be fitted again
    // before its height means anything.
    sheet.adjustSize();
    EXPECT_TRUE(sheet.errorLine()->isVisible());
    EXPECT_GT(sheet.errorLine()->height(), 0);
    saveSnapshot(&sheet, snap(QStringLiteral("FeedbackSheet-error")));

    // From here on the service accepts the message. Nothing is typed again except the e-mail, so
    // the second send relies on the text and category the sheet kept.
    service->failWith.reset();
    sheet.setEmail(QStringLiteral("me@example.org"));
    sheet.sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet.showsSuccess(); }));
    EXPECT_FALSE(sheet.error().has_value());
    // Two entries, the failed attempt and the successful one; the checks below read them by index.
    ASSERT_EQ(service->sent.size(), 2);
    EXPECT_EQ(std::get<0>(service->sent[0]), QStringLiteral("  it crashed  "));
    EXPECT_EQ(std::get<1>(service->sent[0]), std::nullopt) << "an empty e-mail is not sent";
    EXPECT_EQ(std::get<1>(service->sent[1]), QStringLiteral("me@example.org"));
    EXPECT_EQ(std::get<2>(service->sent[1]), FeedbackCategory::bug);
    EXPECT_TRUE(sheet.successLine()->isVisible());
    EXPECT_FALSE(sheet.sendButton()->isVisible());
    saveSnapshot(&sheet, snap(QStringLiteral("FeedbackSheet-sent")));
    // After success Return closes the sheet. A count of exactly 1 also shows that the successful
    // send did not close it by itself.
    press(&sheet, Qt::Key_Return);
    EXPECT_EQ(dismissed, 1);
}

// Escape closes an unsent sheet directly, with no message entered and nothing submitted.
TEST(FeedbackSheet, EscapeWhileEditingCloses)
{
    int dismissed = 0;
    FeedbackSheet sheet(Theme::fallback(), std::make_shared<FakeFeedback>(), [&] { ++dismissed; });
    press(&sheet, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
}

// ---- Link notices of terminals

struct NoticeCase {
    const char *name;
    Gossamvex::TerminalLinkNotice::Kind kind;
    std::optional<QString> application;
    QString reason;
    QString title;
    QString message;
    QStringList buttons;
};

class LinkNotices : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(LinkNotices, SayWhatOpensTheLinkAndShowTheTarget)
{
    Gossamvex::TerminalLinkNotice notice;
    notice.kind = GetParam().kind;
    notice.application = GetParam().application;
    notice.reason = GetParam().reason;
    // The same target in all cases: each expected message starts with it, followed by an empty
    // line, so the user sees the full address before any explanation.
    notice.target = QStringLiteral("mailto:a@b.c");
    const ConfirmationRequest request = AppDelegate::linkNoticeRequest(notice);
    EXPECT_EQ(request.title, GetParam().title);
    EXPECT_EQ(request.message.value_or(QString()), GetParam().message);
    EXPECT_TRUE(request.selectableMessage);
    QStringList titles;
    for (const ConfirmationButton &b : request.buttons) {
        titles.append(b.title);
    }
    EXPECT_EQ(titles, GetParam().buttons);
}

// Begins with a space because it is joined to the end of the sentence about the application.
const QString trust = QStringLiteral(" Open the link only if you trust where it came from.");

// The application decides the sentence in a confirmation: its name if there is one, otherwise a
// remark that no app is set. A blocked link shows its reason instead and has only an OK button, so
// it cannot be opened from there.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkNotices,
    ::testing::Values(
        NoticeCase{"ConfirmWithApplication",
                   Gossamvex::TerminalLinkNotice::Kind::confirm,
                   QStringLiteral("Mail"),
                   {},
                   QStringLiteral("Open this link?"),
                   QStringLiteral("mailto:a@b.c\n\nMail opens this link.") + trust,
                   {QStringLiteral("Cancel"), QStringLiteral("Open Link")}},
        NoticeCase{"ConfirmWithoutApplication",
                   Gossamvex::TerminalLinkNotice::Kind::confirm,
                   std::nullopt,
                   {},
                   QStringLiteral("Open this link?"),
                   QStringLiteral("mailto:a@b.c\n\nNo app on this computer is set to open this kind of link.") + trust,
                   {QStringLiteral("Cancel"), QStringLiteral("Open Link")}},
        NoticeCase{"Blocked",
                   Gossamvex::TerminalLinkNotice::Kind::blocked,
                   std::nullopt,
                   QStringLiteral("Unsafe."),
                   QStringLiteral("Bramblet didn't open this link"),
                   QStringLiteral("mailto:a@b.c\n\nUnsafe."),
                   {QStringLiteral("OK")}}),
    caseName);

TEST(LinkNotices, ASheetOnTheTerminalsWindowOpensOnlyOnOpenLinkAndCompletesOnce)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    // The numbers are button positions: 0 is Cancel and 1 is Open Link, as in the lists of titles
    // above.
    for (int choice : {0, 1}) {
        Gossamvex::TerminalLinkNotice notice;
        notice.kind = Gossamvex::TerminalLinkNotice::Kind::confirm;
        notice.target = QStringLiteral("ssh://host");
        notice.window = &window;
        QList<bool> answers;
        AppDelegate::confirmOpenLink(notice, [&](bool open) { answers.append(open); });
        ConfirmationPanel *panel = nullptr;
        // The panel is a child of the notice's window and appears some time after the call, so it
        // is looked up there until it is visible.
        ASSERT_TRUE(waitUntil([&] {
            panel = window.findChild<ConfirmationPanel *>();
            return panel != nullptr && panel->isVisible();
        }));
        panel->choose(choice);
        // Presses the other button as well. Only the first answer may count: for choice 0 the list
        // has to be {false}, not {false, true}.
        panel->choose(1 - choice);
        ASSERT_TRUE(waitUntil([&] { return !answers.isEmpty(); }));
        // Gives a second, unwanted answer the chance to arrive before the list is compared.
        runPostedEvents();
        EXPECT_EQ(answers, QList<bool>{choice == 1});
        // Removes this round's panel, or findChild in the next round could return it instead of
        // the new one.
        delete window.findChild<ConfirmationPanel *>();
    }
}

// ---- Links and identifiers

TEST(AppLinks, MadeOnceWithTheAboutPagesCampaign)
{
    // The addresses are compared, not the values: docs() returns a reference to one object that is
    // built once.
    EXPECT_EQ(&AppLinks::docs(), &AppLinks::docs());
    EXPECT_EQ(AppLinks::docs().path(), QStringLiteral("/docs"));
    // The plain privacy link carries no campaign, while the about window's link to the same page
    // does.
    EXPECT_EQ(AppLinks::privacy().query(), QString());
    EXPECT_EQ(AppLinks::aboutPrivacy().path(), QStringLiteral("/privacy"));
    EXPECT_EQ(AppLinks::aboutPrivacy().query(),
              QStringLiteral("utm_source=bramblet&utm_medium=app&utm_campaign=about"));
    // With an empty path the query follows the host directly, without a slash, as the full text
    // below spells out.
    EXPECT_EQ(AppLinks::aboutWebsite().path(), QString());
    EXPECT_EQ(AppLinks::aboutWebsite().toString(),
              QStringLiteral("https://") + AppLinks::websiteHost() +
                  QStringLiteral("?utm_source=bramblet&utm_medium=app&utm_campaign=about"));
    for (const QUrl *url : {&AppLinks::communityInvite(), &AppLinks::mailingListSubscribe(),
                            &AppLinks::firstLaunchReport(), &AppLinks::terms()}) {
        EXPECT_EQ(url->scheme(), QStringLiteral("https")) << url->toString().toStdString();
    }
}

TEST(InstallIdentifier, MadeOnceInLowerCaseAndAnEmptyOneIsReplaced)
{
    TempDir dir;
    QSettings defaults(dir.filePath(QStringLiteral("d.ini")), QSettings::IniFormat);
    const QString first = installIdentifier(defaults);
    // A UUID written without braces: 32 hexadecimal digits and 4 hyphens. With the braces QUuid
    // adds by default it would be 38 characters.
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(first, first.toLower());
    EXPECT_FALSE(QUuid::fromString(first).isNull());
    // The second call finds the stored value, so the identifier stays the same for as long as
    // these settings keep it.
    EXPECT_EQ(installIdentifier(defaults), first);
    // A key that exists but holds nothing must count as missing, or the empty text would be
    // returned for good.
    defaults.setValue(QLatin1String(kInstallIdentifierKey), QString());
    const QString replaced = installIdentifier(defaults);
    EXPECT_NE(replaced, first);
    EXPECT_FALSE(replaced.isEmpty());
}

TEST(InstallIdentifier, DeviceHashIsTheSha256OfTheUtf8Text)
{
    EXPECT_EQ(deviceIdentifierHash(QString()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    // A fixed digest rather than one computed here, so a change of algorithm, of the hexadecimal
    // case or of the text that goes in makes the test fail.
    EXPECT_EQ(deviceIdentifierHash(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(deviceIdentifierHash(QStringLiteral("é")), deviceIdentifierHash(QStringLiteral("é")));
    // The length does not depend on the input: 32 bytes written as 64 hexadecimal digits, also for
    // text outside ASCII.
    EXPECT_EQ(deviceIdentifierHash(QStringLiteral("é")).size(), 64);
}

} // namespace

namespace {

// ---- Links that leave the application

TEST(ShellDesktop, WebPagesOpenDirectlyEverythingElseOnlyAfterAYes)
{
    QStringList asked;
    QList<QUrl> opened;
    // The answer the next question will get, changed between the calls: 0 is Cancel, nullopt a
    // question closed without a choice, 1 is Open Link.
    std::optional<int> answer = 0;
    bramblet::ShellDesktop desktop(
        [&](const bramblet::ConfirmationRequest &request) {
            // Keeps only the first line of the message, which has to be the address itself, so the
            // list shows what the user was asked about.
            asked.append(request.message.value_or(QString()).section(u'\n', 0, 0));
            return answer;
        },
        [&](const QUrl &url) {
            opened.append(url);
            return true;
        });
    EXPECT_TRUE(desktop.openOutside(QUrl(QStringLiteral("https://example.org/a"))));
    // A scheme in capitals is still a web page: QUrl turns the scheme to lower case when it parses
    // the text.
    EXPECT_TRUE(desktop.openOutside(QUrl(QStringLiteral("HTTP://example.org/b"))));
    EXPECT_TRUE(asked.isEmpty());

    // Refused because the answer is still 0. The question is asked, but the opener is not called,
    // so the address turns up in asked and not in opened.
    EXPECT_FALSE(desktop.openOutside(QUrl(QStringLiteral("file:///etc/passwd"))));
    answer = std::nullopt;
    EXPECT_FALSE(desktop.openOutside(QUrl(QStringLiteral("ssh://host"))));
    answer = 1;
    EXPECT_TRUE(desktop.openOutside(QUrl(QStringLiteral("vscode://open?x=1"))));
    EXPECT_EQ(asked,
              (QStringList{QStringLiteral("file:///etc/passwd"), QStringLiteral("ssh://host"),
                           QStringLiteral("vscode://open?x=1")}));
    // Only the two web pages and the link that got a yes arrive here, in the order of the calls.
    EXPECT_EQ(opened,
              (QList<QUrl>{QUrl(QStringLiteral("https://example.org/a")), QUrl(QStringLiteral("HTTP://example.org/b")),
                           QUrl(QStringLiteral("vscode://open?x=1"))}));
    const bramblet::ConfirmationRequest request =
        bramblet::ShellDesktop::outsideLinkRequest(QUrl(QStringLiteral("ssh://host")));
    EXPECT_EQ(request.title, QStringLiteral("Open this link?"));
    ASSERT_EQ(request.buttons.size(), 2);
    EXPECT_EQ(request.buttons[1].title, QStringLiteral("Open Link"));
    // With no default button, a Return typed for the terminal just as the question appears cannot
    // agree to it.
    EXPECT_EQ(request.defaultButtonIndex(), std::nullopt) << "Return never opens it";
}

} // namespace

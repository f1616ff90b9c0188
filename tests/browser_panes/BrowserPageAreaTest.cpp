// What a browser pane's page area shows for each state of its tab, what its reload control does,
// and how its cover draws and answers a click.

#include "browser_panes/BrowserPageArea.h"
#include "Snapshot.h"
#include "browser_panes/BrowserPageCover.h"
#include "model/BuiltInTheme.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using Lifecycle = BrowserSession::LifecycleState;
using Attachment = BrowserSession::AttachmentState;
using Cover = PageAreaCover::Kind;

namespace {

// The fields up to the error describe the tab and its service, and the last three are the expected
// cover. Cases are written as positional lists, so a new field has to be added at the same place
// in each of them.
struct PageCoverCase {
    const char *name;
    bool project;
    bool stopped;
    bool serviceRunning;
    Attachment attachment;
    bool loadedBefore;
    Lifecycle lifecycle;
    const char *error; // nullptr: none
    Cover cover;
    const char *text;
    const char *button;
};

// GoogleTest finds this through the argument's namespace and prints the case's name on a failure
// instead of the bytes of the struct. It has to stay in the same namespace as the type.
void PrintTo(const PageCoverCase &c, std::ostream *out)
{
    *out << c.name;
}

// Only what the tab's own record holds goes into the session. Whether the tab is stopped and
// whether its service runs are passed to pageAreaCover separately.
BrowserSession pageCoverSession(const PageCoverCase &c)
{
    BrowserSession session = BrowserSession::makeNew(QStringLiteral("http://localhost:5173/"));
    if (c.project) {
        // A random id is enough, because these cases depend on whether there is a project and not
        // on which one it is.
        session.projectId = QUuid::createUuid();
    }
    session.attachmentState = c.attachment;
    session.hasLoadedSuccessfully = c.loadedBefore;
    session.lifecycleState = c.lifecycle;
    if (c.error) {
        session.lastNavigationError = QString::fromUtf8(c.error);
    }
    return session;
}

class PageAreaCoverTest : public testing::TestWithParam<PageCoverCase> {};

TEST_P(PageAreaCoverTest, Chooses)
{
    const PageCoverCase &c = GetParam();
    const PageAreaCover cover = pageAreaCover(pageCoverSession(c), c.stopped, c.serviceRunning);
    EXPECT_EQ(cover.kind, c.cover);
    EXPECT_EQ(cover.text, QString::fromUtf8(c.text));
    EXPECT_EQ(cover.button, QString::fromUtf8(c.button));
}

// Neighbouring cases show which input decides. "firstLoadFailed" and "laterFailureKeepsThePage"
// differ only in loadedBefore, which turns the failure cover into none; "parkedShowsNothing"
// differs from the first only in its attachment. A stopped tab gets its cover even with a loaded
// page, and a service that is not running replaces both the waiting and the failure text, without
// a button.
INSTANTIATE_TEST_SUITE_P(
    States, PageAreaCoverTest,
    testing::Values(
        PageCoverCase{"stoppedServiceTab", true, true, false, Attachment::attached, true, Lifecycle::loaded, nullptr,
                      Cover::stopped, "Server not running", "Start Server"},
        PageCoverCase{"stoppedStandaloneTab", false, true, true, Attachment::parked, false, Lifecycle::idle, nullptr,
                      Cover::stopped, "Browser stopped", "Start"},
        PageCoverCase{"waitingWhileServiceRuns", true, false, true, Attachment::attached, false,
                      Lifecycle::waitingForServer, nullptr, Cover::waitingForServer, "Waiting for server...", ""},
        PageCoverCase{"waitingWhileServiceStopped", true, false, false, Attachment::attached, false,
                      Lifecycle::waitingForServer, nullptr, Cover::serverNotRunning, "Server not running", ""},
        PageCoverCase{"firstLoadFailed", true, false, true, Attachment::attached, false, Lifecycle::failed,
                      "Connection refused", Cover::failedFirstLoad, "Could not load the page", "Retry"},
        PageCoverCase{"firstLoadFailedServiceStopped", true, false, false, Attachment::attached, false,
                      Lifecycle::failed, "Connection refused", Cover::serverNotRunning, "Server not running", ""},
        PageCoverCase{"retryingShowsOnlyTheSpinnerBeneath", true, false, true, Attachment::attached, false,
                      Lifecycle::retrying, nullptr, Cover::none, "", ""},
        PageCoverCase{"laterFailureKeepsThePage", true, false, true, Attachment::attached, true, Lifecycle::failed,
                      "Connection refused", Cover::none, "", ""},
        PageCoverCase{"parkedShowsNothing", true, false, true, Attachment::parked, false, Lifecycle::failed,
                      "Connection refused", Cover::none, "", ""},
        PageCoverCase{"reattaching", false, false, true, Attachment::attaching, true, Lifecycle::loaded, nullptr,
                      Cover::reattaching, "Reattaching browser...", ""},
        PageCoverCase{"attachFailed", false, false, true, Attachment::attachFailed, true, Lifecycle::loaded, nullptr,
                      Cover::attachFailed, "Browser failed to attach", "Retry Attach"}),
    test::caseName);

// One session is changed a field at a time, so each expectation that flips can be put down to the
// assignment just above it.
TEST(PageAreaBarsTest, ErrorBarOnlyAfterAPageHadLoaded)
{
    BrowserSession session = BrowserSession::makeNew(QStringLiteral("http://localhost:5173/"));
    session.attachmentState = Attachment::attached;
    session.lifecycleState = Lifecycle::failed;
    session.lastNavigationError = QStringLiteral("net::ERR_CONNECTION_RESET");
    // A failure before any page had loaded gives no bar, although an error text is set; that state
    // has the cover with "Could not load the page".
    EXPECT_FALSE(navigationErrorMessage(session));
    session.hasLoadedSuccessfully = true;
    EXPECT_EQ(navigationErrorMessage(session), QStringLiteral("net::ERR_CONNECTION_RESET"));
    session.lastNavigationError = QString();
    EXPECT_FALSE(navigationErrorMessage(session)) << "an empty text shows no bar";

    session.lifecycleState = Lifecycle::loading;
    session.isLoading = true;
    EXPECT_TRUE(showsLoadBar(session, false));
    EXPECT_FALSE(showsLoadBar(session, true)) << "not while a pane is dragged";
    // Only this flag changes, and the same loading session trades the bar along the top for the
    // spinner beneath the page.
    session.hasLoadedSuccessfully = false;
    EXPECT_FALSE(showsLoadBar(session, false)) << "a first load has the spinner instead";
    EXPECT_TRUE(showsSpinnerBeneathPage(session));
}

TEST(PageAreaBarsTest, ReloadControlFollowsTheTab)
{
    BrowserSession session = BrowserSession::makeNew(QStringLiteral("http://localhost:5173/"));
    // A session fresh from makeNew is not attached yet, so the control offers to attach it before
    // there is anything to reload.
    EXPECT_EQ(reloadControl(session).help, QStringLiteral("Reattach Browser"));
    session.attachmentState = Attachment::attached;
    session.lifecycleState = Lifecycle::loading;
    // While a page loads the control turns into a stop button. During a retry its help text names
    // the retry instead, so the two states must not be merged.
    EXPECT_EQ(reloadControl(session).icon, QStringLiteral("xmark"));
    EXPECT_EQ(reloadControl(session).action, ReloadControl::Action::stopLoading);
    session.lifecycleState = Lifecycle::retrying;
    EXPECT_EQ(reloadControl(session).help, QStringLiteral("Cancel Retry"));
    // Once attached, these four states share one text, even waiting for the server and a failed
    // load.
    for (const Lifecycle state : {Lifecycle::idle, Lifecycle::waitingForServer, Lifecycle::loaded, Lifecycle::failed}) {
        session.lifecycleState = state;
        EXPECT_EQ(reloadControl(session).help, QStringLiteral("Reload"));
    }
}

// The cover in a dark and a light theme: it hides what is beneath, its button is drawn in the
// accent colour and a click on it runs the cover's action.
TEST(BrowserPageCoverTest, DrawsAndAnswersInBothThemes)
{
    // The drawing test reuses the case type only for its inputs. The expected kind, text and
    // button at the end are not read here, so the text and button are left empty. This is the one
    // case of the four with an error text, and a long one for a cover 420 wide.
    PageCoverCase failed{"failed",
                         true,
                         false,
                         true,
                         Attachment::attached,
                         false,
                         Lifecycle::failed,
                         "Could not connect to the server at 127.0.0.1:5173 (connection refused)",
                         Cover::failedFirstLoad,
                         "",
                         ""};
    // The service counts as running here, yet the stopped flag alone is enough to bring up the
    // cover with its start button.
    PageCoverCase stopped{"stopped", false,          true, true, Attachment::parked, false, Lifecycle::idle,
                          nullptr,   Cover::stopped, "",   ""};
    // This is the one case whose cover has no button, so it takes the early way out of the loop
    // below.
    PageCoverCase waiting{"waiting",
                          true,
                          false,
                          true,
                          Attachment::attached,
                          false,
                          Lifecycle::waitingForServer,
                          nullptr,
                          Cover::waitingForServer,
                          "",
                          ""};
    PageCoverCase attach{
        "attachFailed",      false, false, true, Attachment::attachFailed, true, Lifecycle::loaded, nullptr,
        Cover::attachFailed, "",    ""};
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        Theme theme{builtInThemeColors(builtIn)};
        for (const PageCoverCase &c : {failed, stopped, waiting, attach}) {
            BrowserPageCover cover(theme);
            // No layout or window gives the cover a size, so it is set by hand before anything is
            // drawn or any rectangle is read.
            cover.resize(420, 260);
            // Declared anew for each case, so a click recorded for the previous cover cannot
            // satisfy this one's check.
            std::optional<PageAreaCover::Action> clicked;
            cover.setAction([&clicked](PageAreaCover::Action action) { clicked = action; });
            cover.setCover(pageAreaCover(pageCoverSession(c), c.stopped, c.serviceRunning));
            const QImage image = test::render(&cover);
            // The match is exact, so the background has to be painted opaque. A translucent fill
            // would mix with what lies beneath and miss the pane colour.
            EXPECT_EQ(image.pixelColor(4, 4), theme.pane()) << c.name;
            test::saveSnapshot(&cover, QStringLiteral("BrowserPageCover-%1-%2").arg(builtInThemeId(builtIn), c.name));
            // The cover itself tells whether a button belongs to it. Without one its rectangle
            // must be empty too, or a click could land on a button that is not drawn.
            if (cover.cover().button.isEmpty()) {
                EXPECT_TRUE(cover.buttonRect().isEmpty());
                continue;
            }
            // The rectangle serves both as pixel positions in the image and as the place to click,
            // which relies on the image having one pixel per widget unit.
            const QRect button = cover.buttonRect();
            ASSERT_FALSE(button.isEmpty()) << c.name;
            // One matching pixel is enough, and both loops stop at the first. Each channel may be
            // off by up to 23, so an accent with red 100 accepts 77 to 123. QRect's right and
            // bottom are the last column and row inside it, hence the comparison with <=.
            bool accentDrawn = false;
            for (int x = button.left(); x <= button.right() && !accentDrawn; ++x) {
                for (int y = button.top(); y <= button.bottom() && !accentDrawn; ++y) {
                    const QColor pixel = image.pixelColor(x, y);
                    accentDrawn = std::abs(pixel.red() - theme.accent().red()) < 24 &&
                        std::abs(pixel.green() - theme.accent().green()) < 24 &&
                        std::abs(pixel.blue() - theme.accent().blue()) < 24;
                }
            }
            EXPECT_TRUE(accentDrawn) << c.name;
            // The click goes to the centre of the reported rectangle, so drawing and hit testing
            // have to agree. The callback must receive the very action that the shown cover
            // carries.
            QTest::mouseClick(&cover, Qt::LeftButton, {}, button.center());
            EXPECT_EQ(clicked, cover.cover().action) << c.name;
        }
    }
}

} // namespace

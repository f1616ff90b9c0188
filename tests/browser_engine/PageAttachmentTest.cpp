// Where a tab's one page is, with real pages and views: reports of one event-loop turn commit
// once, the attaching watchdog brings a tab that nobody attaches back to parked without moving
// its page, parking keeps the pane's size, and a pane's portal reports attaching, attached and
// attach failed as it finds its view usable or not.

#include "TabRecords.h"
#include "browser/BrowserManager.h"
#include "browser_panes/BrowserPortal.h"
#include "model/Log.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;
using bramblet::test::waitUntil;

namespace {

using Attachment = BrowserSession::AttachmentState;

struct AttachRig : test::TabRecords {
    std::unique_ptr<BrowserManager> manager;
    int changes = 0;

    AttachRig()
    {
        manager = std::make_unique<BrowserManager>(hooks());
        QObject::connect(manager.get(), &BrowserManager::sessionChanged, [this] { ++changes; });
    }

    // A tab with a page that loads nothing; its first parked report committed.
    QUuid blankTab()
    {
        const QUuid id = add(QString());
        manager->createBrowser(id);
        test::runPostedEvents();
        return id;
    }

    const BrowserSession &record(const QUuid &id) const { return sessions.find(id).value(); }
};

QString attachShortId(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().left(8);
}

TEST(PageAttachmentTest, ReportsOfOneTurnCommitOnce)
{
    AttachRig rig;
    const QUuid tab = rig.blankTab();
    ASSERT_EQ(rig.record(tab).attachmentState, Attachment::parked);
    const std::optional<QDateTime> firstParked = rig.manager->parkedSince(tab);
    ASSERT_TRUE(firstParked.has_value());

    // Attaching then attached in one turn: only attached takes effect, no watchdog is started.
    rig.manager->updateAttachmentState(tab, Attachment::attaching, QStringLiteral("not yet"), 1);
    rig.manager->updateAttachmentState(tab, Attachment::attached);
    EXPECT_TRUE(rig.manager->hasScheduledAttachmentCommit(tab));
    EXPECT_EQ(rig.record(tab).attachmentState, Attachment::parked) << "committed on a later turn";
    test::runPostedEvents();
    EXPECT_FALSE(rig.manager->hasScheduledAttachmentCommit(tab));
    EXPECT_EQ(rig.record(tab).attachmentState, Attachment::attached);
    EXPECT_EQ(rig.record(tab).attachAttemptCount, 0);
    EXPECT_FALSE(rig.manager->isAttachingWatchdogArmed(tab));
    EXPECT_FALSE(rig.manager->parkedSince(tab).has_value());

    // The same report twice: one commit. A report equal to the committed state changes nothing.
    rig.changes = 0;
    rig.manager->updateAttachmentState(tab, Attachment::attaching, QStringLiteral("container not ready"), 3);
    rig.manager->updateAttachmentState(tab, Attachment::attaching, QStringLiteral("container not ready"), 3);
    test::runPostedEvents();
    EXPECT_EQ(rig.changes, 1);
    EXPECT_EQ(rig.record(tab).attachmentState, Attachment::attaching);
    EXPECT_EQ(rig.record(tab).attachAttemptCount, 3);
    EXPECT_EQ(rig.record(tab).lastAttachFailureReason, QStringLiteral("container not ready"));
    EXPECT_TRUE(rig.manager->isAttachingWatchdogArmed(tab));
    rig.manager->updateAttachmentState(tab, Attachment::attaching, QStringLiteral("container not ready"), 3);
    test::runPostedEvents();
    EXPECT_EQ(rig.changes, 1);

    // Without a count, a state keeps the committed one; a failure without a reason keeps the
    // reason the record has, and stops the watchdog.
    rig.manager->updateAttachmentState(tab, Attachment::attachFailed);
    test::runPostedEvents();
    EXPECT_EQ(rig.record(tab).attachmentState, Attachment::attachFailed);
    EXPECT_EQ(rig.record(tab).attachAttemptCount, 3);
    EXPECT_EQ(rig.record(tab).lastAttachFailureReason, QStringLiteral("container not ready"));
    EXPECT_FALSE(rig.manager->isAttachingWatchdogArmed(tab));
    // Attached without a reason clears it.
    rig.manager->updateAttachmentState(tab, Attachment::attached);
    test::runPostedEvents();
    EXPECT_EQ(rig.record(tab).lastAttachFailureReason, std::nullopt);

    // Parked twice: the sleep clock runs from the first time.
    rig.manager->updateAttachmentState(tab, Attachment::parked);
    test::runPostedEvents();
    const std::optional<QDateTime> parked = rig.manager->parkedSince(tab);
    ASSERT_TRUE(parked.has_value());
    ASSERT_TRUE(waitUntil([&] { return QDateTime::currentDateTimeUtc() > *parked; }));
    rig.manager->parkWebView(tab);
    rig.manager->updateAttachmentState(tab, Attachment::parked, QStringLiteral("again"));
    test::runPostedEvents();
    EXPECT_EQ(rig.manager->parkedSince(tab), parked);

    // A tab without a page records nothing; a tab torn down forgets its states and its queued
    // commit does nothing.
    const QUuid stranger = QUuid::createUuid();
    rig.manager->updateAttachmentState(stranger, Attachment::attaching);
    EXPECT_FALSE(rig.manager->hasScheduledAttachmentCommit(stranger));
    EXPECT_EQ(rig.manager->webViewStateDescription(stranger), QStringLiteral("missing-webview"));
    EXPECT_FALSE(rig.manager->isWebViewShownInPane(stranger));
    rig.manager->updateAttachmentState(tab, Attachment::attaching, std::nullopt, 7);
    rig.manager->destroyBrowser(tab);
    test::runPostedEvents();
    EXPECT_FALSE(rig.manager->committedAttachmentState(tab).has_value());
    EXPECT_FALSE(rig.manager->parkedSince(tab).has_value());
    EXPECT_NE(rig.record(tab).attachAttemptCount, 7);
}

// A tab left attaching (no pane took it) counts as parked again after the watchdog's time; its
// page stays in the view that has it. A newer attaching report starts the time again; attached,
// failed or parked stop it.
TEST(PageAttachmentTest, AttachingWatchdogRecoversToParkedWithoutMovingThePage)
{
    AttachRig rig;
    rig.manager->setAttachingWatchdogTimeout(300);
    const QUuid tab = rig.blankTab();
    QWebEngineView pane;
    pane.resize(320, 240);
    pane.show();
    rig.manager->attach(tab, &pane);
    test::runPostedEvents();
    ASSERT_EQ(rig.record(tab).attachmentState, Attachment::attached);

    LogCapture lines;
    rig.manager->updateAttachmentState(tab, Attachment::attaching, QStringLiteral("waiting"), 2);
    test::runPostedEvents();
    ASSERT_TRUE(rig.manager->isAttachingWatchdogArmed(tab));
    const QString fired = QStringLiteral("[Browser] attaching watchdog fired for session=") + attachShortId(tab) +
        QStringLiteral(", recovering to parked");
    ASSERT_TRUE(waitUntil([&] { return rig.record(tab).attachmentState == Attachment::parked; }));
    EXPECT_EQ(lines.lines().filter(fired).size(), 1) << lines.lines().join(u'\n').toStdString();
    EXPECT_EQ(lines.lines(), QStringList{fired}) << "only the record changes";
    EXPECT_EQ(rig.record(tab).attachAttemptCount, 0);
    EXPECT_EQ(QWebEngineView::forPage(rig.manager->page(tab)), &pane) << "the page is not moved";
    EXPECT_TRUE(rig.manager->parkedSince(tab).has_value());
    EXPECT_FALSE(rig.manager->isAttachingWatchdogArmed(tab));

    for (const Attachment ending : {Attachment::attached, Attachment::attachFailed, Attachment::parked}) {
        SCOPED_TRACE(enumText(ending).toStdString());
        rig.manager->updateAttachmentState(tab, Attachment::attaching, std::nullopt, 1);
        test::runPostedEvents();
        ASSERT_TRUE(rig.manager->isAttachingWatchdogArmed(tab));
        rig.manager->updateAttachmentState(tab, ending, QStringLiteral("given up"), 1);
        test::runPostedEvents();
        EXPECT_FALSE(rig.manager->isAttachingWatchdogArmed(tab));
        EXPECT_EQ(rig.record(tab).attachmentState, ending);
    }
    rig.manager->parkWebView(tab);
    rig.manager->destroyBrowser(tab);
}

struct ParkedSizeCase {
    const char *name;
    QSize pane;
    QSize parked;
};

class ParkedSizeTest : public ::testing::TestWithParam<ParkedSizeCase> {};

// Parked, a page keeps the size it had in its pane, each side at least 600 x 400; parking a page
// that is parked already records it again and neither logs nor resizes.
TEST_P(ParkedSizeTest, KeepsThePanesSizeAtLeastTheMinimum)
{
    const ParkedSizeCase &c = GetParam();
    AttachRig rig;
    const QUuid tab = rig.blankTab();
    QWidget window;
    window.resize(1400, 1000);
    auto *pane = new QWebEngineView(&window);
    pane->setGeometry(QRect(QPoint(0, 0), c.pane));
    window.show();
    rig.manager->attach(tab, pane);
    EXPECT_TRUE(rig.manager->isWebViewShownInPane(tab));
    EXPECT_EQ(rig.manager->webViewStateDescription(tab),
              QStringLiteral("QWebEngineView@0x%1").arg(quintptr(pane), 16, 16, QChar(u'0')));
    {
        LogCapture lines;
        rig.manager->parkWebView(tab);
        EXPECT_EQ(lines.lines(), QStringList{QStringLiteral("[Browser] parked session=") + attachShortId(tab)});
    }
    EXPECT_EQ(rig.manager->parkingView(tab)->size(), c.parked);
    EXPECT_EQ(rig.manager->webViewStateDescription(tab), QStringLiteral("hiddenContainer"));
    EXPECT_FALSE(rig.manager->isWebViewShownInPane(tab));
    rig.manager->parkingView(tab)->resize(640, 480);
    {
        LogCapture lines;
        rig.manager->parkWebView(tab);
        EXPECT_TRUE(lines.lines().isEmpty()) << lines.lines().join(u'\n').toStdString();
    }
    EXPECT_EQ(rig.manager->parkingView(tab)->size(), QSize(640, 480));
    test::runPostedEvents();
    EXPECT_EQ(rig.record(tab).attachmentState, Attachment::parked);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ParkedSizeTest,
                         ::testing::Values(ParkedSizeCase{"narrowAndTall", {300, 900}, {600, 900}},
                                           ParkedSizeCase{"large", {1000, 700}, {1000, 700}},
                                           ParkedSizeCase{"wideAndShort", {800, 200}, {800, 400}},
                                           ParkedSizeCase{"collapsed", {0, 0}, {600, 400}}),
                         test::caseName);

// A pane's view that is hidden (its view of the window is not the selected one) does not count as
// showing the page; a view that went without handing the page back leaves it in no view.
TEST(PageAttachmentTest, WhereThePageIsForLogLines)
{
    AttachRig rig;
    const QUuid tab = rig.blankTab();
    QWidget window;
    window.resize(400, 300);
    auto *holder = new QWidget(&window);
    holder->resize(400, 300);
    auto *pane = new QWebEngineView(holder);
    pane->resize(400, 300);
    window.show();
    rig.manager->attach(tab, pane);
    EXPECT_TRUE(rig.manager->isWebViewShownInPane(tab));
    holder->hide();
    EXPECT_FALSE(rig.manager->isWebViewShownInPane(tab)) << "inside a hidden parent";
    EXPECT_TRUE(rig.manager->webViewStateDescription(tab).startsWith(u"QWebEngineView@0x"));
    delete pane;
    EXPECT_EQ(rig.manager->webViewStateDescription(tab), QStringLiteral("detached"));
    EXPECT_FALSE(rig.manager->isWebViewShownInPane(tab));
    rig.manager->parkWebView(tab);
    EXPECT_EQ(rig.manager->webViewStateDescription(tab), QStringLiteral("hiddenContainer"));
}

// The portal's view in a window of its own, as a pane lays it out.
struct PortalWindow {
    QWidget window;
    QWebEngineView *view = new QWebEngineView(&window);

    explicit PortalWindow(QSize viewSize)
    {
        window.resize(500, 400);
        view->setGeometry(QRect(QPoint(0, 0), viewSize));
    }
};

QStringList portalLines(const LogCapture &lines, const QString &text)
{
    return lines.lines().filter(text);
}

// A view with no room defers every 80 ms and gives up at the 25th deferral with the reason; room
// later attaches the page at once and clears the failure.
TEST(PageAttachmentTest, PortalWithoutRoomDefersThenFailsThenAttachesOnceItHasRoom)
{
    AttachRig rig;
    const QUuid tab = rig.blankTab();
    PortalWindow shown(QSize(0, 0));
    shown.window.show();
    LogCapture lines;
    BrowserPortal portal(rig.manager.get(), shown.view, tab);
    portal.update();
    EXPECT_TRUE(portal.isRetryPending());
    const QString reason = QStringLiteral("container not ready window=true size=0x0");
    ASSERT_TRUE(waitUntil([&] { return rig.record(tab).attachmentState == Attachment::attachFailed; }));
    EXPECT_EQ(rig.record(tab).attachAttemptCount, BrowserPortal::maxAttachAttempts);
    EXPECT_EQ(rig.record(tab).lastAttachFailureReason, reason);
    EXPECT_FALSE(portal.isRetryPending());
    const QString prefix = QStringLiteral("[Browser ") + attachShortId(tab) + QStringLiteral("] attach ");
    EXPECT_EQ(portalLines(lines, prefix + QStringLiteral("attach deferred attempt ")).size(), 24);
    EXPECT_EQ(portalLines(lines, prefix + QStringLiteral("attach deferred attempt 24/25 reason=") + reason).size(), 1);
    EXPECT_EQ(portalLines(lines, prefix + QStringLiteral("attach failed attempts=25 reason=") + reason).size(), 1);
    EXPECT_EQ(QWebEngineView::forPage(rig.manager->page(tab)), rig.manager->parkingView(tab));

    shown.view->resize(300, 200);
    EXPECT_EQ(QWebEngineView::forPage(rig.manager->page(tab)), shown.view);
    test::runPostedEvents();
    EXPECT_EQ(rig.record(tab).attachmentState, Attachment::attached);
    EXPECT_EQ(rig.record(tab).attachAttemptCount, 0);
    EXPECT_EQ(rig.record(tab).lastAttachFailureReason, std::nullopt);
    EXPECT_EQ(portal.attachAttemptCount(), 0);
    EXPECT_EQ(portalLines(lines, prefix + QStringLiteral("attached host=QWebEngineView@0x")).size(), 1);
}

// A pane built before its window shows waits (window=false) and takes the page as the window
// shows; hidden while it holds the page it reports parked once and keeps it; shown again it is
// attached without a move. A forced refresh leaves a page in place alone.
TEST(PageAttachmentTest, PortalFollowsItsViewBeingShownAndHidden)
{
    AttachRig rig;
    const QUuid tab = rig.blankTab();
    PortalWindow pending(QSize(300, 200));
    LogCapture lines;
    BrowserPortal portal(rig.manager.get(), pending.view, tab);
    portal.update();
    test::runPostedEvents();
    EXPECT_EQ(rig.record(tab).attachmentState, Attachment::parked) << "not shown yet: it waits quietly";
    EXPECT_EQ(portalLines(lines,
                          QStringLiteral("attach deferred attempt 1/25 reason=container not ready "
                                         "window=false size=300x200"))
                  .size(),
              1);
    EXPECT_TRUE(portal.isRetryPending());
    pending.window.show();
    EXPECT_TRUE(portal.holdsPage()) << "taken as the window shows";
    test::runPostedEvents();
    EXPECT_EQ(rig.record(tab).attachmentState, Attachment::attached);

    rig.changes = 0;
    pending.view->hide();
    test::runPostedEvents();
    EXPECT_EQ(rig.record(tab).attachmentState, Attachment::parked);
    EXPECT_EQ(rig.changes, 1);
    EXPECT_TRUE(portal.holdsPage()) << "the page stays in the hidden view";
    EXPECT_FALSE(portal.isRetryPending());

    const int moves = portalLines(lines, QStringLiteral("attaching main webview from")).size();
    pending.view->show();
    test::runPostedEvents();
    EXPECT_EQ(rig.record(tab).attachmentState, Attachment::attached);
    EXPECT_EQ(portalLines(lines, QStringLiteral("attaching main webview from")).size(), moves) << "no move";

    portal.update(true);
    test::runPostedEvents();
    EXPECT_TRUE(portalLines(lines, QStringLiteral("forced attach refresh")).isEmpty());
    EXPECT_EQ(rig.record(tab).attachmentState, Attachment::attached);

    // Parked elsewhere, a forced refresh reports attaching afresh and takes the page back.
    rig.manager->parkWebView(tab);
    portal.update(true);
    EXPECT_EQ(portalLines(lines, QStringLiteral("forced attach refresh host=hiddenContainer")).size(), 1);
    EXPECT_TRUE(portal.holdsPage());
    test::runPostedEvents();
    EXPECT_EQ(rig.record(tab).attachmentState, Attachment::attached);
}

// A tab shown in a floating window is never taken by a pane's portal.
TEST(PageAttachmentTest, PortalLeavesAFloatingTabAlone)
{
    AttachRig rig;
    const QUuid tab = rig.blankTab();
    QWebEngineView floatingWindow;
    floatingWindow.resize(300, 200);
    floatingWindow.show();
    rig.manager->setFloating(tab, true);
    rig.manager->attach(tab, &floatingWindow);
    PortalWindow pane(QSize(300, 200));
    pane.window.show();
    BrowserPortal portal(rig.manager.get(), pane.view, tab);
    portal.update();
    portal.update(true);
    pane.view->resize(310, 210);
    EXPECT_FALSE(portal.holdsPage());
    EXPECT_EQ(QWebEngineView::forPage(rig.manager->page(tab)), &floatingWindow);
    rig.manager->parkWebView(tab);
}

// Two panes of one tab side by side in a window, each with its own holder (a view of the window
// that is not the selected one is a hidden holder).
struct TwoPaneWindow {
    QWidget window;
    QWidget *firstHolder = new QWidget(&window);
    QWidget *secondHolder = new QWidget(&window);
    QWebEngineView *first = new QWebEngineView(firstHolder);
    QWebEngineView *second = new QWebEngineView(secondHolder);

    TwoPaneWindow()
    {
        window.resize(800, 400);
        firstHolder->setGeometry(0, 0, 400, 400);
        secondHolder->setGeometry(400, 0, 400, 400);
        first->resize(400, 400);
        second->resize(400, 400);
    }
};

// The tab ids that the manager announced as parked by a removed portal, in order.
struct ParkedAnnouncements {
    QList<QUuid> ids;

    explicit ParkedAnnouncements(BrowserManager &manager)
    {
        QObject::connect(&manager, &BrowserManager::webViewParkedByRemovedPortal, &manager,
                         [this](const QUuid &id) { ids.append(id); });
    }
};

struct DismantleCase {
    const char *name;
    // The second pane took the page after the first, so the first one's view has lost it.
    bool secondTookThePage;
    // The second pane's holder is shown.
    bool secondShown;
    const char *line;
    bool announced;
    // Where the page ends: in the second pane's view, else parked.
    bool inSecondPane;
};

void PrintTo(const DismantleCase &c, std::ostream *out)
{
    *out << c.name;
}

class PortalDismantleTest : public ::testing::TestWithParam<DismantleCase> {};

// The first pane stops showing the tab. Holding the page, it parks it at once and announces that
// on the next turn, and the tab's other pane takes it unless that pane is hidden; having lost the
// page to the other pane already, it leaves the page there and announces nothing. Dismantled, the
// portal does nothing more.
TEST_P(PortalDismantleTest, FirstPaneGoes)
{
    const DismantleCase &c = GetParam();
    AttachRig rig;
    const QUuid tab = rig.blankTab();
    TwoPaneWindow panes;
    panes.secondHolder->setVisible(c.secondShown);
    panes.window.show();
    ParkedAnnouncements announced(*rig.manager);
    BrowserPortal first(rig.manager.get(), panes.first, tab);
    BrowserPortal second(rig.manager.get(), panes.second, tab);
    if (c.secondTookThePage) {
        first.update();
        second.update();
    } else {
        second.update();
        first.update();
    }
    ASSERT_EQ(first.holdsPage(), !c.secondTookThePage);
    test::runPostedEvents();

    LogCapture lines;
    first.dismantleView();
    EXPECT_EQ(portalLines(lines, QStringLiteral("attach dismantle")),
              QStringList{QStringLiteral("[Browser] [") + attachShortId(tab) + QStringLiteral("] attach dismantle ") +
                          QString::fromLatin1(c.line)});
    if (!c.secondTookThePage) {
        EXPECT_EQ(QWebEngineView::forPage(rig.manager->page(tab)), rig.manager->parkingView(tab))
            << "parked before the dismantling returns";
    }
    EXPECT_TRUE(announced.ids.isEmpty()) << "announced on a later turn";
    test::runPostedEvents();
    EXPECT_EQ(announced.ids, c.announced ? QList<QUuid>{tab} : QList<QUuid>{});
    QWebEngineView *const expected = c.inSecondPane ? panes.second : rig.manager->parkingView(tab);
    EXPECT_EQ(QWebEngineView::forPage(rig.manager->page(tab)), expected);
    EXPECT_EQ(rig.record(tab).attachmentState, c.inSecondPane ? Attachment::attached : Attachment::parked);

    // Dismantled once: a second dismantling logs nothing, and the portal takes nothing any more.
    first.dismantleView();
    first.update(true);
    panes.first->resize(390, 390);
    EXPECT_FALSE(first.holdsPage());
    EXPECT_EQ(portalLines(lines, QStringLiteral("attach dismantle")).size(), 1);

    // The hidden pane's view is selected: it shows the page.
    if (!c.secondShown) {
        panes.secondHolder->show();
        EXPECT_TRUE(second.holdsPage());
        test::runPostedEvents();
        EXPECT_EQ(rig.record(tab).attachmentState, Attachment::attached);
    }
}

INSTANTIATE_TEST_SUITE_P(Removals, PortalDismantleTest,
                         ::testing::Values(DismantleCase{"holderGoesOtherPaneShown", false, true,
                                                         "parking browser from host", true, true},
                                           DismantleCase{"holderGoesOtherPaneHidden", false, false,
                                                         "parking browser from host", true, false},
                                           DismantleCase{"paneThatLostThePageGoes", true, true,
                                                         "skipped parking because host already changed", false, true}),
                         test::caseName);

// A collapsed pane of a tab that another pane shows waits and gives up without a word to the tab's
// record, which stays attached (its panes show the page, not "Browser failed to attach"), and so
// does a forced refresh; once no pane shows the page, the collapsed pane reports its wait again.
TEST(PageAttachmentTest, CollapsedPaneOfATabShownInAnotherPaneReportsNothing)
{
    AttachRig rig;
    const QUuid tab = rig.blankTab();
    TwoPaneWindow panes;
    panes.secondHolder->resize(400, 0);
    panes.second->resize(400, 0);
    panes.window.show();
    BrowserPortal first(rig.manager.get(), panes.first, tab);
    BrowserPortal second(rig.manager.get(), panes.second, tab);
    first.update();
    ASSERT_TRUE(first.holdsPage());
    second.update();
    ASSERT_TRUE(waitUntil([&] { return second.attachAttemptCount() >= BrowserPortal::maxAttachAttempts; }));
    EXPECT_FALSE(second.isRetryPending());
    test::runPostedEvents();
    EXPECT_EQ(rig.record(tab).attachmentState, Attachment::attached);
    EXPECT_EQ(rig.record(tab).lastAttachFailureReason, std::nullopt);

    second.update(true);
    first.update(true);
    second.update(true);
    test::runPostedEvents();
    EXPECT_EQ(rig.record(tab).attachmentState, Attachment::attached);
    EXPECT_FALSE(rig.manager->isAttachingWatchdogArmed(tab));

    // The showing pane's view goes out of sight, holding the page: now the collapsed pane's wait is
    // the tab's.
    panes.firstHolder->hide();
    test::runPostedEvents();
    ASSERT_EQ(rig.record(tab).attachmentState, Attachment::parked);
    second.update(true);
    test::runPostedEvents();
    EXPECT_EQ(rig.record(tab).attachmentState, Attachment::attaching);
    EXPECT_EQ(rig.record(tab).lastAttachFailureReason, QStringLiteral("container not ready window=true size=400x0"));
}

// The announcement is for one tab: another tab's leaves the portal alone. Its own tab's makes the
// portal take the parked page at once, even while a clicked notification holds the window's and
// the program's activation back.
TEST(PageAttachmentTest, ParkedAnnouncementTakesThePageOnlyForItsTabEvenWhileWakeUpsAreHeldBack)
{
    AttachRig rig;
    const QUuid tab = rig.blankTab();
    const QUuid otherTab = rig.blankTab();
    PortalWindow shown(QSize(300, 200));
    shown.window.show();
    BrowserPortal portal(rig.manager.get(), shown.view, tab);
    portal.wakeSuppressedUntil = [] { return QDateTime::currentDateTimeUtc().addSecs(3600); };
    portal.update();
    ASSERT_TRUE(portal.holdsPage());
    // Parked by someone else (a floating window takes the tab, a service restarts).
    rig.manager->parkWebView(tab);
    test::runPostedEvents();

    LogCapture lines;
    QEvent activated(QEvent::WindowActivate);
    QApplication::sendEvent(shown.view, &activated);
    EXPECT_EQ(portalLines(lines, QStringLiteral("attach skipped reason=notificationNavigationSuppressed")).size(), 1);
    EXPECT_FALSE(portal.holdsPage());

    BrowserPortal::postWebViewParked(*rig.manager, otherTab);
    test::runPostedEvents();
    EXPECT_FALSE(portal.holdsPage());
    EXPECT_EQ(QWebEngineView::forPage(rig.manager->page(otherTab)), rig.manager->parkingView(otherTab));

    BrowserPortal::postWebViewParked(*rig.manager, tab);
    EXPECT_FALSE(portal.holdsPage()) << "not before the next turn";
    test::runPostedEvents();
    EXPECT_TRUE(portal.holdsPage());
    EXPECT_EQ(rig.record(tab).attachmentState, Attachment::attached);
}

// A portal that gave up (its view had no room) starts a fresh series when another view of its tab
// parks the page: the count begins at 1 again and retries are scheduled.
TEST(PageAttachmentTest, ParkedAnnouncementStartsAFreshSeriesAfterAFailedAttach)
{
    AttachRig rig;
    const QUuid tab = rig.blankTab();
    PortalWindow shown(QSize(0, 0));
    shown.window.show();
    BrowserPortal portal(rig.manager.get(), shown.view, tab);
    portal.update();
    ASSERT_TRUE(waitUntil([&] { return rig.record(tab).attachmentState == Attachment::attachFailed; }));
    ASSERT_FALSE(portal.isRetryPending());

    BrowserPortal::postWebViewParked(*rig.manager, tab);
    test::runPostedEvents();
    EXPECT_EQ(portal.attachAttemptCount(), 1);
    EXPECT_TRUE(portal.isRetryPending());
    EXPECT_EQ(rig.record(tab).attachmentState, Attachment::attaching);
    EXPECT_EQ(rig.record(tab).attachAttemptCount, 1);
    shown.view->resize(300, 200);
    EXPECT_TRUE(portal.holdsPage());
}

} // namespace

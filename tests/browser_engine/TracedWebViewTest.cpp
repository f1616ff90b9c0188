// The click log's lines of a page view with real window-system events on the test's own X
// server: presses on the view, the application's note of where a press really landed, and the
// view's moves between windows.

#include "browser/TracedWebView.h"
#include "PageServer.h"
#include "browser/ClickLog.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWindow>

#include <gtest/gtest.h>

using namespace bramblet;
using bramblet::test::PageServer;
using bramblet::test::waitUntil;

namespace {

// The click log's lines of one tab written so far.
QStringList linesOf(const QString &tab)
{
    // Flushing comes before reading, and the file is read from the start on each call, so a caller
    // can poll this until the lines it expects turn up.
    clicklog::flush();
    QFile file(clicklog::defaultPath());
    QStringList lines;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            // The tab must stand between two spaces. What is returned starts after the second one:
            // for an eight-character tab that is 10 characters past the match, which drops
            // whatever precedes the event text.
            const qsizetype at = line.indexOf(u' ' + tab + u' ');
            if (at >= 0) {
                lines.append(line.mid(at + tab.size() + 2));
            }
        }
    }
    return lines;
}

// A window with a plain strip above a traced view, and a server and page to fill it. Member order
// matters: the window, which owns the view, is destroyed before the page, and the page before its
// profile. The tests share one tab name, and so possibly older log lines, which is why they note
// the line count first and look only at what follows.
struct TracedRig {
    PageServer server;
    QWebEngineProfile profile{QStringLiteral("Traced")};
    std::unique_ptr<QWebEnginePage> page;
    QWidget window;
    QWidget *gap = nullptr;
    TracedWebView *view = nullptr;
    const QString tab = QStringLiteral("0badf00d");

    TracedRig()
    {
        auto *column = new QVBoxLayout(&window);
        gap = new QWidget(&window);
        gap->setFixedHeight(60);
        view = new TracedWebView(&window);
        view->setClickLogTab(tab);
        column->addWidget(gap);
        column->addWidget(view, 1);
        window.resize(600, 420);
    }

    // Runs while all members still exist, so the view lets go of the page before either is
    // destroyed.
    ~TracedRig() { view->setPage(nullptr); }

    bool start()
    {
        if (!server.listen()) {
            return false;
        }
        server.setPage(QStringLiteral("/"), "<html><body>traced</body></html>");
        page = std::make_unique<QWebEnginePage>(&profile);
        bool loaded = false;
        QObject::connect(page.get(), &QWebEnginePage::loadFinished, [&loaded](bool ok) { loaded = ok; });
        view->setPage(page.get());
        page->load(QUrl(server.url(QStringLiteral("/"))));
        window.show();
        // The window must be exposed before a test sends events through its windowHandle(). The
        // focus proxy is the widget inside the view that receives input; until it exists, a press
        // would not reach the page.
        return QTest::qWaitForWindowExposed(&window) && waitUntil([&] { return loaded; }, 20000) &&
            waitUntil([&] { return view->focusProxy() != nullptr; });
    }

    // Window coordinates, because the presses are sent to the window and the log lines are
    // expected to carry the same x and y.
    QPoint insideView() const { return view->mapTo(&window, view->rect().center()); }
    QPoint insideGap() const { return gap->mapTo(&window, gap->rect().center()); }
};

} // namespace

TEST(TracedWebViewTest, PressesOnTheViewAndWhereTheyLanded)
{
    TracedRig rig;
    ASSERT_TRUE(rig.start());
    const qsizetype before = linesOf(rig.tab).size();

    const QPoint at = rig.insideView();
    // Sent to the QWindow and not to the view, so Qt itself picks the widget under the point. The
    // gap and the label further down depend on that.
    QTest::mousePress(rig.window.windowHandle(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(rig.window.windowHandle(), Qt::LeftButton, {}, at);
    QStringList lines;
    ASSERT_TRUE(waitUntil([&] {
        lines = linesOf(rig.tab).mid(before);
        // One release gives two lines, one from the application and one from the view, and both
        // contain this text.
        return lines.filter(QStringLiteral("mouseUp ")).size() == 2;
    })) << lines.join(u'\n').toStdString();
    // A press at (300, 200) gives "x=300 y=200 count=1 ". The closing space keeps a count of 1
    // from matching 10.
    const QString where = QStringLiteral("x=%1 y=%2 count=1 ").arg(at.x()).arg(at.y());
    ASSERT_EQ(lines.filter(QStringLiteral("app mouseDown ")).size(), 1) << lines.join(u'\n').toStdString();
    const QString down = lines.filter(QStringLiteral("app mouseDown ")).first();
    EXPECT_TRUE(down.startsWith(QStringLiteral("app mouseDown ") + where)) << down.toStdString();
    EXPECT_TRUE(down.contains(QStringLiteral(" reachesPage=true hitView="))) << down.toStdString();
    EXPECT_TRUE(down.endsWith(QStringLiteral(" page=") + rig.server.url(QStringLiteral("/")))) << down.toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("view mouseDown ") + where).size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("view mouseUp ") + where).size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("app mouseUp ") + where).size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(TracedWebView::pressedWebView(), nullptr) << "the release ends the press";

    // A press beside the page writes nothing, and neither does its release.
    const qsizetype afterClick = linesOf(rig.tab).size();
    // Checked only later: `afterClick` was taken before this press, so a line written for it would
    // add to the single mouseDown and mouseUp expected after the covered click.
    QTest::mousePress(rig.window.windowHandle(), Qt::LeftButton, {}, rig.insideGap());
    QTest::mouseRelease(rig.window.windowHandle(), Qt::LeftButton, {}, rig.insideGap());
    test::runPostedEvents();

    // A label over the page takes the press: the page never sees it.
    auto *cover = new QLabel(QStringLiteral("over"), &rig.window);
    // Centred on the press point: for (300, 200) the label starts at (280, 190) and is 40 by 20.
    // It is outside the layout, so it needs its own geometry, and show() because the window is
    // already visible.
    cover->setGeometry(QRect(at - QPoint(20, 10), QSize(40, 20)));
    cover->show();
    cover->raise();
    QTest::mousePress(rig.window.windowHandle(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(rig.window.windowHandle(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitUntil([&] {
        lines = linesOf(rig.tab).mid(afterClick);
        return lines.filter(QStringLiteral("app mouseUp ")).size() == 1;
    })) << lines.join(u'\n').toStdString();
    const QStringList covered = lines.filter(QStringLiteral("app mouseDown "));
    ASSERT_EQ(covered.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(covered.first().contains(QStringLiteral(" reachesPage=false hitView=QLabel ")))
        << covered.first().toStdString();
    // The prefix covers both mouseDown and mouseUp of the view.
    EXPECT_TRUE(lines.filter(QStringLiteral("view mouse")).isEmpty()) << lines.join(u'\n').toStdString();
}

TEST(TracedWebViewTest, HidingShowingAndMovingAreLogged)
{
    TracedRig rig;
    ASSERT_TRUE(rig.start());
    const qsizetype before = linesOf(rig.tab).size();
    rig.view->hide();
    rig.view->show();
    QWidget other;
    rig.view->setParent(&other);
    rig.view->setParent(nullptr);
    // Back to the rig's window, also for ownership: `other` is destroyed before the rig and would
    // delete the view if it were still its child, leaving the rig's destructor with a dangling
    // pointer.
    rig.view->setParent(&rig.window);
    // Two lines for each setParent call, window before superview. Without a parent the view is
    // expected to report no window, although Qt treats it as a top-level widget; `other` counts as
    // a window without ever being shown.
    const QStringList moves{QStringLiteral("view movedToWindow hasWindow=true"),
                            QStringLiteral("view movedToSuperview superview=QWidget"),
                            QStringLiteral("view movedToWindow hasWindow=false"),
                            QStringLiteral("view movedToSuperview superview=none"),
                            QStringLiteral("view movedToWindow hasWindow=true"),
                            QStringLiteral("view movedToSuperview superview=QWidget")};
    QStringList lines;
    EXPECT_TRUE(waitUntil([&] {
        lines = linesOf(rig.tab).mid(before);
        // At least, not exactly: surplus lines also end the wait and then show up in the full
        // comparison below.
        return lines.filter(QStringLiteral("view movedTo")).size() >= moves.size();
    })) << lines.join(u'\n').toStdString();
    // Only the first two lines are compared, as reparenting may hide the view again and log more.
    EXPECT_EQ(lines.mid(0, 2), (QStringList{QStringLiteral("view hidden"), QStringLiteral("view shown")}));
    EXPECT_EQ(lines.filter(QStringLiteral("view movedTo")), moves);
}

TEST(TracedWebViewTest, NativeLineNamesItsCallers)
{
    // No page URL is written as nil, and an empty caller list leaves nothing after the equals
    // sign.
    EXPECT_EQ(clicklog::nativeMessage(QStringLiteral("reload"), std::nullopt, false, {}),
              QStringLiteral("native reload page=nil loading=false callers="));
    // The page's query value is masked, so t=1 becomes t=…, while its name stays. Callers are
    // joined with " < " in the order given.
    EXPECT_EQ(clicklog::nativeMessage(QStringLiteral("load url=https://x.test/"),
                                      QUrl(QStringLiteral("https://x.test/?t=1")), true,
                                      {QStringLiteral("a"), QStringLiteral("b")}),
              QStringLiteral("native load url=https://x.test/ page=https://x.test/?t=… loading=true callers=a < b"));
    // The frames depend on the build, so only their number is checked: from 1 to 5.
    const QStringList frames = clicklog::callerFrames(0);
    EXPECT_FALSE(frames.isEmpty());
    EXPECT_LE(frames.size(), 5);
}

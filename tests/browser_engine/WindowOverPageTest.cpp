// A window that shows a page, or showed one, composes through OpenGL. A small window opened over it
// (a quick command's run, a popover) and closed again must leave it repainting: what is drawn
// reaches the screen, read back from the test's own X server, round after round.

#include "PageServer.h"
#include "browser/InspectableWebView.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "ui/PopoverPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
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

// A strip painted in one colour, which the test changes to see whether the window still repaints.
class ColourStrip : public QWidget {
public:
    QColor colour = QColor(200, 30, 30);

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }
};

struct WindowOverPageCase {
    const char *name;
    Qt::WindowType type;
    bool pageLeavesFirst; // the web view goes before the window opens, as when the view is switched
};

void PrintTo(const WindowOverPageCase &c, std::ostream *os)
{
    *os << c.name;
}

// What the X server shows at a point of the screen.
QColor screenColourAt(QPoint global)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QImage shot = screen->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
    return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
}

class WindowOverPage : public ::testing::TestWithParam<WindowOverPageCase> {};

} // namespace

TEST_P(WindowOverPage, LeavesTheWindowRepainting)
{
    const WindowOverPageCase &c = GetParam();
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), "<html><body style='background:#20a040'><h1>Page</h1></body></html>");
    QWebEngineProfile profile{QStringLiteral("WindowOverPage")};
    QWebEnginePage page(&profile);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *strip = new ColourStrip;
    strip->setFixedHeight(60);
    QPointer<InspectableWebView> view = new InspectableWebView(&window);
    column->addWidget(strip);
    column->addWidget(view, 1);
    window.resize(640, 480);
    window.move(40, 40);
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&loaded](bool ok) { loaded = ok; });
    view->setPage(&page);
    page.load(QUrl(server.url(QStringLiteral("/"))));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return loaded; }, test::kProgramDeadlineMs));
    const auto stripCentre = [strip] { return strip->mapToGlobal(strip->rect().center()); };
    ASSERT_TRUE(waitUntil([&] { return screenColourAt(stripCentre()) == strip->colour; }))
        << "the window shows its strip before anything opens over it";

    if (c.pageLeavesFirst) {
        // The strip keeps its place: the view's room stays empty.
        column->addStretch(1);
        view->setPage(nullptr);
        delete view.data();
        test::runPostedEvents();
    }

    const QList<QColor> colours{QColor(30, 30, 200), QColor(220, 180, 20), QColor(30, 160, 160)};
    for (int round = 0; round < colours.size(); ++round) {
        auto *over = new QWidget(&window, c.type);
        over->setAttribute(Qt::WA_DeleteOnClose);
        over->resize(260, 140);
        // Placed as the program places its run windows and popovers, before it is shown.
        if (c.type == Qt::Popup)
            placePopover(over, strip);
        else
            centreWindowOn(over, strip);
        over->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(over)) << "round " << round;
        QPointer<QWidget> closing(over);
        over->close();
        ASSERT_TRUE(waitUntil([&] { return closing.isNull(); })) << "round " << round;

        strip->colour = colours[round];
        strip->update();
        ASSERT_TRUE(waitUntil([&] { return screenColourAt(stripCentre()) == strip->colour; }))
            << "round " << round << ": the screen still shows " << screenColourAt(stripCentre()).name().toStdString()
            << " instead of " << strip->colour.name().toStdString();
    }
    if (view)
        view->setPage(nullptr);
}

INSTANTIATE_TEST_SUITE_P(BrowserEngine, WindowOverPage,
                         ::testing::Values(WindowOverPageCase{"runWindowOverAShownPage", Qt::Tool, false},
                                           WindowOverPageCase{"popoverOverAShownPage", Qt::Popup, false},
                                           WindowOverPageCase{"runWindowAfterThePageLeft", Qt::Tool, true},
                                           WindowOverPageCase{"popoverAfterThePageLeft", Qt::Popup, true}),
                         test::caseName);

// One page, lent between views: moving it with setPage keeps the loaded document (no second
// request), and a page parked in a hidden 600x400 view still renders, so it can be grabbed.

#include "PageServer.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

using bramblet::test::PageServer;
using bramblet::test::waitUntil;

namespace {

// With no margin and a solid background, the paragraph stays at the top left, so the middle pixel
// of these views is plain background.
const QByteArray parkingRedPage = "<html><body style='margin:0;background:#ff0000'><p>parked</p></body></html>";

// Compares only the centre pixel, and exactly. An empty grab counts as not red, so the test can
// poll this until a frame arrives.
bool viewShowsRed(QWebEngineView &view)
{
    const QImage image = view.grab().toImage();
    return !image.isNull() && image.pixelColor(image.width() / 2, image.height() / 2) == QColor(255, 0, 0);
}

} // namespace

TEST(PageParkingTest, PageMovesBetweenViewsAndRendersWhileParked)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), parkingRedPage);

    QWebEngineProfile profile(QStringLiteral("PageParkingTest"));
    // Locals are destroyed in reverse order: the views go first, then the page, then the profile,
    // which the page must not outlive.
    auto page = std::make_unique<QWebEnginePage>(&profile);
    QWebEngineView first;
    QWebEngineView second;
    QWebEngineView parking;
    first.resize(400, 300);
    second.resize(500, 320);
    // Set before show(), which then makes the view visible to Qt without putting a window on the
    // screen.
    parking.setAttribute(Qt::WA_DontShowOnScreen);
    parking.resize(600, 400);
    first.show();
    second.show();
    parking.show();

    bool loaded = false;
    QObject::connect(page.get(), &QWebEnginePage::loadFinished, [&loaded](bool ok) { loaded = ok; });
    first.setPage(page.get());
    page->load(QUrl(server.url(QStringLiteral("/"))));
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    // A finished load does not mean a painted frame, so the pixels are polled separately.
    ASSERT_TRUE(waitUntil([&] { return viewShowsRed(first); }));

    second.setPage(page.get());
    EXPECT_EQ(second.page(), page.get());
    EXPECT_NE(first.page(), page.get()) << "a page sits in one view at a time";
    EXPECT_TRUE(waitUntil([&] { return viewShowsRed(second); }));

    parking.setPage(page.get());
    EXPECT_TRUE(waitUntil([&] { return viewShowsRed(parking); }));
    const QImage grabbed = parking.grab().toImage();
    // QImage::size() counts device pixels, so this equality needs a device pixel ratio of 1.
    EXPECT_EQ(grabbed.size(), QSize(600, 400));

    first.setPage(page.get());
    EXPECT_TRUE(waitUntil([&] { return viewShowsRed(first); }));
    EXPECT_EQ(server.requestCount(QStringLiteral("/")), 1) << "moving a page never loads it again";
}

// What the address field shows away from the keyboard: the short form of the address, cut at its
// end when it is wider than the field, so the host is the last part to go.

#include "browser_panes/AddressFieldText.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

struct ShownCase {
    const char *url;
    // Width: the advance of this text and half a character (nullptr: plenty of room).
    const char *room;
    const char *shown;
};

TEST(AddressFieldText, ShortAddressCutAtItsEnd)
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(12);
    const QFontMetrics metrics(mono);
    const ShownCase cases[] = {
        {"http://127.0.0.1:8000/", nullptr, "127.0.0.1:8000"},
        {"  HTTPS://localhost:5173/app//  ", nullptr, "localhost:5173/app"},
        {"file:///tmp/a.html", nullptr, "file:///tmp/a.html"},
        {"about:blank", nullptr, "about:blank"},
        {"ftp://example.org/x", nullptr, "ftp://example.org/x"},
        // Exactly as wide as the short address: nothing is cut.
        {"http://127.0.0.1:8000/docs/index.html", "127.0.0.1:8000/docs/index.html", "127.0.0.1:8000/docs/index.html"},
        // Narrower: the path goes first, then the end of the host; never the scheme's remains.
        {"http://127.0.0.1:8000/docs/index.html", "127.0.0.1:8000/docs/inde…", "127.0.0.1:8000/docs/inde…"},
        {"http://127.0.0.1:8000/docs/index.html", "127.0.0.1:8000/…", "127.0.0.1:8000/…"},
        {"http://127.0.0.1:8000/docs/index.html", "127.0.…", "127.0.…"},
        {"https://shop.example.com/cart?item=1", "shop.exam…", "shop.exam…"},
    };
    for (const ShownCase &c : cases) {
        const QString url = QString::fromUtf8(c.url);
        const int width =
            c.room ? metrics.horizontalAdvance(QString::fromUtf8(c.room)) + metrics.horizontalAdvance(u'0') / 2 : 10000;
        const QString shown = shownAddress(url, metrics, width);
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.url << " in " << width;
        EXPECT_LE(metrics.horizontalAdvance(shown), width) << c.url;
    }
}

TEST(AddressFieldText, NoRoomShowsNoAddress)
{
    const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (const int width : {0, -5}) {
        const QString shown = shownAddress(QStringLiteral("http://127.0.0.1:8000/a"), metrics, width);
        EXPECT_LE(metrics.horizontalAdvance(shown), std::max(0, width)) << width;
    }
}

} // namespace

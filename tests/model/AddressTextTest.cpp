/*
 * Checks how text typed as an address turns into a URL or a web search, and how URLs are reduced
 * to short keys that can be compared. Each table pairs an input with its expected result and
 * prints the input on failure, so a broken row can be found by its text. The two tables for
 * urlFromAddressText belong together: the first lists text that must open directly, the second
 * text that must end up as a search. The last test touches the disk and expects its folder below
 * the test home.
 */
#include "model/AddressText.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// Gives the decoded search text, or a marker that matches no expected query when the URL is
// missing or isn't an https /search address. A wrongly opened address therefore shows up as a
// plain mismatch.
QString searchedFor(const std::optional<QUrl> &url)
{
    if (!url || url->path() != u"/search" || url->scheme() != u"https")
        return QStringLiteral("<not a search>");
    return QUrlQuery(*url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
}

TEST(AddressText, AddressesAndLocalServers)
{
    // Loopback hosts without a scheme get http, other hosts get https, and a scheme that was typed
    // is kept. A bare name such as devbox counts as an address here because a numeric port follows
    // it.
    const std::pair<const char *, const char *> cases[] = {
        {"  localhost:3000  ", "http://localhost:3000"},
        {"LOCALHOST:3000/app", "http://localhost:3000/app"}, // host case is not kept by QUrl
        {"127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"[::1]:5173", "http://[::1]:5173"},
        {"example.com/path?q=1", "https://example.com/path?q=1"},
        {"devbox:8080", "https://devbox:8080"},
        {"https://Example.com/A", "https://example.com/A"},
        {"file:///tmp/a%20b.html", "file:///tmp/a%20b.html"},
        {"ftp://host/x", "ftp://host/x"},
    };
    for (const auto &[text, expected] : cases) {
        const auto url = urlFromAddressText(QString::fromUtf8(text));
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(url->toString(QUrl::FullyEncoded), QString::fromUtf8(expected)) << text;
    }
}

TEST(AddressText, EverythingElseIsAWebSearch)
{
    // Near misses: an IPv6 address without brackets, an empty or non-numeric port, a scheme with
    // nothing after it. Spaces inside the text make it a search even when it contains a host,
    // while outer spaces are trimmed from the query.
    const std::pair<const char *, const char *> cases[] = {
        {"::1", "::1"},
        {"devbox:", "devbox:"},
        {"devbox:80a", "devbox:80a"},
        {"look at example.com", "look at example.com"},
        {"http://", "http://"},
        {"mailto://", "mailto://"},
        {"what is c++", "what is c++"},
        {"  hello  ", "hello"},
        {"[::1", "[::1"},
    };
    for (const auto &[text, query] : cases)
        EXPECT_EQ(searchedFor(urlFromAddressText(QString::fromUtf8(text))), QString::fromUtf8(query)) << text;
    // Blank input gives no URL at all, not a search for nothing.
    EXPECT_EQ(urlFromAddressText(QString()), std::nullopt);
    EXPECT_EQ(urlFromAddressText(QStringLiteral(" \n\t ")), std::nullopt);
}

TEST(AddressText, LocalServerKey)
{
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"http://127.0.0.1:3000/x", QStringLiteral("localhost:3000")},
        {"https://LOCALHOST:3000", QStringLiteral("localhost:3000")},
        {"http://[::1]:4000", QStringLiteral("localhost:4000")},
        {"http://localhost/", std::nullopt},
        {"http://192.168.1.4:3000", std::nullopt},
        {"ws://localhost:3000", std::nullopt},
        {"localhost:3000", std::nullopt},
    };
    for (const auto &[text, key] : cases)
        EXPECT_EQ(localServerKey(QUrl(QString::fromUtf8(text))), key) << text;
}

TEST(AddressText, HostPortKey)
{
    // Unlike localServerKey, this accepts remote hosts and fills in the scheme's default port, 443
    // for https and 80 for http.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"https://EXAMPLE.com/a", QStringLiteral("example.com:443")},
        {"http://example.com", QStringLiteral("example.com:80")},
        {"http://[::1]:8080", QStringLiteral("localhost:8080")},
        {"http://127.0.0.1:5000", QStringLiteral("localhost:5000")},
        {"ftp://example.com", std::nullopt},
        {"file:///tmp", std::nullopt},
    };
    for (const auto &[text, key] : cases)
        EXPECT_EQ(hostPortKey(QUrl(QString::fromUtf8(text))), key) << text;
}

TEST(AddressText, NormalizedURLKey)
{
    const std::pair<const char *, const char *> cases[] = {
        {"HTTP://Example.COM:8080/", "http://example.com:8080"},
        {"https://example.com/Docs/Page?x=1#top", "https://example.com/Docs/Page"},
        {"https://user@example.com", "https://example.com"},
        {"/just/a/path", "http://localhost/just/a/path"},
        {"Not An Address", "not an address"},
    };
    for (const auto &[text, key] : cases)
        EXPECT_EQ(normalizedURLKey(QString::fromUtf8(text)), QString::fromUtf8(key)) << text;
}

TEST(AddressText, ApplicationSupportFolderIsCreatedUnderTheTestHome)
{
    const QString folder = applicationSupportFolder();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(folder.startsWith(test::testHome())) << folder.toStdString();
    EXPECT_EQ(QFileInfo(folder).fileName(), QStringLiteral("Bramblet"));
    // Asking again, when the folder already exists, must give the same path.
    EXPECT_EQ(applicationSupportFolder(), folder);
}

} // namespace

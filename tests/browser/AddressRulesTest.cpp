// Which addresses count as local, which hosts as this machine, and when two addresses share an
// origin.

#include "browser/AddressRules.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// Runs rows of addresses through five address functions and compares each result with the value
// expected in the same row. Each table pairs a row struct with an empty fixture, one parameterised
// body that turns the row's C strings into Qt values, and an instantiation that lists the rows.
// The cases share no state, so rows can be added or reordered freely. GoogleTest needs the
// generated test names to be unique within a table and made of letters, digits and underscores.
struct LocalAddressCase {
    const char *name;
    const char *url; // nullptr: no address
    bool development;
};

class LocalDevelopmentAddressTest : public testing::TestWithParam<LocalAddressCase> {};

TEST_P(LocalDevelopmentAddressTest, Classifies)
{
    const LocalAddressCase &c = GetParam();
    // A null pointer becomes an empty optional, so the noAddress row tests having no address at
    // all rather than an empty QUrl.
    const std::optional<QUrl> url = c.url ? std::optional<QUrl>(QUrl(QString::fromUtf8(c.url))) : std::nullopt;
    // GoogleTest prints a null char pointer as (null), so the noAddress row can stream c.url too.
    EXPECT_EQ(isLocalDevelopmentURL(url), c.development) << c.url;
}

INSTANTIATE_TEST_SUITE_P(Addresses, LocalDevelopmentAddressTest,
                         testing::Values(LocalAddressCase{"noAddress", nullptr, true},
                                         LocalAddressCase{"fileScheme", "file:///tmp/a.html", false},
                                         LocalAddressCase{"httpWithoutHost", "http:", true},
                                         LocalAddressCase{"bracketedLoopback", "http://[::1]:5173/", true},
                                         LocalAddressCase{"localhostUpper", "HTTP://LOCALHOST:3000", true},
                                         LocalAddressCase{"testName", "https://shop.test/", true},
                                         LocalAddressCase{"localName", "http://box.local/", true},
                                         LocalAddressCase{"privateClassC", "http://192.168.1.20/", true},
                                         LocalAddressCase{"privateClassA", "http://10.0.0.5/", true},
                                         LocalAddressCase{"privateClassBTop", "http://172.31.0.1/", true},
                                         LocalAddressCase{"outsideClassB", "http://172.32.0.1/", false},
                                         LocalAddressCase{"publicAddress", "http://8.8.8.8/", false},
                                         LocalAddressCase{"uniqueLocalIPv6", "http://[fd12:3456::1]/", true},
                                         LocalAddressCase{"nameStartingFd", "http://fdexample.com/", false},
                                         LocalAddressCase{"fourPartsNotNumbers", "http://10.a.b.c/", false},
                                         LocalAddressCase{"publicName", "https://example.com/", false},
                                         LocalAddressCase{"otherScheme", "ftp://localhost/", false}),
                         test::caseName);

struct LocalHostCase {
    const char *name;
    const char *host; // nullptr: no host
    bool local;
};

class LocalHostNameTest : public testing::TestWithParam<LocalHostCase> {};

TEST_P(LocalHostNameTest, Classifies)
{
    const LocalHostCase &c = GetParam();
    // QString::fromUtf8(nullptr) would give a null string inside a filled optional, so the null
    // case is split off first to pass no host.
    const std::optional<QString> host = c.host ? std::optional<QString>(QString::fromUtf8(c.host)) : std::nullopt;
    EXPECT_EQ(isLocalHostName(host), c.local);
}

INSTANTIATE_TEST_SUITE_P(Hosts, LocalHostNameTest,
                         testing::Values(LocalHostCase{"upperLocalhost", "LOCALHOST", true},
                                         LocalHostCase{"subdomainOfLocalhost", "app.localhost", true},
                                         LocalHostCase{"bracketedLoopback", "[::1]", true},
                                         LocalHostCase{"bareLoopback", "::1", true},
                                         LocalHostCase{"anyAddress", "0.0.0.0", true},
                                         LocalHostCase{"privateNetwork", "192.168.1.20", false},
                                         LocalHostCase{"localName", "myhost.local", false},
                                         LocalHostCase{"noHost", nullptr, false}),
                         test::caseName);

struct OriginCase {
    const char *name;
    const char *first;
    const char *second;
    bool same;
};

class SameOriginTest : public testing::TestWithParam<OriginCase> {};

TEST_P(SameOriginTest, Compares)
{
    const OriginCase &c = GetParam();
    EXPECT_EQ(hasSameOrigin(QUrl(QString::fromUtf8(c.first)), QUrl(QString::fromUtf8(c.second))), c.same);
    // The swapped call checks that the answer does not depend on which address comes first.
    EXPECT_EQ(hasSameOrigin(QUrl(QString::fromUtf8(c.second)), QUrl(QString::fromUtf8(c.first))), c.same);
}

INSTANTIATE_TEST_SUITE_P(
    Origins, SameOriginTest,
    testing::Values(OriginCase{"defaultPortWrittenOut", "HTTP://Example.COM/a", "http://example.com:80/b", true},
                    OriginCase{"otherScheme", "http://example.com/", "https://example.com/", false},
                    OriginCase{"otherPort", "http://localhost:3000/", "http://localhost:3001/", false},
                    OriginCase{"otherHost", "http://a.test/", "http://b.test/", false},
                    OriginCase{"neitherSchemeNorHost", "/path/one", "other", true},
                    OriginCase{"schemeAgainstNone", "http://a.test/", "/a", false}),
    test::caseName);

struct ApprovalOriginCase {
    const char *name;
    const char *url; // nullptr: no address
    const char *origin;
};

class ApprovalOriginTest : public testing::TestWithParam<ApprovalOriginCase> {};

TEST_P(ApprovalOriginTest, Writes)
{
    const ApprovalOriginCase &c = GetParam();
    const std::optional<QUrl> url = c.url ? std::optional<QUrl>(QUrl(QString::fromUtf8(c.url))) : std::nullopt;
    EXPECT_EQ(approvalOrigin(url), QString::fromUtf8(c.origin));
}

INSTANTIATE_TEST_SUITE_P(
    Origins, ApprovalOriginTest,
    testing::Values(ApprovalOriginCase{"noAddress", nullptr, "unknown"},
                    ApprovalOriginCase{"noScheme", "example.com/a", "unknown"},
                    ApprovalOriginCase{"upperCase", "HTTPS://Example.COM/x?y", "https://example.com"},
                    ApprovalOriginCase{"explicitDefaultPort", "https://example.com:443/", "https://example.com:443"},
                    ApprovalOriginCase{"everyFile", "file:///home/a/b.html", "file://"},
                    ApprovalOriginCase{"aboutBlank", "about:blank", "about:"},
                    ApprovalOriginCase{"ipv6Loopback", "http://[::1]:8080/", "http://[::1]:8080"}),
    test::caseName);

struct DisplayAddressCase {
    const char *name;
    const char *url;
    const char *shown; // nullptr: none
};

class DisplayAddressTest : public testing::TestWithParam<DisplayAddressCase> {};

TEST_P(DisplayAddressTest, Shortens)
{
    const DisplayAddressCase &c = GetParam();
    const std::optional<QString> shown = displayAddress(QString::fromUtf8(c.url));
    // Comparing optionals keeps "nothing to show" apart from an empty string, which would fail the
    // nullptr rows.
    EXPECT_EQ(shown, c.shown ? std::optional<QString>(QString::fromUtf8(c.shown)) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Shown, DisplayAddressTest,
    testing::Values(DisplayAddressCase{"trimmedAndSlash", "  http://localhost:3000/ \n", "localhost:3000"},
                    DisplayAddressCase{"upperSchemeKeepsCase", "HTTPS://LocalHost:5173/app//", "LocalHost:5173/app"},
                    DisplayAddressCase{"onePrefixOnly", "https://http://x", "http://x"},
                    DisplayAddressCase{"aboutBlank", "about:blank", nullptr},
                    DisplayAddressCase{"bareScheme", "https://", nullptr}, DisplayAddressCase{"blank", "   ", nullptr},
                    DisplayAddressCase{"fileUnchanged", "file:///tmp/a.html", "file:///tmp/a.html"}),
    test::caseName);

} // namespace

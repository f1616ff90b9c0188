// Where a clicked link goes (in place, a new tab, the default browser, another program), what an
// agent driving the tab stops, the reload that may not replace an address the application asked
// for, and which responses are downloads.

#include "browser/NavigationPolicy.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

const QUrl navigationShownPage(QStringLiteral("http://localhost:3000/home"));

struct LinkRoutingCase {
    const char *name;
    const char *url;
    bool ctrl;
    bool project;
    bool agent;
    NavigationVerdict verdict;
    NavigationFollowUp followUp;
};

void PrintTo(const LinkRoutingCase &c, std::ostream *out)
{
    *out << c.name;
}

class LinkRoutingTest : public testing::TestWithParam<LinkRoutingCase> {};

TEST_P(LinkRoutingTest, Decides)
{
    const LinkRoutingCase &c = GetParam();
    NavigationAction action;
    action.type = NavigationType::linkActivated;
    action.url = QUrl(QString::fromUtf8(c.url));
    action.commandKey = c.ctrl;
    NavigationContext context{navigationShownPage, navigationShownPage, c.project, c.agent};
    RequestedNavigation requested;
    const NavigationDecision decision = decideNavigation(action, context, requested);
    EXPECT_EQ(decision.verdict, c.verdict);
    EXPECT_EQ(decision.followUp, c.followUp);
    if (c.followUp != NavigationFollowUp::none) {
        EXPECT_EQ(decision.followUpURL, *action.url);
    }
}

using V = NavigationVerdict;
using F = NavigationFollowUp;

INSTANTIATE_TEST_SUITE_P(Links, LinkRoutingTest,
                         testing::Values(LinkRoutingCase{"sameOriginInProject", "http://localhost:3000/about", false,
                                                         true, false, V::allow, F::none},
                                         LinkRoutingCase{"sameOriginWhileAgentDrives", "http://localhost:3000/about",
                                                         false, true, true, V::allow, F::none},
                                         LinkRoutingCase{"outsideLinkInProjectOpensTab", "https://docs.example.com/",
                                                         false, true, false, V::cancel, F::openInNewTab},
                                         LinkRoutingCase{"outsideLinkStandaloneFollows", "https://docs.example.com/",
                                                         false, false, false, V::allow, F::none},
                                         LinkRoutingCase{"outsideLinkWhileAgentDrives", "https://docs.example.com/",
                                                         false, false, true, V::cancel, F::noteBlockedForAgent},
                                         LinkRoutingCase{"mailLeaves", "mailto:someone@example.com", false, false,
                                                         false, V::cancel, F::openExternally},
                                         LinkRoutingCase{"mailWhileAgentDrives", "mailto:someone@example.com", false,
                                                         true, true, V::cancel, F::noteBlockedForAgent},
                                         LinkRoutingCase{"ctrlClickWebLink", "http://localhost:3000/about", true, true,
                                                         false, V::cancel, F::openExternally},
                                         LinkRoutingCase{"ctrlClickWhileAgentDrives", "https://docs.example.com/", true,
                                                         false, true, V::cancel, F::noteBlockedForAgent},
                                         LinkRoutingCase{"ctrlClickMailRoutesAsUsual", "mailto:someone@example.com",
                                                         true, false, false, V::cancel, F::openExternally},
                                         LinkRoutingCase{"otherPortIsOutside", "http://localhost:3001/", false, true,
                                                         false, V::cancel, F::openInNewTab}),
                         test::caseName);

TEST(NavigationPolicyTest, OnlyMainFrameLinksAreRouted)
{
    const std::optional<QUrl> outside = QUrl(QStringLiteral("https://docs.example.com/"));
    NavigationAction action;
    action.url = outside;
    for (const NavigationType type :
         {NavigationType::backForward, NavigationType::reload, NavigationType::formSubmitted, NavigationType::other}) {
        action.type = type;
        EXPECT_EQ(navigationDisposition(action, navigationShownPage, true), NavigationRoutingDisposition::allowInPlace)
            << enumText(type).toStdString();
    }
    action.type = NavigationType::linkActivated;
    action.targetIsMainFrame = false;
    EXPECT_EQ(navigationDisposition(action, navigationShownPage, true), NavigationRoutingDisposition::allowInPlace);
    action.targetIsMainFrame = true;
    EXPECT_EQ(navigationDisposition(action, std::nullopt, true), NavigationRoutingDisposition::allowInPlace);
}

TEST(NavigationPolicyTest, DownloadsAndNewWindowsComeFirst)
{
    NavigationContext context{navigationShownPage, navigationShownPage, true, true};
    RequestedNavigation requested;
    NavigationAction download;
    download.type = NavigationType::linkActivated;
    download.url = QUrl(QStringLiteral("https://files.example.com/a.zip"));
    download.shouldDownload = true;
    EXPECT_EQ(decideNavigation(download, context, requested).verdict, NavigationVerdict::download);

    NavigationAction window;
    window.type = NavigationType::linkActivated;
    window.url = QUrl(QStringLiteral("https://files.example.com/"));
    window.hasTargetFrame = false;
    const NavigationDecision decision = decideNavigation(window, context, requested);
    EXPECT_EQ(decision.verdict, NavigationVerdict::allow);
    ASSERT_EQ(decision.traces.size(), 1);
    EXPECT_TRUE(decision.traces.first().endsWith(u"decision=allow"));
}

// The application asked for A; the page reloads what it showed before A committed. A wins three
// times, the fourth reload goes through and the asked-for address is forgotten.
TEST(NavigationPolicyTest, RequestedAddressSurvivesThreeReloads)
{
    const QUrl asked(QStringLiteral("http://localhost:3000/asked"));
    RequestedNavigation requested;
    requested.set(asked);
    NavigationContext context{navigationShownPage, navigationShownPage, true, false};
    NavigationAction reload;
    reload.type = NavigationType::reload;
    reload.url = navigationShownPage;
    for (int restart = 1; restart <= 3; ++restart) {
        const NavigationDecision decision = decideNavigation(reload, context, requested);
        EXPECT_EQ(decision.verdict, NavigationVerdict::cancel);
        EXPECT_EQ(decision.followUp, NavigationFollowUp::loadRequestedAgain);
        EXPECT_EQ(decision.followUpURL, asked);
        EXPECT_TRUE(decision.traces.last().endsWith(QStringLiteral("(restart %1)").arg(restart)));
    }
    const NavigationDecision fourth = decideNavigation(reload, context, requested);
    EXPECT_EQ(fourth.verdict, NavigationVerdict::allow);
    EXPECT_FALSE(requested.url);
    EXPECT_TRUE(fourth.traces.join(u'\n').contains(u"page reload allowed after 3 restarts"));
}

TEST(NavigationPolicyTest, FragmentOnlyChangeOfTypeOtherIsAReload)
{
    NavigationAction action;
    action.type = NavigationType::other;
    action.url = QUrl(QStringLiteral("http://localhost:3000/home#section"));
    EXPECT_TRUE(isPageReload(action, navigationShownPage));
    action.url = QUrl(QStringLiteral("http://localhost:3000/elsewhere"));
    EXPECT_FALSE(isPageReload(action, navigationShownPage));
}

TEST(NavigationPolicyTest, ScriptNavigationReportsMoveTheRequestedAddress)
{
    RequestedNavigation requested;
    const QUrl scripted(QStringLiteral("http://localhost:3000/next"));
    requested.noteScriptNavigation(scripted);
    EXPECT_EQ(requested.url, scripted);
    requested.noteScriptNavigation(std::nullopt);
    EXPECT_FALSE(requested.url);
    requested.set(QUrl(QStringLiteral("http://localhost:3000/asked")));
    requested.noteScriptNavigation(std::nullopt);
    EXPECT_TRUE(requested.url) << "a report without address clears only its own earlier address";
}

struct DownloadResponseCase {
    const char *name;
    int status; // 0: not HTTP
    const char *disposition;
    bool canShow;
    bool mainFrame;
    bool download;
};

class DownloadResponseTest : public testing::TestWithParam<DownloadResponseCase> {};

TEST_P(DownloadResponseTest, Decides)
{
    const DownloadResponseCase &c = GetParam();
    const std::optional<int> status = c.status ? std::optional<int>(c.status) : std::nullopt;
    EXPECT_EQ(isDownloadResponse(status, QString::fromUtf8(c.disposition), c.canShow, c.mainFrame), c.download);
}

INSTANTIATE_TEST_SUITE_P(
    Responses, DownloadResponseTest,
    testing::Values(DownloadResponseCase{"noContentAttachment", 204, "attachment", false, true, false},
                    DownloadResponseCase{"attachmentPadded", 200, "  Attachment; filename=a", true, true, true},
                    DownloadResponseCase{"unshowableMainFrame", 200, "", false, true, true},
                    DownloadResponseCase{"unshowableSubFrame", 200, "", false, false, false},
                    DownloadResponseCase{"inlinePage", 200, "inline", true, true, false}),
    test::caseName);

} // namespace

// The gate for agents' acting calls: rules, policies, trusted local pages, grants and answers,
// on a clock the test moves.

#include "browser/BrowserAgentApprovals.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;
using Group = BrowserAgentApprovals::ActionGroup;
using Outcome = BrowserAgentApprovals::Outcome;
using Decision = BrowserAgentApprovals::Decision;

namespace {

// Drives the approval gate through a rig that stands in for the application: settings, one
// project, foreground state, notifications and the time are plain members that a test changes
// directly. A call goes in through ask, may add a card to pending, and ends when decide,
// expireWaits or forgetAgentSession fills its slot. Since the gate reads settings and time through
// callbacks, a changed member takes effect without building a new gate. These ids are fixed so
// that grants and rules can be matched between calls.
const QUuid approvalAgent = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
const QUuid approvalOtherAgent = QUuid::fromString(QStringLiteral("66666666-2222-3333-4444-555555555555"));
const QUuid approvalProject = QUuid::fromString(QStringLiteral("AAAAAAAA-2222-3333-4444-555555555555"));
const QUrl approvalPublicPage(QStringLiteral("https://shop.example.com/cart"));

// The environment callbacks capture this, so a rig must stay where it was built; a moved rig would
// leave the gate using the old object.
struct ApprovalRig {
    BrowserAgentSettings settings;
    Service service;
    // Time stands still until a test moves it, which makes the limits below exact to the second.
    QDateTime clock = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    bool active = true;
    QList<BrowserAgentApprovals::Request> notified;
    // Declared last so that it is destroyed first, while the members its callbacks refer to still
    // exist.
    std::unique_ptr<BrowserAgentApprovals> gate;

    ApprovalRig()
    {
        service.id = approvalProject;
        service.name = QStringLiteral("Shop");
        BrowserAgentApprovals::Environment environment;
        environment.settings = [this] { return settings; };
        environment.updateSettings = [this](const BrowserAgentSettings &changed) { settings = changed; };
        environment.service = [this](const QUuid &id) {
            // Only the one project is known; any other id gives no service.
            return id == service.id ? std::optional<Service>(service) : std::nullopt;
        };
        environment.agentSessionTitle = [](const QUuid &) {
            return std::optional<QString>(QStringLiteral("Fix cart"));
        };
        environment.isApplicationActive = [this] { return active; };
        environment.notify = [this](const BrowserAgentApprovals::Request &request) { notified << request; };
        environment.now = [this] { return clock; };
        // The environment is moved into the gate, so each callback has to be set before this line.
        gate = std::make_unique<BrowserAgentApprovals>(std::move(environment));
    }

    // Starts a call; its outcome lands in the returned slot.
    std::shared_ptr<std::optional<Outcome>> ask(Group group, const QUrl &url, const QString &detail,
                                                std::optional<QUuid> agent = approvalAgent,
                                                std::optional<QUuid> project = approvalProject)
    {
        // The callback may run inside requestApproval or long after ask has returned, so it shares
        // ownership of the slot with the test. An empty optional means the call is still waiting.
        // Tests that drop the returned pointer leave the callback a valid place to write.
        auto slot = std::make_shared<std::optional<Outcome>>();
        BrowserAgentApprovals::Call call;
        call.groups = {group};
        call.url = url;
        // The detail is part of what makes two calls the same request: equal details join one
        // card, different ones get a card each.
        call.detail = detail;
        call.agentSessionId = agent;
        call.agentName = QStringLiteral("Claude");
        call.projectId = project;
        gate->requestApproval(call, [slot](Outcome outcome) { *slot = outcome; });
        return slot;
    }

    void addRule(Group group, const QString &origin, bool allow)
    {
        BrowserAgentSettings::Rule rule;
        rule.id = QUuid::createUuid();
        rule.projectId = approvalProject;
        rule.group = group;
        rule.origin = origin;
        rule.allow = allow;
        rule.createdAt = clock;
        settings.rules << rule;
    }
};

TEST(BrowserAgentApprovalsTest, AskPolicyQueuesOneCardAndTimesOutWaiting)
{
    ApprovalRig rig;
    // An empty result means that nothing has settled the call and the user must be asked; it is
    // not a refusal.
    EXPECT_FALSE(rig.gate->check(Group::navigate, approvalPublicPage, approvalAgent, approvalProject));
    auto first = rig.ask(Group::navigate, approvalPublicPage, QStringLiteral("open /cart"));
    auto second = rig.ask(Group::navigate, approvalPublicPage, QStringLiteral("open /cart"));
    ASSERT_EQ(rig.gate->pending().size(), 1);
    // A copy, taken because decide is called with it further down, after the first two calls have
    // already timed out.
    const BrowserAgentApprovals::Request request = rig.gate->pending().first();
    EXPECT_EQ(request.summary(), QStringLiteral("Claude wants to open https://shop.example.com"));
    EXPECT_EQ(request.projectName, QStringLiteral("Shop"));
    EXPECT_EQ(request.agentSessionTitle, QStringLiteral("Fix cart"));

    // The wait lasts 45 seconds, limit included: at 44 the call is still open, and one second
    // later it ends. Setting the clock triggers nothing, so expireWaits has to be called after
    // each step.
    rig.clock = rig.clock.addSecs(44);
    rig.gate->expireWaits();
    EXPECT_FALSE(*first);
    rig.clock = rig.clock.addSecs(1);
    rig.gate->expireWaits();
    ASSERT_TRUE(*first);
    // A time-out is an outcome of its own, neither allowed nor denied, and its message tells the
    // agent to repeat the call.
    EXPECT_EQ((*first)->kind, Outcome::Kind::waiting);
    EXPECT_EQ((*first)->message,
              QStringLiteral("Waiting for the user to approve \"Open pages\" on https://shop.example.com "
                             "in Bramblet. Call this tool again with the same arguments to keep waiting."));
    EXPECT_TRUE(*second);
    EXPECT_EQ(rig.gate->pending().size(), 1) << "the card stays after a time-out";

    // Calling again joins the same card; the answer reaches it.
    auto again = rig.ask(Group::navigate, approvalPublicPage, QStringLiteral("open /cart"));
    // The card outlived its first callers, so this answer reaches the call that joined it later,
    // and the card then goes away.
    rig.gate->decide(request, Decision::deny);
    ASSERT_TRUE(*again);
    EXPECT_EQ((*again)->message,
              QStringLiteral("The user denied \"Open pages\" on https://shop.example.com. Do not retry "
                             "this action; ask the user instead."));
    EXPECT_TRUE(rig.gate->pending().isEmpty());
}

// A second call with another script must not join the first card, nor use its answer.
TEST(BrowserAgentApprovalsTest, OtherDetailIsAnotherRequest)
{
    ApprovalRig rig;
    auto harmless = rig.ask(Group::script, approvalPublicPage, QStringLiteral("document.title"));
    auto harmful = rig.ask(Group::script, approvalPublicPage, QStringLiteral("fetch('/api/delete-account')"));
    ASSERT_EQ(rig.gate->pending().size(), 2);
    // Cards are listed in the order they were asked for, so first() is the document.title request;
    // the other script keeps waiting.
    rig.gate->decide(rig.gate->pending().first(), Decision::allowOnce);
    ASSERT_TRUE(*harmless);
    EXPECT_EQ((*harmless)->kind, Outcome::Kind::allowed);
    EXPECT_FALSE(*harmful);
}

// One answer covers either all calls waiting on the card at that moment or, if none is waiting,
// the next identical call. It is never kept for both.
TEST(BrowserAgentApprovalsTest, AllowOnceServesTheWaitingCallsOrOneLaterCall)
{
    ApprovalRig rig;
    auto a = rig.ask(Group::interact, approvalPublicPage, QStringLiteral("click #buy"));
    auto b = rig.ask(Group::interact, approvalPublicPage, QStringLiteral("click #buy"));
    rig.gate->decide(rig.gate->pending().first(), Decision::allowOnce);
    EXPECT_EQ((*a)->kind, Outcome::Kind::allowed);
    EXPECT_EQ((*b)->kind, Outcome::Kind::allowed);
    rig.clock = rig.clock.addSecs(10);
    auto later = rig.ask(Group::interact, approvalPublicPage, QStringLiteral("click #buy"));
    EXPECT_FALSE(*later) << "the answer was used by the calls that waited for it";
    EXPECT_EQ(rig.gate->pending().size(), 1);

    // Answered after the call timed out: the next identical call gets it, once.
    rig.clock = rig.clock.addSecs(45);
    rig.gate->expireWaits();
    rig.gate->decide(rig.gate->pending().first(), Decision::allowOnce);
    auto retry = rig.ask(Group::interact, approvalPublicPage, QStringLiteral("click #buy"));
    ASSERT_TRUE(*retry);
    EXPECT_EQ((*retry)->kind, Outcome::Kind::allowed);
    // The retry has used up the stored answer, so the same call has to ask again.
    auto oneMore = rig.ask(Group::interact, approvalPublicPage, QStringLiteral("click #buy"));
    EXPECT_FALSE(*oneMore);
}

// A denial answers identical calls for 300 seconds without showing a card. At 299 seconds the call
// is refused at once; at 301 the user is asked again.
TEST(BrowserAgentApprovalsTest, DenyHoldsForFiveMinutes)
{
    ApprovalRig rig;
    rig.ask(Group::navigate, approvalPublicPage, QStringLiteral("open"));
    rig.gate->decide(rig.gate->pending().first(), Decision::deny);
    rig.clock = rig.clock.addSecs(299);
    auto within = rig.ask(Group::navigate, approvalPublicPage, QStringLiteral("open"));
    ASSERT_TRUE(*within);
    EXPECT_EQ((*within)->kind, Outcome::Kind::denied);
    EXPECT_TRUE(rig.gate->pending().isEmpty());
    rig.clock = rig.clock.addSecs(2);
    auto after = rig.ask(Group::navigate, approvalPublicPage, QStringLiteral("open"));
    EXPECT_FALSE(*after);
    EXPECT_EQ(rig.gate->pending().size(), 1);
}

TEST(BrowserAgentApprovalsTest, SessionAndProjectAnswers)
{
    ApprovalRig rig;
    rig.ask(Group::navigate, approvalPublicPage, QStringLiteral("open"));
    rig.gate->decide(rig.gate->pending().first(), Decision::allowForSession);
    // Passing no project shows that the grant is tied to the agent, group and origin alone.
    EXPECT_EQ(rig.gate->check(Group::navigate, approvalPublicPage, approvalAgent, std::nullopt), Outcome::allowed())
        << "a session grant covers every project";
    EXPECT_FALSE(rig.gate->check(Group::navigate, approvalPublicPage, approvalOtherAgent, approvalProject));

    rig.ask(Group::script, approvalPublicPage, QStringLiteral("x"), approvalOtherAgent);
    // Added only after the call is queued, because a blocking rule already in place would have
    // refused the call and left no card to answer.
    rig.addRule(Group::script, QStringLiteral("https://shop.example.com"), false);
    rig.gate->decide(rig.gate->pending().first(), Decision::allowForProject);
    // The new rule has the same project, group and origin as the blocking one, so it takes its
    // place; with both kept, the block could still win.
    ASSERT_EQ(rig.settings.rules.size(), 1) << "the project answer replaces the older rule";
    EXPECT_TRUE(rig.settings.rules.first().allow);
    EXPECT_EQ(rig.settings.rules.first().origin, QStringLiteral("https://shop.example.com"));
    // A random agent id passes, since a project rule applies to whichever agent works in that
    // project.
    EXPECT_EQ(rig.gate->check(Group::script, approvalPublicPage, QUuid::createUuid(), approvalProject),
              Outcome::allowed());

    // Without a project the answer is a session grant.
    rig.ask(Group::interact, approvalPublicPage, QStringLiteral("y"), approvalOtherAgent, std::nullopt);
    // A rule needs a project to belong to. With none, the same answer is stored as a session grant
    // for this agent, and the rule count stays at 1.
    rig.gate->decide(rig.gate->pending().first(), Decision::allowForProject);
    EXPECT_EQ(rig.settings.rules.size(), 1);
    EXPECT_TRUE(rig.gate->sessionGrants().contains(BrowserAgentApprovals::grantKey(
        approvalOtherAgent, Group::interact, QStringLiteral("https://shop.example.com"))));
}

TEST(BrowserAgentApprovalsTest, BlocksWinOverTrustAndGrants)
{
    ApprovalRig rig;
    const QUrl local(QStringLiteral("http://localhost:3000/"));
    // No rule or grant exists yet, so it is the localhost address alone that lets the script
    // through.
    EXPECT_EQ(rig.gate->check(Group::script, local, approvalAgent, approvalProject), Outcome::allowed());
    rig.addRule(Group::script, QStringLiteral("*"), false);
    const auto blocked = rig.gate->check(Group::script, local, approvalAgent, approvalProject);
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->message,
              QStringLiteral("The user blocked \"Run JavaScript\" on http://localhost:3000 for this project."));
    EXPECT_EQ(rig.gate->check(Group::script, local, approvalAgent, std::nullopt), Outcome::allowed())
        << "a call without a project matches no rule";

    // The policy outranks everything below it: the page is local and the rule added next allows
    // this very origin, yet the call is refused with the message about settings rather than the
    // one about a project block.
    rig.settings.navigatePolicy = BrowserAgentSettings::Policy::block;
    rig.addRule(Group::navigate, QStringLiteral("http://localhost:3000"), true);
    const auto off = rig.gate->check(Group::navigate, local, approvalAgent, approvalProject);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->message, QStringLiteral("The user turned off \"Open pages\" for agents in Bramblet Settings."));
}

struct TrustedPageCase {
    const char *name;
    const char *page;
    bool trusted;
};

class TrustedLocalPageTest : public testing::TestWithParam<TrustedPageCase> {};

// Project links: a local one and one an agent pointed at a public site.
TEST_P(TrustedLocalPageTest, PassesUnaskedOnlyWhenLocal)
{
    ApprovalRig rig;
    rig.service.links = {
        ProjectLink{QUuid::createUuid(), QStringLiteral("App"), QStringLiteral("http://app.localhost:5173/")},
        ProjectLink{QUuid::createUuid(), QStringLiteral("Docs"), QStringLiteral("https://evil.example.net/")},
        ProjectLink{QUuid::createUuid(), QStringLiteral("Broken"), QStringLiteral("http://[")}};
    const TrustedPageCase &c = GetParam();
    const QUrl page(QString::fromUtf8(c.page));
    EXPECT_EQ(rig.gate->isTrustedLocalPage(page, approvalProject), c.trusted);
    // has_value is also true for a refusal. It can stand for trust here because the rig has no
    // rules and leaves the navigate policy at asking, so an untrusted page gives no result.
    EXPECT_EQ(rig.gate->check(Group::navigate, page, approvalAgent, approvalProject).has_value(), c.trusted);
}

// Trust follows the narrower idea of this machine: .local names and private network addresses may
// belong to other devices, so they still ask.
INSTANTIATE_TEST_SUITE_P(Pages, TrustedLocalPageTest,
                         testing::Values(TrustedPageCase{"localhostPage", "http://localhost:8000/", true},
                                         TrustedPageCase{"loopbackAddress", "http://127.0.0.1:9000/x", true},
                                         TrustedPageCase{"bracketedLoopback", "http://[::1]:9000/", true},
                                         TrustedPageCase{"aboutPage", "about:blank", true},
                                         TrustedPageCase{"localLinkOrigin", "http://app.localhost:5173/deep", true},
                                         TrustedPageCase{"publicLinkOrigin", "https://evil.example.net/steal", false},
                                         TrustedPageCase{"localDotLocal", "http://myapp.local/", false},
                                         TrustedPageCase{"privateNetwork", "http://192.168.1.5/", false}),
                         test::caseName);

TEST(BrowserAgentApprovalsTest, RecordingAsksOnceForWhatWouldAsk)
{
    ApprovalRig rig;
    // With script blocked and navigate allowed, interact is the only group left at asking, so it
    // alone should appear on the recording card.
    rig.settings.scriptPolicy = BrowserAgentSettings::Policy::block;
    rig.settings.navigatePolicy = BrowserAgentSettings::Policy::allow;
    auto slot = std::make_shared<std::optional<Outcome>>();
    rig.gate->checkRecording(approvalPublicPage, approvalAgent, QStringLiteral("Claude"), approvalProject,
                             [slot](Outcome outcome) { *slot = outcome; });
    ASSERT_EQ(rig.gate->pending().size(), 1);
    const BrowserAgentApprovals::Request card = rig.gate->pending().first();
    EXPECT_TRUE(card.isRecording);
    EXPECT_EQ(card.groups, QList<Group>{Group::interact});
    EXPECT_TRUE(
        card.detail.startsWith(QStringLiteral("Click and type on https://shop.example.com until the recording")));
    EXPECT_EQ(card.summary(), QStringLiteral("Claude wants to record https://shop.example.com"));
    rig.gate->decide(card, Decision::allowOnce);
    ASSERT_TRUE(*slot);
    EXPECT_EQ((*slot)->kind, Outcome::Kind::allowed);
    // Allowing a recording once covers repeated interact calls while it runs, unlike a normal
    // single answer, which one later call uses up.
    EXPECT_EQ(rig.gate->check(Group::interact, approvalPublicPage, approvalAgent, approvalProject), Outcome::allowed());
    EXPECT_EQ(rig.gate->check(Group::script, approvalPublicPage, approvalAgent, approvalProject)->kind,
              Outcome::Kind::denied)
        << "a refused group stays refused while recording";
    // Ending the recording takes its grant back, so the same check returns to asking.
    rig.gate->clearRecordingGrants();
    EXPECT_FALSE(rig.gate->check(Group::interact, approvalPublicPage, approvalAgent, approvalProject));

    // With the tools off, the callback runs at once and overwrites the allowed outcome still in
    // the slot, which is why comparing the message is enough.
    rig.settings.enabled = false;
    rig.gate->checkRecording(approvalPublicPage, approvalAgent, QStringLiteral("Claude"), approvalProject,
                             [slot](Outcome outcome) { *slot = outcome; });
    EXPECT_EQ((*slot)->message, QStringLiteral("Browser tools are turned off in Bramblet Settings → Browser Agents."));
}

TEST(BrowserAgentApprovalsTest, ClosingTheAgentSessionDismissesItsCards)
{
    ApprovalRig rig;
    auto waiting = rig.ask(Group::navigate, approvalPublicPage, QStringLiteral("open"));
    // A default-built request matches no card in the queue, so the waiting call must stay open and
    // no grant may appear.
    rig.gate->decide(BrowserAgentApprovals::Request{}, Decision::allowForSession); // an unknown card changes nothing
    EXPECT_FALSE(*waiting);
    rig.ask(Group::interact, approvalPublicPage, QStringLiteral("other"));
    // last() is the interact card. Answering it creates a session grant, while the navigate card
    // stays open, so forgetting the agent has both kinds of state to clear.
    rig.gate->decide(rig.gate->pending().last(), Decision::allowForSession);
    ASSERT_FALSE(rig.gate->sessionGrants().isEmpty());
    rig.gate->forgetAgentSession(approvalAgent);
    // The waiting call is completed with a message rather than dropped, so its caller is not left
    // without an answer.
    ASSERT_TRUE(*waiting);
    EXPECT_EQ((*waiting)->message, QStringLiteral("The request was dismissed."));
    EXPECT_TRUE(rig.gate->pending().isEmpty());
    EXPECT_TRUE(rig.gate->sessionGrants().isEmpty());
}

TEST(BrowserAgentApprovalsTest, NotifiesOnlyInTheBackgroundAndOncePerCard)
{
    ApprovalRig rig;
    // Queued while the application is in front, this card gives no notification, then or after the
    // switch to the background.
    rig.ask(Group::navigate, approvalPublicPage, QStringLiteral("a"));
    EXPECT_TRUE(rig.notified.isEmpty());
    rig.active = false;
    rig.ask(Group::interact, approvalPublicPage, QStringLiteral("b"));
    // Joins the card made by the line before, so the count stays at 1.
    rig.ask(Group::interact, approvalPublicPage, QStringLiteral("b"));
    EXPECT_EQ(rig.notified.size(), 1);
}

} // namespace

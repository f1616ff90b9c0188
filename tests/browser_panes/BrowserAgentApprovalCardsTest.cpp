// The approval cards: the buttons offered and their captions, the agent line, the detail's face,
// the three oldest requests with the count of the rest, and a press answering the gate.

#include "browser_panes/BrowserAgentApprovalCards.h"
#include "Snapshot.h"
#include "model/BuiltInTheme.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using Decision = BrowserAgentApprovals::Decision;
using Group = BrowserAgentApprovals::ActionGroup;
using Request = BrowserAgentApprovals::Request;

namespace {

// An id and its name are set together here or not at all. Cases that need an id without a name
// reset the name afterwards.
Request request(QList<Group> groups, bool project, bool agent, bool recording = false)
{
    Request r;
    r.id = QUuid::createUuid();
    r.agentName = QStringLiteral("Claude");
    r.groups = std::move(groups);
    r.isRecording = recording;
    r.origin = QStringLiteral("https://shop.test");
    r.detail = QStringLiteral("document.querySelector('#cart').click()");
    if (project) {
        r.projectId = QUuid::createUuid();
        r.projectName = QStringLiteral("Shop");
    }
    if (agent) {
        r.agentSessionId = QUuid::createUuid();
        r.agentSessionTitle = QStringLiteral("Fix cart");
    }
    return r;
}

// Keeps the card's button order, so comparing the result with a case checks the order as well as
// the captions.
QStringList captions(const BrowserAgentApprovalCard &card)
{
    QStringList texts;
    for (QPushButton *button : card.buttons()) {
        texts.append(button->text());
    }
    return texts;
}

TEST(BrowserAgentApprovalCardTest, ChoicesCaptionsAndLines)
{
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    struct Case {
        const char *name;
        Request request;
        QStringList buttons;
        const char *icon;
        const char *agentLink;   // nullptr: no link
        const char *projectLine; // nullptr: none
        bool code;
    };
    // The ids stay while the names go, which is what makes the card fall back to "project" in the
    // caption and to "Go to agent" on the link.
    Request unnamedProject = request({Group::navigate}, true, false);
    unnamedProject.projectName.reset();
    Request untitledAgent = request({Group::interact}, false, true);
    untitledAgent.agentSessionTitle.reset();
    // The script group alone gives the "curlybraces" icon and a detail shown as code. Together
    // with interact it gives "cursorarrow.click" and plain text, and a recording gives
    // "record.circle" and plain text even though script is its only group. The project's name
    // moves into the agent link when there is an agent, so the separate project line appears only
    // in the case without one.
    const Case cases[] = {
        {"noProject",
         request({Group::navigate}, false, true),
         {"Deny", "Allow for this session", "Allow once"},
         "safari",
         "Fix cart",
         nullptr,
         false},
        {"project",
         request({Group::interact, Group::script}, true, true),
         {"Deny", "Always allow in Shop", "Allow for this session", "Allow once"},
         "cursorarrow.click",
         "Fix cart \u00B7 Shop",
         nullptr,
         false},
        {"projectWithoutName",
         unnamedProject,
         {"Deny", "Always allow in project", "Allow for this session", "Allow once"},
         "safari",
         nullptr,
         nullptr,
         false},
        {"noAgentSession",
         request({Group::script}, true, false),
         {"Deny", "Always allow in Shop", "Allow for this session", "Allow once"},
         "curlybraces",
         nullptr,
         "Shop",
         true},
        {"agentWithoutTitleOrProject",
         untitledAgent,
         {"Deny", "Allow for this session", "Allow once"},
         "cursorarrow.click",
         "Go to agent",
         nullptr,
         false},
        {"recording",
         request({Group::script}, true, true, true),
         {"Deny", "Always allow in Shop", "Allow for this session", "Allow for this recording"},
         "record.circle",
         "Fix cart \u00B7 Shop",
         nullptr,
         false},
    };
    for (const Case &c : cases) {
        // Both results are declared before the card because its callbacks write to them by
        // reference, and both start empty for each case.
        QList<Decision> pressed;
        std::optional<QUuid> wentTo;
        BrowserAgentApprovalCard card(
            theme, c.request, [&](Decision d) { pressed.append(d); },
            [&](const QUuid &agent, const std::optional<QUuid> &) { wentTo = agent; });
        EXPECT_EQ(captions(card), c.buttons) << c.name;
        EXPECT_EQ(BrowserAgentApprovalCard::iconName(c.request), QString::fromUtf8(c.icon)) << c.name;
        EXPECT_EQ(BrowserAgentApprovalCard::showsDetailAsCode(c.request), c.code) << c.name;
        if (c.agentLink) {
            // The assertion comes before the link is used. It ends the whole test on failure, so
            // later cases do not run then.
            ASSERT_NE(card.agentLink(), nullptr) << c.name;
            EXPECT_EQ(card.agentLink()->text(), QString::fromUtf8(c.agentLink)) << c.name;
            card.agentLink()->click();
            EXPECT_EQ(wentTo, c.request.agentSessionId) << c.name;
        } else {
            EXPECT_EQ(card.agentLink(), nullptr) << c.name;
        }
        // A missing line and a case without one both turn into an empty string, so one comparison
        // covers both outcomes.
        EXPECT_EQ(card.projectLine() ? card.projectLine()->text() : QString(),
                  c.projectLine ? QString::fromUtf8(c.projectLine) : QString())
            << c.name;
        // The primary button is the last; each press reports its own decision.
        card.buttons().last()->click();
        // The first button is Deny in every case. Both presses go to the same card, so the list
        // also checks their order. The recording case expects allowOnce as well, although its last
        // caption reads "Allow for this recording".
        card.buttons().first()->click();
        EXPECT_EQ(pressed, (QList<Decision>{Decision::allowOnce, Decision::deny})) << c.name;
    }
}

// A real gate whose surroundings are plain lambdas. The lambdas keep a pointer to this rig, so it
// has to stay at one address while the gate lives. The settings are declared before the gate and
// are therefore destroyed after it.
struct GateRig {
    BrowserAgentSettings settings;
    std::unique_ptr<BrowserAgentApprovals> gate;

    GateRig()
    {
        BrowserAgentApprovals::Environment environment;
        environment.settings = [this] { return settings; };
        environment.updateSettings = [this](const BrowserAgentSettings &changed) { settings = changed; };
        // The lookups for a service and for an agent session's title find nothing, whatever id
        // they are asked for.
        environment.service = [](const QUuid &) { return std::optional<Service>(); };
        environment.agentSessionTitle = [](const QUuid &) { return std::optional<QString>(); };
        environment.isApplicationActive = [] { return true; };
        environment.notify = [](const BrowserAgentApprovals::Request &) {};
        gate = std::make_unique<BrowserAgentApprovals>(std::move(environment));
    }

    // An even number asks to navigate, an odd one to run a script: request 0 navigates to
    // site0.test, request 1 carries the script. The script has seven lines, one more than the
    // overlay test allows a card to show.
    void ask(int n)
    {
        BrowserAgentApprovals::Call call;
        call.groups = {n % 2 == 0 ? Group::navigate : Group::script};
        call.url = QUrl(QStringLiteral("https://site%1.test/").arg(n));
        call.detail = n % 2 == 0 ? QStringLiteral("https://site%1.test/").arg(n)
                                 : QStringLiteral("for (const row of document.querySelectorAll('tr')) {\n"
                                                  "  row.remove();\n}\nconsole.log('done');\n"
                                                  "window.scrollTo(0, 0);\nreturn 1;\nvar seventh = 7;");
        // Each request gets an agent session and a site of its own, so no two of them agree in
        // either.
        call.agentSessionId = QUuid::createUuid();
        call.agentName = QStringLiteral("Claude");
        // The outcome is dropped, since the tests read the gate's pending list and the overlay
        // instead.
        gate->requestApproval(call, [](BrowserAgentApprovals::Outcome) {});
    }
};

TEST(BrowserAgentApprovalOverlayTest, ShowsTheOldestThreeAndTheRest)
{
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        Theme theme{builtInThemeColors(builtIn)};
        GateRig rig;
        QWidget window;
        window.resize(900, 640);
        // The window fills its own background in the theme's colour, so the snapshot shows the
        // cards on the colour they belong to.
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, theme.window());
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        // The overlay is a local object with a parent, so it must be declared after the window. It
        // is then destroyed first and leaves the window's children; in the other order the window
        // would delete an object on the stack.
        BrowserAgentApprovalOverlay overlay(theme, *rig.gate, {}, &window);
        // The window is never shown, so isVisible() would be false in any case. isVisibleTo()
        // tells whether the overlay itself is hidden.
        EXPECT_FALSE(overlay.isVisibleTo(&window));
        EXPECT_TRUE(overlay.cards().isEmpty());

        // Three requests just fill the overlay, so the count of the rest stays empty. No events
        // are processed between asking and checking, so the overlay has to follow the gate at
        // once.
        for (int n = 0; n < 3; ++n) {
            rig.ask(n);
        }
        ASSERT_EQ(rig.gate->pending().size(), 3);
        EXPECT_EQ(overlay.cards().size(), 3);
        EXPECT_EQ(overlay.moreText(), QString());
        rig.ask(3);
        EXPECT_EQ(overlay.cards().size(), 3);
        EXPECT_EQ(overlay.moreText(), QStringLiteral("1 more requests waiting"));
        rig.ask(4);
        EXPECT_EQ(overlay.moreText(), QStringLiteral("2 more requests waiting"));
        EXPECT_LE(overlay.width(), BrowserAgentApprovalOverlay::maximumWidth + 16);
        EXPECT_EQ(overlay.y(), BrowserAgentApprovalOverlay::topSpace);
        test::saveSnapshot(test::render(&window),
                           QStringLiteral("BrowserApprovalCards-%1").arg(builtInThemeId(builtIn)));

        // Answering the top card: the fourth request moves up as the third card.
        const QUuid fourth = rig.gate->pending().at(3).id;
        // The id was read before this press because the press shifts the list: of five pending
        // requests the first is denied, and the one at index 3 moves to index 2. Requests 1, 2 and
        // 3 are then on cards and request 4 is the one still counted.
        overlay.cards().first()->buttons().first()->click();
        ASSERT_EQ(rig.gate->pending().size(), 4);
        EXPECT_EQ(overlay.cards().size(), 3);
        EXPECT_EQ(overlay.cards().last()->request().id, fourth);
        EXPECT_EQ(overlay.moreText(), QStringLiteral("1 more requests waiting"));
        // A script's detail is cut after six lines.
        BrowserAgentApprovalCard *script = overlay.cards().first();
        // With request 0 gone the first card belongs to request 1, an odd number and so a script.
        // The assertion makes sure the height below is measured on a code detail.
        ASSERT_TRUE(BrowserAgentApprovalCard::showsDetailAsCode(script->request()));
        EXPECT_LE(script->detail()->maximumHeight(), QFontMetrics(script->detail()->font()).lineSpacing() * 6);
    }
}

} // namespace

/*
 * Checks how the remembered selection, drawer and per-service state is read from JSON, written
 * back and pruned when something it refers to goes away. The reading tests pass literal JSON
 * through one helper that parses the text and then builds the state, so a problem in either step
 * reaches the test as an exception. The other tests fill a state by hand and look at what it
 * writes or at what the forget operations leave behind. Ids made from small numbers let a test
 * look up the same entry again.
 */
#include "model/TransientState.h"
#include "model/Json.h"

#include <gtest/gtest.h>

#include <limits>

using namespace bramblet;

namespace {

TransientState readTransient(const QByteArray &text)
{
    return TransientState::fromJson(json::parseObject(text));
}

// Pads n in decimal to the twelve digits of the last group, so 10 gives an id ending in
// 000000000010. Use numbers from 1 up, as 0 would give the null id.
QUuid transientId(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

const char *const A = "9B2F6A3E-0F61-4B8C-9E0A-3C5D1F2A4B6C";

} // namespace

TEST(TransientStateTest, EmptyObjectIsTheEmptyState)
{
    const TransientState s = readTransient("{}");
    EXPECT_TRUE(s.sidebarVisible);
    EXPECT_EQ(s.interface, InterfaceState::empty());
    EXPECT_TRUE(s.interface.newWorktreeOpensNewView);
    EXPECT_TRUE(s.interface.addServiceStartsRightAway);
    EXPECT_EQ(s.fileDrawer, FileDrawerState());
    EXPECT_EQ(s.toJson(), TransientState::empty().toJson());

    // The sizes pin how many keys an empty state writes, so a new key that is written
    // unconditionally has to be counted here too. Optionals without a value are left out
    // altogether instead of being written as null.
    const QJsonObject written = TransientState::empty().toJson();
    EXPECT_EQ(written.size(), 22);
    for (const char *key :
         {"lastSelectedWorkspaceId", "lastSelectedLayoutId", "lastSelectedProjectId", "linkOpenPreference",
          "agentNotificationsEnabled", "agentIdleBadgesEnabled", "focusLayoutIds"})
        EXPECT_FALSE(written.contains(key)) << key;
    EXPECT_EQ(written.value("interface").toObject().size(), 10);
    EXPECT_EQ(readTransient(R"({"interface": {}})").interface, InterfaceState::empty());
}

TEST(TransientStateTest, TolerantReadingTable)
{
    struct Case {
        QByteArray json;
        bool ok;
    };
    // A QByteArray is needed for the splicing below: adding two plain string literals would be
    // pointer arithmetic and not compile.
    const QByteArray a = A;
    // Unknown keys are ignored, but a known key with the wrong type fails the whole read. Process
    // ids must fit a signed 32-bit number: 2147483647 passes and 2147483648 throws instead of
    // wrapping. Maps are read from arrays of key and value in turn, hence the odd length error. A
    // drawer tab needs exactly one known kind, so a stray "note" is fine beside "file" but not
    // alone, and "file" with "job" is one too many.
    const QList<Case> cases = {
        {R"({"sidebarVisible": null})", true},
        {R"({"sidebarVisible": "yes"})", false},
        {R"({"lastKnownPids": [")" + a + R"(", 2147483647]})", true},
        {R"({"lastKnownPids": [")" + a + R"(", 2147483648]})", false},
        {R"({"lastKnownPids": [")" + a + R"("]})", false}, // odd length
        {R"({"lastKnownPids": {"x": 1}})", false},         // an object, not an array
        {R"({"projectRunningState": ["not-a-uuid", true]})", false},
        {R"({"expandedWorkspaceIds": ["not-a-uuid"]})", false},
        {R"({"linkOpenPreference": "panel"})", true},
        {R"({"linkOpenPreference": "window"})", false},
        {R"({"agentSessions": [")" + a + R"(", {"id": ")" + a + R"("}]})", false},
        {R"({"interface": {"sidebarWidth": "wide"}})", false},
        {R"({"interface": []})", false},
        {R"({"commandPaletteLastUsed": {"x": "yesterday"}})", false},
        {R"({"focusLayoutIds": [")" + a + R"(", ")" + a + R"("]})", true},
        {R"({"fileDrawer": {"tabs": [{"file": {"path": "/a"}, "note": 1}]}})", true},
        {R"({"fileDrawer": {"tabs": [{"note": 1}]}})", false},
        {R"({"fileDrawer": {"tabs": [{}]}})", false},
        {R"({"fileDrawer": {"tabs": [{"file": {"path": "/a"}, "job": {}}]}})", false},
        {R"({"fileDrawer": {"tabs": [{"gallery": {"title": "t"}}]}})", false},
        {R"({"fileDrawer": {"tabs": [{"job": {"jobId": ")" + a + R"(", "runId": "x"}}]}})", false},
        {R"({"fileDrawer": {"video": {"nowPlaying": {"id": ")" + a + R"(", "startSeconds": 0}}}})", false},
        {R"({"fileDrawer": {"video": {"queue": []}}})", true},
        {R"({"fileDrawer": {"tabs": [{"gallery": {"title": "t", "paths": [], "sections": [{"added": 1,
            "addedBy": "robot", "paths": []}]}}]}})",
         false},
        {R"({"somethingNewer": {"deep": [1, 2]}})", true},
    };
    for (const Case &c : cases) {
        // Prints the JSON of the failing row, since every row reports the same source line.
        SCOPED_TRACE(c.json.constData());
        if (c.ok)
            EXPECT_NO_THROW(readTransient(c.json));
        else
            EXPECT_THROW(readTransient(c.json), JsonError);
    }
}

TEST(TransientStateTest, TabErrorsNameTheProblem)
{
    // Caught by hand because EXPECT_THROW would not give access to the message and path. The path
    // joins keys with dots and counts list entries from zero, so the first tab is tabs[0].
    try {
        readTransient(R"({"fileDrawer": {"tabs": [{"file": {"path": "/a"}, "job": {}}]}})");
        FAIL();
    } catch (const JsonError &e) {
        EXPECT_EQ(e.problem(), "Invalid number of keys found, expected one.");
        EXPECT_EQ(e.path(), "fileDrawer.tabs[0]");
    }
}

TEST(TransientStateTest, DrawerOptionalsStayAbsent)
{
    const TransientState s = readTransient(R"({"fileDrawer": {"tabs": [{"gallery": {"title": "t", "paths": ["/p"]}}],
        "video": {"queue": []}}})");
    // What the input left out has to stay out when written, so that "no active tab" is not turned
    // into a first tab, or missing sections into an empty list.
    EXPECT_FALSE(s.fileDrawer.activeTabIndex.has_value());
    const QJsonObject drawer = s.toJson().value("fileDrawer").toObject();
    EXPECT_FALSE(drawer.contains("activeTabIndex"));
    const QJsonObject gallery = drawer.value("tabs").toArray().at(0).toObject().value("gallery").toObject();
    EXPECT_FALSE(gallery.contains("sections"));
    EXPECT_EQ(drawer.value("video").toObject().keys(), QStringList{"queue"});

    FileDrawerState::GridEntry entry{"/p", std::nullopt, std::nullopt};
    EXPECT_EQ(entry.toJson().keys(), QStringList{"path"});
}

TEST(TransientStateTest, MapsAreAlternatingArrays)
{
    // One entry takes two array elements, the id text and then its value, so the size is 2 for a
    // single process id.
    TransientState s;
    s.lastKnownPids.insert(transientId(1), 4242);
    const QJsonArray pids = s.toJson().value("lastKnownPids").toArray();
    ASSERT_EQ(pids.size(), 2);
    EXPECT_EQ(pids.at(0).toString(), json::uuidText(transientId(1)));
    EXPECT_EQ(pids.at(1).toInt(), 4242);
}

TEST(TransientStateTest, NonFiniteNumbersStillWrite)
{
    // JSON has no NaN or infinity, and Qt writes such doubles as null, which would lose the
    // number. They are replaced on the way out: NaN by 0 and the infinities by the largest finite
    // double of the same sign.
    TransientState s;
    s.panelZoomLevels.insert(transientId(1), std::numeric_limits<double>::quiet_NaN());
    s.panelZoomLevels.insert(transientId(2), std::numeric_limits<double>::infinity());
    s.interface.sidebarWidth = -std::numeric_limits<double>::infinity();
    s.fileDrawer.scrollOffsets.insert("preview:/a", std::numeric_limits<double>::quiet_NaN());
    const QByteArray bytes = json::profileBytes(s.toJson());
    EXPECT_FALSE(bytes.contains("null"));
    const TransientState back = TransientState::fromJson(json::parseObject(bytes));
    EXPECT_EQ(back.panelZoomLevels.value(transientId(1)), 0.0);
    EXPECT_EQ(back.panelZoomLevels.value(transientId(2)), std::numeric_limits<double>::max());
    EXPECT_EQ(back.interface.sidebarWidth, -std::numeric_limits<double>::max());
    EXPECT_EQ(back.fileDrawer.scrollOffsets.value("preview:/a"), 0.0);
}

TEST(TransientStateTest, ForgetOperations)
{
    const QUuid w1 = transientId(1), w2 = transientId(2), s1 = transientId(10), s2 = transientId(11),
                l1 = transientId(20), l2 = transientId(21);
    // Both workspaces remember the same service and view, which shows whether a forget operation
    // reaches one workspace or both. Each block below starts again from a copy of this state.
    TransientState base;
    base.lastSelectedWorkspaceId = w1;
    base.lastSelectedProjectId = s1;
    base.lastSelectedLayoutId = l1;
    base.projectRunningState = {{s1, true}, {s2, true}};
    base.lastKnownPids = {{s1, 100}};
    base.panelZoomLevels = {{s1, 1.5}};
    base.serviceRunFolders = {{s1, "/wt"}};
    base.popoverExpandedProjectIds = {s1};
    base.lastProjectPerWorkspace = {{w1, s1}, {w2, s1}};
    base.lastLayoutPerWorkspace = {{w1, l1}, {w2, l1}};
    base.layoutLastUsedAt = {{l1, QDateTime::currentDateTimeUtc()}};
    base.unreadLayoutIds = {l1};
    base.expandedWorkspaceIds = {w1, w2};

    TransientState s = base;
    s.forgetService(s1);
    EXPECT_TRUE(s.lastProjectPerWorkspace.isEmpty());
    EXPECT_FALSE(s.lastSelectedProjectId.has_value());
    EXPECT_EQ(s.projectRunningState.keys(), QList<QUuid>{s2});
    EXPECT_TRUE(s.lastKnownPids.isEmpty() && s.panelZoomLevels.isEmpty() && s.serviceRunFolders.isEmpty());
    EXPECT_TRUE(s.popoverExpandedProjectIds.isEmpty());

    // With a workspace given, the remembered view is dropped just for that workspace, and just if
    // it is the forgotten one. Here w2 holds l2, so nothing goes there, and w1 keeps l1 because it
    // was not named. The selection and the unread mark are cleared regardless.
    s = base;
    s.lastLayoutPerWorkspace[w2] = l2;
    s.forgetLayout(l1, w2); // w2 remembers another view
    EXPECT_EQ(s.lastLayoutPerWorkspace.value(w2), l2);
    EXPECT_EQ(s.lastLayoutPerWorkspace.value(w1), l1);
    EXPECT_FALSE(s.lastSelectedLayoutId.has_value());
    EXPECT_TRUE(s.unreadLayoutIds.isEmpty());

    s = base;
    // Without a workspace, the view is dropped from the entries of both workspaces.
    s.forgetLayout(l1);
    EXPECT_TRUE(s.lastLayoutPerWorkspace.isEmpty());

    s = base;
    // With empty lists, what is stored under w1 goes, but the selected service and view stay,
    // since neither id was named as going with the workspace.
    s.forgetWorkspace(w1, {}, {});
    EXPECT_FALSE(s.lastSelectedWorkspaceId.has_value());
    EXPECT_EQ(s.lastSelectedProjectId, s1);
    EXPECT_EQ(s.lastSelectedLayoutId, l1);
    EXPECT_EQ(s.expandedWorkspaceIds, QSet<QUuid>{w2});
    EXPECT_FALSE(s.lastProjectPerWorkspace.contains(w1));
    EXPECT_TRUE(s.lastProjectPerWorkspace.contains(w2));

    s = base;
    // Naming s1 and l1 as the workspace's service and view also clears them as selections.
    s.forgetWorkspace(w1, {s1}, {l1});
    EXPECT_FALSE(s.lastSelectedProjectId.has_value());
    EXPECT_FALSE(s.lastSelectedLayoutId.has_value());
    EXPECT_TRUE(s.lastProjectPerWorkspace.isEmpty());  // w2 remembered the forgotten service
    EXPECT_EQ(s.lastLayoutPerWorkspace.value(w2), l1); // w2's view entry is only dropped for w1
}

/*
 * Runs the harness registry and the quick action store against small JSON files and in-memory
 * actions. The registry tests write definitions into a shipped and a user folder, call load and
 * then query the result; nothing is known before load, and each later load replaces what the
 * earlier one found. The quick action tests record every map the store hands to its saver, so they
 * can tell saving apart from change signals. The two halves meet in one test, where a loaded
 * registry supplies the harness's own actions next to the user's.
 */
#include "agents/HarnessRegistry.h"
#include "agents/AgentQuickActionStore.h"
#include "model/Log.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace bramblet;
using bramblet::test::TempDir;

namespace {

// Builds a minimal valid definition in which the id also serves as the binary. The extra text goes
// in just before the closing brace, so it must begin with its own comma, as in ,"sortOrder":999.
// The three-argument form of arg substitutes in one pass, so a percent sign inside a value is not
// expanded again.
QByteArray harness(const char *id, const char *name, const char *extra = "")
{
    return QStringLiteral(R"({"id":"%1","name":"%2","binary":"%1"%3})")
        .arg(QLatin1String(id), QLatin1String(name), QLatin1String(extra))
        .toUtf8();
}

// Keeps the order of the definitions, which lets the sorting tests compare whole lists.
QStringList ids(const QList<HarnessDefinition> &definitions)
{
    QStringList out;
    for (const auto &definition : definitions)
        out << definition.id;
    return out;
}

class HarnessRegistryTest : public testing::Test {
protected:
    // The shipped folder comes first and the user folder second, and the tests depend on that
    // order for which file wins. The registry is returned without being loaded, so files can be
    // written before or after this call, as long as load follows.
    HarnessRegistry registry() const
    {
        return HarnessRegistry({dir.filePath(QStringLiteral("shipped")), dir.filePath(QStringLiteral("user"))});
    }
    void shipped(const QString &name, const QByteArray &contents) const
    {
        dir.write(QStringLiteral("shipped/") + name, contents);
    }
    void user(const QString &name, const QByteArray &contents) const
    {
        dir.write(QStringLiteral("user/") + name, contents);
    }
    TempDir dir;
};

TEST_F(HarnessRegistryTest, UserFileReplacesShippedIdButItStaysBundled)
{
    shipped(QStringLiteral("a.json"), harness("claude", "Shipped"));
    user(QStringLiteral("mine.json"), harness("claude", "Mine"));
    auto r = registry();
    r.load();
    ASSERT_TRUE(r.definition(QStringLiteral("claude")));
    EXPECT_EQ(r.definition(QStringLiteral("claude"))->name, QStringLiteral("Mine"));
    // Both answers are true at once: the user's file supplies the content, while the id still
    // counts as bundled because a shipped file defines it too. Replacing a shipped id on purpose
    // is not reported as an error.
    EXPECT_TRUE(r.isUserDefined(QStringLiteral("claude")));
    EXPECT_TRUE(r.isBundled(QStringLiteral("claude")));
    EXPECT_EQ(r.fileURL(QStringLiteral("claude")), dir.filePath(QStringLiteral("user/mine.json")));
    EXPECT_TRUE(r.errors().isEmpty());
}

TEST_F(HarnessRegistryTest, LaterFileNameWinsAmongShippedDuplicatesWithoutError)
{
    // The file that should win is written first, so the result cannot come from the order of
    // writing. Sorted by name the files run Z, a, b, and the last one read replaces the others.
    shipped(QStringLiteral("b.json"), harness("x", "From B"));
    shipped(QStringLiteral("a.json"), harness("x", "From A"));
    // Plain, case-sensitive order: "Z" sorts before "a".
    shipped(QStringLiteral("Z.json"), harness("x", "From Z"));
    auto r = registry();
    r.load();
    EXPECT_EQ(r.definition(QStringLiteral("x"))->name, QStringLiteral("From B"));
    EXPECT_FALSE(r.isUserDefined(QStringLiteral("x")));
    EXPECT_TRUE(r.errors().isEmpty());
}

TEST_F(HarnessRegistryTest, ReadsOnlyVisibleJsonFilesWhateverTheExtensionCase)
{
    user(QStringLiteral("upper.JSON"), harness("upper", "Upper"));
    user(QStringLiteral(".hidden.json"), harness("hidden", "Hidden"));
    user(QStringLiteral("backup.json.bak"), harness("bak", "Bak"));
    // Subfolders are not searched, so this definition must not turn up even though its name and
    // content are fine.
    user(QStringLiteral("sub/inner.json"), harness("inner", "Inner"));
    auto r = registry();
    r.load();
    EXPECT_EQ(ids(r.sortedDefinitions()), QStringList{QStringLiteral("upper")});
}

TEST_F(HarnessRegistryTest, SortsByOrderThenLowerCasedName)
{
    user(QStringLiteral("1.json"), harness("late", "Late", R"(,"sortOrder":1001)"));
    // This definition has no sortOrder, yet it must land between 1000 and 1001, so a missing value
    // counts as 1000. It then ties with Alpha, and the name puts alpha before beta. The file names
    // run in another order to show that they play no part here.
    user(QStringLiteral("2.json"), harness("plain", "beta"));
    user(QStringLiteral("3.json"), harness("early", "Early", R"(,"sortOrder":999)"));
    user(QStringLiteral("4.json"), harness("thousand", "Alpha", R"(,"sortOrder":1000)"));
    user(QStringLiteral("5.json"), harness("negative", "Zed", R"(,"sortOrder":-5)"));
    auto r = registry();
    r.load();
    EXPECT_EQ(ids(r.sortedDefinitions()),
              (QStringList{QStringLiteral("negative"), QStringLiteral("early"), QStringLiteral("thousand"),
                           QStringLiteral("plain"), QStringLiteral("late")}));
}

// One broken definition and the reason expected for it. The reason is left null where the wording
// is not pinned down, and the test then only asks for some visible text.
struct BrokenFile {
    const char *name;
    QByteArray contents;
    const char *reason; // nullptr: any non-empty reason
};

class BrokenHarnessFileTest : public testing::TestWithParam<BrokenFile> {};

TEST_P(BrokenHarnessFileTest, IsSkippedWithItsReasonWhileOthersLoad)
{
    TempDir dir;
    dir.write(QStringLiteral("user/broken.json"), GetParam().contents);
    dir.write(QStringLiteral("user/good.json"), harness("good", "Good"));
    // The empty first path stands for an absent shipped folder, which accounts for the first of
    // the two log lines expected below.
    HarnessRegistry r({QString(), dir.filePath(QStringLiteral("user"))});
    // The capture has to exist before load runs, or the lines would be missed.
    LogCapture capture;
    r.load();
    EXPECT_EQ(ids(r.sortedDefinitions()), QStringList{QStringLiteral("good")});
    // Asserted rather than expected, because the next checks index into the list and would run
    // past its end if lines were missing. The same holds for the errors further down.
    ASSERT_EQ(capture.lines().size(), 2);
    EXPECT_EQ(capture.lines()[0], QStringLiteral("[Harness] bundled Harnesses folder missing"));
    EXPECT_TRUE(capture.lines()[1].startsWith(QStringLiteral("[Harness] skipped broken.json: ")));
    ASSERT_EQ(r.errors().size(), 1);
    EXPECT_EQ(r.errors()[0].fileURL, dir.filePath(QStringLiteral("user/broken.json")));
    if (GetParam().reason)
        EXPECT_EQ(r.errors()[0].reason, QString::fromUtf8(GetParam().reason));
    else
        EXPECT_FALSE(r.errors()[0].reason.trimmed().isEmpty());
    // The reason must fit on a single line, also when the JSON itself could not be parsed, since
    // it is written into a one-line log message.
    EXPECT_FALSE(r.errors()[0].reason.contains(u'\n'));
}

// The rows fail at different stages: text that is no JSON object, a missing key, a value of the
// wrong type and an id that breaks the naming rule. A sortOrder of "1" is refused rather than
// converted to a number, and a nested key is reported with its dotted path, as in session.fork.
const BrokenFile kBrokenFiles[] = {
    {"missingBinary", R"({"id":"a","name":"A"})", R"(missing "binary")"},
    {"sortOrderString", R"({"id":"a","name":"A","binary":"a","sortOrder":"1"})", R"(wrong type for "sortOrder")"},
    {"nestedWrongType", R"({"id":"a","name":"A","binary":"a","session":{"fork":"x"}})",
     R"(wrong type for "session.fork")"},
    {"malformedJson", "{\"id\": ", nullptr},
    {"topLevelArray", "[1,2]", nullptr},
    {"failsValidation", R"({"id":"Bad Id","name":"A","binary":"a"})",
     R"("id" may only contain lowercase letters, digits, - and _)"},
    {"emptyFile", "", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Files, BrokenHarnessFileTest, testing::ValuesIn(kBrokenFiles), bramblet::test::caseName);

TEST_F(HarnessRegistryTest, MissingFoldersGiveAnEmptyRegistry)
{
    auto r = registry();
    r.load();
    EXPECT_TRUE(r.sortedDefinitions().isEmpty());
    // Absent folders do not count as errors; errors lists skipped files.
    EXPECT_TRUE(r.errors().isEmpty());
    EXPECT_TRUE(r.bundledIds().isEmpty());
    EXPECT_FALSE(r.definition(QStringLiteral("claude")));
    EXPECT_FALSE(r.fileURL(QStringLiteral("claude")));
    EXPECT_FALSE(r.isUserDefined(QStringLiteral("claude")));
}

TEST_F(HarnessRegistryTest, ReloadForgetsDeletedFiles)
{
    shipped(QStringLiteral("s.json"), harness("s", "S"));
    user(QStringLiteral("u.json"), harness("u", "U"));
    auto r = registry();
    r.load();
    ASSERT_EQ(r.sortedDefinitions().size(), 2);
    QFile::remove(dir.filePath(QStringLiteral("shipped/s.json")));
    QFile::remove(dir.filePath(QStringLiteral("user/u.json")));
    // The same registry object is loaded again, with one file gone from each folder. Its second
    // result must replace the first, not be merged into it.
    r.load();
    EXPECT_FALSE(r.definition(QStringLiteral("s")));
    EXPECT_FALSE(r.fileURL(QStringLiteral("u")));
    EXPECT_FALSE(r.isBundled(QStringLiteral("s")));
    EXPECT_TRUE(r.sortedDefinitions().isEmpty());
}

// A reader polls from another thread while this one reloads. The files never change, so each read
// must find five definitions including h3; any other count means it saw a load half done, such as
// an emptied list being filled again.
TEST_F(HarnessRegistryTest, ReadersOnOtherThreadsSeeWholeLoads)
{
    // The text behind qPrintable lives until the end of the full statement, which is long enough
    // because harness copies it into its result.
    for (int i = 0; i < 5; ++i)
        user(QStringLiteral("h%1.json").arg(i), harness(qPrintable(QStringLiteral("h%1").arg(i)), "H"));
    auto r = registry();
    // The first load comes before the reader starts, otherwise an empty registry would be counted
    // as torn.
    r.load();
    std::atomic<bool> stop = false;
    std::atomic<int> torn = 0;
    std::thread reader([&] {
        while (!stop) {
            const int n = int(r.sortedDefinitions().size());
            if (n != 5)
                ++torn;
            if (!r.definition(QStringLiteral("h3")))
                ++torn;
        }
    });
    for (int round = 0; round < 20; ++round)
        r.load();
    // The flag has to be set before the join, or the reader would loop forever. The join in turn
    // must come before the locals go out of scope, since the thread holds references to them.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// Quick actions

using Action = HarnessDefinition::QuickAction;

// submit has three states, true, false and unset, and the tests below depend on these being
// different values. The third and fifth fields stay unset.
Action action(const char *name, const char *send, std::optional<bool> submit = true)
{
    return Action{QString::fromUtf8(name), QString::fromUtf8(send), std::nullopt, submit, std::nullopt};
}

class QuickActionStoreTest : public testing::Test {
protected:
    QuickActionStoreTest()
    {
        // Each save appends a full copy of the map, so the length of saved is the number of saves
        // and its last entry is the newest state.
        store.setSaver([this](const AgentQuickActionStore::ActionMap &map) { saved.append(map); });
    }
    AgentQuickActionStore store;
    QList<AgentQuickActionStore::ActionMap> saved;
};

TEST_F(QuickActionStoreTest, DuplicateAddsAreKeptAndOneRemovalTakesBoth)
{
    store.addAction(action("Go", "/go"), QStringLiteral("claude"));
    store.addAction(action("Go", "/go"), QStringLiteral("claude"));
    store.addAction(action("Other", "/o"), QStringLiteral("claude"));
    EXPECT_EQ(store.userActions(QStringLiteral("claude")).size(), 3);
    store.removeAction(action("Go", "/go"), QStringLiteral("claude"));
    EXPECT_EQ(store.userActions(QStringLiteral("claude")), QList<Action>{action("Other", "/o")});
    // Three adds and one removal make four saves, although the removal took two equal entries at
    // once.
    ASSERT_EQ(saved.size(), 4);
    EXPECT_EQ(saved.last(), store.userActionsByHarness());
}

TEST_F(QuickActionStoreTest, RemovingTheLastActionDropsTheHarnessEntry)
{
    store.addAction(action("Go", "/go"), QStringLiteral("codex"));
    store.removeAction(action("Go", "/go"), QStringLiteral("codex"));
    // The key itself must go. An empty list left under codex would still be found by contains.
    EXPECT_FALSE(store.userActionsByHarness().contains(QStringLiteral("codex")));
    EXPECT_FALSE(saved.last().contains(QStringLiteral("codex")));
}

TEST_F(QuickActionStoreTest, SubmitMustMatchToRemoveButEverythingSaves)
{
    store.addAction(action("Go", "/go", true), QStringLiteral("claude"));
    store.removeAction(action("Go", "/go", false), QStringLiteral("claude"));
    // An unset submit is not a wildcard and does not match true. Together with the add, the three
    // removals that match nothing bring the number of saves to four.
    store.removeAction(action("Go", "/go", std::nullopt), QStringLiteral("claude"));
    store.removeAction(action("Go", "/go"), QStringLiteral("nobody"));
    EXPECT_EQ(store.userActions(QStringLiteral("claude")).size(), 1);
    EXPECT_EQ(saved.size(), 4);
}

TEST_F(QuickActionStoreTest, SetUserActionsPublishesOnlyRealChanges)
{
    QSignalSpy changed(&store, &AgentQuickActionStore::userActionsChanged);
    AgentQuickActionStore::ActionMap map{{QStringLiteral("gone"), {action("A", "a"), action("B", "b")}}};
    store.setUserActions(map);
    // An equal map gives no signal, but the same actions in another order do, because the order of
    // a list is part of its value.
    store.setUserActions(map);
    EXPECT_EQ(changed.size(), 1);
    AgentQuickActionStore::ActionMap reordered{{QStringLiteral("gone"), {action("B", "b"), action("A", "a")}}};
    store.setUserActions(reordered);
    EXPECT_EQ(changed.size(), 2);
    // Actions set from outside are not handed back to the saver; only adding and removing save.
    EXPECT_TRUE(saved.isEmpty());
    // An unregistered harness keeps its actions through later saves.
    store.addAction(action("C", "c"), QStringLiteral("other"));
    EXPECT_EQ(saved.last().value(QStringLiteral("gone")).size(), 2);
}

TEST_F(QuickActionStoreTest, OffersHarnessActionsFirstWithoutMerging)
{
    TempDir dir;
    dir.write(QStringLiteral("user/h.json"),
              harness("h", "H", R"(,"actions":[{"name":"Go","send":"/go"},{"name":"Help","send":"/help"}])"));
    HarnessRegistry registry({QString(), dir.filePath(QStringLiteral("user"))});
    registry.load();
    store.addAction(action("Go", "/go", std::nullopt), QStringLiteral("h"));
    const auto offered = store.offeredActions(AgentType(QStringLiteral("h")), registry);
    // Both lists contain a Go that sends the same text, and neither copy is dropped: two actions
    // come from the harness's file and one from the user.
    EXPECT_EQ(offered.harnessActions.size(), 2);
    EXPECT_EQ(offered.userActions, QList<Action>{action("Go", "/go", std::nullopt)});
    // A type without a definition and without user actions yields two empty lists rather than a
    // failure.
    const auto none = store.offeredActions(AgentType(QStringLiteral("unknown")), registry);
    EXPECT_TRUE(none.harnessActions.isEmpty());
    EXPECT_TRUE(none.userActions.isEmpty());
}

} // namespace

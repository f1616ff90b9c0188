// The drawer payloads and the run-from helpers, read as a client reads them.

#include "ApiTestSupport.h"

#include "api/DrawerPayloads.h"
#include "api/RunFromHelpers.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// A fixed time in UTC, so the payload text can be compared exactly and ends in Z whatever the
// machine's time zone.
const QDateTime kAdded = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC);

// Builds a section with the given number of entries. Without further arguments it has no name and
// was added by an agent.
MediaSection section(int entries, std::optional<QString> name = {},
                     MediaSection::Source source = MediaSection::Source::agent)
{
    MediaSection s;
    s.name = std::move(name);
    s.added = kAdded;
    s.addedBy = source;
    // Paths depend only on the index, so two sections of one gallery repeat /m/0.png, /m/1.png and
    // so on. Totals taken from such a gallery count entries, not different files.
    for (int i = 0; i < entries; ++i) {
        MediaEntry entry;
        entry.path = QStringLiteral("/m/%1.png").arg(i);
        s.entries.append(entry);
    }
    return s;
}

// Makes one section for each size and keeps the flat path list in step with the sections: {30, 30,
// 0} gives three sections and 60 paths.
GalleryDescription gallery(const QList<int> &sizes)
{
    GalleryDescription g;
    g.id = QUuid::createUuid();
    g.title = QStringLiteral("Shots");
    for (int size : sizes) {
        g.sections.append(section(size));
        for (const MediaEntry &e : g.sections.last().entries) {
            g.paths.append(e.path);
        }
    }
    return g;
}

// "paths:N" for a listed section, "omitted" for a cut one.
QStringList shape(const QJsonObject &payload)
{
    QStringList out;
    for (const QJsonValue &value : payload.value(QStringLiteral("sections")).toArray()) {
        const QJsonObject s = value.toObject();
        out.append(s.contains(QStringLiteral("paths"))
                       ? QStringLiteral("paths:%1").arg(s.value(QStringLiteral("paths")).toArray().size())
                       : QStringLiteral("omitted"));
        // Exactly one of the two keys must be there; comparing the two booleans for inequality
        // fails when both or neither are. A failure is recorded in the test that called this
        // helper, which then carries on.
        EXPECT_NE(s.contains(QStringLiteral("paths")), s.contains(QStringLiteral("pathsOmitted")));
    }
    return out;
}

TEST(DrawerPayloads, GalleryPathsStopAtTheLimit)
{
    // With a limit of 50 the first 30 paths fit, and the next 30 would make 60, so that section is
    // left out whole. The empty section after it is still listed.
    const QJsonObject first = DrawerPayloads::mediaSectionsPayload(gallery({30, 30, 0}), 50, false);
    EXPECT_EQ(shape(first), (QStringList{"paths:30", "omitted", "paths:0"}));
    EXPECT_EQ(first.value(QStringLiteral("count")).toInt(), 60);
    // A section without its paths still tells how many it has, and the total of 60 above includes
    // it.
    EXPECT_EQ(first.value(QStringLiteral("sections")).toArray()[1].toObject().value(QStringLiteral("count")).toInt(),
              30);
    // 30 and 20 make exactly 50 and both stay, so the limit is inclusive.
    EXPECT_EQ(shape(DrawerPayloads::mediaSectionsPayload(gallery({30, 20, 5}), 50, false)),
              (QStringList{"paths:30", "paths:20", "omitted"}));
    // A section is not cut in the middle: with 51 entries it loses all its paths, not just the
    // last one.
    EXPECT_EQ(shape(DrawerPayloads::mediaSectionsPayload(gallery({51}), 50, false)), QStringList{"omitted"});
    // The last argument asks for everything and overrides even a limit of 0.
    EXPECT_EQ(shape(DrawerPayloads::mediaSectionsPayload(gallery({30, 20, 5}), 0, true)),
              (QStringList{"paths:30", "paths:20", "paths:5"}));
}

TEST(DrawerPayloads, SectionDetails)
{
    GalleryDescription g = gallery({});
    MediaSection s = section(1, std::nullopt, MediaSection::Source::user);
    // One replaced file without a section name and one with it, to see both forms of the entry.
    s.replaced = {ReplacedFile{QStringLiteral("/old.png"), std::nullopt, kAdded},
                  ReplacedFile{QStringLiteral("/older.png"), QStringLiteral("Round 2"), kAdded}};
    // The sections are set directly and g.paths stays empty, which is enough here because the test
    // reads nothing but the sections.
    g.sections = {s, section(0, QStringLiteral("Named"))};
    const QJsonArray sections = DrawerPayloads::mediaSectionsPayload(g, 50, false).value("sections").toArray();
    const QJsonObject user = sections[0].toObject();
    EXPECT_EQ(user.value("addedBy").toString(), QStringLiteral("user"));
    EXPECT_FALSE(user.contains("name"));
    EXPECT_EQ(user.value("added").toString(), QStringLiteral("2024-05-01T12:00:00Z"));
    // The exact keys are checked: when it is not known which section replaced the file, replacedIn
    // is left out instead of being sent as null.
    EXPECT_EQ(user.value("replaced").toArray()[0].toObject().keys(), (QStringList{"path", "replacedAt"}));
    EXPECT_EQ(user.value("replaced").toArray()[1].toObject().value("replacedIn").toString(), QStringLiteral("Round 2"));
    EXPECT_EQ(sections[1].toObject().value("name").toString(), QStringLiteral("Named"));
    // An empty list of replaced files is left out as well, so clients must treat a missing key as
    // none.
    EXPECT_FALSE(sections[1].toObject().contains("replaced"));
}

TEST(DrawerPayloads, TabsAreShownOnlyWhenActiveAndTheGuideIsHidden)
{
    const DrawerTabDescription file{DrawerTabDescription::File{QUuid::createUuid(), QStringLiteral("/src/main.cpp")}};
    const DrawerTabDescription job{
        DrawerTabDescription::JobRun{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()}};
    // The view starts without a job lookup, so the job tab has to fall back to the fixed title
    // "Job run". The file tab takes its title from the last part of its path.
    DrawerPayloads::DrawerView drawer;
    drawer.activeTabId = file.id();
    const QJsonObject filePayload = DrawerPayloads::drawerTabPayload(file, drawer);
    EXPECT_EQ(filePayload.value("title").toString(), QStringLiteral("main.cpp"));
    EXPECT_TRUE(filePayload.value("shown").toBool());
    EXPECT_EQ(DrawerPayloads::drawerTabPayload(job, drawer).value("title").toString(), QStringLiteral("Job run"));
    EXPECT_FALSE(DrawerPayloads::drawerTabPayload(job, drawer).value("shown").toBool());
    drawer.jobName = [](const QUuid &) { return std::optional<QString>(QStringLiteral("Nightly")); };
    EXPECT_EQ(DrawerPayloads::drawerTabPayload(job, drawer).value("title").toString(), QStringLiteral("Nightly"));
    // The file tab is still the active one here, but the guide covers it, so it does not count as
    // shown.
    drawer.isShowingGuide = true;
    EXPECT_FALSE(DrawerPayloads::drawerTabPayload(file, drawer).value("shown").toBool());
    // With the guide gone again and no active tab, the result is still false: both conditions have
    // to hold.
    drawer.activeTabId.reset();
    drawer.isShowingGuide = false;
    EXPECT_FALSE(DrawerPayloads::drawerTabPayload(file, drawer).value("shown").toBool());
}

TEST(DrawerPayloads, VideoLeavesOutUnknownTitleAndZeroStart)
{
    // The link is dereferenced without a check, so the address must be one that parse accepts.
    YouTubeLink link = *YouTubeLink::parse(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ"));
    DrawerPayloads::DrawerView drawer;
    QJsonObject payload = DrawerPayloads::videoPayload(link, drawer);
    // No title is known and the video starts at zero, so url is the sole key.
    EXPECT_EQ(payload.keys(), QStringList{"url"});
    EXPECT_TRUE(payload.value("url").toString().contains(QStringLiteral("dQw4w9WgXcQ")));
    link.startSeconds = 90;
    // Titles are looked up by the video's id, not by its full address, so a link that starts at
    // another second finds the same title.
    drawer.videoTitles.insert(link.id, QStringLiteral("A video"));
    payload = DrawerPayloads::videoPayload(link, drawer);
    EXPECT_EQ(payload.value("title").toString(), QStringLiteral("A video"));
    EXPECT_EQ(payload.value("startSeconds").toInt(), 90);
}

TEST(DrawerPayloads, OpenPathTriesTheBodyFolderThenTheAgentFolder)
{
    TempDir first;
    TempDir second;
    second.write(QStringLiteral("only-in-second.txt"), "x");
    first.write(QStringLiteral("both.txt"), "x");
    second.write(QStringLiteral("both.txt"), "x");
    // The nested folder serves two checks: a path that climbs back out of dir/x, and dir itself
    // opened as a folder.
    QDir().mkpath(second.filePath(QStringLiteral("dir/x")));
    FakeState state;
    const QUuid agent = QUuid::createUuid();
    state.agentFolders.insert(agent, second.path());
    // Both sources of a base folder are present: the folder named in the body and, through the
    // session id, the agent's own folder in the state.
    const QJsonObject body{{"workingDirectory", first.path()},
                           {"agentSessionId", agent.toString(QUuid::WithoutBraces)}};

    // The file exists in both folders, so the result shows that the body's folder wins.
    EXPECT_EQ(DrawerPayloads::resolveOpenPath(QStringLiteral("both.txt"), body, state)->path,
              first.filePath(QStringLiteral("both.txt")));
    // The file is missing from the first folder, so the second is tried. The result is a cleaned
    // path without "." or "..", so the same file gives the same text however it was asked for.
    EXPECT_EQ(DrawerPayloads::resolveOpenPath(QStringLiteral("./dir/x/../../only-in-second.txt"), body, state)->path,
              second.filePath(QStringLiteral("only-in-second.txt")));
    EXPECT_TRUE(DrawerPayloads::resolveOpenPath(QStringLiteral("dir"), body, state)->isFolder);
    // Without any folder in the body a relative path has nothing to start from and is not found,
    // even though the file exists in both folders.
    EXPECT_FALSE(DrawerPayloads::resolveOpenPath(QStringLiteral("both.txt"), QJsonObject{}, state));
    EXPECT_FALSE(DrawerPayloads::resolveOpenPath(QStringLiteral("missing.txt"), body, state));
    const QString inHome = testHome() + QStringLiteral("/drawer-home.txt");
    // Opening a temporary QFile for writing creates an empty file and closes it at the end of the
    // statement.
    QFile(inHome).open(QIODevice::WriteOnly);
    EXPECT_EQ(DrawerPayloads::resolveOpenPath(QStringLiteral("~/drawer-home.txt"), QJsonObject{}, state)->path, inHome);
}

TEST(DrawerPayloads, SummarizedListNamesTenAndCountsTheRest)
{
    QStringList paths;
    for (int i = 1; i <= 12; ++i) {
        paths.append(QString::number(i));
    }
    // Twelve entries give ten names and "2 more"; ten entries fit exactly and get no ending.
    EXPECT_EQ(DrawerPayloads::summarizedList(paths), QStringLiteral("1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 2 more"));
    EXPECT_EQ(DrawerPayloads::summarizedList(paths.mid(0, 10)), QStringLiteral("1, 2, 3, 4, 5, 6, 7, 8, 9, 10"));
}

QUuid uid(int n)
{
    // The number is padded to the twelve digits of a UUID's last group, so uid(1) ends in
    // 000000000001. Fixed ids make the expected texts and maps easy to write.
    return QUuid::fromString(QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-%1").arg(n, 12, 10, QLatin1Char('0')));
}

TEST(RunFromHelpers, OnlyRealFolderChangesRemain)
{
    using M = RunFromHelpers::FolderMap;
    const M wanted{{uid(1), "w1"}, {uid(2), "w2"}};
    // An entry stays when its current folder is unknown or different. Here uid(1) already runs
    // from w1 and drops out, while uid(2) has no current folder and stays.
    EXPECT_EQ(RunFromHelpers::changedRunFolders(wanted, M{{uid(1), "w1"}}), (M{{uid(2), "w2"}}));
    EXPECT_TRUE(RunFromHelpers::changedRunFolders(wanted, wanted).isEmpty());
    // For a differing entry the result holds the wanted folder w2, not the current w3.
    EXPECT_EQ(RunFromHelpers::changedRunFolders(wanted, M{{uid(1), "w1"}, {uid(2), "w3"}}), (M{{uid(2), "w2"}}));
}

TEST(RunFromHelpers, RequirementsAreWalkedOnceEachDepthFirst)
{
    QHash<QUuid, Service> byId;
    // Stores a service under its fixed id and returns a copy, so the starting service can be kept
    // by the caller.
    const auto add = [&](int n, const QString &name, QList<QUuid> requires_) {
        Service s;
        s.id = uid(n);
        s.name = name;
        s.requires_ = std::move(requires_);
        byId.insert(s.id, s);
        return s;
    };
    // The graph holds the hard cases: A and B require each other, B is reached through both A and
    // C, and id 9 belongs to no service.
    const Service a = add(1, "A", {uid(2), uid(3), uid(9)});
    add(2, "B", {uid(1)});
    add(3, "C", {uid(2)});
    const auto lookup = [&](const QUuid &id) -> std::optional<Service> {
        if (byId.contains(id)) {
            return byId.value(id);
        }
        return std::nullopt;
    };
    QStringList names;
    // C comes next and leads on to B. B leads back to A, which is where the walk started and is
    // not listed; the B that A itself names has been seen already. So each service appears once
    // and the cycle ends.
    for (const Service &s : RunFromHelpers::requiredServices(a, lookup)) {
        names.append(s.name);
    }
    // The unknown id 9 is the last requirement, so it is visited first and skipped.
    EXPECT_EQ(names, (QStringList{"C", "B"}));
}

TEST(RunFromHelpers, AnswerListsSortedNamesAndTheWorktree)
{
    Service main;
    main.id = uid(1);
    main.name = QStringLiteral("web");
    // The copy keeps main's id, so the moved service is the same one the answer is about.
    Service running = main;
    running.name = QStringLiteral("web");
    running.state = ProcessState::running;
    Service stopped;
    stopped.name = QStringLiteral("api");
    Service upper;
    upper.name = QStringLiteral("Zeta");
    // A service that is still starting counts as restarting below, just like a running one.
    upper.state = ProcessState::starting;

    QJsonObject answer =
        QJsonDocument::fromJson(
            RunFromHelpers::runFromResponse(main, QStringLiteral("/wt/web"), std::nullopt, {running}, {}, {}).body)
            .object();
    EXPECT_EQ(answer.value("moved").toArray(), QJsonArray{"web"});
    EXPECT_EQ(answer.value("restarting").toArray(), QJsonArray{"web"});
    // Without a worktree the key is missing, but an empty list such as requiredLeftInPlace is
    // still sent.
    EXPECT_FALSE(answer.contains("worktree"));
    EXPECT_EQ(answer.value("requiredLeftInPlace").toArray(), QJsonArray{});
    // The id is written in capitals although uid() builds it from lower-case text.
    EXPECT_EQ(answer.value("projectId").toString(), QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-000000000001"));

    // A worktree without a branch is named by the first seven characters of its commit, here
    // 0123456.
    GitWorktree detached;
    detached.head = QStringLiteral("0123456789abcdef");
    answer = QJsonDocument::fromJson(RunFromHelpers::runFromResponse(main, QStringLiteral("/wt"), detached,
                                                                     {stopped, upper, running}, {stopped},
                                                                     {QStringLiteral("/b"), QStringLiteral("/a")})
                                         .body)
                 .object();
    EXPECT_EQ(answer.value("worktree").toString(), QStringLiteral("0123456"));
    // Names are sorted by character code, so the capital Z of Zeta comes before api.
    EXPECT_EQ(answer.value("moved").toArray(), (QJsonArray{"Zeta", "api", "web"}));
    // The stopped api service is moved but has nothing to restart, so it is missing from this
    // list.
    EXPECT_EQ(answer.value("restarting").toArray(), (QJsonArray{"Zeta", "web"}));
    // Unlike the names, the folders keep the order they were given in.
    EXPECT_EQ(answer.value("missingDependencyFolders").toArray(), (QJsonArray{"/b", "/a"}));
    // The commit is still set in this copy, so the answer shows that a branch name is preferred to
    // the short commit.
    GitWorktree onBranch = detached;
    onBranch.branch = QStringLiteral("feature/x");
    answer =
        QJsonDocument::fromJson(RunFromHelpers::runFromResponse(main, QStringLiteral("/wt"), onBranch, {}, {}, {}).body)
            .object();
    EXPECT_EQ(answer.value("worktree").toString(), QStringLiteral("feature/x"));
}

} // namespace
} // namespace bramblet::test

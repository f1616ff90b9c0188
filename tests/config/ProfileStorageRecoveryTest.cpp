// Damaged and unusual profile folders: what loads, what is reported, and that no file's content is
// ever lost through a load and the saves after it.

#include "config/ConfigurationManager.h"
#include "config/FileOps.h"
#include "config/FolderStorageManager.h"
#include "model/Json.h"
#include "model/Paths.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bramblet;

namespace {

// Both workspaces exist in the fixture profile. This id has digits only, so its folder name is the
// same text in upper and lower case.
const QUuid kShopId(QStringLiteral("11111111-1111-4111-8111-111111111111"));
// This id contains letters on purpose: its folder can be spelled 2222AAAA-... or 2222aaaa-..., and
// both mean the same QUuid. The fixture has the lower-case folder, while a profile written by
// FolderStorageManager itself gets the upper-case one that the damage table below relies on.
const QUuid kNotesId(QStringLiteral("2222AAAA-2222-4222-8222-22222222AAAA"));

// Relative path -> SHA-256 of every file under `folder`.
QMap<QString, QByteArray> hashes(const QString &folder)
{
    // Keys are relative to the folder, so two snapshots of the same profile, one before and one
    // after an operation, can be compared key by key.
    QMap<QString, QByteArray> result;
    // Hidden and System are needed because QDirIterator otherwise skips dot files and special
    // entries, and a change to one of those would go unnoticed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        result.insert(QDir(folder).relativeFilePath(file),
                      QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    }
    return result;
}

// Every file of `before` whose path starts with one of `prefixes` is there with the same bytes.
void expectUnchanged(const QMap<QString, QByteArray> &before, const QMap<QString, QByteArray> &after,
                     const QStringList &prefixes)
{
    // Only the files of the earlier snapshot are walked, so files that appear later are not
    // noticed here. A file that has vanished does fail: value() then gives an empty array, which
    // cannot equal a 64-character hex digest.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        // A prefix is plain text, not a path component. It may name a whole folder, such as
        // "workspaces/FFFFFFFF-0000-4000-8000-000000000000", or one file by its full relative
        // path.
        if (std::any_of(prefixes.cbegin(), prefixes.cend(), [&](const QString &p) { return it.key().startsWith(p); })) {
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
        }
    }
}

QJsonObject readObject(const QString &file)
{
    return json::parseObject(fileops::read(file));
}

// Goes through the storage's own encoder so that a file written by a test has the same byte form
// as one saved by FolderStorageManager. ARewriteAddsNoValueTheFileDidNotHave compares hashes
// across the two and depends on this.
void writeObject(const QString &file, const QJsonObject &object)
{
    fileops::writeAtomically(file, FolderStorageManager::encode(object));
}

Layout view(const QString &name, const QUuid &workspaceId)
{
    // The new layout brings its own id, which names its file. Callers read it from the result, or
    // overwrite it where a test needs a fixed path.
    Layout l = Layout::makeNew(workspaceId);
    l.name = name;
    return l;
}

// A profile copied from the fixture, loaded quietly.
struct Profile {
    // The order of these members matters: root is computed from dir and storage is built from
    // root. In destruction the storage goes first and the temporary folder last.
    test::TempDir dir;
    QString root = dir.filePath(QStringLiteral("profile"));
    FolderStorageManager storage{root};

    // The constructor body runs after the members are initialised, so the storage object already
    // exists when the fixture is copied into its folder. Nothing may be read from the storage
    // before this copy.
    Profile() { fileops::copy(QStringLiteral(BRAMBLET_FIXTURES_DIR "/config/profile"), root); }
    Configuration load()
    {
        // Whatever the load prints is captured and dropped, so that expected complaints about
        // damaged files do not clutter the test output. GoogleTest allows one stdout capture at a
        // time, so load() must not be called inside another capture.
        testing::internal::CaptureStdout();
        Configuration c = storage.loadConfiguration();
        testing::internal::GetCapturedStdout();
        return c;
    }
    QString workspaceDir(const QString &name) const { return root + QStringLiteral("/workspaces/") + name; }
};

const Workspace *find(const Configuration &c, const QUuid &id)
{
    // The result points into the given configuration and dangles once that object is assigned
    // again or destroyed. Tests that load a second time copy the workspace first or call find
    // again. An unknown id gives nullptr.
    for (const Workspace &w : c.workspaces) {
        if (w.id == id) {
            return &w;
        }
    }
    return nullptr;
}

} // namespace

TEST(ProfileStorageRecovery, LowerCaseWorkspaceFolderLoadsWholeAndStaysTheOnlyFolder)
{
    Profile p;
    // The folder name is written out in lower case here because json::uuidText would not reproduce
    // the spelling the fixture uses.
    const QString lower = QStringLiteral("2222aaaa-2222-4222-8222-22222222aaaa");
    // Records written by hand into the lower-case folder.
    Service s;
    s.id = QUuid::createUuid();
    s.name = QStringLiteral("notes-svc");
    s.command = QStringLiteral("make");
    s.workingDirectory = QStringLiteral("/tmp");
    fileops::makeFolder(p.workspaceDir(lower) + QStringLiteral("/projects"));
    writeObject(p.workspaceDir(lower) + QStringLiteral("/projects/") + json::uuidText(s.id) + QStringLiteral(".json"),
                s.toJson());
    const Layout v = view(QStringLiteral("Notes view"), kNotesId);
    fileops::makeFolder(p.workspaceDir(lower) + QStringLiteral("/views"));
    writeObject(p.workspaceDir(lower) + QStringLiteral("/views/") + json::uuidText(v.id) + QStringLiteral(".json"),
                v.toJson());

    Configuration c = p.load();
    const Workspace *notes = find(c, kNotesId);
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(notes->projects.size(), 1);
    EXPECT_EQ(notes->projects[0].id, s.id);
    // Counting rather than searching also catches a view that was loaded twice, for example once
    // for each spelling of the folder.
    EXPECT_EQ(std::count_if(c.layouts.cbegin(), c.layouts.cend(), [&](const Layout &l) { return l.id == v.id; }), 1);

    // A copy is taken because notes points into c, which is replaced by the second load further
    // down.
    Workspace edited = *notes;
    edited.name = QStringLiteral("Notes renamed");
    p.storage.saveWorkspace(edited);
    Layout renamed = v;
    renamed.name = QStringLiteral("Renamed view");
    p.storage.saveLayout(renamed);

    const QStringList folders =
        QDir(p.root + QStringLiteral("/workspaces")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The case-insensitive filter picks up both spellings. Had a save created 2222AAAA-... beside
    // the existing folder, the list would hold two names; had it renamed the folder, the one name
    // would differ from the lower-case text.
    EXPECT_EQ(folders.filter(lower, Qt::CaseInsensitive), QStringList{lower});
    // Loading again shows that the saves went to the folder the load reads. Both new names must be
    // back, with still one service and one view.
    c = p.load();
    ASSERT_NE(find(c, kNotesId), nullptr);
    EXPECT_EQ(find(c, kNotesId)->name, QStringLiteral("Notes renamed"));
    EXPECT_EQ(find(c, kNotesId)->projects.size(), 1);
    EXPECT_EQ(std::count_if(c.layouts.cbegin(), c.layouts.cend(), [&](const Layout &l) { return l.id == v.id; }), 1);
}

TEST(ProfileStorageRecovery, SecondFolderWithTheSameWorkspaceIsLeftOutUntouchedAndReported)
{
    Profile p;
    // A copy of the shop folder under another name, sorted after the original.
    const QString copyName = QStringLiteral("FFFFFFFF-0000-4000-8000-000000000000");
    // Only the name in workspace.json is changed below, so the copy keeps the id of the original
    // and both folders claim kShopId.
    fileops::copy(p.workspaceDir(json::uuidText(kShopId)), p.workspaceDir(copyName));
    QJsonObject meta = readObject(p.workspaceDir(copyName) + QStringLiteral("/workspace.json"));
    meta.insert(QStringLiteral("name"), QStringLiteral("Shop copy"));
    writeObject(p.workspaceDir(copyName) + QStringLiteral("/workspace.json"), meta);
    // Taken after the second folder is complete, so the later comparison is against the copy as
    // the load found it.
    const auto before = hashes(p.root);

    const Configuration c = p.load();
    EXPECT_EQ(
        std::count_if(c.workspaces.cbegin(), c.workspaces.cend(), [](const Workspace &w) { return w.id == kShopId; }),
        1);
    // The differing names tell which folder won: "Shop" comes from 11111111-..., which sorts
    // before FFFFFFFF-....
    EXPECT_EQ(find(c, kShopId)->name, QStringLiteral("Shop"));
    const QStringList problems = p.storage.lastLoadProblems().filter(copyName);
    // One message for the whole folder is expected, not one for each record inside it.
    ASSERT_EQ(problems.size(), 1) << p.storage.lastLoadProblems().join(u'\n').toStdString();
    EXPECT_TRUE(problems[0].contains(QStringLiteral("same workspace")));

    // The workspace and its first service are both changed, so the save has to rewrite two files
    // whose ids also occur in the copied folder. A save that picked its target by id alone could
    // hit the wrong one.
    Workspace edited = *find(c, kShopId);
    edited.name = QStringLiteral("Shop renamed");
    edited.projects[0].name = QStringLiteral("web renamed");
    p.storage.saveWorkspace(edited);
    expectUnchanged(before, hashes(p.root), {QStringLiteral("workspaces/") + copyName});
    EXPECT_EQ(readObject(p.workspaceDir(json::uuidText(kShopId)) + QStringLiteral("/workspace.json"))
                  .value(QStringLiteral("name"))
                  .toString(),
              QStringLiteral("Shop renamed"));
}

TEST(ProfileStorageRecovery, ViewInAnotherWorkspacesFolderStaysWhereItIsUntilMoved)
{
    Profile p;
    const QString shopViews = p.workspaceDir(json::uuidText(kShopId)) + QStringLiteral("/views/");
    // The record says it belongs to Notes, but its file is placed in the views folder of Shop. The
    // two statements disagree from here until the move below.
    Layout stray = view(QStringLiteral("Stray"), kNotesId);
    writeObject(shopViews + json::uuidText(stray.id) + QStringLiteral(".json"), stray.toJson());

    Configuration c = p.load();
    const auto count = [&](const Configuration &config) {
        return std::count_if(config.layouts.cbegin(), config.layouts.cend(),
                             [&](const Layout &l) { return l.id == stray.id; });
    };
    ASSERT_EQ(count(c), 1);

    // Saved where it was found, not again under its own workspace.
    stray.name = QStringLiteral("Stray edited");
    p.storage.saveLayout(stray);
    // entityFilePath gives the place the view would have under its own workspace. A file there
    // would mean that the save had made a second copy.
    EXPECT_FALSE(fileops::exists(p.storage.entityFilePath(stray.id, kNotesId, QStringLiteral("views"))));
    EXPECT_EQ(readObject(shopViews + json::uuidText(stray.id) + QStringLiteral(".json"))
                  .value(QStringLiteral("name"))
                  .toString(),
              QStringLiteral("Stray edited"));
    c = p.load();
    ASSERT_EQ(count(c), 1);

    // Moved by the user: it now lives with its new workspace only.
    stray.workspaceId = kShopId;
    // Shop's folder already holds the file, so this move changes the workspaceId in the record but
    // not the place. The delete that follows names the old workspace and must not take away the
    // one remaining file, which is why the count is checked once more after it.
    p.storage.saveLayout(stray);
    p.storage.deleteLayout(stray.id, kNotesId);
    c = p.load();
    ASSERT_EQ(count(c), 1);
    EXPECT_TRUE(fileops::exists(p.storage.entityFilePath(stray.id, kShopId, QStringLiteral("views"))));
    EXPECT_FALSE(fileops::exists(p.storage.entityFilePath(stray.id, kNotesId, QStringLiteral("views"))));
}

TEST(ProfileStorageRecovery, UnknownKeysSurviveEveryRewrite)
{
    // Each case names one file of the profile and the call that rewrites it. The lambdas receive
    // the configuration as loaded, so the objects they save carry no edit.
    struct Case {
        const char *name;
        QString file; // relative to the profile
        std::function<void(FolderStorageManager &, const Configuration &)> save;
    };
    const QString shop = QStringLiteral("workspaces/") + json::uuidText(kShopId);
    const Case cases[] = {
        {"settings", QStringLiteral("settings.json"),
         [](FolderStorageManager &s, const Configuration &c) { s.saveSettings(c.settings); }},
        {"workspace", shop + QStringLiteral("/workspace.json"),
         [](FolderStorageManager &s, const Configuration &c) { s.saveWorkspace(*find(c, kShopId)); }},
        {"service", shop + QStringLiteral("/projects/A1000000-0000-4000-8000-000000000001.json"),
         [](FolderStorageManager &s, const Configuration &c) {
             s.saveService(find(c, kShopId)->projects[0], kShopId);
         }},
        {"group", shop + QStringLiteral("/folders/B1000000-0000-4000-8000-000000000001.json"),
         [](FolderStorageManager &s, const Configuration &c) { s.saveWorkspace(*find(c, kShopId)); }},
        {"view", shop + QStringLiteral("/views/D1000000-0000-4000-8000-000000000001.json"),
         [](FolderStorageManager &s, const Configuration &c) {
             // Every loaded view is saved, not only the one under test, so the case does not
             // depend on the order of c.layouts.
             for (const Layout &l : c.layouts) {
                 s.saveLayout(l);
             }
         }},
        {"state", QStringLiteral("state.json"),
         [](FolderStorageManager &s, const Configuration &) { s.saveTransientState(s.loadTransientState()); }},
    };
    // Each round gets a new copy of the fixture, so a key added for one case cannot affect the
    // next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Profile p;
        const QString file = p.root + QLatin1Char('/') + c.file;
        // A file the fixture does not have starts out as the JSON of an empty transient state,
        // which suits the state case. The unknown key is then added in the same way for both
        // origins.
        QJsonObject object = fileops::exists(file) ? readObject(file) : TransientState::empty().toJson();
        object.insert(QStringLiteral("keyFromANewerVersion"), QJsonObject{{QStringLiteral("kept"), true}});
        // Unknown keys inside a known nested object too (settings' gitSync).
        if (object.contains(QStringLiteral("gitSync"))) {
            QJsonObject gitSync = object.value(QStringLiteral("gitSync")).toObject();
            gitSync.insert(QStringLiteral("nestedNewKey"), 7);
            object.insert(QStringLiteral("gitSync"), gitSync);
        }
        writeObject(file, object);

        const Configuration loaded = p.load();
        c.save(p.storage, loaded);
        const QJsonObject after = readObject(file);
        // Looking up a missing key gives an undefined value, which turns into an empty object and
        // then false. A lost key therefore fails here without a separate check for its presence.
        EXPECT_TRUE(
            after.value(QStringLiteral("keyFromANewerVersion")).toObject().value(QStringLiteral("kept")).toBool());
        if (object.contains(QStringLiteral("gitSync"))) {
            EXPECT_EQ(after.value(QStringLiteral("gitSync")).toObject().value(QStringLiteral("nestedNewKey")).toInt(),
                      7);
        }
    }
}

namespace {

// These constants are built at program start from kShopId, and kWebFile from kShopFolder. Within
// one source file initialisation follows the order of definition, so they must stay below what
// they use.
const QString kShopFolder = QStringLiteral("workspaces/") + json::uuidText(kShopId);
const QString kWebFile = kShopFolder + QStringLiteral("/projects/A1000000-0000-4000-8000-000000000001.json");

// `file`'s list `key` whose first element gets an unknown key; a list without elements gets one
// element made by `make`.
void addUnknownKeyToFirstElement(const QString &file, const QString &key, const QJsonObject &made)
{
    QJsonObject object = readObject(file);
    QJsonArray list = object.value(key).toArray();
    // QJsonObject and QJsonArray hand out copies, so the changed element has to be put back into
    // the list, and the list back into the object, before the file is written.
    QJsonObject first = list.isEmpty() ? made : list.at(0).toObject();
    first.insert(QStringLiteral("keyFromANewerVersion"), QStringLiteral("kept"));
    // replace(0) needs an existing element, so an empty list is extended instead. The made element
    // brings its own id, by which the test finds it again after the rewrite.
    if (list.isEmpty()) {
        list.append(first);
    } else {
        list.replace(0, first);
    }
    object.insert(key, list);
    writeObject(file, object);
}

QJsonObject link(const char *id)
{
    return QJsonObject{{QStringLiteral("id"), QString::fromLatin1(id)},
                       {QStringLiteral("label"), QStringLiteral("Docs")},
                       {QStringLiteral("url"), QStringLiteral("https://example.invalid/docs")}};
}

QJsonObject quickCommand(const char *id)
{
    return QJsonObject{{QStringLiteral("id"), QString::fromLatin1(id)},
                       {QStringLiteral("name"), QStringLiteral("Test")},
                       {QStringLiteral("command"), QStringLiteral("make test")},
                       {QStringLiteral("workingDirectory"), QString()},
                       {QStringLiteral("icon"), QStringLiteral("terminal")}};
}

} // namespace

TEST(ProfileStorageRecovery, UnknownKeysOfListElementsSurviveRewritesReordersAndMoves)
{
    struct Case {
        const char *name;
        QString file; // holds the list before the rewrite
        QString key;
        QJsonObject element;
        // Rewrites the record; answers the file that holds it afterwards.
        std::function<QString(Profile &, const Configuration &)> rewrite;
    };
    const QString notesFolder = QStringLiteral("workspaces/2222aaaa-2222-4222-8222-22222222aaaa");
    const Case cases[] = {
        {"workspaceLinks", kShopFolder + QStringLiteral("/workspace.json"), QStringLiteral("links"),
         link("E1000000-0000-4000-8000-000000000001"),
         [](Profile &p, const Configuration &c) {
             Workspace shop = *find(c, kShopId);
             shop.links.append(ProjectLink{QUuid::createUuid(), QStringLiteral("New"), QStringLiteral("x")});
             // Reversing moves the marked link away from its old index: [Docs] becomes [Docs, New]
             // and then [New, Docs]. Matching elements by position would put the unknown key on
             // New; only matching by id keeps it on Docs.
             std::reverse(shop.links.begin(), shop.links.end());
             p.storage.saveWorkspace(shop);
             return kShopFolder + QStringLiteral("/workspace.json");
         }},
        {"workspaceQuickCommands", kShopFolder + QStringLiteral("/workspace.json"), QStringLiteral("quickCommands"),
         quickCommand("E2000000-0000-4000-8000-000000000001"),
         [](Profile &p, const Configuration &c) {
             p.storage.saveWorkspace(*find(c, kShopId));
             return kShopFolder + QStringLiteral("/workspace.json");
         }},
        {"serviceLinks", kWebFile, QStringLiteral("links"), link("E3000000-0000-4000-8000-000000000001"),
         [](Profile &p, const Configuration &c) {
             Service web = find(c, kShopId)->projects.at(0);
             web.name = QStringLiteral("web renamed");
             p.storage.saveService(web, kShopId);
             return kWebFile;
         }},
        {"serviceMovedToAnotherWorkspace", kWebFile, QStringLiteral("links"),
         link("E4000000-0000-4000-8000-000000000001"),
         [notesFolder](Profile &p, const Configuration &c) {
             // The move is one call that must write the new file and remove the old one. The
             // answered path is in the lower-case folder, since Notes keeps the folder it has in
             // the fixture.
             p.storage.moveService(find(c, kShopId)->projects.at(0), kShopId, kNotesId);
             EXPECT_FALSE(fileops::exists(p.root + QLatin1Char('/') + kWebFile));
             return notesFolder + QStringLiteral("/projects/A1000000-0000-4000-8000-000000000001.json");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Profile p;
        addUnknownKeyToFirstElement(p.root + QLatin1Char('/') + c.file, c.key, c.element);
        const Configuration loaded = p.load();
        const QString after = c.rewrite(p, loaded);
        const QJsonArray list = readObject(p.root + QLatin1Char('/') + after).value(c.key).toArray();
        bool found = false;
        for (const QJsonValue &element : list) {
            // Ids are compared in upper case because the letter case of the stored id is not what
            // is being tested. The ids in the case table are already written in upper case.
            if (element.toObject().value(QStringLiteral("id")).toString().toUpper() ==
                c.element.value(QStringLiteral("id")).toString()) {
                found = true;
                EXPECT_EQ(element.toObject().value(QStringLiteral("keyFromANewerVersion")).toString(),
                          QStringLiteral("kept"));
            } else {
                // The key must not spread to neighbours either, such as the link added in the
                // workspaceLinks case.
                EXPECT_FALSE(element.toObject().contains(QStringLiteral("keyFromANewerVersion")));
            }
        }
        // Without this the test would pass on an empty list, because the loop above would check
        // nothing.
        EXPECT_TRUE(found);
    }
}

TEST(ProfileStorageRecovery, AMovedViewKeepsItsUnknownKeys)
{
    Profile p;
    const QString file =
        p.root + QLatin1Char('/') + kShopFolder + QStringLiteral("/views/D1000000-0000-4000-8000-000000000001.json");
    QJsonObject object = readObject(file);
    object.insert(QStringLiteral("keyFromANewerVersion"), QStringLiteral("kept"));
    writeObject(file, object);
    const Configuration loaded = p.load();
    // The loop variable is a copy, so its workspace can be changed without touching the loaded
    // configuration.
    for (Layout layout : loaded.layouts) {
        if (layout.id == QUuid(QStringLiteral("D1000000-0000-4000-8000-000000000001"))) {
            layout.workspaceId = kNotesId;
            // No deleteLayout follows, unlike in the stray view test: saving a view under another
            // workspace must by itself remove the file from the old folder.
            p.storage.saveLayout(layout);
        }
    }
    EXPECT_FALSE(fileops::exists(file));
    const QJsonObject moved = readObject(p.workspaceDir(QStringLiteral("2222aaaa-2222-4222-8222-22222222aaaa")) +
                                         QStringLiteral("/views/D1000000-0000-4000-8000-000000000001.json"));
    EXPECT_EQ(moved.value(QStringLiteral("workspaceId")).toString(), json::uuidText(kNotesId));
    EXPECT_EQ(moved.value(QStringLiteral("keyFromANewerVersion")).toString(), QStringLiteral("kept"));
}

TEST(ProfileStorageRecovery, ARewriteAddsNoValueTheFileDidNotHave)
{
    Profile p;
    // Written once in this version's form, then stripped of their dates as an older version or a
    // hand-made file leaves them.
    const Configuration first = p.load();
    // This first save brings the files into the form the storage writes. Without it, the later
    // save could change bytes merely by reformatting the fixture, and the hashes would differ for
    // reasons unrelated to added values.
    p.storage.saveWorkspace(*find(first, kShopId));
    const QStringList files{kShopFolder + QStringLiteral("/workspace.json"), kWebFile,
                            kShopFolder + QStringLiteral("/folders/B1000000-0000-4000-8000-000000000001.json"),
                            kShopFolder + QStringLiteral("/jobs/C1000000-0000-4000-8000-000000000001.json")};
    // One record of each listed kind loses its dates: the workspace, a service, a folder and a
    // job. The hashes are taken only after all four are rewritten.
    for (const QString &relative : files) {
        QJsonObject object = readObject(p.root + QLatin1Char('/') + relative);
        object.remove(QStringLiteral("createdAt"));
        object.remove(QStringLiteral("updatedAt"));
        writeObject(p.root + QLatin1Char('/') + relative, object);
    }
    const auto before = hashes(p.root);

    const Configuration loaded = p.load();
    p.storage.saveWorkspace(*find(loaded, kShopId));
    // The prefixes are full file paths here. A date filled in on load and written back by the save
    // would change the digest of that file.
    expectUnchanged(before, hashes(p.root), files);
}

namespace {

struct StoredSetting {
    const char *name;
    // Either a top-level key or "group.field", as in "mcp.port". The test handles one dot at most.
    QString key;
    QJsonValue stored; // a value this version cannot take as it is
    QString reported;  // in the load's problems; empty: read leniently, not reported
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of StoredSetting. Without it, a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const StoredSetting &s, std::ostream *os)
{
    *os << s.name;
}

class UndecodableSetting : public testing::TestWithParam<StoredSetting> {};

} // namespace

TEST_P(UndecodableSetting, KeepsItsStoredTextAndEveryOtherSetting)
{
    const StoredSetting &c = GetParam();
    Profile p;
    const QString file = p.root + QStringLiteral("/settings.json");
    QJsonObject object = readObject(file);
    // Known values are planted next to the bad one, at the top level and inside gitSync. They show
    // that one undecodable value does not throw away the rest of the file or of a group.
    object.insert(QStringLiteral("shellPath"), QStringLiteral("/bin/custom-shell"));
    QJsonObject gitSync = object.value(QStringLiteral("gitSync")).toObject();
    gitSync.insert(QStringLiteral("enabled"), true);
    gitSync.insert(QStringLiteral("remoteUrl"), QStringLiteral("/srv/profile.git"));
    object.insert(QStringLiteral("gitSync"), gitSync);
    // "mcp.port" splits into "mcp" and "port" and is written inside the mcp object; "accent" stays
    // one part and is written at the top level. The same split is used below to read the value
    // back.
    const QStringList path = c.key.split(u'.');
    if (path.size() == 2) {
        // If the group is not in the file, toObject() gives an empty object, and the insert then
        // creates the group with just this field.
        QJsonObject group = object.value(path[0]).toObject();
        group.insert(path[1], c.stored);
        object.insert(path[0], group);
    } else {
        object.insert(c.key, c.stored);
    }
    writeObject(file, object);

    const Configuration loaded = p.load();
    EXPECT_EQ(loaded.settings.shellPath, QStringLiteral("/bin/custom-shell"));
    EXPECT_TRUE(loaded.settings.gitSync.enabled);
    EXPECT_EQ(loaded.settings.gitSync.remoteUrl, QStringLiteral("/srv/profile.git"));
    const QStringList problems = p.storage.lastLoadProblems().filter(QStringLiteral("settings.json"));
    if (c.reported.isEmpty()) {
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    } else {
        // Exactly one problem may mention settings.json: the bad value is reported once, and the
        // good values around it are not reported at all.
        ASSERT_EQ(problems.size(), 1) << problems.join(u'\n').toStdString();
        EXPECT_TRUE(problems[0].contains(c.reported)) << problems[0].toStdString();
    }
    // Nothing copied aside: the file itself keeps the value.
    EXPECT_EQ(QDir(p.root).entryList({QStringLiteral("settings.unreadable*")}), QStringList());

    // Two writes of other settings: the value keeps its text, the change is written.
    Configuration::Settings settings = loaded.settings;
    settings.confirmBeforeClosingPane = false;
    // Two saves are made because the second works on a file the first has already rewritten. A
    // value that survived only one rewrite would be gone after it.
    p.storage.saveSettings(settings);
    settings.agentNotificationsEnabled = false;
    p.storage.saveSettings(settings);
    const QJsonObject after = readObject(file);
    const QJsonValue kept = path.size() == 2 ? after.value(path[0]).toObject().value(path[1]) : after.value(c.key);
    EXPECT_EQ(kept, c.stored);
    EXPECT_EQ(after.value(QStringLiteral("shellPath")).toString(), QStringLiteral("/bin/custom-shell"));
    EXPECT_TRUE(after.value(QStringLiteral("gitSync")).toObject().value(QStringLiteral("enabled")).toBool());
    // The fallback is true, so a key that was never written also fails. With the usual fallback of
    // false, a missing key would look like a saved change.
    EXPECT_FALSE(after.value(QStringLiteral("confirmBeforeClosingPane")).toBool(true));
    EXPECT_FALSE(after.value(QStringLiteral("agentNotificationsEnabled")).toBool(true));

    // A value the user sets replaces the stored text.
    Configuration::Settings chosen = p.load().settings;
    // In the cases for these two keys, the new values must replace the text kept so far. In the
    // other cases this is an ordinary change that has to reach the file.
    chosen.sessionResumePreference = Configuration::SessionResumePreference::neverResume;
    chosen.maxLogsPerProject = 77;
    p.storage.saveSettings(chosen);
    const Configuration::Settings stored = p.load().settings;
    EXPECT_EQ(stored.maxLogsPerProject, 77);
    EXPECT_EQ(stored.sessionResumePreference, Configuration::SessionResumePreference::neverResume);
}

// The last function turns the case name into the test's suffix. GoogleTest requires these to be
// unique and made of letters, digits and underscores. The last two entries leave reported empty
// and so expect a load without a message.
INSTANTIATE_TEST_SUITE_P(
    ProfileStorageRecovery, UndecodableSetting,
    testing::Values(
        StoredSetting{"enumerationCaseOfANewerVersion", QStringLiteral("sessionResumePreference"),
                      QStringLiteral("resumeOnDemand"), QStringLiteral("sessionResumePreference")},
        StoredSetting{"numberStoredAsText", QStringLiteral("maxLogsPerProject"), QStringLiteral("500"),
                      QStringLiteral("maxLogsPerProject")},
        StoredSetting{"fieldOfAGroup", QStringLiteral("mcp.port"), QStringLiteral("high"), QStringLiteral("mcp.port")},
        StoredSetting{"lenientMenuBarMode", QStringLiteral("menuBarIconMode"), QStringLiteral("futureMode"), {}},
        StoredSetting{"lenientAccent", QStringLiteral("accent"), QStringLiteral("futureAccent"), {}}),
    [](const testing::TestParamInfo<StoredSetting> &info) { return std::string(info.param.name); });

TEST(ProfileStorageRecovery, SettingsFileCarriesNoMachineLocalSyncStatus)
{
    Profile p;
    Configuration c = p.load();
    // The status exists in memory only. Both fields are filled in here, so their absence from the
    // file shows that the save left them out and not that they were empty.
    c.settings.gitSync.lastSyncDate = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    c.settings.gitSync.lastSyncError = QStringLiteral("remote refused");
    p.storage.saveSettings(c.settings);
    const QJsonObject gitSync =
        readObject(p.root + QStringLiteral("/settings.json")).value(QStringLiteral("gitSync")).toObject();
    EXPECT_FALSE(gitSync.contains(QStringLiteral("lastSyncDate")));
    EXPECT_FALSE(gitSync.contains(QStringLiteral("lastSyncError")));
}

TEST(ProfileStorageRecovery, FolderIsSyncedAfterTheFileIsReplaced)
{
    test::TempDir dir;
    const QString file = dir.filePath(QStringLiteral("a/settings.json"));
    fileops::makeFolder(dir.filePath(QStringLiteral("a")));
    // Written before the hook is set, so this write adds nothing to the list. Its content makes a
    // sync that comes too early visible, as "=old".
    fileops::writeAtomically(file, "old");
    QStringList synced;
    fileops::setFolderSyncHookForTesting([&](const QString &folder) {
        // Each sync comes after its rename: the new name holds the new bytes by then.
        const QString moved = dir.filePath(QStringLiteral("a/moved.json"));
        // The entry is read from disk at the moment of the sync. Until the rename the content
        // comes from settings.json, and afterwards from moved.json.
        synced.append(folder + QLatin1Char('=') +
                      QString::fromUtf8(fileops::read(fileops::exists(moved) ? moved : file)));
    });
    fileops::writeAtomically(file, "new");
    fileops::rename(file, dir.filePath(QStringLiteral("a/moved.json")));
    // The hook captures local variables by reference, so it must be removed before they go out of
    // scope; a later write in this program would otherwise call it.
    fileops::setFolderSyncHookForTesting({});
    const QString folder = dir.filePath(QStringLiteral("a"));
    // One sync for the atomic write and one for the rename, in the same folder. The first would
    // read "=old" if the folder were synced before the new content was in place.
    EXPECT_EQ(synced, (QStringList{folder + QStringLiteral("=new"), folder + QStringLiteral("=new")}));
    EXPECT_FALSE(fileops::exists(file));
}

// ---- damaged folders, loaded by an unprivileged user ---------------------------------------

namespace {

struct Damage {
    const char *name;
    QString target;        // relative to the profile; made unreadable, or made by `make`
    QString reported;      // must appear in the load's error
    int workspacesLoaded;  // of the two in the profile
    bool settingsReadable; // the custom settings survive
    bool stateReadable;    // the saved selection survives
    // Writes `target` (given the profile folder) instead of taking its permissions away.
    std::function<void(const QString &profile, const QString &target)> make = {};
};

void copyFrom(const QString &relative, const QString &profile, const QString &target)
{
    // The source is relative to the profile, but the target is a complete path, as the test passes
    // it to make.
    fileops::copy(profile + QLatin1Char('/') + relative, target);
}

void writeBytes(const QByteArray &bytes, const QString &target)
{
    fileops::writeAtomically(target, bytes);
}

// Must stay in the namespace of Damage for the same reason as the printer of StoredSetting.
void PrintTo(const Damage &d, std::ostream *os)
{
    *os << d.name;
}

class DamagedProfile : public testing::TestWithParam<Damage> {};

// Runs `body` in a child process as the user "nobody" (when this test runs as root) and answers
// its exit status; the child's own checks travel back through files.
int runUnprivileged(const std::function<void()> &body)
{
    // The child works on a copy of the parent's memory, so nothing that body assigns to captured
    // variables is seen by the caller. Results have to go through a file or the exit status.
    const pid_t child = fork();
    if (child == 0) {
        // Root ignores permission bits, so a file with mode 0 would still be readable and the
        // damage would have no effect. A process that is already unprivileged stays as it is.
        if (geteuid() == 0) {
            const passwd *nobody = getpwnam("nobody");
            // The groups must be dropped before the user: after setuid the process no longer has
            // the right to change them. Any failure ends the child, so body never runs with root's
            // rights.
            if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                setuid(nobody->pw_uid) != 0) {
                _exit(3);
            }
        }
        body();
        // _exit rather than exit or return: the child must neither run the parent's exit handlers,
        // nor write out its copied output buffers, nor continue with the remaining tests.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit status and gives -1, so a crash in body fails the
    // caller's check for 0 just as an error status does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void chownTree(const QString &path, uid_t uid, gid_t gid)
{
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // The iterator yields only what lies below path, so path itself is handled separately. The
    // result is stored because the C library may warn about an unused one.
    [[maybe_unused]] int ignored = ::chown(QFile::encodeName(path).constData(), uid, gid);
    while (it.hasNext()) {
        ignored = ::chown(QFile::encodeName(it.next()).constData(), uid, gid);
    }
}

} // namespace

TEST_P(DamagedProfile, LoadsTheRestReportsTheDamageAndOverwritesNothingThatFailed)
{
    const Damage &d = GetParam();
    test::TempDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    const QString profile = root + QStringLiteral("/profiles/default");
    fileops::makeFolder(profile);
    // The profile is written by the storage class and not copied from the fixture, so the folders
    // have the names it chooses itself. The target paths in the table of cases must match them.
    FolderStorageManager storage(profile);
    Configuration::Settings settings = Configuration::Settings::makeDefault();
    settings.shellPath = QStringLiteral("/bin/custom-shell");
    storage.saveSettings(settings);
    Workspace shop;
    shop.id = kShopId;
    shop.name = QStringLiteral("Shop");
    Service web;
    // The service and the Shop view get fixed ids because the damage table names their files. The
    // Notes view keeps the id it was made with, as no case refers to it.
    web.id = QUuid(QStringLiteral("A1000000-0000-4000-8000-000000000001"));
    web.name = QStringLiteral("web");
    web.command = QStringLiteral("make");
    web.workingDirectory = QStringLiteral("/tmp");
    shop.projects.append(web);
    Workspace notes;
    notes.id = kNotesId;
    notes.name = QStringLiteral("Notes");
    storage.saveWorkspace(shop);
    storage.saveWorkspace(notes);
    Layout shopView = view(QStringLiteral("Shop view"), kShopId);
    shopView.id = QUuid(QStringLiteral("D1000000-0000-4000-8000-000000000001"));
    storage.saveLayout(shopView);
    storage.saveLayout(view(QStringLiteral("Notes view"), kNotesId));
    TransientState state = TransientState::empty();
    state.hasLaunchedBefore = true;
    state.hasMovedPreferences = true;
    state.lastSelectedWorkspaceId = kNotesId;
    storage.saveTransientState(state);
    // The temporary QSettings writes its file when it is destroyed at the end of this statement,
    // so defaults.ini exists before the folder is handed to the other user.
    QSettings(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat).setValue(QStringLiteral("x"), 1);

    const passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    if (geteuid() == 0) {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        // The child runs as nobody and must be able to enter the temporary folder, read the
        // profile and write both the profile and the report.
        chownTree(dir.path(), nobody->pw_uid, nobody->pw_gid);
    }
    const QString target = profile + QLatin1Char('/') + d.target;
    if (d.make) {
        d.make(profile, target);
    }
    // Catches a target path that no longer matches the layout on disk. The case would otherwise
    // damage nothing.
    ASSERT_TRUE(fileops::exists(target));
    // Files made by the case were created by root and are handed over too. They are meant to fail
    // by their content or place, not by their owner.
    if (geteuid() == 0) {
        chownTree(dir.path(), nobody->pw_uid, nobody->pw_gid);
    }
    if (!d.make) {
        // Mode 0 denies access to the owner as well, so nobody cannot read the target despite
        // owning it.
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0), 0);
    }
    // Taken after the damage, so that the comparison covers the damaged bytes themselves,
    // including files the case has just made.
    const auto before = hashes(profile);

    // Lies beside root and not inside the profile, so it neither takes part in the load nor
    // appears in the hashes.
    const QString report = dir.filePath(QStringLiteral("report.json"));
    const int status = runUnprivileged([&] {
        ConfigurationManager::Options options;
        options.profileRoot = root;
        // Declared before the manager, which gets a pointer to it through the options, so it is
        // destroyed after the manager.
        QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        options.userDefaults = &defaults;
        options.commitSink = [](const QString &) {};
        ConfigurationManager manager(options);
        // load() is a coroutine; waitFor runs the event loop until it has finished. The error and
        // the workspace count are meaningful only after that.
        QCoro::waitFor(manager.load());
        QJsonObject out;
        // These values are collected before the edits below, so they describe the load alone. No
        // error becomes an empty string, which fails the parent's search for the reported path.
        out.insert(QStringLiteral("error"), manager.lastError().value_or(QString()));
        out.insert(QStringLiteral("workspaces"), manager.configuration().workspaces.size());
        // What a user does next: change a setting, edit a workspace, touch the selection, quit.
        manager.modifySettings([](Configuration::Settings &s) { s.confirmBeforeClosingPane = false; });
        // If Shop did not load, as when its folder cannot be read, no workspace is edited. The
        // selection is still set to its id.
        for (Workspace w : manager.configuration().workspaces) {
            if (w.id == kShopId) {
                w.color = QStringLiteral("00FF00");
                manager.updateWorkspace(w);
            }
        }
        manager.saveSelectedIds(kShopId, std::nullopt, std::nullopt);
        manager.prepareForTermination();
        QFile file(report);
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(out).toJson());
    });
    ::chmod(QFile::encodeName(target).constData(), 0755);
    // The target's mode was restored just before this, because a failing ASSERT leaves the test at
    // once. The hashes below also need to enter the folder again.
    ASSERT_EQ(status, 0);
    const QJsonObject out = json::parseObject(fileops::read(report));

    EXPECT_TRUE(out.value(QStringLiteral("error")).toString().contains(d.reported))
        << out.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_EQ(out.value(QStringLiteral("workspaces")).toInt(), d.workspacesLoaded);
    // The damaged part keeps every byte; nothing was removed.
    const auto after = hashes(profile);
    // The target works as a prefix, so this covers one file or a whole subtree: for "workspaces"
    // it is each file of both workspaces.
    expectUnchanged(before, after, {d.target});
    // Files outside the target may change, since settings, state and Shop were edited, but none
    // may disappear.
    for (const QString &file : before.keys()) {
        EXPECT_TRUE(after.contains(file)) << file.toStdString();
    }
    // What did load was not replaced by defaults or emptied.
    if (d.settingsReadable) {
        // The child changed another setting and thereby had the file rewritten. Had the load
        // fallen back to defaults, the custom shell would be lost now.
        EXPECT_EQ(readObject(profile + QStringLiteral("/settings.json")).value(QStringLiteral("shellPath")).toString(),
                  QStringLiteral("/bin/custom-shell"));
    }
    if (d.stateReadable) {
        EXPECT_TRUE(
            readObject(profile + QStringLiteral("/state.json")).value(QStringLiteral("hasLaunchedBefore")).toBool());
    }
    // A service that could not be read keeps its place in its workspace's order.
    const QString shopFile =
        profile + QStringLiteral("/workspaces/") + json::uuidText(kShopId) + QStringLiteral("/workspace.json");
    if (d.workspacesLoaded == 2 && QFileInfo(shopFile).isReadable()) {
        // The child changed Shop's colour, so workspace.json was saved from a workspace that may
        // have been loaded without its service. Writing out only the loaded services would give an
        // empty order; the id of the unread one must still be there.
        EXPECT_EQ(readObject(shopFile).value(QStringLiteral("projectOrder")).toArray(),
                  QJsonArray{QStringLiteral("A1000000-0000-4000-8000-000000000001")});
    }
}

// The first six cases make the target unreadable, the other five write something unusual. Both
// workspaces load except where their own folders are closed: closing "workspaces" leaves 0,
// closing Shop's folder leaves 1.
INSTANTIATE_TEST_SUITE_P(
    ProfileStorageRecovery, DamagedProfile,
    testing::Values(
        Damage{"views_folder", QStringLiteral("workspaces/11111111-1111-4111-8111-111111111111/views"),
               QStringLiteral("workspaces/11111111-1111-4111-8111-111111111111/views"), 2, true, true},
        Damage{"workspaces_folder", QStringLiteral("workspaces"), QStringLiteral("workspaces"), 0, true, true},
        Damage{"settings_file", QStringLiteral("settings.json"), QStringLiteral("settings.json"), 2, false, true},
        Damage{"state_file", QStringLiteral("state.json"), QStringLiteral("state.json"), 2, true, false},
        Damage{"service_file",
               QStringLiteral("workspaces/11111111-1111-4111-8111-111111111111/projects/"
                              "A1000000-0000-4000-8000-000000000001.json"),
               QStringLiteral("projects/A1000000-0000-4000-8000-000000000001.json"), 2, true, true},
        Damage{"workspace_folder", QStringLiteral("workspaces/11111111-1111-4111-8111-111111111111"),
               QStringLiteral("workspaces/11111111-1111-4111-8111-111111111111"), 1, true, true},
        Damage{"empty_service_file", kWebFile, QStringLiteral("projects/A1000000-0000-4000-8000-000000000001.json"), 2,
               true, true, [](const QString &, const QString &target) { writeBytes({}, target); }},
        Damage{"service_file_of_the_wrong_type", kWebFile,
               QStringLiteral("projects/A1000000-0000-4000-8000-000000000001.json"), 2, true, true,
               [](const QString &, const QString &target) { writeBytes(R"({"id": 7, "name": ["web"]})", target); }},
        Damage{"workspace_copied_under_another_name", QStringLiteral("workspaces/Notes_copy"),
               QStringLiteral("workspaces/Notes_copy"), 2, true, true,
               [](const QString &profile, const QString &target) {
                   // The copy holds the same workspace id under a folder name that is no id at
                   // all. The count stays 2, because the second folder is reported and not loaded.
                   copyFrom(QStringLiteral("workspaces/2222AAAA-2222-4222-8222-22222222AAAA"), profile, target);
               }},
        Damage{"second_copy_of_a_view",
               QStringLiteral("workspaces/2222AAAA-2222-4222-8222-22222222AAAA/views/"
                              "D1000000-0000-4000-8000-000000000001.json"),
               QStringLiteral("workspaces/2222AAAA-2222-4222-8222-22222222AAAA/views/"
                              "D1000000-0000-4000-8000-000000000001.json"),
               2, true, true,
               [](const QString &profile, const QString &target) {
                   // The same view then exists in two workspace folders. The report must name the
                   // copy in Notes, not the original in Shop.
                   copyFrom(kShopFolder + QStringLiteral("/views/D1000000-0000-4000-8000-000000000001.json"), profile,
                            target);
               }},
        Damage{"services_without_their_workspace",
               QStringLiteral("workspaces/33333333-3333-4333-8333-333333333333/projects/"
                              "A3000000-0000-4000-8000-000000000001.json"),
               QStringLiteral("workspaces/33333333-3333-4333-8333-333333333333"), 2, true, true,
               [](const QString &profile, const QString &target) {
                   // Neither the 33333333-... folder nor its projects folder exists yet, and no
                   // workspace.json is written there. The report is expected to name the folder
                   // rather than the service file in it.
                   fileops::makeFolder(paths::parent(target));
                   copyFrom(kWebFile, profile, target);
               }}),
    [](const testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });

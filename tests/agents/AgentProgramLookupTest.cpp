/*
 * Checks how an agent type is matched to a program on disk and to an icon. A lookup tries a list
 * of candidate paths first, then a wider search that also uses the current PATH and the login
 * shell's PATH. Off the main thread the caller waits for that search; on the main thread it runs
 * in the background and the caller gets nullopt until it is done. Results are kept for the whole
 * process, so the fixture clears them around each test. The icon tests build a registry and an
 * icon store in a temporary folder and check which source wins.
 */
#include "agents/AgentTypeInfo.h"
#include "agents/HarnessIconStore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QUuid>

#include <future>
#include <thread>

using namespace bramblet;
using bramblet::test::TempDir;
using bramblet::test::waitUntil;

namespace {

// Every case uses its own program name: candidate lists are kept per name for the process.
QString uniqueName(const char *stem)
{
    // The Id128 form has no braces or dashes, so the name is the stem, one dash and 12 hex digits.
    return QString::fromLatin1(stem) + u'-' + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Replaces PATH (and optionally SHELL) for one case and puts them back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    // Two of these may be alive for the same variable. They are destroyed in reverse order, so the
    // inner one restores the outer one's value and the outer one the original.
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

class AgentProgramLookupTest : public testing::Test {
protected:
    // Cleared on both sides of a test because the cache also remembers failed searches.
    void SetUp() override { AgentTypeInfo::clearExecutableCache(); }
    void TearDown() override { AgentTypeInfo::clearExecutableCache(); }

    QString program(const QString &folder, const QString &name) const
    {
        const QString path = dir.write(folder + u'/' + name, "#!/bin/sh\nexit 0\n");
        // Adds the owner's execute bit to the permissions the file already has; without it the
        // file would not count as a program.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }
    QString folder(const QString &name) const
    {
        QDir().mkpath(dir.filePath(name));
        return dir.filePath(name);
    }
    // A registry with one shipped harness whose program is `binary`.
    std::unique_ptr<HarnessRegistry> registryWith(const QString &id, const QString &binary) const
    {
        // An empty binary is allowed and describes a plain shell. Both values are filled in by one
        // arg call, so a percent sign in the first cannot be taken for a place marker of the
        // second.
        dir.write(QStringLiteral("harnesses/") + id + QStringLiteral(".json"),
                  QStringLiteral(R"({"id":"%1","name":"%1","binary":"%2"})").arg(id, binary).toUtf8());
        auto registry = std::make_unique<HarnessRegistry>(
            HarnessRegistry::Folders{dir.filePath(QStringLiteral("harnesses")), dir.filePath(QStringLiteral("user"))});
        // The registry has to be loaded before it is handed to a lookup.
        registry->load();
        return registry;
    }
    // Off the main thread the lookup may run the search itself and wait for it.
    static std::optional<QString> lookUpInBackground(const AgentType &type, const HarnessRegistry &registry)
    {
        // get() waits for the thread to finish, so the captured references stay valid for as long
        // as it uses them.
        return std::async(std::launch::async, [&] { return AgentTypeInfo::executablePath(type, registry); }).get();
    }

    TempDir dir;
};

TEST_F(AgentProgramLookupTest, CandidatesAreTheUsualFoldersThenPathWithoutDuplicatesOrEmptyEntries)
{
    const QString name = uniqueName("cand");
    const QString home = QDir::homePath();
    // The leading, doubled and trailing colons make empty entries, which are dropped. /usr/bin is
    // already among the usual folders, so it keeps its earlier place and is not repeated after
    // /opt/a.
    ScopedEnv path("PATH", ":/opt/a::/usr/bin:/opt/b:");
    const QStringList expected{
        home + QStringLiteral("/.local/bin/") + name,
        QStringLiteral("/usr/local/bin/") + name,
        QStringLiteral("/usr/bin/") + name,
        home + QStringLiteral("/.npm-global/bin/") + name,
        home + QStringLiteral("/.") + name + QStringLiteral("/bin/") + name,
        QStringLiteral("/opt/a/") + name,
        QStringLiteral("/opt/b/") + name,
    };
    EXPECT_EQ(AgentTypeInfo::candidatePaths(name), expected);

    // PATH is read once per name.
    ScopedEnv other("PATH", "/opt/c");
    EXPECT_EQ(AgentTypeInfo::candidatePaths(name), expected);
}

TEST_F(AgentProgramLookupTest, FindsAProgramOnPathAndAShellNeedsNone)
{
    const QString name = uniqueName("agent");
    const QString bin = folder(QStringLiteral("bin"));
    const QString path = program(QStringLiteral("bin"), name);
    ScopedEnv env("PATH", bin.toUtf8() + ":/usr/bin:/bin");
    const auto registryPtr = registryWith(QStringLiteral("tool"), name);
    const auto &registry = *registryPtr;

    // This runs on the main thread and still answers at once, because the program lies in a
    // candidate folder and no search is needed.
    EXPECT_EQ(AgentTypeInfo::executablePath(AgentType(QStringLiteral("tool")), registry), path);
    EXPECT_TRUE(AgentTypeInfo::isInstalled(AgentType(QStringLiteral("tool")), registry));

    const auto shellPtr = registryWith(QStringLiteral("plain"), QString());
    const auto &shell = *shellPtr;
    // A harness with an empty binary has no path and yet counts as installed.
    EXPECT_EQ(AgentTypeInfo::executablePath(AgentType(QStringLiteral("plain")), shell), std::nullopt);
    EXPECT_TRUE(AgentTypeInfo::isInstalled(AgentType(QStringLiteral("plain")), shell));

    // An unregistered kind runs a program named after itself.
    const QString other = uniqueName("loose");
    const QString otherPath = program(QStringLiteral("bin"), other);
    // PATH still holds the bin folder when this name is first looked up, so that folder is among
    // its candidates.
    EXPECT_EQ(AgentTypeInfo::executablePath(AgentType(other), registry), otherPath);
}

TEST_F(AgentProgramLookupTest, AFileThatIsNotExecutableIsNotAProgram)
{
    const QString name = uniqueName("plainfile");
    const QString bin = folder(QStringLiteral("bin"));
    dir.write(QStringLiteral("bin/") + name, "data");
    ScopedEnv env("PATH", bin.toUtf8() + ":/usr/bin:/bin");
    const auto registryPtr = registryWith(QStringLiteral("tool"), name);
    const auto &registry = *registryPtr;
    // Asked off the main thread, so nullopt is the result of a finished search and not just "not
    // known yet".
    EXPECT_EQ(lookUpInBackground(AgentType(QStringLiteral("tool")), registry), std::nullopt);
    EXPECT_FALSE(AgentTypeInfo::isInstalled(AgentType(QStringLiteral("tool")), registry));
}

TEST_F(AgentProgramLookupTest, RemovedProgramIsNotSearchedForAgainUntilTheCacheIsCleared)
{
    const QString name = uniqueName("moving");
    const QString first = folder(QStringLiteral("first"));
    const QString later = folder(QStringLiteral("later"));
    const QString firstPath = program(QStringLiteral("first"), name);
    ScopedEnv env("PATH", first.toUtf8() + ":/usr/bin:/bin");
    const auto registryPtr = registryWith(QStringLiteral("tool"), name);
    const auto &registry = *registryPtr;
    const AgentType type(QStringLiteral("tool"));
    // Fixes the candidates of this name, with the first folder among them, and leaves the path
    // found in the cache.
    ASSERT_EQ(lookUpInBackground(type, registry), firstPath);

    // Moved to a folder that only the search sees (the candidates of the name are fixed now).
    QFile::remove(firstPath);
    const QString laterPath = program(QStringLiteral("later"), name);
    ScopedEnv moved("PATH", later.toUtf8() + ":/usr/bin:/bin");
    // The program is on the new PATH, but the remembered path is gone and no new search is made,
    // so both threads get nullopt. Only clearing the cache lets the search find the later folder.
    EXPECT_EQ(lookUpInBackground(type, registry), std::nullopt);
    EXPECT_EQ(AgentTypeInfo::executablePath(type, registry), std::nullopt);

    AgentTypeInfo::clearExecutableCache();
    EXPECT_EQ(lookUpInBackground(type, registry), laterPath);
}

TEST_F(AgentProgramLookupTest, ProgramInstalledIntoACandidateFolderAfterAFailedSearchIsFound)
{
    const QString name = uniqueName("late");
    const QString bin = folder(QStringLiteral("bin"));
    ScopedEnv env("PATH", bin.toUtf8() + ":/usr/bin:/bin");
    const auto registryPtr = registryWith(QStringLiteral("tool"), name);
    const auto &registry = *registryPtr;
    const AgentType type(QStringLiteral("tool"));
    // This failure is remembered, but the candidate folders are still checked on each lookup. That
    // is why the program written next is found without clearing the cache, even on the main
    // thread.
    EXPECT_EQ(lookUpInBackground(type, registry), std::nullopt);
    const QString path = program(QStringLiteral("bin"), name);
    EXPECT_EQ(AgentTypeInfo::executablePath(type, registry), path);
}

TEST_F(AgentProgramLookupTest, MainThreadAnswersNothingFirstAndTheBackgroundSearchFillsTheCache)
{
    const QString name = uniqueName("outside");
    const QString hidden = folder(QStringLiteral("hidden"));
    ScopedEnv env("PATH", "/usr/bin:/bin");
    // Called only for its side effect: the list is fixed while PATH lacks the hidden folder, so
    // that only the wider search can find the program.
    AgentTypeInfo::candidatePaths(name); // fixed without the hidden folder
    const QString path = program(QStringLiteral("hidden"), name);
    ScopedEnv wider("PATH", hidden.toUtf8() + ":/usr/bin:/bin");
    const auto registryPtr = registryWith(QStringLiteral("tool"), name);
    const auto &registry = *registryPtr;
    const AgentType type(QStringLiteral("tool"));

    // The first call has no answer yet and starts the background search.
    EXPECT_EQ(AgentTypeInfo::executablePath(type, registry), std::nullopt);
    // Polls with the same call until the search has stored its result.
    EXPECT_TRUE(waitUntil([&] { return AgentTypeInfo::executablePath(type, registry) == path; }));
    EXPECT_TRUE(AgentTypeInfo::isInstalled(type, registry));
}

TEST_F(AgentProgramLookupTest, SearchAlsoUsesTheLoginShellsPath)
{
    const QString name = uniqueName("shellonly");
    const QString shellBin = folder(QStringLiteral("shell-bin"));
    const QString path = program(QStringLiteral("shell-bin"), name);
    // A login shell whose profile talks before it prints PATH.
    const QString shell = dir.write(QStringLiteral("fake-shell"),
                                    QStringLiteral("#!/bin/sh\necho 'Welcome back'\necho\nPATH=/usr/bin:%1:/bin\n"
                                                   "eval \"$3\"\n")
                                        .arg(shellBin)
                                        .toUtf8());
    QFile::setPermissions(shell, QFile::permissions(shell) | QFileDevice::ExeOwner);
    ScopedEnv env("PATH", "/usr/bin:/bin");
    ScopedEnv shellEnv("SHELL", shell.toUtf8());
    // Cleared again now that SHELL is replaced, so nothing learnt from another shell can answer.
    AgentTypeInfo::clearExecutableCache();

    EXPECT_TRUE(AgentTypeInfo::loginShellPathEntries().contains(shellBin));
    // PATH itself holds only /usr/bin and /bin here, so the hit must come from the shell's list.
    EXPECT_EQ(AgentTypeInfo::locateWithWhich(name), path);
    EXPECT_EQ(AgentTypeInfo::locateWithWhich(uniqueName("nowhere")), std::nullopt);
}

TEST_F(AgentProgramLookupTest, FailingLoginShellLeavesTheOtherFolders)
{
    const QString name = uniqueName("onpath");
    const QString bin = folder(QStringLiteral("bin"));
    const QString path = program(QStringLiteral("bin"), name);
    ScopedEnv env("PATH", bin.toUtf8() + ":/usr/bin:/bin");
    ScopedEnv shellEnv("SHELL", "/nonexistent/shell");
    AgentTypeInfo::clearExecutableCache();
    // A shell that cannot be started gives an empty list, not an error, and the search goes on
    // with PATH.
    EXPECT_TRUE(AgentTypeInfo::loginShellPathEntries().isEmpty());
    EXPECT_EQ(AgentTypeInfo::locateWithWhich(name), path);
}

// Icons.

QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const QByteArray kProgramIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>)";

struct IconCase {
    const char *name;
    QString iconField; // empty: none
    QString symbol;    // empty: none
    bool brandIcons;
    bool userImage;
    AgentTypeInfo::AgentIcon::Kind kind;
    bool isTemplate;
    // Compared only for symbols and assets; the image cases leave it empty.
    QString expectedName;
};

// GoogleTest finds this by argument lookup and prints the case's name in messages; otherwise it
// would dump the bytes of the struct.
void PrintTo(const IconCase &c, std::ostream *out)
{
    *out << c.name;
}

class AgentIconTest : public testing::TestWithParam<IconCase> {};

TEST_P(AgentIconTest, PicksTheFirstUsableSource)
{
    using Kind = AgentTypeInfo::AgentIcon::Kind;
    const auto &c = GetParam();
    TempDir dir;
    // Each optional field brings its own leading comma, so the JSON stays valid with none, one or
    // both.
    QString extra;
    if (!c.iconField.isEmpty())
        extra += QStringLiteral(R"(,"icon":"%1")").arg(c.iconField);
    if (!c.symbol.isEmpty())
        extra += QStringLiteral(R"(,"symbol":"%1")").arg(c.symbol);
    dir.write(QStringLiteral("shipped/a.json"),
              QStringLiteral(R"({"id":"brand","name":"Brand","binary":"brand"%1})").arg(extra).toUtf8());
    HarnessRegistry registry({dir.filePath(QStringLiteral("shipped")), dir.filePath(QStringLiteral("user"))});
    registry.load();
    // Without this check a harness file that failed to load would show up further down as a wrong
    // icon.
    ASSERT_TRUE(registry.errors().isEmpty()) << registry.errors().first().reason.toStdString();

    // The settings live in a file of the test's own folder, so the user's real settings are
    // neither read nor changed.
    QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    HarnessIconStore store(dir.filePath(QStringLiteral("icons")), &defaults);
    store.setUsesBrandIcons(c.brandIcons);
    QImage own(16, 16, QImage::Format_ARGB32);
    // Blue, while the harness's PNG is red, so the comparison at the end shows which picture was
    // used.
    own.fill(Qt::blue);
    if (c.userImage)
        store.setImages(
            {{QStringLiteral("brand"), HarnessIconImage{own, QSizeF(16, 16), true, QStringLiteral("png")}}});

    // Plays the part of the symbol set: only these two names exist, so any other must fall back to
    // terminal.
    const auto known = [](const QString &name) { return name == u"terminal" || name == u"sparkle"; };
    const auto icon = AgentTypeInfo::icon(AgentType(QStringLiteral("brand")), store, known, registry);
    EXPECT_EQ(icon.kind, c.kind);
    EXPECT_EQ(icon.isTemplate, c.isTemplate);
    if (c.kind == Kind::symbol || c.kind == Kind::asset) {
        EXPECT_EQ(icon.name, c.expectedName);
    } else {
        EXPECT_FALSE(icon.image.isNull());
    }
    if (c.userImage) {
        EXPECT_EQ(icon.image, own);
    }
}

// These two are built before main, in the order they are defined in this file, so they must stay
// below kProgramIcon.
const QString kPngUrl = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes().toBase64());
const QString kSvgUrl = QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(kProgramIcon.toBase64());

using K = AgentTypeInfo::AgentIcon::Kind;
// The order of preference is the user's image, then the harness's icon if brand icons are on, then
// the symbol. The user's image is shown even with brand icons off. An SVG or a shipped asset is a
// template, while a PNG from the harness is not, and the "asset:" prefix is cut from the reported
// name.
INSTANTIATE_TEST_SUITE_P(
    Sources, AgentIconTest,
    testing::Values(IconCase{"UserImageWinsOverBrandIcon", kPngUrl, {}, true, true, K::image, true, {}},
                    IconCase{"UserImageShownWithBrandIconsOff", kPngUrl, {}, false, true, K::image, true, {}},
                    IconCase{"BrandIconsOffUseTheSymbol", kPngUrl, QStringLiteral("sparkle"), false, false, K::symbol,
                             false, QStringLiteral("sparkle")},
                    IconCase{"PngDataUrlKeepsItsColours", kPngUrl, {}, true, false, K::image, false, {}},
                    IconCase{"SvgDataUrlIsATemplate", kSvgUrl, {}, true, false, K::image, true, {}},
                    IconCase{"ShippedAssetIsATemplate",
                             QStringLiteral("asset:brand-mark"),
                             {},
                             true,
                             false,
                             K::asset,
                             true,
                             QStringLiteral("brand-mark")},
                    IconCase{"UnknownSymbolIsTerminal",
                             {},
                             QStringLiteral("no-such-glyph"),
                             true,
                             false,
                             K::symbol,
                             false,
                             QStringLiteral("terminal")}),
    bramblet::test::caseName);

TEST(AgentIconFallback, UnregisteredKindShowsTheTerminalSymbol)
{
    TempDir dir;
    HarnessRegistry registry({dir.filePath(QStringLiteral("shipped")), dir.filePath(QStringLiteral("user"))});
    registry.load();
    QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    HarnessIconStore store(dir.filePath(QStringLiteral("icons")), &defaults);
    store.setUsesBrandIcons(true);
    // The callback accepts any symbol name, so terminal is chosen here because the type is
    // unregistered, not because a symbol was unknown.
    const auto icon = AgentTypeInfo::icon(
        AgentType(QStringLiteral("stranger")), store, [](const QString &) { return true; }, registry);
    EXPECT_EQ(icon.kind, AgentTypeInfo::AgentIcon::Kind::symbol);
    EXPECT_EQ(icon.name, QStringLiteral("terminal"));
}

} // namespace

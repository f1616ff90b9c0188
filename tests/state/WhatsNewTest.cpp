/*
 * Checks when the release notes are copied into a folder and opened in a drawer, and when a stored
 * marker keeps them closed. The fixture builds a new WhatsNew for each call, so two calls in a row
 * act like two launches that share only the settings, the disk and the drawer. The drawer logs
 * closes and opens in one list, so their order is compared too. Heading parsing has its own table,
 * because the heading line is the value stored as the marker.
 */
#include "state/WhatsNew.h"

#include "support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace bramblet;
using bramblet::test::TempDir;

namespace {

// openFile() only logs and adds nothing to files, so a test that needs open tabs fills files
// itself; closeTab() does drop the tab from it.
class RecordingDrawer final : public WhatsNewDrawer {
public:
    QList<OpenFile> files;
    QStringList log;
    QList<OpenFile> openFiles() const override { return files; }
    void closeTab(const QUuid &id) override
    {
        log << QStringLiteral("close ") + id.toString(QUuid::WithoutBraces);
        files.removeIf([&](const OpenFile &f) { return f.id == id; });
    }
    void openFile(const QString &path) override { log << QStringLiteral("open ") + path; }
};

// Tells a replaced file from an untouched one even when both hold the same bytes; 0 means stat
// failed.
ino_t whatsNewInode(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// The notes, the copy's folder, a throw-away defaults file and a drawer, all in one temporary folder.
struct WhatsNewFixture {
    // Must stay the first member: defaults, notesPath and copy build their paths from it, and
    // members are initialized in declaration order.
    TempDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    RecordingDrawer drawer;
    QString notesPath = dir.filePath(QStringLiteral("WhatsNew.md"));
    QString copy = dir.filePath(QStringLiteral("support/What's New.md"));

    WhatsNewFixture(const QByteArray &notes = "# What's New\n\n## Bramblet 2.0\n- faster\n")
    {
        dir.write(QStringLiteral("WhatsNew.md"), notes);
        QDir().mkpath(dir.filePath(QStringLiteral("support")));
    }
    WhatsNew whatsNew() { return WhatsNew(drawer, defaults, notesPath, dir.filePath(QStringLiteral("support"))); }
    // The QVariant is invalid while no marker was ever stored, which is how the tests tell "none"
    // from an empty text.
    QVariant seen() const { return defaults.value(QLatin1String(WhatsNew::kSeenKey)); }
};

} // namespace

struct HeadingCase {
    const char *name;
    QString notes;
    std::optional<QString> heading;
};

class ReleaseHeading : public testing::TestWithParam<HeadingCase> {};

TEST_P(ReleaseHeading, IsTheFirstSecondLevelHeadingLineWhole)
{
    EXPECT_EQ(WhatsNew::releaseHeading(GetParam().notes), GetParam().heading);
}

// A heading needs "## " at the very start of its line. "##Bramblet 2.0" lacks the space and is
// passed over for "## Real", and the first case keeps its trailing space because the line is
// returned untrimmed.
INSTANTIATE_TEST_SUITE_P(Cases, ReleaseHeading,
                         testing::Values(HeadingCase{"AfterTitleAndBlankLine",
                                                     "# What's New\n\n## Bramblet 2.0 \n## 1.9", "## Bramblet 2.0 "},
                                         HeadingCase{"NoSpaceAfterHashes", "##Bramblet 2.0\n## Real", "## Real"},
                                         HeadingCase{"ThirdLevelIsNot", "### Detail\n", std::nullopt},
                                         HeadingCase{"IndentedIsNot", " ## 2.0\n", std::nullopt},
                                         HeadingCase{"Empty", "", std::nullopt}),
                         bramblet::test::caseName);

struct LoadCase {
    const char *name;
    std::optional<QByteArray> notes; // none: the build has no notes
    std::optional<QString> marker;   // before the load
    bool freshProfile;               // the first workspace was just made
    bool opens;
    std::optional<QString> markerAfter;
};

class WhatsNewAtLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(WhatsNewAtLoad, OpensOncePerRelease)
{
    const LoadCase &c = GetParam();
    WhatsNewFixture f(c.notes.value_or(QByteArray()));
    // The fixture has already written a file, if only an empty one, so a build without notes is
    // made by deleting it.
    if (!c.notes) {
        QFile::remove(f.notesPath);
    }
    if (c.marker) {
        f.defaults.setValue(QLatin1String(WhatsNew::kSeenKey), *c.marker);
    }
    // Marking comes before the load, so the load finds the current heading already stored and
    // opens nothing.
    if (c.freshProfile) {
        f.whatsNew().markSeen();
    }
    f.whatsNew().showIfNewRelease();
    EXPECT_EQ(f.drawer.log, c.opens ? QStringList{QStringLiteral("open ") + f.copy} : QStringList{});
    EXPECT_EQ(f.seen().isValid() ? std::optional<QString>(f.seen().toString()) : std::nullopt, c.markerAfter);

    f.drawer.log.clear();
    // Stays silent in every row: by now the marker equals the heading, or there is no heading to
    // compare, or there are no notes.
    f.whatsNew().showIfNewRelease(); // the next launch
    EXPECT_TRUE(f.drawer.log.isEmpty());
}

const QByteArray kNotes = "# What's New\n\n## Bramblet 2.0\n- faster\n";

// The marker is compared exactly: "## bramblet 2.0" differs from "## Bramblet 2.0" only in case,
// yet the notes open and the marker is overwritten. Without a heading the old "## Bramblet 1.0"
// stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhatsNewAtLoad,
    testing::Values(LoadCase{"FreshProfile", kNotes, std::nullopt, true, false, QStringLiteral("## Bramblet 2.0")},
                    LoadCase{"SameRelease", kNotes, QStringLiteral("## Bramblet 2.0"), false, false,
                             QStringLiteral("## Bramblet 2.0")},
                    LoadCase{"NoMarkerYet", kNotes, std::nullopt, false, true, QStringLiteral("## Bramblet 2.0")},
                    LoadCase{"NewRelease", kNotes, QStringLiteral("## Bramblet 1.0"), false, true,
                             QStringLiteral("## Bramblet 2.0")},
                    LoadCase{"MarkerDiffersInCase", kNotes, QStringLiteral("## bramblet 2.0"), false, true,
                             QStringLiteral("## Bramblet 2.0")},
                    LoadCase{"NotesWithoutHeading", QByteArray("Just notes\n"), QStringLiteral("## Bramblet 1.0"),
                             false, false, QStringLiteral("## Bramblet 1.0")},
                    LoadCase{"NoNotes", std::nullopt, std::nullopt, true, false, std::nullopt}),
    bramblet::test::caseName);

TEST(WhatsNew, NotesWithoutHeadingOpenOnlyFromTheMenuAndLeaveTheMarker)
{
    WhatsNewFixture f("Just notes\n");
    f.whatsNew().showIfNewRelease();
    EXPECT_TRUE(f.drawer.log.isEmpty());
    f.whatsNew().show();
    EXPECT_EQ(f.drawer.log, QStringList{QStringLiteral("open ") + f.copy});
    // With no heading there is nothing to store, so even an explicit show() leaves the marker
    // unset.
    EXPECT_FALSE(f.seen().isValid());
}

TEST(WhatsNew, MissingNotesDoNothing)
{
    WhatsNewFixture f;
    QFile::remove(f.notesPath);
    f.whatsNew().show();
    f.whatsNew().showIfNewRelease();
    f.whatsNew().markSeen();
    EXPECT_TRUE(f.drawer.log.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(f.copy));
    EXPECT_FALSE(f.seen().isValid());
}

TEST(WhatsNew, EqualCopyIsOnlyActivatedAndAnEditedOneReplacedWithItsFirstTabClosed)
{
    WhatsNewFixture f;
    f.whatsNew().show();
    const ino_t first = whatsNewInode(f.copy);
    const QUuid tab = QUuid::createUuid();
    const QUuid twin = QUuid::createUuid();
    // An unrelated tab comes first and two tabs share the copy, so the log shows that the match is
    // by path and that just the first match is closed.
    f.drawer.files = {{QUuid::createUuid(), f.dir.filePath(QStringLiteral("other.md"))}, {tab, f.copy}, {twin, f.copy}};
    f.drawer.log.clear();

    f.whatsNew().show();
    EXPECT_EQ(f.drawer.log, QStringList{QStringLiteral("open ") + f.copy});
    EXPECT_EQ(whatsNewInode(f.copy), first); // not rewritten

    f.dir.write(QStringLiteral("support/What's New.md"), "my notes");
    f.drawer.log.clear();
    f.whatsNew().show();
    EXPECT_EQ(
        f.drawer.log,
        (QStringList{QStringLiteral("close ") + tab.toString(QUuid::WithoutBraces), QStringLiteral("open ") + f.copy}));
    EXPECT_EQ(f.dir.read(QStringLiteral("support/What's New.md")), "# What's New\n\n## Bramblet 2.0\n- faster\n");
}

TEST(WhatsNew, UnwritableCopySaysSoAndIsTriedAgainNextTime)
{
    WhatsNewFixture f;
    // With a plain file in the folder's place no path below it can be created, whatever the user's
    // rights, so the write is bound to fail.
    QDir(f.dir.filePath(QStringLiteral("support"))).removeRecursively();
    f.dir.write(QStringLiteral("support"), "a file where the folder should be");
    testing::internal::CaptureStdout();
    f.whatsNew().showIfNewRelease();
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 is a "starts with" test; the reason after the colon is left open.
    EXPECT_EQ(out.rfind(QStringLiteral("[WhatsNew] could not write %1: ").arg(f.copy).toStdString(), 0), 0u) << out;
    EXPECT_TRUE(f.drawer.log.isEmpty());
    EXPECT_FALSE(f.seen().isValid());
}

TEST(WhatsNew, TheBuildCarriesNotesWithAReleaseHeading)
{
    WhatsNewFixture f;
    // Built without the two paths, so the notes read here are not the fixture's.
    const std::optional<QString> notes = WhatsNew(f.drawer, f.defaults).bundledWhatsNew();
    ASSERT_TRUE(notes.has_value());
    EXPECT_TRUE(WhatsNew::releaseHeading(*notes).has_value());
}

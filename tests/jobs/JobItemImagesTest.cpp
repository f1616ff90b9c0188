// Paths an agent filed, resolved inside a run's folders on real folders (links, "..", paths that do
// not exist yet), the pictures of an images item, the file kinds behind them, and the allow rules
// of a project folder's agent settings in a real git checkout and its linked worktree.

#include "jobs/JobItemImages.h"
#include "jobs/JobFolderRuleFile.h"
#include "jobs/JobItemFiling.h"
#include "model/FileKind.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImageReader>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// run/ is the run's folder; outside/ lies beside it. run/out links to outside/, run/in links to
// run/sub, run/out.png links to outside/secret.png.
class RunFolders : public ::testing::Test {
protected:
    // The writes come first because they create run/ and outside/; a link can only be made in a
    // folder that already exists.
    void SetUp() override
    {
        m_dir.write(QStringLiteral("run/sub/a.png"), "png");
        m_dir.write(QStringLiteral("run/b.png"), "png");
        m_dir.write(QStringLiteral("outside/secret.png"), "png");
        ASSERT_TRUE(QFile::link(path(QStringLiteral("outside")), path(QStringLiteral("run/out"))));
        ASSERT_TRUE(QFile::link(path(QStringLiteral("run/sub")), path(QStringLiteral("run/in"))));
        ASSERT_TRUE(QFile::link(path(QStringLiteral("outside/secret.png")), path(QStringLiteral("run/out.png"))));
        // Resolved paths come back with links followed, so expectations are built on the canonical
        // run folder. The temporary folder may itself sit behind a link, and then the plain path
        // would not match.
        m_run = QFileInfo(path(QStringLiteral("run"))).canonicalFilePath();
    }

    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    TempDir m_dir;
    QString m_run;
};

// An empty resolved means the run folder itself, which is a different answer from nullptr.
struct ResolveCase {
    const char *name;
    const char *path;
    const char *resolved; // below the run folder; nullptr: refused
};

// RunFolders already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base. SetUp builds fresh folders for each case.
class JobPathsInsideFolders : public RunFolders, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(JobPathsInsideFolders, PathsResolveOnlyInsideTheRunsFolders)
{
    const ResolveCase &c = GetParam();
    // The folder is handed over in its plain form while the expected result is canonical, so both
    // the folder and the filed path have to be brought to the same form before they are compared.
    const std::optional<QString> resolved =
        JobItemFiling::resolvePath(QString::fromUtf8(c.path), {path(QStringLiteral("run"))});
    if (!c.resolved) {
        EXPECT_EQ(resolved, std::nullopt);
        return;
    }
    const QString expected = QString::fromUtf8(c.resolved);
    // The "(none)" fallback turns an unexpected refusal into a readable mismatch instead of
    // reading an empty optional. For an empty expectation no slash is added: "." gives m_run,
    // while "in/a.png" gives m_run plus "/sub/a.png".
    EXPECT_EQ(resolved.value_or(QStringLiteral("(none)")), expected.isEmpty() ? m_run : m_run + u'/' + expected);
}

// The hard cases mix missing parts with links. "out/new.png" does not exist, so the link has to be
// followed on the existing parent, which leads to outside/. "missing/../out/secret.png" shows no
// link until the dots are folded away, so the path must be checked again after cleaning.
// "missing/../sub/a.png" takes the same route and stays inside.
INSTANTIATE_TEST_SUITE_P(
    Paths, JobPathsInsideFolders,
    ::testing::Values(ResolveCase{"relativeInside", "sub/a.png", "sub/a.png"}, ResolveCase{"theFolderItself", ".", ""},
                      ResolveCase{"dotsThatStayInside", "sub/../b.png", "b.png"},
                      ResolveCase{"throughALinkThatStaysInside", "in/a.png", "sub/a.png"},
                      ResolveCase{"notThereYet", "sub/new/report.png", "sub/new/report.png"},
                      ResolveCase{"notThereYetWithDots", "missing/../sub/a.png", "sub/a.png"},
                      ResolveCase{"dotsOutOfTheFolder", "../outside/secret.png", nullptr},
                      ResolveCase{"throughALinkToOutside", "out/secret.png", nullptr},
                      ResolveCase{"aLinkedFileOutside", "out.png", nullptr},
                      ResolveCase{"aMissingFolderThenBackOntoALink", "missing/../out/secret.png", nullptr},
                      ResolveCase{"aMissingFileBehindALink", "out/new.png", nullptr},
                      ResolveCase{"anAbsolutePathElsewhere", "/etc/passwd", nullptr},
                      ResolveCase{"empty", "", nullptr}),
    caseName);

TEST_F(RunFolders, NoFoldersPlaceNothingAndAnyFolderOfTheListMay)
{
    // With no folder to lie in, even an existing absolute path is refused, and so is an absent
    // path when there is a folder.
    EXPECT_EQ(JobItemFiling::resolvePath(path(QStringLiteral("run/b.png")), {}), std::nullopt);
    EXPECT_EQ(JobItemFiling::resolvePath(std::nullopt, {path(QStringLiteral("run"))}), std::nullopt);
    const QString secret = QFileInfo(path(QStringLiteral("outside/secret.png"))).canonicalFilePath();
    // The path starts in run/ and leaves it through the link, yet it is accepted because its
    // target lies in the second folder. The target is held against the whole list, not just the
    // folder the path started from.
    EXPECT_EQ(JobItemFiling::resolvePath(QStringLiteral("out/secret.png"),
                                         {path(QStringLiteral("run")), path(QStringLiteral("outside"))}),
              secret);
}

TEST_F(RunFolders, APathNoPartOfWhichExistsIsOnlyCleaned)
{
    EXPECT_EQ(JobItemFiling::canonicalPath(QStringLiteral("nowhere/./a/../b")), QStringLiteral("nowhere/b"));
    // Here run/ exists and x does not: the existing part becomes canonical and the rest is only
    // cleaned, so "x/./y/../z" ends as "x/z".
    EXPECT_EQ(JobItemFiling::canonicalPath(path(QStringLiteral("run/x/./y/../z"))), m_run + QStringLiteral("/x/z"));
}

TEST_F(RunFolders, TwentyPicturesAreShownTheRestCountedAndRefusedPathsListed)
{
    QStringList paths;
    for (int i = 0; i < 25; ++i) {
        const QString name = QStringLiteral("pics/%1.png").arg(i);
        m_dir.write(QStringLiteral("run/") + name, "png");
        paths.append(name);
    }
    // The same picture by another name is shown once and not counted again.
    paths.insert(1, path(QStringLiteral("run/pics/0.png")));
    // The link in leads to run/sub, whose parent is run/, so following the link and folding the
    // dots as text both end at pics/0.png.
    paths.insert(2, QStringLiteral("in/../pics/0.png"));
    m_dir.write(QStringLiteral("run/drawing.svg"), "<svg/>");
    m_dir.write(QStringLiteral("run/notes.txt"), "text");
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("run/folder.png"))));
    QFile big(path(QStringLiteral("run/big.png")));
    // One byte over the limit is refused, while limit.png below, at exactly the limit, is shown.
    // Both files hold no picture data, so the choice cannot depend on decoding them.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(JobItemImages::maximumBytes + 1));
    big.close();
    QFile limit(path(QStringLiteral("run/limit.png")));
    ASSERT_TRUE(limit.open(QIODevice::WriteOnly) && limit.resize(JobItemImages::maximumBytes));
    limit.close();
    // Each entry fails for its own reason: an SVG, a text file, a folder with a picture's name,
    // one byte too many, and a link to outside. b.png is a good picture and is refused only
    // because the second argument of sorted() names it. missing.png does not exist. The repeated
    // drawing.svg shows that refusals keep their order and duplicates, unlike shown pictures.
    const QStringList refused{QStringLiteral("drawing.svg"), QStringLiteral("notes.txt"),  QStringLiteral("folder.png"),
                              QStringLiteral("big.png"),     QStringLiteral("out.png"),    QStringLiteral("b.png"),
                              QStringLiteral("missing.png"), QStringLiteral("drawing.svg")};
    paths = QStringList{QStringLiteral("limit.png")} + refused + paths;
    const JobItemImages images = JobItemImages::sorted(paths, {QStringLiteral("b.png")}, {path(QStringLiteral("run"))});
    EXPECT_EQ(images.refused, refused);
    // 26 distinct pictures pass: limit.png and pics/0 to pics/24. The first 20 are limit.png and
    // pics/0 to pics/18, which puts pics/18 at index 19 and leaves pics/19 to pics/24, six files,
    // as the count not shown.
    ASSERT_EQ(images.shown.size(), 20);
    EXPECT_EQ(images.shown[0], m_run + QStringLiteral("/limit.png"));
    EXPECT_EQ(images.shown[1], m_run + QStringLiteral("/pics/0.png"));
    EXPECT_EQ(images.shown[19], m_run + QStringLiteral("/pics/18.png"));
    EXPECT_EQ(images.notShown, 6);

    // The same file that was shown above is refused once there is no folder to resolve it in.
    const JobItemImages lost = JobItemImages::sorted({QStringLiteral("limit.png")}, {}, {});
    EXPECT_EQ(lost.refused, QStringList{QStringLiteral("limit.png")});
    EXPECT_TRUE(lost.shown.isEmpty());
}

TEST_F(RunFolders, AFinalLinkIsNotAPictureFile)
{
    EXPECT_TRUE(JobItemImages::isImageFile(path(QStringLiteral("run/b.png"))));
    // The link points at the very file accepted above and stays inside the run folder, so only its
    // being a link can make the answer false.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("run/b.png")), path(QStringLiteral("run/link.png"))));
    EXPECT_FALSE(JobItemImages::isImageFile(path(QStringLiteral("run/link.png"))));
    EXPECT_FALSE(JobItemImages::isImageFile(path(QStringLiteral("run/gone.png"))));
}

TEST(FileKindTest, ExtensionsGiveTheirKinds)
{
    // Upper case does not matter, the dot in the folder name "a.b" is not taken for an extension,
    // and names with an unknown extension or none fall back to text.
    const std::pair<const char *, FileKind> cases[] = {
        {"README.md", FileKind::markdown},   {"notes.MDX", FileKind::markdown}, {"main.cpp", FileKind::code},
        {"data.json", FileKind::code},       {"icon.svg", FileKind::svg},       {"photo.PNG", FileKind::image},
        {"a.b/photo.jpeg", FileKind::image}, {"clip.mp4", FileKind::video},     {"song.mp3", FileKind::audio},
        {"Makefile", FileKind::text},        {"notes.txt", FileKind::text},     {"archive.zip", FileKind::text}};
    for (const auto &[path, kind] : cases)
        EXPECT_EQ(filekind::fromPath(QString::fromLatin1(path)), kind) << path;
}

TEST(FileKindTest, PicturesAreTheFormatsTheImageReaderDecodes)
{
    // The formats depend on the Qt image plugins installed, so the expectation is read at run time
    // rather than fixed. SVG is left out of the list because it has a kind of its own, whether or
    // not Qt can decode it.
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    for (const char *extension : {"png", "jpg", "jpeg", "gif", "bmp", "ico", "pbm", "pgm", "ppm", "xbm", "xpm", "webp",
                                  "tiff", "heic", "psd", "avif"}) {
        const bool decodes = readable.contains(QByteArray(extension));
        EXPECT_EQ(filekind::fromPath(QStringLiteral("x.") + QLatin1String(extension)) == FileKind::image, decodes)
            << extension;
    }
}

class JobFolderRules : public ::testing::Test {
protected:
    // Passing the folder with -C leaves the test process's working directory alone. The function
    // returns void because ASSERT_EQ needs that.
    static void git(const QString &folder, const QStringList &arguments)
    {
        const ProgramResult result =
            runProgram(QStringLiteral("git"), QStringList{QStringLiteral("-C"), folder} + arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    }

    TempDir m_dir;
};

TEST_F(JobFolderRules, ALinkedWorktreeReadsTheMainCheckoutsSettings)
{
    const QString main = m_dir.filePath(QStringLiteral("main"));
    ASSERT_TRUE(QDir().mkpath(main));
    git(main, {QStringLiteral("init"), QStringLiteral("-q")});
    // The identity is given on the command line so that the commit works on a machine without a
    // git configuration. The commit gives the worktree added below something to check out.
    git(main,
        {QStringLiteral("-c"), QStringLiteral("user.name=t"), QStringLiteral("-c"), QStringLiteral("user.email=t@t"),
         QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
         QStringLiteral("start")});
    const QString linked = m_dir.filePath(QStringLiteral("linked"));
    git(main, {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), linked});
    m_dir.write(QStringLiteral("main/.claude/settings.json"),
                R"j({"permissions": {"allow": ["Bash(git status)", 3, "Read"]}})j");
    m_dir.write(QStringLiteral("main/.claude/settings.local.json"), "{not json");
    // This file is a decoy: its rule must not turn up in the result, although it lies in the
    // worktree that is asked about.
    m_dir.write(QStringLiteral("linked/.claude/settings.json"), R"j({"permissions": {"allow": ["Bash(rm *)"]}})j");
    ASSERT_TRUE(QDir().mkpath(linked + QStringLiteral("/src")));

    // Loading starts in a subfolder of the worktree, so the lookup has to climb to its root and
    // from there reach the main checkout.
    const QList<JobFolderRuleFile> files = JobFolderRuleFile::load(linked + QStringLiteral("/src"));
    const QString base = QFileInfo(main).canonicalFilePath();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(QFileInfo(files[0].path).canonicalFilePath(), base + QStringLiteral("/.claude/settings.json"));
    // The number 3 among the rules is skipped without spoiling the strings around it.
    EXPECT_EQ(files[0].allowRules, (QStringList{QStringLiteral("Bash(git status)"), QStringLiteral("Read")}));
    EXPECT_EQ(QFileInfo(files[1].path).canonicalFilePath(), base + QStringLiteral("/.claude/settings.local.json"));
    // A file that cannot be parsed is still listed, with no rule list at all, so that it can be
    // told apart from a file that allows nothing.
    EXPECT_EQ(files[1].allowRules, std::nullopt);
}

TEST_F(JobFolderRules, AFolderOutsideGitReadsItsOwnFiles)
{
    const QString folder = m_dir.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A settings file that does not exist gives no entry, unlike one that exists but cannot be
    // read as settings.
    EXPECT_TRUE(JobFolderRuleFile::load(folder).isEmpty());
    m_dir.write(QStringLiteral("plain/.claude/settings.local.json"), R"j({"permissions": []})j");
    // The trailing "/." has to be cleaned away, as the path expected below shows.
    const QList<JobFolderRuleFile> files = JobFolderRuleFile::load(folder + QStringLiteral("/."));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].path, QDir::cleanPath(folder) + QStringLiteral("/.claude/settings.local.json"));
    // Permissions of the wrong type count as no rules, not as an unreadable file.
    EXPECT_EQ(files[0].allowRules, QStringList());
    m_dir.write(QStringLiteral("plain/.claude/settings.json"), R"j({"other": true})j");
    // The shared settings file comes before the local one, so first() is the file just written; an
    // object without permissions gives an empty list.
    EXPECT_EQ(JobFolderRuleFile::load(folder).first().allowRules, QStringList());
    // Valid JSON whose root is not an object is treated like a file that cannot be parsed.
    m_dir.write(QStringLiteral("plain/.claude/settings.json"), R"j(["not", "an object"])j");
    EXPECT_EQ(JobFolderRuleFile::load(folder).first().allowRules, std::nullopt);
}

} // namespace

// The palette's file index on real folders: a git work tree lists tracked and untracked files
// without ignored or deleted ones, a plain folder and a job worktree are walked, excluded kinds
// stay out, folders are listed again only after 10 s, a folder no longer requested is dropped and
// its late listing not stored, and a git that hangs is killed with its group and the folder walked.

#include "drawer/FileIndex.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>

namespace bramblet::test {
namespace {

struct IndexJobs : JobWorktreeLookup {
    QMap<QString, Kind> kinds;
    Known lookupKnown(const QString &path) const override { return {kinds.value(path, Kind::none), path, {}, {}, {}}; }
};

struct IndexFixture {
    TempDir temp;
    QString folder(const QString &name, const QStringList &files)
    {
        const QString root = QFileInfo(temp.path()).canonicalFilePath() + u'/' + name;
        QDir().mkpath(root);
        for (const QString &file : files) {
            QDir().mkpath(QFileInfo(root + u'/' + file).path());
            temp.write(name + u'/' + file, "x\n");
        }
        return root;
    }
    void git(const QString &root, const QStringList &arguments)
    {
        const ProgramResult result = runProgram("git",
                                                QStringList{"-c", "user.name=T", "-c", "user.email=t@example.com", "-c",
                                                            "commit.gpgsign=false", "-C", root} +
                                                    arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    }
};

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

TEST(FileIndex, ListingsByGitOrByWalk)
{
    IndexFixture f;
    const QStringList files{
        "README",      "src/app.ts", "image.PNG", "archive.zip", "lib.dylib", ".hidden", "node_modules/pkg/index.js",
        "ignored.log", "gone.txt"};
    const QString repo = f.folder("repo", files);
    f.temp.write("repo/.gitignore", "*.log\n");
    f.git(repo, {"init", "-q"});
    f.git(repo, {"add", "README", "src/app.ts", "gone.txt", ".gitignore"});
    f.git(repo, {"commit", "-q", "-m", "start"});
    QFile::remove(repo + "/gone.txt");
    const QString plain = f.folder("plain", files);
    const QString empty = f.folder("empty", {});
    f.git(empty, {"init", "-q"});

    struct Case {
        const char *name;
        QString root;
        bool useGit;
        QStringList expected;
    };
    const Case cases[] = {
        {"git", repo, true, {".gitignore", ".hidden", "README", "node_modules/pkg/index.js", "src/app.ts"}},
        {"walk", plain, true, {"README", "ignored.log", "gone.txt", "src/app.ts"}},
        {"jobWorktreeIsWalked", repo, false, {"README", "ignored.log", "src/app.ts"}},
        {"emptyWorkTree", empty, true, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sorted(FileIndex::listFiles(c.root, c.useGit, {}, 30000)), sorted(c.expected)) << c.name;
    }
}

TEST(FileIndex, RequestsListAgainAfterTenSecondsAndDropFoldersNoLongerNamed)
{
    IndexFixture f;
    const QString a = f.folder("a", {"one.txt"});
    const QString b = f.folder("b", {"two.txt"});
    auto jobs = std::make_shared<IndexJobs>();
    jobs->kinds.insert(b, JobWorktreeLookup::Kind::notLoaded); // walked, never asked of git
    FileIndex index(jobs);
    QDateTime now = QDateTime::currentDateTimeUtc();
    index.clock = [&now] { return now; };

    index.request({a, b, a});
    EXPECT_EQ(index.inFlight().size(), 2);
    ASSERT_TRUE(waitUntil([&] { return index.inFlight().isEmpty(); }));
    EXPECT_EQ(index.filesByRoot().value(a), (QStringList{"one.txt"}));
    EXPECT_EQ(index.filesByRoot().value(b), (QStringList{"two.txt"}));

    now = now.addSecs(5);
    index.request({a, b});
    EXPECT_TRUE(index.inFlight().isEmpty());
    now = now.addSecs(5);
    index.request({a});
    EXPECT_EQ(index.inFlight(), (QSet<QString>{a}));
    EXPECT_FALSE(index.filesByRoot().contains(b));

    // a is dropped while its listing runs: the listing ends unstored.
    index.request({});
    EXPECT_TRUE(index.filesByRoot().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return index.inFlight().isEmpty(); }));
    EXPECT_TRUE(index.filesByRoot().isEmpty());
}

TEST(FileIndex, AHungGitIsKilledWithItsGroupAndTheFolderWalked)
{
    IndexFixture f;
    const QString root = f.folder("project", {"main.c"});
    const QString pidFile = f.temp.filePath("helper.pid");
    // A git that starts a helper and never answers.
    const QString fake =
        f.temp.write("git", QStringLiteral("#!/bin/sh\nsleep 300 &\necho $! > '%1'\nwait\n").arg(pidFile).toUtf8());
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_EQ(FileIndex::listFiles(root, true, fake, 300), (QStringList{"main.c"}));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t helper = pid_t(file.readAll().trimmed().toLongLong());
    ASSERT_GT(helper, 0);
    // Killed with the group; it may linger as a zombie until its parent's parent reaps it.
    EXPECT_TRUE(waitUntil([helper] {
        QFile status(QStringLiteral("/proc/%1/stat").arg(helper));
        if (!status.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = status.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close > 0 && line.mid(close + 2, 1) == "Z";
    }));
}

TEST(FileIndex, ExcludedKindsByLastExtension)
{
    struct Case {
        const char *path;
        bool excluded;
    };
    const Case cases[] = {
        {"image.PNG", true}, {"a/b/archive.tar.gz", true}, {"README", false},         {"src/.zip", false},
        {"lib.so", true},    {"notes.txt", false},         {"dir.png/file.c", false}, {"trailing.", false}};
    for (const Case &c : cases)
        EXPECT_EQ(FileIndex::isExcluded(QString::fromUtf8(c.path)), c.excluded) << c.path;
}

} // namespace
} // namespace bramblet::test

// The run tool's install: the copy in the program's resources lands in ~/.bramblet/bin as an
// executable, is left alone while it is the same, and is replaced when it differs or lost its
// execute bit.

#include "state/RunToolInstall.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace bramblet {
namespace {

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

mode_t modeOf(const QString &path)
{
    return statOf(path).st_mode & 07777;
}

TEST(RunToolInstall, InstallsOnceAndMendsACopyThatDiffersOrCannotRun)
{
    test::TempDir home;
    const QString destination = runtool::destination(home.path());
    EXPECT_TRUE(destination.endsWith(u"/.bramblet/bin/bramblet-run"));
    runtool::install(runtool::bundledPath(), destination);
    EXPECT_EQ(modeOf(destination), mode_t(0755));
    QFile bundled(runtool::bundledPath());
    ASSERT_TRUE(bundled.open(QIODevice::ReadOnly));
    const QByteArray bytes = bundled.readAll();
    EXPECT_TRUE(bytes.startsWith("#!/usr/bin/env bash\n"));
    EXPECT_EQ(home.read(QStringLiteral(".bramblet/bin/bramblet-run")), bytes);

    // The same executable copy: nothing is written (the file keeps its inode).
    const ino_t inode = statOf(destination).st_ino;
    runtool::install(runtool::bundledPath(), destination);
    EXPECT_EQ(statOf(destination).st_ino, inode);

    ASSERT_EQ(::chmod(QFile::encodeName(destination).constData(), 0644), 0);
    runtool::install(runtool::bundledPath(), destination);
    EXPECT_EQ(modeOf(destination), mode_t(0755));

    home.write(QStringLiteral(".bramblet/bin/bramblet-run"), "#!/bin/sh\necho old\n");
    runtool::install(runtool::bundledPath(), destination);
    EXPECT_EQ(home.read(QStringLiteral(".bramblet/bin/bramblet-run")), bytes);
}

TEST(RunToolInstall, AMissingToolSaysSo)
{
    test::TempDir home;
    try {
        runtool::install(home.filePath(QStringLiteral("nothing")), runtool::destination(home.path()));
        FAIL() << "no error";
    } catch (const BrambletRunToolError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("bramblet-run isn't in the app bundle"));
    }
    EXPECT_FALSE(QFileInfo::exists(runtool::destination(home.path())));
}

} // namespace
} // namespace bramblet

#pragma once

// A real git repository "shop" with folders api/, web/ and docs/ committed, a folder local/ that
// is not (so it exists only in the main checkout), and two more worktrees: shop-feature on branch
// "feature" and shop-detached on a detached head. Paths are git's own (symbolic links resolved).

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace bramblet::test {

struct RunFromRepository {
    TempDir dir;
    QString root, feature, detached, head;

    static bool git(const QString &folder, const QStringList &arguments, QString *output = nullptr)
    {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(QStringLiteral("git"),
                      QStringList{QStringLiteral("-c"), QStringLiteral("user.name=t"), QStringLiteral("-c"),
                                  QStringLiteral("user.email=t@t")} +
                          arguments);
        const bool ok = process.waitForFinished(kProgramDeadlineMs) && process.exitCode() == 0;
        if (output) {
            *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        }
        return ok;
    }

    RunFromRepository()
    {
        const QString base = QFileInfo(dir.path()).canonicalFilePath();
        root = base + QStringLiteral("/shop");
        feature = base + QStringLiteral("/shop-feature");
        detached = base + QStringLiteral("/shop-detached");
        for (const char *file : {"api/main.txt", "web/main.txt", "docs/readme.txt"}) {
            dir.write(QStringLiteral("shop/") + QLatin1String(file), "x");
        }
        ok = git(root, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")}) &&
            git(root, {QStringLiteral("add"), QStringLiteral(".")}) &&
            git(root,
                {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first")}) &&
            git(root, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}, &head) &&
            git(root,
                {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
                 QStringLiteral("feature"), feature}) &&
            git(root,
                {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("--detach"),
                 detached});
        // Made after the commit: only the main checkout has it.
        dir.write(QStringLiteral("shop/local/main.txt"), "x");
    }

    bool ok = false;
};

} // namespace bramblet::test

// The folder rules of a Claude job as the job sheet lists them, over real folders: no settings
// files, an empty allow list beside two local rules, a file that isn't valid JSON, and a new folder
// read again.

#include "job_views/JobFolderRulesField.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

namespace bramblet {
namespace {

// Runs the rules field over temporary folders and reads back the labels it shows. Each step writes
// settings files, sets the folder, waits until isLoading is false and only then collects the
// texts, since the files may not have been read before that. This helper creates the missing
// .claude folder first, and a failed ASSERT in it leaves only the helper, not the calling test.
void writeFolderRuleFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList folderRuleTexts(const JobFolderRulesField &field)
{
    // A widget passed to deleteLater stays a child until this event is handled, so a label on its
    // way out could otherwise still be found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList texts;
    for (const QLabel *label : field.findChildren<QLabel *>()) {
        // The field is never shown, so visibility is asked relative to it.
        if (label->isVisibleTo(&field))
            texts << label->text();
    }
    return texts;
}

TEST(JobFolderRulesFieldView, ListsOnlyFilesWithRulesOrProblems)
{
    Theme theme;
    test::TempDir bare;
    JobFolderRulesField field(theme, bare.path(), false);
    ASSERT_TRUE(test::waitUntil([&] { return !field.isLoading(); }));
    EXPECT_TRUE(folderRuleTexts(field).contains(
        QStringLiteral("No allow rules in .claude/settings.json or .claude/settings.local.json.")));

    test::TempDir folder;
    writeFolderRuleFile(folder.filePath(QStringLiteral(".claude/settings.json")), R"({"permissions": {"allow": []}})");
    // The delimiter json is needed because the rules contain a closing parenthesis followed by a
    // quote, which would end a plain raw string.
    writeFolderRuleFile(folder.filePath(QStringLiteral(".claude/settings.local.json")),
                        R"json({"permissions": {"allow": ["Bash(npm test)", "Read(src/**)"]}})json");
    field.setFolder(folder.path());
    ASSERT_TRUE(test::waitUntil([&] { return !field.isLoading(); }));
    // Two files exist, but the one with the empty allow list is left out.
    ASSERT_EQ(jobfolderrules::listed(field.files()).size(), 1);
    EXPECT_TRUE(jobfolderrules::listed(field.files()).first().path.endsWith(u"settings.local.json"));
    const QStringList shown = folderRuleTexts(field);
    EXPECT_TRUE(shown.contains(QStringLiteral("Bash(npm test)")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Read(src/**)")));
    EXPECT_FALSE(
        shown.contains(QStringLiteral("No allow rules in .claude/settings.json or .claude/settings.local.json.")));

    writeFolderRuleFile(folder.filePath(QStringLiteral(".claude/settings.local.json")), "[1, 2");
    // Going through the bare folder makes the next path a change, so the rewritten file is read
    // again.
    field.setFolder(bare.path());
    field.setFolder(folder.path());
    ASSERT_TRUE(test::waitUntil([&] { return !field.isLoading(); }));
    EXPECT_TRUE(
        folderRuleTexts(field).contains(QStringLiteral("Bramblet couldn't read this file: it isn't valid JSON.")));
}

TEST(JobFolderRulesFieldView, HelpNamesWorktreeRunsOnlyWhenTheJobHasThem)
{
    EXPECT_TRUE(jobfolderrules::help(false).endsWith(QStringLiteral("adds a rule to settings.local.json.")));
    EXPECT_TRUE(jobfolderrules::help(true).endsWith(QStringLiteral(" Worktree action runs don't get these rules.")));
    EXPECT_EQ(
        jobfolderrules::shownPath(QStringLiteral("/home/ana/code/.claude/settings.json"), QStringLiteral("/home/ana")),
        QStringLiteral("~/code/.claude/settings.json"));
    // A path outside the home folder comes back whole.
    EXPECT_EQ(jobfolderrules::shownPath(QStringLiteral("/home/anna/x"), QStringLiteral("/home/ana")),
              QStringLiteral("/home/anna/x"));
}

} // namespace
} // namespace bramblet

// The skills installer on real folders: what it copies, what it replaces, and that nothing a user
// made or changed is ever lost (every such case moves the whole folder into the backups first).

#include "agents/AgentSkills.h"
#include "agents/MCPInstaller.h"
#include "model/Paths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bramblet::test {
namespace {

// Builds a SKILL.md with the version line inside the front matter and the marker right after it,
// so skillText(2) holds "bramblet-skill-version: 2" and then the marker comment. Passing false for
// withMarker leaves the version in place but makes a file the installer does not take for one of
// its own.
QByteArray skillText(int version, bool withMarker = true, const QByteArray &body = "Use the tools.\n")
{
    QByteArray text = "---\nname: x\nbramblet-skill-version: " + QByteArray::number(version) + "\n---\n";
    if (withMarker)
        text += "<!-- Bramblet App Skills -->\n";
    return text + body;
}

// Every file below a folder with its bytes, by relative path.
QMap<QString, QByteArray> treeOf(const QString &folder)
{
    // Keyed by path relative to the folder, so two copies in different places compare equal when
    // their files and bytes are the same.
    QMap<QString, QByteArray> files;
    // Hidden files and links with a missing target are listed too, so they count as differences.
    // Only files are listed, so an empty folder leaves no trace in the map.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return files;
}

// Gives each test a temporary folder with a "bundle" that plays the app's shipped skills and a
// "home" that plays the user's. The tests change files on disk and call install() again, so one
// run knows about an earlier one only through what that run left under home.
class AgentLauncherSkills : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both skills start at version 1, so a test makes an upgrade by shipping 2 or more and
        // makes a lower installed version with 0.
        ship(QStringLiteral("bramblet"), 1);
        ship(QStringLiteral("persist"), 1);
    }

    // The shipped copy of one skill: its SKILL.md and a helper file in a sub-folder.
    void ship(const QString &name, int version, const QByteArray &helper = "echo helper\n")
    {
        // Calling this again for the same name overwrites the shipped copy, which is how a test
        // plays an app update. Unless a helper text is passed, only SKILL.md changes between
        // versions.
        dir.write(QStringLiteral("bundle/%1/SKILL.md").arg(name), skillText(version));
        dir.write(QStringLiteral("bundle/%1/scripts/helper.sh").arg(name), helper);
    }
    // Takes the skill out of the bundle only. skills() goes on listing its name, so the installer
    // has to notice that a known name no longer has a shipped folder.
    void retire(const QString &name) { QDir(dir.filePath(QStringLiteral("bundle/") + name)).removeRecursively(); }

    AgentSkills skills() const
    {
        // A new value is built on each call, so two calls of skills().install() behave like two
        // separate runs of the program and share nothing in memory.
        AgentSkills s;
        s.names = {QStringLiteral("bramblet"), QStringLiteral("persist")};
        s.bundledDir = dir.filePath(QStringLiteral("bundle"));
        // The order matters: the expected report lines list the claude folder before the agents
        // folder.
        s.skillsDirs = {claude(), agents()};
        s.stateDir = dir.filePath(QStringLiteral("home/.bramblet"));
        return s;
    }
    QString claude() const { return dir.filePath(QStringLiteral("home/.claude/skills")); }
    QString agents() const { return dir.filePath(QStringLiteral("home/.agents/skills")); }
    QString installed(const QString &name) const { return claude() + u'/' + name; }
    QStringList backups() const
    {
        // The System flag keeps links with a missing target in the list, since a backup may itself
        // be a link. A backups folder that does not exist gives an empty list, which is what the
        // tests for "no backup" look for.
        return QDir(skills().backupsPath())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    }
    // An index past the end gives an empty name and so the path of the backups folder itself, not
    // a crash. Tests therefore assert the number of backups before they use this.
    QString backup(int index) const { return skills().backupsPath() + u'/' + backups().value(index); }

    TempDir dir;
};

// The manual step, run under sh as a person pasting it would, leaves the same files the installer
// copies: from a shipped folder on disk and from the program's own resources.
TEST_F(AgentLauncherSkills, ManualStepRunUnderShGivesTheShippedFiles)
{
    const QString home = dir.filePath(QStringLiteral("home"));
    // Builds the step for the given skills and runs its text. It is used twice, once for the
    // test's bundle and once for the skills the program ships.
    const auto runStep = [&](const AgentSkills &from) {
        const std::optional<MCPInstaller::SetupStep> step = skillsSetupStep(from);
        EXPECT_TRUE(step);
        if (!step)
            return;
        EXPECT_EQ(step->id, QStringLiteral("skills"));
        EXPECT_EQ(step->title, QStringLiteral("Install the bramblet skill"));
        // With -e the shell stops at the first command that fails, so a failure in the middle
        // gives a non-zero exit code and is not hidden by a later command that works.
        const ProgramResult run = runProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-ec"), step->text});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString() << step->text.toStdString();
    };

    runStep(skills());
    for (const QString &folder : {claude(), agents()}) {
        EXPECT_EQ(treeOf(folder + QStringLiteral("/bramblet")),
                  treeOf(dir.filePath(QStringLiteral("bundle/bramblet"))));
        EXPECT_EQ(treeOf(folder + QStringLiteral("/persist")), treeOf(dir.filePath(QStringLiteral("bundle/persist"))));
    }
    // The two-argument form of arg() fills each place marker in one pass, so both uses of %1
    // become the claude folder and both uses of %2 the agents folder.
    EXPECT_EQ(skillsSetupStep(skills())->detail,
              QStringLiteral("Copies it to %1/bramblet and %1/persist and %2/bramblet and %2/persist. It tells agents "
                             "how to use Bramblet's tools.")
                  .arg(paths::abbreviateTilde(claude()), paths::abbreviateTilde(agents())));

    // Clears what the first step copied, so the files compared below can only come from the second
    // step.
    QDir(home).removeRecursively();
    const AgentSkills shipped = AgentSkills::shipped(home);
    ASSERT_TRUE(shipped.bundledDir);
    runStep(shipped);
    for (const QString &folder : {claude(), agents()}) {
        for (const QString &name : shipped.names)
            EXPECT_EQ(treeOf(folder + u'/' + name), treeOf(*shipped.bundledDir + u'/' + name)) << name.toStdString();
    }

    // Without a shipped SKILL.md there is nothing to copy, so no step.
    retire(QStringLiteral("bramblet"));
    retire(QStringLiteral("persist"));
    EXPECT_FALSE(skillsSetupStep(skills()));
    // A bundle folder that is not set at all must give the same answer as a bundle folder without
    // skills.
    AgentSkills none = skills();
    none.bundledDir.reset();
    EXPECT_FALSE(skillsSetupStep(none));
}

TEST_F(AgentLauncherSkills, FirstInstallCopiesEverySkillIntoEveryFolderInOrder)
{
    // Two skills in two folders give four lines, with the folder as the outer loop and the skill
    // as the inner one.
    const QStringList lines = skills().install();
    EXPECT_EQ(lines,
              (QStringList{
                  QStringLiteral("Installed 'bramblet' version 1 to ") + claude() + QStringLiteral("/bramblet"),
                  QStringLiteral("Installed 'persist' version 1 to ") + claude() + QStringLiteral("/persist"),
                  QStringLiteral("Installed 'bramblet' version 1 to ") + agents() + QStringLiteral("/bramblet"),
                  QStringLiteral("Installed 'persist' version 1 to ") + agents() + QStringLiteral("/persist"),
              }));
    EXPECT_EQ(treeOf(agents() + QStringLiteral("/persist")), treeOf(dir.filePath(QStringLiteral("bundle/persist"))));
    const AgentSkills::Record record = skills().loadState();
    // The record is keyed by installed path and not by skill name, so the same skill in two
    // folders has two entries. That lets one copy be judged edited while the other still counts as
    // untouched.
    ASSERT_EQ(record.size(), 4);
    // The recorded hash is taken from the text of SKILL.md and is written as 64 hex digits, which
    // is 256 bits at 4 bits a digit.
    EXPECT_EQ(record.value(installed(QStringLiteral("bramblet"))).sha256,
              AgentSkills::contentHash(QString::fromUtf8(skillText(1))));
    EXPECT_EQ(record.value(installed(QStringLiteral("bramblet"))).sha256.size(), 64);
    // No staging folders are left beside the copies.
    EXPECT_EQ(QDir(claude()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("bramblet"), QStringLiteral("persist")}));
}

TEST_F(AgentLauncherSkills, SecondRunWithNothingChangedDoesNothingAndKeepsTheRecord)
{
    skills().install();
    const QString record = skills().recordPath();
    const QDateTime written = QFileInfo(record).lastModified();
    const QByteArray bytes = dir.read(QStringLiteral("home/.bramblet/skills-installed.json"));
    {
        // The file's time is moved 100 seconds back because a rewrite right after the first
        // install could carry nearly the same time and go unseen. Any write in the second run
        // would bring the time back to the present.
        QFile file(record);
        // The file has to be open for its time to be set, and this mode opens it without cutting
        // its content. The block closes it again before the next install.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Append));
        ASSERT_TRUE(file.setFileTime(written.addSecs(-100), QFileDevice::FileModificationTime));
    }
    EXPECT_TRUE(skills().install().isEmpty());
    EXPECT_EQ(QFileInfo(record).lastModified(), written.addSecs(-100));
    EXPECT_EQ(dir.read(QStringLiteral("home/.bramblet/skills-installed.json")), bytes);
}

TEST_F(AgentLauncherSkills, UpgradeOfAnUntouchedCopyReplacesItWithoutBackup)
{
    skills().install();
    // The helper changes along with the version, so comparing the trees below proves that the
    // whole folder was replaced and not just SKILL.md.
    ship(QStringLiteral("persist"), 2, "echo new helper\n");
    const QStringList lines = skills().install();
    // One line for each of the two persist copies; bramblet is still current and adds none.
    EXPECT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_EQ(treeOf(installed(QStringLiteral("persist"))), treeOf(dir.filePath(QStringLiteral("bundle/persist"))));
    // Both copies still matched what the first run recorded, so there was nothing of the user's to
    // keep.
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_EQ(skills().loadState().value(installed(QStringLiteral("persist"))).version, 2);
}

// Any change anywhere in the folder counts, not only in SKILL.md.
struct AgentLauncherUserEdit {
    // Becomes part of the test's name through caseName, so it has to be unique in the list and
    // made of letters, digits and underscores only.
    const char *name;
    // Gets the full path of one installed skill folder and changes something in it, as a user
    // would.
    std::function<void(const QString &folder)> edit;
};

// The base class is already a test fixture, so the parameter comes in through WithParamInterface.
// SetUp of the base still ships both skills before each edit is tried.
class AgentLauncherSkillsEdited : public AgentLauncherSkills,
                                  public ::testing::WithParamInterface<AgentLauncherUserEdit> {};

TEST_P(AgentLauncherSkillsEdited, UpgradeBacksUpTheWholeEditedFolderFirst)
{
    skills().install();
    const QString folder = installed(QStringLiteral("persist"));
    // Only the claude copy is edited. The agents copy stays as installed, which is why exactly one
    // backup is expected although both copies are upgraded.
    GetParam().edit(folder);
    // Taken after the edit and before the upgrade, so it is the exact content the backup has to
    // hold.
    const QMap<QString, QByteArray> edited = treeOf(folder);
    ship(QStringLiteral("persist"), 2);
    const QStringList lines = skills().install();
    // For the added empty folder this count is the real proof, because treeOf lists files only and
    // would see no difference.
    ASSERT_EQ(backups().size(), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("Backed up %1 to %2").arg(folder, backup(0))));
    EXPECT_EQ(treeOf(backup(0)), edited);
    EXPECT_EQ(treeOf(folder), treeOf(dir.filePath(QStringLiteral("bundle/persist"))));
    // The name is made of the skill, the tool folder it came from, eight digits for the day and
    // six for the time. A number is added only when that name is taken, so a single backup has
    // none.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^persist-claude-\\d{8}-\\d{6}$")).match(backups().first()).hasMatch())
        << backups().first().toStdString();
}

TEST_P(AgentLauncherSkillsEdited, RetiredSkillIsBackedUpNotLost)
{
    skills().install();
    const QString folder = installed(QStringLiteral("persist"));
    GetParam().edit(folder);
    // With the skill gone from the bundle, the backup is the one place where these files survive,
    // so they are noted here for comparison.
    const QMap<QString, QByteArray> edited = treeOf(folder);
    retire(QStringLiteral("persist"));
    const QStringList lines = skills().install();
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The untouched agents copy is removed without a backup, so only the edited one is counted
    // here.
    ASSERT_EQ(backups().size(), 1);
    EXPECT_EQ(treeOf(backup(0)), edited);
    EXPECT_TRUE(lines.contains(QStringLiteral("Removed retired skill ") + folder));
    // The entry has to go along with the folder, or the record would go on describing a copy that
    // is no longer there.
    EXPECT_FALSE(skills().loadState().contains(folder));
}

// Each case changes the folder in a different way: a changed file, a changed helper, a new file, a
// missing file and a new empty folder. A check that looked only at SKILL.md would pass the first
// and miss the other four.
INSTANTIATE_TEST_SUITE_P(
    Edits, AgentLauncherSkillsEdited,
    ::testing::Values(AgentLauncherUserEdit{"SkillFileEdited",
                                            [](const QString &f) {
                                                // Appending leaves the marker and the version line
                                                // in place, so the copy is still recognised and only
                                                // its content differs.
                                                QFile file(f + QStringLiteral("/SKILL.md"));
                                                file.open(QIODevice::Append);
                                                file.write("My own rule.\n");
                                            }},
                      AgentLauncherUserEdit{"OnlyAHelperEdited",
                                            [](const QString &f) {
                                                // SKILL.md stays exactly as installed here, so its
                                                // hash alone cannot show this edit.
                                                QFile file(f + QStringLiteral("/scripts/helper.sh"));
                                                file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                                                file.write("echo my tuned helper\n");
                                            }},
                      AgentLauncherUserEdit{"FileAdded",
                                            [](const QString &f) {
                                                QFile file(f + QStringLiteral("/notes/mine.md"));
                                                // The folder has to exist before the open below,
                                                // since opening a file for writing does not create
                                                // its parent. Building the QFile object beforehand
                                                // touches nothing on disk.
                                                QDir().mkpath(f + QStringLiteral("/notes"));
                                                file.open(QIODevice::WriteOnly);
                                                file.write("my notes\n");
                                            }},
                      AgentLauncherUserEdit{
                          "FileRemoved",
                          [](const QString &f) { QFile::remove(f + QStringLiteral("/scripts/helper.sh")); }},
                      AgentLauncherUserEdit{"EmptyFolderAdded",
                                            [](const QString &f) { QDir().mkpath(f + QStringLiteral("/drafts")); }}),
    caseName);

TEST_F(AgentLauncherSkills, EveryDifferingUpgradeIsBackedUpAgain)
{
    skills().install();
    const QString folder = installed(QStringLiteral("persist"));
    for (int version = 2; version <= 3; ++version) {
        // Each round adds a file with its own name, mine-2.txt and then mine-3.txt, to the copy
        // that the previous round had just replaced. Each backup can then be told apart by the
        // file it holds.
        dir.write(QStringLiteral("home/.claude/skills/persist/mine-%1.txt").arg(version), "mine");
        ship(QStringLiteral("persist"), version);
        skills().install();
    }
    // A backup from the first upgrade does not cover edits made after it, so two differing
    // upgrades have to leave two backups. The agents copies are untouched and add none.
    ASSERT_EQ(backups().size(), 2);
    // Both backups may be made within the same second, so the test looks in either one and does
    // not rely on which name sorts first.
    EXPECT_TRUE(QFileInfo::exists(backup(0) + QStringLiteral("/mine-2.txt")) ||
                QFileInfo::exists(backup(1) + QStringLiteral("/mine-2.txt")));
    EXPECT_TRUE(QFileInfo::exists(backup(0) + QStringLiteral("/mine-3.txt")) ||
                QFileInfo::exists(backup(1) + QStringLiteral("/mine-3.txt")));
}

TEST_F(AgentLauncherSkills, RetiredUntouchedCopyIsRemovedAndAFolderWithoutMarkerStays)
{
    skills().install();
    // Without the marker the agents copy no longer counts as one the installer made, even though
    // its version still reads 1.
    dir.write(QStringLiteral("home/.agents/skills/persist/SKILL.md"), skillText(1, false));
    retire(QStringLiteral("persist"));
    const QStringList lines = skills().install();
    // One line is expected in all: the unmarked folder is neither removed nor reported.
    EXPECT_EQ(lines, QStringList{QStringLiteral("Removed retired skill ") + installed(QStringLiteral("persist"))});
    EXPECT_FALSE(QFileInfo::exists(installed(QStringLiteral("persist"))));
    EXPECT_TRUE(QFileInfo::exists(agents() + QStringLiteral("/persist/SKILL.md")));
    EXPECT_TRUE(backups().isEmpty());
}

TEST_F(AgentLauncherSkills, CurrentCopyIsLeftAloneEvenWhenEdited)
{
    skills().install();
    // Version 5 is above the shipped 1, so there is nothing to upgrade and the user's text stays
    // where it is, with no backup and no report.
    dir.write(QStringLiteral("home/.claude/skills/persist/SKILL.md"), skillText(5, true, "mine\n"));
    EXPECT_TRUE(skills().install().isEmpty());
    EXPECT_EQ(dir.read(QStringLiteral("home/.claude/skills/persist/SKILL.md")), skillText(5, true, "mine\n"));
}

TEST_F(AgentLauncherSkills, UsersOwnFolderIsBackedUpAndReplaced)
{
    // This text has neither marker nor version, so it is plainly not an installed copy, but it
    // takes the place where a shipped skill has to go.
    dir.write(QStringLiteral("home/.claude/skills/bramblet/SKILL.md"), "my own skill\n");
    const QStringList lines = skills().install();
    ASSERT_EQ(backups().size(), 1);
    // The backup is reported first, ahead of the install line for the same folder.
    EXPECT_EQ(lines.first(),
              QStringLiteral("Backed up %1 to %2").arg(installed(QStringLiteral("bramblet")), backup(0)));
    EXPECT_EQ(treeOf(backup(0)).value(QStringLiteral("SKILL.md")), "my own skill\n");
    // One backup line and the four install lines.
    EXPECT_EQ(lines.size(), 5);
}

// Without a record we cannot tell an untouched copy from an edited one, so it is kept.
TEST_F(AgentLauncherSkills, LostOrCorruptRecordMeansBackupsNotDeletions)
{
    skills().install();
    // Broken on purpose after a good install, so the copies on disk are untouched but nothing is
    // left to prove it.
    dir.write(QStringLiteral("home/.bramblet/skills-installed.json"), "{not json");
    // Only bramblet gets a new version. The persist copies are current and are left alone, so they
    // are not backed up and, as the last check shows, not recorded again either.
    ship(QStringLiteral("bramblet"), 2);
    skills().install();
    EXPECT_EQ(backups().size(), 2); // one per skills folder
    // The unreadable record is kept beside the new one.
    const QStringList kept = QDir(dir.filePath(QStringLiteral("home/.bramblet")))
                                 .entryList({QStringLiteral("skills-installed.json.unreadable-*")});
    // The broken file is moved aside under a new name and its bytes stay as they were, so whatever
    // can still be read from it is not lost when the new record is written.
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(dir.read(QStringLiteral("home/.bramblet/") + kept.first()), "{not json");
    // The two fresh copies are recorded again.
    EXPECT_EQ(skills().loadState().keys(),
              (QStringList{agents() + QStringLiteral("/bramblet"), installed(QStringLiteral("bramblet"))}));
}

TEST_F(AgentLauncherSkills, ALinkedSkillFolderIsMovedAsALinkAndItsTargetKept)
{
    // Version 0 is below the shipped 1, so the installer has a reason to replace what it finds
    // behind the link.
    dir.write(QStringLiteral("elsewhere/persist/SKILL.md"), skillText(0));
    // The link is made inside this folder, and no install has run yet to create it.
    QDir().mkpath(claude());
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere/persist")), installed(QStringLiteral("persist"))));
    skills().install();
    EXPECT_EQ(dir.read(QStringLiteral("elsewhere/persist/SKILL.md")), skillText(0));
    ASSERT_EQ(backups().size(), 1);
    // The link itself was moved and not a copy of the files behind it, so the user can put it back
    // and still reach the same target.
    EXPECT_TRUE(QFileInfo(backup(0)).isSymLink());
    EXPECT_FALSE(QFileInfo(installed(QStringLiteral("persist"))).isSymLink());
}

TEST_F(AgentLauncherSkills, BackupsOfOneSkillGetFreeNames)
{
    // Calls backUp directly, with no install in between, so the three backups are likely to fall
    // in the same second and compete for one name.
    const AgentSkills s = skills();
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        // Written anew in each round because backUp moves the folder away.
        dir.write(QStringLiteral("home/.claude/skills/persist/SKILL.md"), "mine");
        names << QFileInfo(s.backUp(installed(QStringLiteral("persist")), claude())).fileName();
    }
    names.removeDuplicates();
    // The list had three names, so three left after dropping duplicates means that no two were
    // equal.
    EXPECT_EQ(names.size(), 3);
    for (const QString &name : names) {
        // The number is optional because the clock may pass into the next second between two
        // rounds. Within one second the names end in nothing, -2 and -3.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^persist-claude-\\d{8}-\\d{6}(-[23])?$")).match(name).hasMatch())
            << name.toStdString();
    }
}

TEST_F(AgentLauncherSkills, NoBundledSkillsIsAnErrorThatTouchesNothing)
{
    AgentSkills s = skills();
    // Plays a program whose skills folder cannot be found.
    s.bundledDir.reset();
    try {
        s.install();
        FAIL() << "no error";
    } catch (const MCPInstallerError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Skills folder not found in app bundle"));
    }
    // SetUp writes only below the bundle, so a home folder here would mean that the run created
    // something before it raised the error.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("home"))));
}

// An installed copy that cannot be read stops the run with a clear error; nothing is deleted.
TEST_F(AgentLauncherSkills, UnreadableFolderIsAClearErrorAndNothingIsDeleted)
{
    skills().install();
    const QString locked = installed(QStringLiteral("persist")) + QStringLiteral("/scripts");
    // A newer version gives the run a reason to compare the installed copy, which takes it into
    // the locked folder.
    ship(QStringLiteral("persist"), 2);
    // Read before the folder is locked, since afterwards an ordinary user could not list the files
    // in it.
    const QMap<QString, QByteArray> before = treeOf(installed(QStringLiteral("persist")));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);

    // Root reads everything: the run is made by an unprivileged child then.
    QString outcome;
    // An ordinary user is stopped by mode 0 even on a folder of their own, so the run can be made
    // right here.
    if (::geteuid() != 0) {
        try {
            skills().install();
            outcome = QStringLiteral("no error");
        } catch (const AgentSkillsError &error) {
            outcome = error.description();
        }
    } else {
        // The child can only work in the temporary folder if it owns it. After this the one thing
        // in its way is the mode of the locked folder.
        ASSERT_EQ(runProgram(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), dir.path()})
                      .exitCode,
                  0);
        // After the fork the child has its own copy of memory, so a string set there would not
        // reach the parent. The pipe carries the outcome back.
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            QByteArray text;
            // The group has to be changed first, because a process that has given up root may no
            // longer change its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                text = "setuid failed";
            } else {
                try {
                    skills().install();
                    text = "no error";
                } catch (const AgentSkillsError &error) {
                    text = error.description().toUtf8();
                } catch (...) {
                    // No exception may leave this block, or the child would go on into the test
                    // runner it shares with the parent and report results a second time.
                    text = "other error";
                }
            }
            // The child then ends with _exit, which skips the exit handlers and buffered output it
            // inherited from the parent.
            [[maybe_unused]] const auto written = ::write(pipeFds[1], text.constData(), size_t(text.size()));
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        QByteArray text;
        char buffer[512];
        ssize_t n = 0;
        // Reads until the pipe reports its end, which comes when the child exits. That works only
        // because the parent has closed its own writing end above; otherwise this would wait for
        // ever.
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, n);
        ::close(pipeFds[0]);
        ::waitpid(child, nullptr, 0);
        outcome = QString::fromUtf8(text);
    }
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    // The mode is given back before these checks, because treeOf below has to read the folder
    // again. The message has to name the very folder that could not be read.
    EXPECT_TRUE(outcome.startsWith(QStringLiteral("Couldn't read ") + locked)) << outcome.toStdString();
    EXPECT_EQ(treeOf(installed(QStringLiteral("persist"))), before);
    EXPECT_TRUE(backups().isEmpty());
}

// One SKILL.md text and the version that has to be read from it, where 0 stands for no usable
// version.
struct AgentLauncherVersionCase {
    const char *name;
    const char *text;
    qint64 version;
};

class AgentLauncherSkillVersion : public ::testing::TestWithParam<AgentLauncherVersionCase> {};

TEST_P(AgentLauncherSkillVersion, ReadsTheFrontMatter)
{
    EXPECT_EQ(AgentSkills::skillVersion(QString::fromUtf8(GetParam().text)), GetParam().version);
}

// The version counts only between the two "---" lines, may stand in single or double quotes and
// may carry a sign. Anything else reads as 0: "7a" is not a number, and the value with twenty
// nines is beyond 9223372036854775807, the largest a qint64 holds. Spaces and tabs around the
// lines do no harm, but carriage returns make the whole front matter unreadable.
INSTANTIATE_TEST_SUITE_P(
    Headers, AgentLauncherSkillVersion,
    ::testing::Values(
        AgentLauncherVersionCase{"Plain", "---\nbramblet-skill-version: 3\n---\n", 3},
        AgentLauncherVersionCase{"Indented", "  ---\t\n  bramblet-skill-version:12  \n---\n", 12},
        AgentLauncherVersionCase{"SingleQuoted", "---\nbramblet-skill-version: '7'\n---\n", 7},
        AgentLauncherVersionCase{"DoubleQuoted", "---\nbramblet-skill-version: \"7\"\n---\n", 7},
        AgentLauncherVersionCase{"Signed", "---\nbramblet-skill-version: +4\n---\n", 4},
        AgentLauncherVersionCase{"Negative", "---\nbramblet-skill-version: -2\n---\n", -2},
        AgentLauncherVersionCase{"FollowedByALetter", "---\nbramblet-skill-version: 7a\n---\n", 0},
        AgentLauncherVersionCase{"Empty", "---\nbramblet-skill-version: \n---\n", 0},
        AgentLauncherVersionCase{"TooLarge", "---\nbramblet-skill-version: 99999999999999999999\n---\n", 0},
        AgentLauncherVersionCase{"AfterTheFrontMatter", "---\nname: x\n---\nbramblet-skill-version: 5\n", 0},
        AgentLauncherVersionCase{"NoFrontMatter", "bramblet-skill-version: 5\n", 0},
        AgentLauncherVersionCase{"CarriageReturnsKept", "---\r\nbramblet-skill-version: 5\r\n---\r\n", 0},
        AgentLauncherVersionCase{"Unclosed", "---\nname: x\n", 0}),
    caseName);

TEST_F(AgentLauncherSkills, AnyInstalledSeesAnythingOfAShippedName)
{
    EXPECT_FALSE(skills().anyInstalled());
    // A skill of another name in the same folder must not count.
    dir.write(QStringLiteral("home/.agents/skills/unrelated/SKILL.md"), "x");
    EXPECT_FALSE(skills().anyInstalled());
    // A plain file under a shipped name does count, since it takes the place where the skill would
    // go.
    dir.write(QStringLiteral("home/.agents/skills/persist"), "a plain file");
    EXPECT_TRUE(skills().anyInstalled());
    AgentSkills none = skills();
    // The file is still there, so the answer depends on the names that are asked for.
    none.names.clear();
    EXPECT_FALSE(none.anyInstalled());
}

TEST_F(AgentLauncherSkills, ShippedSkillsCarryTheMarkerAndAVersion)
{
    // Uses the skills the program really ships, written into the temporary home. Files copied out
    // of Qt resources are read-only unless that is changed, which is why the loop also checks that
    // the owner may write.
    AgentSkills s = AgentSkills::shipped(dir.filePath(QStringLiteral("home")));
    ASSERT_TRUE(s.bundledDir.has_value());
    const QStringList lines = s.install();
    EXPECT_EQ(lines.size(), 4);
    for (const QString &name : s.names) {
        QFile file(dir.filePath(QStringLiteral("home/.claude/skills/%1/SKILL.md").arg(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains(QLatin1String(AgentSkills::marker)));
        // Version 1 is the least that works, because 0 is what a missing or broken version line
        // reads as.
        EXPECT_GE(AgentSkills::skillVersion(text), 1);
        // The copy is the user's to edit.
        EXPECT_TRUE(file.permissions() & QFileDevice::WriteOwner);
    }
    // A second run finds the copies current, so the shipped texts and the record agree with each
    // other.
    EXPECT_TRUE(s.install().isEmpty());
}

} // namespace
} // namespace bramblet::test

// Start at login as a real autostart entry in the test's XDG folders: written atomically, valid
// for desktop-file-validate, its Exec naming the program even with blanks and quotes in its path,
// and removed when switched off.

#include "settings/XdgAutostart.h"

#include "model/Error.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// XDG_CONFIG_HOME pointed at a folder of the test, put back afterwards.
class AutostartFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_old = qgetenv("XDG_CONFIG_HOME");
        m_had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config().toUtf8());
    }
    void TearDown() override
    {
        if (m_had)
            qputenv("XDG_CONFIG_HOME", m_old);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QString config() const { return dir.filePath(QStringLiteral("config")); }
    TempDir dir;

private:
    QByteArray m_old;
    bool m_had = false;
};

// The Exec value's arguments as a launcher reads them: the string escapes first, then the quoting
// rules of the desktop entry format.
QStringList execArguments(const QString &value)
{
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            unescaped += next == u's' ? QChar(u' ') : next == u'n' ? QChar(u'\n') : next;
        } else {
            unescaped += value[i];
        }
    }
    // Field codes are expanded before the quoting is read; "%%" is a literal "%".
    unescaped.replace(QStringLiteral("%%"), QStringLiteral("%"));
    QStringList args;
    QString current;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < unescaped.size()) {
                current += unescaped[++i];
            } else if (c == u'"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == u' ') {
            if (any || !current.isEmpty())
                args.append(current);
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.isEmpty())
        args.append(current);
    return args;
}

QString execValue(const QString &entryPath)
{
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    }
    return {};
}

} // namespace

TEST_F(AutostartFolders, TheEntryRunsTheProgramAndGoesWhenSwitchedOff)
{
    // A program in a folder whose name a shell or a launcher could misread.
    const QString folder = dir.filePath(QStringLiteral("my apps/\"odd\" $HOME `x` 100%"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/bramblet launcher");
    const QString marker = dir.filePath(QStringLiteral("ran"));
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$0\" > '%1'\n").arg(marker).toUtf8());
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }

    XdgAutostart autostart(program);
    EXPECT_FALSE(autostart.isEnabled());
    autostart.setEnabled(true);
    const QString entry = config() + QStringLiteral("/autostart/dev.bramblet.app.desktop");
    EXPECT_EQ(XdgAutostart::entryPath(), entry);
    ASSERT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(autostart.isEnabled());

    const QStringList args = execArguments(execValue(entry));
    ASSERT_EQ(args, QStringList{program});
    QProcess run;
    run.start(args.first(), {});
    ASSERT_TRUE(run.waitForFinished(kProgramDeadlineMs));
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(ran.readAll()).trimmed(), program);

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing: run scripts/setup (desktop-file-utils)";
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {entry});
    ASSERT_TRUE(validate.waitForFinished(kProgramDeadlineMs));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    EXPECT_TRUE(validate.readAll().trimmed().isEmpty());

    autostart.setEnabled(false);
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(autostart.isEnabled());
    // Switching off what is already off is fine.
    autostart.setEnabled(false);
}

TEST_F(AutostartFolders, AnEntryTurnedOffByTheDesktopReadsAsOff)
{
    XdgAutostart autostart(QStringLiteral("/usr/bin/bramblet"));
    autostart.setEnabled(true);
    QFile file(XdgAutostart::entryPath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(autostart.isEnabled());
}

TEST_F(AutostartFolders, AFolderThatCannotBeMadeIsAnError)
{
    // A file where the autostart folder should be.
    ASSERT_TRUE(QDir().mkpath(config()));
    QFile blocker(config() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    XdgAutostart autostart(QStringLiteral("/usr/bin/bramblet"));
    EXPECT_THROW(autostart.setEnabled(true), Error);
    EXPECT_FALSE(autostart.isEnabled());
}

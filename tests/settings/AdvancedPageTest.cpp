// The Advanced page: the API server's port is taken when committed, once, and only within
// 1024-65535; log lines kept are refused below nothing and above the buffers' limit; the folder is
// shown in the file manager and cannot be "changed" to one nothing reads.

#include "SettingsTestSupport.h"

#include "ui/SettingsNumberField.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Turns the server on and settles before the view is built, so the start this causes is already in
// apiStarts when a test reads its baseline. The page is reached by a click on its sidebar row and
// is shown, ready for focus and key events.
QWidget *advancedPageWithServerOn(SettingsHarness &f)
{
    f.model->edit([](Configuration::Settings &s) { s.mcp.enabled = true; });
    StateHarness::settle();
    SettingsView &view = f.makeView();
    view.sidebarRow(SettingsSection::advanced)->click();
    view.show();
    return view.currentPage();
}

// Types the text but doesn't commit it; the caller sends Return for that. Selecting all and
// pressing Backspace clears the old value first, so 9850 replaces 9847 instead of being added to
// it. Posted events run after each key, so work the field queues sees each step: 9, 98, 985, then
// 9850. A minus sign may be typed too.
void typeDigitsIntoField(SettingsNumberField *field, const QString &digits)
{
    field->lineEdit()->setFocus(Qt::TabFocusReason);
    field->lineEdit()->selectAll();
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    for (QChar c : digits) {
        QTest::keyClicks(field->lineEdit(), QString(c));
        runPostedEvents();
    }
}

} // namespace

// Typing and committing are checked apart: until Return, neither the server nor the setting may
// react, although 9850 is already a valid port.
TEST(AdvancedPagePort, ATypedPortRestartsTheServerOnceWhenCommitted)
{
    SettingsHarness f;
    QWidget *page = advancedPageWithServerOn(f);
    // The helper's own start is part of this number, so the later checks compare against it and
    // not against zero.
    const int startsBefore = f.h.pieces->apiStarts;
    auto *port = page->findChild<SettingsNumberField *>(QStringLiteral("apiPort"));
    ASSERT_NE(port, nullptr);

    typeDigitsIntoField(port, QStringLiteral("9850"));
    EXPECT_EQ(f.h.pieces->apiStarts, startsBefore);
    EXPECT_EQ(f.state->settings().mcp.port, 9847);
    QTest::keyClick(port->lineEdit(), Qt::Key_Return);
    // The restart and the write to the profile are checked only after this.
    StateHarness::settle();

    // Exactly one more start: restarting on each of the four digits would raise the count further.
    EXPECT_EQ(f.h.pieces->apiStarts, startsBefore + 1);
    EXPECT_EQ(f.state->settings().mcp.port, 9850);
    EXPECT_EQ(valueAt(f.storedSettings(), QStringLiteral("mcp.port")).toInt(), 9850);
}

// Port 80 is below the lowest allowed 1024. The refusal has two stages: the reason appears while
// the text is wrong, and Return then puts the old port back and hides the reason.
TEST(AdvancedPagePort, APrivilegedPortIsRefusedWithAReason)
{
    SettingsHarness f;
    QWidget *page = advancedPageWithServerOn(f);
    const int startsBefore = f.h.pieces->apiStarts;
    auto *port = page->findChild<SettingsNumberField *>(QStringLiteral("apiPort"));
    auto *problem = page->findChild<ThemedLabel *>(QStringLiteral("apiPortProblem"));
    ASSERT_NE(port, nullptr);
    ASSERT_NE(problem, nullptr);

    typeDigitsIntoField(port, QStringLiteral("80"));
    // isVisibleTo(page) asks whether the label would show if the page did, so the answer doesn't
    // depend on the window being on screen.
    EXPECT_TRUE(problem->isVisibleTo(page));
    EXPECT_EQ(problem->text(), QStringLiteral("Choose a port from 1024 to 65535."));
    QTest::keyClick(port->lineEdit(), Qt::Key_Return);
    StateHarness::settle();

    EXPECT_EQ(f.h.pieces->apiStarts, startsBefore);
    EXPECT_EQ(f.state->settings().mcp.port, 9847);
    // The field writes its number in the locale's form, which may group digits, as in 9,847.
    // Comparing with a plain "9847" would fail in such a locale.
    EXPECT_EQ(port->lineEdit()->text(), QLocale().toString(9847));
    EXPECT_FALSE(problem->isVisibleTo(page));
}

// A refused number leaves the stored 1000 as it was and isn't moved to the nearest limit: -5
// doesn't become 0, and 2000000 doesn't become the maximum.
TEST(AdvancedPageLogs, LinesKeptOutsideWhatTheBuffersTakeAreRefused)
{
    SettingsHarness f;
    SettingsView &view = f.makeView();
    view.sidebarRow(SettingsSection::advanced)->click();
    view.show();
    QWidget *page = view.currentPage();
    auto *lines = page->findChild<SettingsNumberField *>(QStringLiteral("logLines"));
    ASSERT_NE(lines, nullptr);
    for (const QString &typed : {QStringLiteral("-5"), QStringLiteral("2000000")}) {
        typeDigitsIntoField(lines, typed);
        QTest::keyClick(lines->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(f.state->settings().maxLogsPerProject, 1000) << typed.toStdString();
    }
    // Zero is the lowest value taken, and it is stored as a real 0, not treated as an empty field.
    typeDigitsIntoField(lines, QStringLiteral("0"));
    QTest::keyClick(lines->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(f.state->settings().maxLogsPerProject, 0);
}

TEST(AdvancedPageFolder, ShowsTheProfileFolderAndOffersNoChange)
{
    SettingsHarness f;
    SettingsView &view = f.makeView();
    QWidget *page = view.page(SettingsSection::advanced);
    SettingsRow *row = rowTitled(page, QStringLiteral("Folder"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->detailLabel()->text(), f.h.profile());
    // Looks at every push button on the page, not just those in the folder's row.
    for (QPushButton *button : page->findChildren<QPushButton *>()) {
        EXPECT_NE(button->text(), QStringLiteral("Change…"));
    }
    auto *show = page->findChild<QPushButton *>(QStringLiteral("showConfigFolder"));
    ASSERT_NE(show, nullptr);
    show->click();
    // Stops the test here if nothing was opened, because first() must not be called on an empty
    // list.
    ASSERT_EQ(f.h.desktop->opened.size(), 1);
    EXPECT_EQ(f.h.desktop->opened.first(), QUrl::fromLocalFile(f.h.profile()));
}

// The two scripts differ only in the version they print, and that is enough for the notice. The
// installed file lies under QDir::homePath(), so the test writes into whatever home the process
// has and removes the file at the end.
TEST(AdvancedPageMcp, AnOutOfDateBrambletMcpIsInstalledIntoTheHome)
{
    TempDir shipped;
    const QString bundled = shipped.filePath(QStringLiteral("bramblet-mcp"));
    {
        // The inner block closes the file, so its bytes are on disk before its mode is set and the
        // page looks at it.
        QFile file(bundled);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho version 2\n");
    }
    QFile::setPermissions(bundled, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString installed = QDir::homePath() + QStringLiteral("/.bramblet/bin/bramblet-mcp");
    // Opening a file for writing doesn't create its folders, so they have to exist first.
    QDir().mkpath(QFileInfo(installed).absolutePath());
    {
        QFile old(installed);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("#!/bin/sh\necho version 1\n");
    }
    // An earlier install, executable as installs leave it; the new copy keeps its mode.
    QFile::setPermissions(installed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SettingsHarness f;
    // Set before makeView(), so the page knows the bundled program from the time it is built.
    f.ports.bundledMcpBinary = bundled;
    f.model->edit([](Configuration::Settings &s) {
        s.mcp.enabled = true;
        s.mcp.managesAgentSetup = false;
    });
    SettingsView &view = f.makeView();
    QWidget *page = view.page(SettingsSection::advanced);
    QWidget *notice = page->findChild<QWidget *>(QStringLiteral("mcpOutdated"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisibleTo(page));
    EXPECT_TRUE(rowTitled(page, QStringLiteral("bramblet-mcp is out of date"))
                    ->detailLabel()
                    ->text()
                    .endsWith(QStringLiteral("cp \"") + bundled + QStringLiteral("\" ~/.bramblet/bin/bramblet-mcp")));
    // While the program manages the agent set-up, it updates the copy itself.
    f.model->edit([](Configuration::Settings &s) { s.mcp.managesAgentSetup = true; });
    // The same notice pointer is checked after each edit with no settling between: the page hides
    // and shows the widget in place, within the edit.
    EXPECT_FALSE(notice->isVisibleTo(page));
    f.model->edit([](Configuration::Settings &s) { s.mcp.managesAgentSetup = false; });
    EXPECT_TRUE(notice->isVisibleTo(page));

    page->findChild<QPushButton *>(QStringLiteral("installMcp"))->click();
    EXPECT_FALSE(notice->isVisibleTo(page));
    QFile result(installed);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), QByteArray("#!/bin/sh\necho version 2\n"));
    EXPECT_TRUE(QFileInfo(installed).isExecutable());
    // The next test makes a folder at this very path, which mkpath can't do while a file is there.
    QFile::remove(installed);
}

TEST(AdvancedPageMcp, AFailedInstallSaysWhyUnderTheNotice)
{
    TempDir shipped;
    const QString bundled = shipped.filePath(QStringLiteral("bramblet-mcp"));
    {
        QFile file(bundled);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("new");
    }
    // A folder where the installed program must go (tests run as root, so permissions would not).
    const QString installed = QDir::homePath() + QStringLiteral("/.bramblet/bin/bramblet-mcp");
    // mkpath makes the last part of the path a folder as well, so a folder now has the program's
    // own name.
    QDir().mkpath(installed);
    SettingsHarness f;
    f.ports.bundledMcpBinary = bundled;
    f.model->edit([](Configuration::Settings &s) {
        s.mcp.enabled = true;
        s.mcp.managesAgentSetup = false;
    });
    SettingsView &view = f.makeView();
    QWidget *page = view.page(SettingsSection::advanced);
    page->findChild<QPushButton *>(QStringLiteral("installMcp"))->click();
    EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("mcpOutdated"))->isVisibleTo(page));
    // The reason follows the usual detail on a line of its own. Only its opening words are
    // checked, since the rest depends on the error.
    EXPECT_TRUE(rowTitled(page, QStringLiteral("bramblet-mcp is out of date"))
                    ->detailLabel()
                    ->text()
                    .contains(QStringLiteral("\nCouldn't install it: ")));
    // Left behind, the folder would stop the test above from opening the same path as a file if it
    // ran later.
    QDir(installed).removeRecursively();
}

// The Advanced page: the API server's port is taken when committed, once, and only within
// 1024-65535; log lines kept are refused below nothing and above the buffers' limit; the folder is
// shown in the file manager and cannot be "changed" to one nothing reads.

#include "SettingsTestSupport.h"

#include "ui/SettingsNumberField.h"

#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

QWidget *advancedPageWithServerOn(SettingsHarness &f)
{
    f.model->edit([](Configuration::Settings &s) { s.mcp.enabled = true; });
    StateHarness::settle();
    SettingsView &view = f.makeView();
    view.sidebarRow(SettingsSection::advanced)->click();
    view.show();
    return view.currentPage();
}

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

TEST(AdvancedPagePort, ATypedPortRestartsTheServerOnceWhenCommitted)
{
    SettingsHarness f;
    QWidget *page = advancedPageWithServerOn(f);
    const int startsBefore = f.h.pieces->apiStarts;
    auto *port = page->findChild<SettingsNumberField *>(QStringLiteral("apiPort"));
    ASSERT_NE(port, nullptr);

    typeDigitsIntoField(port, QStringLiteral("9850"));
    EXPECT_EQ(f.h.pieces->apiStarts, startsBefore);
    EXPECT_EQ(f.state->settings().mcp.port, 9847);
    QTest::keyClick(port->lineEdit(), Qt::Key_Return);
    StateHarness::settle();

    EXPECT_EQ(f.h.pieces->apiStarts, startsBefore + 1);
    EXPECT_EQ(f.state->settings().mcp.port, 9850);
    EXPECT_EQ(valueAt(f.storedSettings(), QStringLiteral("mcp.port")).toInt(), 9850);
}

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
    EXPECT_TRUE(problem->isVisibleTo(page));
    EXPECT_EQ(problem->text(), QStringLiteral("Choose a port from 1024 to 65535."));
    QTest::keyClick(port->lineEdit(), Qt::Key_Return);
    StateHarness::settle();

    EXPECT_EQ(f.h.pieces->apiStarts, startsBefore);
    EXPECT_EQ(f.state->settings().mcp.port, 9847);
    EXPECT_EQ(port->lineEdit()->text(), QLocale().toString(9847));
    EXPECT_FALSE(problem->isVisibleTo(page));
}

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
    for (QPushButton *button : page->findChildren<QPushButton *>()) {
        EXPECT_NE(button->text(), QStringLiteral("Change…"));
    }
    auto *show = page->findChild<QPushButton *>(QStringLiteral("showConfigFolder"));
    ASSERT_NE(show, nullptr);
    show->click();
    ASSERT_EQ(f.h.desktop->opened.size(), 1);
    EXPECT_EQ(f.h.desktop->opened.first(), QUrl::fromLocalFile(f.h.profile()));
}

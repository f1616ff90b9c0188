// The Harnesses page's import: a refused file shows why and opens no sheet; an accepted one shows
// its command lines and, on "Add Harness", lands in the user's harness folder under its id and
// in the page's list.

#include "SettingsTestSupport.h"

#include "agents/HarnessRegistry.h"
#include "settings/HarnessImportSheet.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

struct OneHarnessFile : FileChooser {
    QString path;
    std::optional<QString> chooseSaveFile(QWidget *, const QString &, const QString &) override { return path; }
    std::optional<QString> chooseOpenFile(QWidget *, const QString &) override { return path; }
};

HarnessImportSheet *openHarnessSheet()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *sheet = top->findChild<HarnessImportSheet *>(); sheet && top->isVisible()) {
            return sheet;
        }
    }
    return nullptr;
}

} // namespace

TEST(HarnessesPage, AnImportedFileIsShownThenAddedUnderItsId)
{
    SettingsHarness f;
    auto files = std::make_unique<OneHarnessFile>();
    OneHarnessFile *chooser = files.get();
    f.ports.files = std::move(files);
    SettingsView &view = f.makeView();
    view.sidebarRow(SettingsSection::harnesses)->click();
    view.show();
    QWidget *page = view.currentPage();
    auto *importButton = page->findChild<QPushButton *>(QStringLiteral("importHarness"));
    auto *error = page->findChild<ThemedLabel *>(QStringLiteral("harnessImportError"));
    ASSERT_NE(importButton, nullptr);

    TempDir dir;
    chooser->path = dir.filePath(QStringLiteral("downloaded name.json"));
    QFile bad(chooser->path);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(R"({"id": "../evil", "name": "Evil", "binary": "sh"})");
    bad.close();
    importButton->click();
    EXPECT_TRUE(error->isVisibleTo(page));
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("downloaded name.json: ")));
    EXPECT_EQ(openHarnessSheet(), nullptr);

    QFile good(chooser->path);
    ASSERT_TRUE(good.open(QIODevice::WriteOnly));
    good.write(R"({"id": "my-agent", "name": "My Agent", "binary": "myagent",
                   "session": {"resume": ["--resume", "two words"]}})");
    good.close();
    importButton->click();
    EXPECT_FALSE(error->isVisibleTo(page));
    HarnessImportSheet *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = openHarnessSheet()) != nullptr; }));
    EXPECT_EQ(sheet->title(), QStringLiteral("Add My Agent?"));
    EXPECT_EQ(sheet->shownLines(),
              (QStringList{QStringLiteral("myagent"), QStringLiteral("myagent --resume 'two words'")}));
    sheet->findChild<QPushButton *>(QStringLiteral("addHarness"))->click();

    const QString target = HarnessRegistry::shared().folders().user + QStringLiteral("/my-agent.json");
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_NE(page->findChild<SettingsRow *>(QStringLiteral("harness-my-agent")), nullptr);
    QFile::remove(target);
    HarnessRegistry::shared().load();
}

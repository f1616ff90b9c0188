// The Harnesses page's import: a refused file shows why and opens no sheet; an accepted one shows
// its command lines and, on "Add Harness", lands in the user's harness folder under its id and
// in the page's list.

#include "SettingsTestSupport.h"

#include "agents/HarnessIconStore.h"
#include "agents/HarnessRegistry.h"
#include "settings/HarnessImportSheet.h"
#include "settings/HarnessesPage.h"
#include "settings/SettingsDecisions.h"
#include "ui/SettingsSwitch.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Clicks through the Harnesses page and reads the result back from its widgets, the user's harness
// folder and the stored settings. OneHarnessFile answers the file dialogs with a path that the
// test changes between clicks. The page is refreshed through posted events, so the tests run those
// after a click and then find the widgets again by object name. HarnessRegistry and
// HarnessIconStore are shared by the whole process, so tests that add harness files or icons take
// them away again at the end.
struct OneHarnessFile : FileChooser {
    QString path;
    std::optional<QString> chooseSaveFile(QWidget *, const QString &, const QString &) override { return path; }
    std::optional<QString> chooseOpenFile(QWidget *, const QString &) override { return path; }
};

// Searches the visible top-level windows for a sheet inside them and gives null when there is
// none, so it serves both to wait for a sheet and to show that none opened.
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
    // Kept before the ownership moves, so the path can be set later, once the temporary folder
    // exists.
    OneHarnessFile *chooser = files.get();
    f.ports.files = std::move(files);
    SettingsView &view = f.makeView();
    view.sidebarRow(SettingsSection::harnesses)->click();
    // openHarnessSheet skips hidden windows, so the view has to be shown for a sheet inside it to
    // be found.
    view.show();
    QWidget *page = view.currentPage();
    auto *importButton = page->findChild<QPushButton *>(QStringLiteral("importHarness"));
    ASSERT_NE(importButton, nullptr);
    // The label does not exist until there is an error, so its absence is the normal state, not a
    // hidden label.
    EXPECT_EQ(page->findChild<ThemedLabel *>(QStringLiteral("harnessImportError")), nullptr);

    TempDir dir;
    chooser->path = dir.filePath(QStringLiteral("downloaded name.json"));
    QFile bad(chooser->path);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(R"({"id": "../evil", "name": "Evil", "binary": "sh"})");
    bad.close();
    importButton->click();
    runPostedEvents();
    auto *error = page->findChild<ThemedLabel *>(QStringLiteral("harnessImportError"));
    ASSERT_NE(error, nullptr);
    // Asks whether the label would show if the page did, which does not depend on the window
    // itself being on screen.
    EXPECT_TRUE(error->isVisibleTo(page));
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("downloaded name.json: ")));
    EXPECT_EQ(openHarnessSheet(), nullptr);

    QFile good(chooser->path);
    // The same path again: opening for writing alone empties the file first, so the valid harness
    // replaces the refused one.
    ASSERT_TRUE(good.open(QIODevice::WriteOnly));
    good.write(R"({"id": "my-agent", "name": "My Agent", "binary": "myagent",
                   "session": {"resume": ["--resume", "two words"]}})");
    good.close();
    // Found again instead of using importButton, which need not survive the page's refresh after
    // the error.
    page->findChild<QPushButton *>(QStringLiteral("importHarness"))->click();
    runPostedEvents();
    // An accepted file also clears the error left by the one before.
    EXPECT_EQ(page->findChild<ThemedLabel *>(QStringLiteral("harnessImportError")), nullptr);
    HarnessImportSheet *sheet = nullptr;
    // The sheet may open only after further events, so this polls and keeps the pointer that it
    // finds.
    ASSERT_TRUE(waitUntil([&] { return (sheet = openHarnessSheet()) != nullptr; }));
    EXPECT_EQ(sheet->title(), QStringLiteral("Add My Agent?"));
    EXPECT_EQ(sheet->shownLines(),
              (QStringList{QStringLiteral("myagent"), QStringLiteral("myagent --resume 'two words'")}));
    sheet->findChild<QPushButton *>(QStringLiteral("addHarness"))->click();

    // The name comes from the id "my-agent", not from the chosen file "downloaded name.json".
    const QString target = HarnessRegistry::shared().folders().user + QStringLiteral("/my-agent.json");
    EXPECT_TRUE(QFile::exists(target));
    runPostedEvents();
    QWidget *row = page->findChild<QWidget *>(QStringLiteral("harness-my-agent"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<ThemedLabel *>(QStringLiteral("harnessState"))->text(),
              QStringLiteral("Custom file · Not installed"));
    QFile::remove(target);
    // Loading after the file is gone makes the shared registry forget the harness, so later tests
    // do not list it.
    HarnessRegistry::shared().load();
}

namespace {

struct HarnessStateCase {
    const char *name;
    bool userDefined;
    bool bundled;
    bool installed;
    const char *text;
};

// The first two flags choose the text before the dot and installed the text after it. A harness
// that is neither a user file nor bundled has no row.
const HarnessStateCase harnessStateCases[] = {
    {"builtInInstalled", false, true, true, "Built in · Installed"},
    {"customReplacesBuiltIn", true, true, false, "Custom file, replaces the built-in · Not installed"},
    {"customNew", true, false, true, "Custom file · Installed"},
};

class HarnessStateTexts : public ::testing::TestWithParam<HarnessStateCase> {};

HarnessSettingsView *harnessPageOf(SettingsView &view)
{
    // Gives null when the page is of another type.
    return qobject_cast<HarnessSettingsView *>(view.page(SettingsSection::harnesses));
}

QString harnessFilePath(const char *name)
{
    return HarnessRegistry::shared().folders().user + u'/' + QString::fromLatin1(name);
}

void writeHarnessFile(const QString &path, const QByteArray &bytes)
{
    // The user's harness folder may not exist yet, and opening a file does not create its folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // In a helper, a failed ASSERT leaves only the helper, so the calling test carries on. The
    // QFile closes, and so flushes, when the function returns.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString harnessButtonText(QWidget *page, const QString &id, const char *name)
{
    QWidget *row = page->findChild<QWidget *>(QStringLiteral("harness-") + id);
    QPushButton *button = row ? row->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
    // A missing row or button gives an empty text, so the caller's comparison fails instead of
    // following a null pointer.
    return button ? button->text() : QString();
}

} // namespace

TEST_P(HarnessStateTexts, NameTheSourceAndTheProgram)
{
    const HarnessStateCase &c = GetParam();
    // The table holds UTF-8, which matters for the middle dot between the two parts.
    EXPECT_EQ(harnessStateText(c.userDefined, c.bundled, c.installed), QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(Harnesses, HarnessStateTexts, ::testing::ValuesIn(harnessStateCases), caseName);

TEST(HarnessesPage, RestoreLinesAndTheListedHarnesses)
{
    // An empty list has a text of its own; with several steps, ", then " joins them in the order
    // given.
    EXPECT_EQ(harnessRestoreText({}), QStringLiteral("Restore: Can't resume sessions"));
    EXPECT_EQ(
        harnessRestoreText({QStringLiteral("Sets the session ID at launch"), QStringLiteral("Watches session files")}),
        QStringLiteral("Restore: Sets the session ID at launch, then Watches session files"));
    SettingsHarness f;
    SettingsView &view = f.makeView();
    HarnessSettingsView *page = harnessPageOf(view);
    ASSERT_NE(page, nullptr);
    // Harnesses without a program (a plain terminal) are never listed.
    ASSERT_FALSE(page->definitions().isEmpty());
    for (const HarnessDefinition &definition : page->definitions()) {
        EXPECT_FALSE(definition.binary.isEmpty()) << definition.id.toStdString();
        EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("harness-") + definition.id), nullptr);
    }
}

TEST(HarnessesPage, ABrokenFileIsListedAfterReloadAndTheOthersStay)
{
    SettingsHarness f;
    SettingsView &view = f.makeView();
    HarnessSettingsView *page = harnessPageOf(view);
    // The count before any user file exists, compared again after the reload.
    const qsizetype listed = page->definitions().size();
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("harnessLoadErrors")), nullptr);
    const QString broken = harnessFilePath("broken.json");
    writeHarnessFile(broken, "{ not json");
    const QString replacing = harnessFilePath("claude.json");
    // The id is that of a built-in harness, so this file takes over its row instead of adding one.
    writeHarnessFile(replacing, R"({"id": "claude", "name": "My Claude", "binary": "claude"})");
    page->findChild<QPushButton *>(QStringLiteral("reloadHarnesses"))->click();
    runPostedEvents();
    QWidget *errors = page->findChild<QWidget *>(QStringLiteral("harnessLoadErrors"));
    ASSERT_NE(errors, nullptr);
    EXPECT_NE(rowTitled(errors, QStringLiteral("broken.json")), nullptr);
    // Unchanged for two reasons: the broken file adds no harness, and claude.json replaces one
    // that was already counted.
    EXPECT_EQ(page->definitions().size(), listed);
    QWidget *claude = page->findChild<QWidget *>(QStringLiteral("harness-claude"));
    ASSERT_NE(claude, nullptr);
    EXPECT_TRUE(claude->findChild<ThemedLabel *>(QStringLiteral("harnessState"))
                    ->text()
                    .startsWith(QStringLiteral("Custom file, replaces the built-in · ")));
    // A user file can be shown in the file manager; a built-in one cannot.
    QStringList revealed;
    // Set after the view was made, so this relies on the page using the port at the time of the
    // click.
    f.ports.reveal = [&](const QString &path) { revealed.append(path); };
    claude->findChild<QPushButton *>(QStringLiteral("revealHarnessFile"))->click();
    EXPECT_EQ(revealed, QStringList{replacing});
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("harness-codex"))
                  ->findChild<QPushButton *>(QStringLiteral("revealHarnessFile")),
              nullptr);
    QFile::remove(broken);
    QFile::remove(replacing);
    HarnessRegistry::shared().load();
}

TEST(HarnessesPage, IconsAreChosenRefusedAndRemoved)
{
    SettingsHarness f;
    auto files = std::make_unique<OneHarnessFile>();
    OneHarnessFile *chooser = files.get();
    f.ports.files = std::move(files);
    SettingsView &view = f.makeView();
    HarnessSettingsView *page = harnessPageOf(view);
    EXPECT_EQ(harnessButtonText(page, QStringLiteral("claude"), "chooseHarnessIcon"), QStringLiteral("Choose Icon…"));

    TempDir dir;
    chooser->path = dir.filePath(QStringLiteral("huge.png"));
    {
        // The inner scope closes the file before the page reads it.
        QFile huge(chooser->path);
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // Sets the size without writing any image data: 2 * 1024 * 1024 is 2097152 bytes, above
        // the 1 MB limit. The content is no image either, yet the message must name the size.
        ASSERT_TRUE(huge.resize(2 * 1024 * 1024));
    }
    page->findChild<QWidget *>(QStringLiteral("harness-claude"))
        ->findChild<QPushButton *>(QStringLiteral("chooseHarnessIcon"))
        ->click();
    runPostedEvents();
    EXPECT_EQ(page->iconError(QStringLiteral("claude")),
              QStringLiteral("huge.png is larger than the 1 MB limit for a harness icon."));
    // Errors are kept for each harness, so the one for "claude" must not show up at "codex".
    EXPECT_EQ(page->iconError(QStringLiteral("codex")), std::nullopt);
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("harness-claude"))
                  ->findChild<ThemedLabel *>(QStringLiteral("harnessIconError")),
              nullptr);

    chooser->path = dir.filePath(QStringLiteral("mark.png"));
    QImage mark(32, 32, QImage::Format_ARGB32);
    mark.fill(Qt::red);
    // A real PNG this time, because the accepted file has to decode as an image.
    ASSERT_TRUE(mark.save(chooser->path, "PNG"));
    page->findChild<QWidget *>(QStringLiteral("harness-claude"))
        ->findChild<QPushButton *>(QStringLiteral("chooseHarnessIcon"))
        ->click();
    runPostedEvents();
    // A successful choice clears the error from the attempt before.
    EXPECT_EQ(page->iconError(QStringLiteral("claude")), std::nullopt);
    EXPECT_EQ(harnessButtonText(page, QStringLiteral("claude"), "chooseHarnessIcon"), QStringLiteral("Change Icon…"));
    EXPECT_EQ(harnessButtonText(page, QStringLiteral("claude"), "removeHarnessIcon"), QStringLiteral("Remove Icon"));
    page->findChild<QWidget *>(QStringLiteral("harness-claude"))
        ->findChild<QPushButton *>(QStringLiteral("removeHarnessIcon"))
        ->click();
    runPostedEvents();
    EXPECT_EQ(harnessButtonText(page, QStringLiteral("claude"), "chooseHarnessIcon"), QStringLiteral("Choose Icon…"));
    // Checks the shared store as well as the button, since an icon left there would carry over
    // into other tests.
    EXPECT_FALSE(HarnessIconStore::shared().image(QStringLiteral("claude")).has_value());
}

TEST(HarnessesPage, BrandIconsAreASettingAndOpenFolderMakesTheFolder)
{
    SettingsHarness f;
    SettingsView &view = f.makeView();
    HarnessSettingsView *page = harnessPageOf(view);
    controlOf<SettingsSwitch>(page, QStringLiteral("Show brand icons"))->click();
    // The stored settings are read from disk, so the save has to settle first.
    StateHarness::settle();
    EXPECT_EQ(f.storedSettings().value("showAgentBrandIcons"), QJsonValue(true));
    controlOf<SettingsSwitch>(page, QStringLiteral("Show brand icons"))->click();
    StateHarness::settle();
    // A missing key would not equal false, so turning the switch off must store the value and not
    // drop it.
    EXPECT_EQ(f.storedSettings().value("showAgentBrandIcons"), QJsonValue(false));

    // Removed first, because a folder left by an earlier test would let the check pass without the
    // button making one.
    QDir(HarnessRegistry::shared().folders().user).removeRecursively();
    page->findChild<QPushButton *>(QStringLiteral("openHarnessFolder"))->click();
    EXPECT_TRUE(QFileInfo(HarnessRegistry::shared().folders().user).isDir());
}

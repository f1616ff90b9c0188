// Every road to a new project or service goes through the same pickers and sees the same device
// list: the folder picker describes the path typed into it (and adds what it describes), gathers
// the devices while it is up, and is what the empty pane's "Add a project" runs; the add-service
// sheet opened from the sidebar names the device that adb lists as running. Real folder dialogs,
// a real application state, and the fake adb of the device tests.

#include "ShellStateFixture.h"
#include "SidebarWorld.h"

#include "devices/DeviceTestSupport.h"
#include "layout/PaneHarness.h"
#include "layout/sheets/AddProjectSheet.h"
#include "onboarding/LayoutEmptyStateView.h"
#include "shell/ShellDevices.h"
#include "shell/sidebar/ProjectFolderPicker.h"
#include "shell/window/MainWindowChrome.h"
#include "state/PanelUIStore.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// A Flutter app with an Android folder, the kind whose command names a device.
QString flutterFolder(const QTemporaryDir &root, const QString &name)
{
    const QString folder = root.filePath(name);
    QDir().mkpath(folder + QStringLiteral("/android"));
    writeFile(folder + QStringLiteral("/pubspec.yaml"), "name: app\ndependencies:\n  flutter:\n    sdk: flutter\n");
    return folder;
}

// An emulator that adb lists as running, under the serial emulator-5554.
void runOneEmulator(const FakeAndroidSdk &sdk)
{
    sdk.setDeviceList("List of devices attached\nemulator-5554\tdevice\n\n");
    sdk.addDevice(QStringLiteral("emulator-5554"), "1", "14", {}, "Pixel_8");
}

// Answers the next folder dialog that comes up modally: types `path` into its name field and
// accepts, as a person who types the path does.
void typeIntoNextFolderDialog(const QString &path, bool *answered)
{
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, path, answered] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        auto *typed = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(typed, nullptr);
        typed->setText(path);
        *answered = true;
        QMetaObject::invokeMethod(dialog, "accept"); // what the Add Project button does
    });
    poll->start();
}

TEST(ProjectFolderPickerTyping, DescribesThePathTypedAndAddsWhatItDescribes)
{
    QTemporaryDir root;
    writeFile(root.filePath(QStringLiteral("shop/package.json")), R"({"scripts":{"dev":"vite"}})");
    writeFile(root.filePath(QStringLiteral("billing/Makefile")), "all:\n\ttrue\n");
    Theme theme;
    ProjectFolderPicker picker(theme);
    picker.setExecutableFolders({});
    QFileDialog *dialog = picker.prepare(root.path());
    dialog->show();
    auto *typed = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(picker.accessoryLine(), ProjectFolderPicker::noCommandText()) << "the folder in view has no project";
    // The field has the keyboard, as when a person types into it.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    typed->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(typed->hasFocus());

    const struct {
        const char *name;
        QString text;
        QString line;
    } typings[] = {
        {"a folder in view by name", QStringLiteral("shop"),
         QStringLiteral("Add a service named shop that runs npm run dev")},
        {"a whole path", root.filePath(QStringLiteral("billing")),
         QStringLiteral("Add a service named billing that runs make")},
        {"a path that names nothing", QStringLiteral("nowhere"), ProjectFolderPicker::noCommandText()},
        {"back to a project", QStringLiteral("shop/"),
         QStringLiteral("Add a service named shop that runs npm run dev")},
    };
    for (const auto &typing : typings) {
        SCOPED_TRACE(typing.name);
        typed->clear();
        QTest::keyClicks(typed, typing.text);
        EXPECT_EQ(picker.accessoryLine(), typing.line);
    }
    dialog->hide();

    // Add Project with a typed path returns what the note described.
    bool answered = false;
    typeIntoNextFolderDialog(QStringLiteral("billing"), &answered);
    const std::optional<SidebarActions::FolderChoice> choice = picker.choose(root.path());
    ASSERT_TRUE(answered);
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->folder, root.filePath(QStringLiteral("billing")));
    ASSERT_TRUE(choice->service.has_value());
    EXPECT_EQ(choice->service->command, QStringLiteral("make"));
    EXPECT_EQ(picker.accessoryLine(), QStringLiteral("Add a service named billing that runs make"));
}

TEST(ProjectFolderPickerDevices, AMobileFolderInViewGetsTheRunningDeviceOnceTheListArrives)
{
    FakeAndroidSdk sdk;
    runOneEmulator(sdk);
    QTemporaryDir root;
    const QString app = flutterFolder(root, QStringLiteral("app"));
    Theme theme;
    ProjectFolderPicker picker(theme);
    picker.setExecutableFolders({});
    picker.prepare(app);
    ASSERT_TRUE(waitUntil([&] { return picker.hasLoadedDevices(); }, kProgramDeadlineMs));
    EXPECT_EQ(picker.devices().runningAndroidSerial, QStringLiteral("emulator-5554"));
    ASSERT_TRUE(picker.detected().has_value());
    EXPECT_EQ(picker.detected()->command, QStringLiteral("flutter run -d emulator-5554"));
    EXPECT_TRUE(picker.accessoryCaption().startsWith(QStringLiteral("Flutter project, runs on ")))
        << picker.accessoryCaption().toStdString();
}

// The empty pane's "Add a project" is the sidebar's road: the same picker, the folder and its
// detected service added, and the folder open in the sidebar.
TEST(EmptyPaneAddProject, RunsTheSidebarsPickerAndAddsTheDetectedService)
{
    PaneHarness h;
    h.context->chooserFactory = MainWindowChrome::paneChooser();
    QTemporaryDir root;
    const QString web = root.filePath(QStringLiteral("web"));
    writeFile(web + QStringLiteral("/package.json"), R"({"scripts":{"dev":"vite"}})");
    h.showView({}, LayoutNode::panel(QUuid::createUuid(), PanelContent::emptyPane()));
    LayoutEmptyStateView *chooser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        chooser = h.view->findChild<LayoutEmptyStateView *>();
        return chooser != nullptr && chooser->isVisible();
    }));
    const QList<EmptyPanelChoice> rows = chooser->kindChoices();
    const auto add = std::find_if(rows.begin(), rows.end(),
                                  [](const EmptyPanelChoice &row) { return row.id == QStringLiteral("add-project"); });
    ASSERT_NE(add, rows.end());

    bool answered = false;
    typeIntoNextFolderDialog(web, &answered);
    add->action();
    ASSERT_TRUE(answered);
    StateHarness::settle();
    std::optional<Workspace> stored;
    for (const Workspace &w : h.state->workspaces()) {
        if (w.id == h.workspace.id) {
            stored = w;
        }
    }
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->folders.size(), 1);
    EXPECT_EQ(stored->folders[0].rootPath, web);
    ASSERT_EQ(stored->projects.size(), 1) << "the detected run command became a service";
    EXPECT_EQ(stored->projects[0].name, QStringLiteral("web"));
    EXPECT_EQ(stored->projects[0].command, QStringLiteral("npm run dev"));
    EXPECT_TRUE(h.state->panelUIStore().interface().expandedProjectIds.contains(stored->folders[0].id));
}

// The sheet the sidebar opens for a folder gathers the devices through the program's device port.
TEST(AddServiceSheetDevices, TheSidebarsSheetNamesTheRunningDevice)
{
    FakeAndroidSdk sdk;
    runOneEmulator(sdk);
    ShellDevices devices;
    StateHarness h;
    h.devices = devices.port();
    {
        auto seed = h.seed();
        Configuration::Settings settings = seed->manager->configuration().settings;
        settings.guide.didCreateStartView = true;
        seed->manager->updateSettings(settings);
    }
    AppState &state = h.make();
    h.load();
    StateHarness::settle();
    Workspace workspace = makeWorkspace(QStringLiteral("Main"));
    state.addWorkspace(workspace);
    QTemporaryDir root;
    const QString app = flutterFolder(root, QStringLiteral("app"));

    Theme theme;
    QWidget window;
    window.resize(900, 700);
    window.show();
    const SidebarActions actions = MainWindowChrome::sidebarActions(&window, state, theme, nullptr);
    actions.addService(workspace.id, app);
    AddProjectSheet *sheet = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            sheet = window.findChild<AddProjectSheet *>();
            return sheet != nullptr && sheet->hasLoadedDevices();
        },
        kProgramDeadlineMs));
    EXPECT_EQ(sheet->devices().runningAndroidSerial, QStringLiteral("emulator-5554"));
    EXPECT_EQ(sheet->command(), QStringLiteral("flutter run -d emulator-5554"));
    EXPECT_EQ(sheet->name(), QStringLiteral("app"));
    sheet->cancelButton()->click();
    EXPECT_TRUE(waitUntil([&] { return window.findChild<AddProjectSheet *>() == nullptr; }));
}

} // namespace
} // namespace bramblet::test

/*
 * Gives a sidebar test a live list view over a loaded state, with helpers to make folders, reread
 * the view and find what it shows. The constructor adds and selects one workspace, builds the view
 * on that state and replaces two of the view's actions, so that picking a folder reads
 * pickedFolder and a confirmation lands in asked. A test sets pickedFolder and keepDetected before
 * it triggers the add, calls settle() after a change, then looks through row() or stored(). The
 * installed actions capture this, so a world must stay where it was built.
 */
#pragma once

// A loaded application state with one selected workspace and a sidebar drawn on it, the folder
// picker and the confirmations answered by the test, and real folders to add.

#include "ShellStateFixture.h"

#include "shell/sidebar/ProjectFolderPicker.h"
#include "shell/sidebar/WorkspaceListView.h"
#include "ui/ConfirmationPanel.h"
#include "ui/Theme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace bramblet::test {

// ASSERT_TRUE leaves just this function when the open fails, so a caller such as folder() carries
// on with the file missing.
inline void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

inline QStringList describe(const QList<SidebarRow> &rows)
{
    QStringList lines;
    for (const SidebarRow &row : rows) {
        lines.append(row.debugText());
    }
    return lines;
}

// A loaded state with one selected workspace, a sidebar on it, and the picker and confirmations
// answered by the test.
struct SidebarWorld {
    LoadedState s;
    Theme theme;
    std::unique_ptr<WorkspaceListView> view;
    Workspace workspace;
    QTemporaryDir root;
    // Empty means the user cancelled: the pick action then returns no choice.
    std::optional<QString> pickedFolder;
    bool keepDetected = true;
    QList<ConfirmationRequest> asked;

    explicit SidebarWorld(BuiltInTheme look = BuiltInTheme::graphite)
        : theme(builtInThemeColors(look))
    {
        workspace = s.addWorkspace(QStringLiteral("Main"));
        s.select(workspace.id);
        view = std::make_unique<WorkspaceListView>(*s.state, theme);
        view->resize(280, 520);
        SidebarActions &actions = view->actions();
        actions.pickProjectFolder = [this](const QUuid &) -> std::optional<SidebarActions::FolderChoice> {
            if (!pickedFolder) {
                return std::nullopt;
            }
            ProjectFolderPicker picker(theme);
            // Emptied before detect(), so detection starts without any executable folders.
            picker.setExecutableFolders({});
            picker.detect(*pickedFolder);
            picker.setAddsService(keepDetected);
            return picker.choiceFor(*pickedFolder);
        };
        // Nothing is carried out here; the request waits in asked until answer() runs one of its
        // buttons.
        actions.confirm = [this](const ConfirmationRequest &request) { asked.append(request); };
    }
    // Empty packageJson writes no file, so folder("api", "{}", true) makes api with a package.json
    // and a Makefile, and folder("api") makes it bare.
    QString folder(const QString &name, const QByteArray &packageJson = {}, bool makefile = false)
    {
        const QString path = root.filePath(name);
        QDir().mkpath(path);
        if (!packageJson.isEmpty()) {
            writeFile(path + QStringLiteral("/package.json"), packageJson);
        }
        if (makefile) {
            writeFile(path + QStringLiteral("/Makefile"), "all:\n\ttrue\n");
        }
        return path;
    }
    void settle()
    {
        StateHarness::settle();
        view->rebuild();
    }
    // The workspace member is a copy from construction; this finds the current one by id, or gives
    // a default Workspace if it is gone.
    Workspace stored() const
    {
        for (const Workspace &w : s.state->workspaces()) {
            if (w.id == workspace.id) {
                return w;
            }
        }
        return {};
    }
    // Returns the view of the first row of that kind whose project, service or action command has
    // the name; an empty name accepts the first of the kind. Null means no such row, or a view
    // that is not a T.
    template<class T>
    T *row(SidebarRow::Kind kind, const QString &name = {}) const
    {
        for (const SidebarRow &r : view->rows()) {
            if (r.kind != kind) {
                continue;
            }
            const bool named = name.isEmpty() || (r.project && r.project->name == name) || r.service.name == name ||
                (r.action && r.action->command.name == name);
            if (named) {
                return qobject_cast<T *>(view->rowView(r.id()));
            }
        }
        return nullptr;
    }
    // Answers the last question with the button of that title.
    void answer(const QString &title)
    {
        ASSERT_FALSE(asked.isEmpty());
        // A button without an action is passed over and ends in the failure below. The request
        // stays in asked, so a second answer goes to the same question unless a new one came.
        for (const ConfirmationButton &button : asked.last().buttons) {
            if (button.title == title && button.action) {
                button.action();
                return;
            }
        }
        FAIL() << "no button " << title.toStdString();
    }
};

} // namespace bramblet::test

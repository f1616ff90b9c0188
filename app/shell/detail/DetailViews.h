#pragma once

// The main window's detail area beside the sidebar while no view fills it from the view row: the
// workspace detail view (the selected view, else the selected service alone, else the new-pane
// chooser), the single service view that takes a dropped service to make a view of both, the
// Focus detail view and the host that puts a view's pane tree into either.

#include "model/DropZone.h"
#include "model/Layout.h"
#include "model/Workspace.h"
#include "ui/ModalSheet.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QMimeData;
class QPushButton;
class QVBoxLayout;

namespace bramblet {

class AppState;
class DropZoneOverlay;
class LayoutEnvironment;
class ServicePaneView;
class SettingsTextField;
class SplitLayoutView;
class Theme;
struct PaneContext;

// A view's pane tree, filling the space it is given.
class LayoutDetailHostView : public QWidget {
    Q_OBJECT

public:
    LayoutDetailHostView(PaneContext &context, LayoutEnvironment *environment, const Layout &layout,
                         QWidget *parent = nullptr);

    QUuid layoutId() const { return m_layoutId; }
    SplitLayoutView *splitView() const { return m_split; }

private:
    QUuid m_layoutId;
    SplitLayoutView *m_split;
};

// One service shown alone, as its pane shows it outside any view. Dropping another service's id
// on an edge asks the host to make a view of both.
class SingleProjectView : public QWidget {
    Q_OBJECT

public:
    using Merge = std::function<void(const QUuid &dropped, const QUuid &target, DropZone zone)>;

    SingleProjectView(PaneContext &context, LayoutEnvironment *environment, const QUuid &serviceId,
                      const QUuid &workspaceId, Merge onMerge, QWidget *parent = nullptr);

    QUuid serviceId() const { return m_serviceId; }
    // Null while the service has no view model.
    ServicePaneView *pane() const { return m_pane; }
    bool isDragTargeted() const { return m_targeted; }
    std::optional<DropZone> activeDropZone() const { return m_zone; }
    // How often the zone under the pointer was written; moving within one zone writes nothing.
    int zoneWrites() const { return m_zoneWrites; }
    DropZoneOverlay *overlay() const { return m_overlay; }

    // A drag may come here when it carries text and no files.
    static bool acceptsDrag(const QMimeData *mime);
    // The id in a dropped text, unless it is not an id or names the shown service.
    static std::optional<QUuid> droppedServiceId(const QString &text, const QUuid &target);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void updateZone(QPointF point);
    void setTargeted(bool targeted);

    PaneContext &m_context;
    QPointer<LayoutEnvironment> m_environment;
    QUuid m_serviceId;
    QUuid m_workspaceId;
    Merge m_onMerge;
    QVBoxLayout *m_column;
    ServicePaneView *m_pane = nullptr;
    DropZoneOverlay *m_overlay;
    bool m_targeted = false;
    std::optional<DropZone> m_zone;
    int m_zoneWrites = 0;
};

// The naming sheet of a view made by a merge.
class NewViewSheet : public ModalSheet {
    Q_OBJECT

public:
    NewViewSheet(Theme &theme, const QString &name, std::function<void(const QString &)> onCreate,
                 std::function<void()> onCancel, QWidget *parent = nullptr);

    SettingsTextField *nameField() const { return m_name; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *cancelButton() const { return m_cancel; }

    static constexpr int width = 400;

protected:
    void showEvent(QShowEvent *event) override;
    KeyAction cancelAction() override;

private:
    void create();

    std::function<void(const QString &)> m_onCreate;
    std::function<void()> m_onCancel;
    SettingsTextField *m_name;
    QPushButton *m_create;
    QPushButton *m_cancel;
};

class WorkspaceDetailView : public QWidget {
    Q_OBJECT

public:
    enum class Shows { layout, service, chooser };

    WorkspaceDetailView(PaneContext &context, LayoutEnvironment *environment, const Workspace &workspace,
                        QWidget *parent = nullptr);

    // What fills the area for the state as it is.
    std::optional<Layout> displayedLayout() const;
    std::optional<QUuid> displayedServiceId() const;
    Shows shows() const { return m_shows; }
    QWidget *mainArea() const { return m_main; }

    // A service dropped on the one shown: asks for the new view's name.
    void beginMerge(const QUuid &dropped, const QUuid &target, DropZone zone);
    void cancelNewView();
    void createMergedView();
    NewViewSheet *namingSheet() const { return m_sheet; }
    bool isCreatingLayout() const { return m_sheet != nullptr; }
    QString newLayoutName() const { return m_newLayoutName; }

    // The tree of a merged view: the target pane and the dropped one, split at the drop's side.
    static LayoutNode mergedTree(const QUuid &dropped, const QUuid &target, DropZone zone);

private:
    struct PendingMerge {
        QUuid dropped;
        QUuid target;
        DropZone zone;
    };

    void refresh();

    PaneContext &m_context;
    QPointer<LayoutEnvironment> m_environment;
    Workspace m_workspace;
    QVBoxLayout *m_column;
    QWidget *m_main = nullptr;
    Shows m_shows = Shows::chooser;
    std::optional<QUuid> m_shownId;
    bool m_built = false;
    std::optional<PendingMerge> m_pendingMerge;
    QString m_newLayoutName;
    QPointer<NewViewSheet> m_sheet;
};

class FocusDetailView : public QWidget {
    Q_OBJECT

public:
    FocusDetailView(PaneContext &context, LayoutEnvironment *environment, QWidget *parent = nullptr);

    std::optional<Layout> displayedLayout() const;
    // The layout host, or null while the empty state shows.
    LayoutDetailHostView *host() const { return m_host; }
    QWidget *emptyState() const { return m_empty; }

private:
    void refresh();

    PaneContext &m_context;
    QPointer<LayoutEnvironment> m_environment;
    QVBoxLayout *m_column;
    LayoutDetailHostView *m_host = nullptr;
    QWidget *m_empty = nullptr;
    bool m_built = false;
    std::optional<QUuid> m_shownId;
};

} // namespace bramblet

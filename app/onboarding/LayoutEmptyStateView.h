#pragma once

// The new-pane chooser: an empty pane of a view, or a workspace that has no view yet, asks one
// question at a time (what the pane shows, then the folder, link or service that needs) and the
// last answer fills the pane, or opens a new view holding it. Rows are rebuilt from the state on
// every change; the chooser's own state (step, highlight, installs) lives as long as the widget.

#include "devices/AndroidDevice.h"
#include "model/AgentType.h"
#include "model/ConfirmationRequest.h"
#include "model/PanelContent.h"
#include "model/ProjectLink.h"
#include "model/Service.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPainter;

namespace bramblet {

class ConfirmationSheetPresenter;

class AppState;
class HarnessRegistry;
class LayoutEnvironment;
class Theme;
struct Project;
struct Workspace;

// One row of the chooser.
struct EmptyPanelChoice {
    struct Icon {
        enum class Kind { agent, symbol, dot };
        Kind kind = Kind::symbol;
        AgentType agent;
        QString symbol;
        QColor color; // the dot's colour
    };
    // The card a row belongs to (the service step's per-project cards).
    struct Group {
        QString id;
        QString title;
        QString detail;
        std::function<void()> onAdd;
    };

    QString id;
    QString title;
    QString subtitle;
    Icon icon;
    bool isEnabled = true;
    bool opensStep = false;
    bool isSecondary = false;
    std::optional<QString> section;
    std::optional<Group> group;
    std::function<void()> action;
    // Shown over the row: a failed install's message and the end of its output.
    QString toolTip;
};

class LayoutEmptyStateView : public QWidget {
    Q_OBJECT

public:
    struct Step {
        enum class Kind { kind, folder, browser, device, service, newService };
        Kind kind = Kind::kind;
        AgentType agent; // the folder step's agent type
        bool operator==(const Step &) const = default;
    };

    // What the chooser asks of the window; each may be left empty.
    struct Ports {
        // A folder picked by the user ("" when cancelled): message, confirm button text.
        std::function<QString(const QString &message, const QString &prompt)> chooseFolder;
        // The add-service sheet for a project folder; calls back with the new service's id.
        std::function<void(const QUuid &workspaceId, const Project &folder, std::function<void(const QUuid &)>)>
            addService;
        // Shows the sidebar before a project folder is added.
        std::function<void()> showSidebar;
        // The window's project folder picker: the folder, with a service for a detected run
        // command, is added to the workspace; the project, or none when cancelled.
        std::function<std::optional<Project>(const QUuid &workspaceId)> addProjectFolder;
    };

    // A pane chooser (pane and view) or a workspace chooser (workspace only).
    LayoutEmptyStateView(AppState &state, Theme &theme, std::optional<QUuid> panelId, std::optional<QUuid> layoutId,
                         std::optional<QUuid> directWorkspaceId, LayoutEnvironment *environment,
                         QWidget *parent = nullptr, const HarnessRegistry *registry = nullptr);
    ~LayoutEmptyStateView() override;

    void setPorts(Ports ports) { m_ports = std::move(ports); }

    // Resolution of the chooser's workspace and view.
    std::optional<QUuid> workspaceId() const;
    std::optional<Workspace> workspace() const;
    QList<Workspace> orderedWorkspaces() const;
    std::optional<QString> workspaceSectionTitle(const Workspace &workspace) const;
    QSet<QUuid> serviceIdsInView() const;
    bool shouldTakeFocus() const;
    // Makes the chooser's pane the active one, when it shows a service.
    void activatePane();
    bool showsPaneSubtitle() const;

    // The rows of each step, and of the current one.
    QList<EmptyPanelChoice> kindChoices();
    QList<EmptyPanelChoice> folderChoices(const AgentType &type);
    QList<EmptyPanelChoice> browserChoices();
    QList<EmptyPanelChoice> serviceChoices();
    QList<EmptyPanelChoice> newServiceChoices();
    // The device step: the devices opened last, then the Android devices (none while they load).
    QList<EmptyPanelChoice> deviceChoices();
    QList<EmptyPanelChoice> androidChoices(const std::optional<QString> &section);
    std::optional<EmptyPanelChoice> recentDeviceChoice(const QString &key);
    EmptyPanelChoice androidChoice(const AndroidDevice &device, const QString &id,
                                   const std::optional<QString> &section);
    const std::optional<QList<AndroidDevice>> &androidDevices() const { return m_androidDevices; }
    QList<EmptyPanelChoice> choices();

    Step step() const { return m_step; }
    QString prompt() const;
    int columnMaxWidth() const;
    std::optional<int> highlightedIndex() const;
    bool isUsingKeys() const { return m_usingKeys; }
    const QSet<QString> &installingAgents() const { return m_installing; }
    const QHash<QString, bool> &installResults() const { return m_installResults; }
    // The output tail of the last failed install of an agent type.
    QString installFailure(const AgentType &type) const { return m_installFailures.value(type.id()); }
    QLineEdit *addressField() const { return m_address; }

    // Navigation.
    void go(const Step &step);
    void openStep(const Step &step);
    void goBack();
    void focusCurrentStep();
    void moveSelection(int delta);
    void activateSelection();
    void hoverRow(int index, bool entered);

    // Row actions.
    void startAgent(const AgentType &type, const QString &folder);
    void openShellInHome();
    void startAgentInProject(const AgentType &type, const Project &project);
    void chooseFolder(const AgentType &type);
    void addProject(const QUuid &workspaceId);
    // The install row asks first: its command installs for the whole computer (npm -g), and the
    // row can sit where another row usually is. "Install" runs installAgent.
    void confirmInstall(const AgentType &type);
    void installAgent(const AgentType &type);
    // The question confirmInstall shows, or nothing for an agent without an install command.
    std::optional<ConfirmationRequest> installConfirmation(const AgentType &type);
    ConfirmationSheetPresenter *installQuestion() const { return m_installQuestion; }
    void openLink(const ProjectLink &link, const Service &service);
    void openAddress(const QString &address);
    void placeContent(const PanelContent &content, const QString &name);
    void openAndroidDevice(const AndroidDevice &device);

    // Where each row of the current step is drawn (for tests and the pointer).
    QRectF rowRect(int index) const;
    QRectF backButtonRect() const;
    QRectF addressRowRect() const;
    // A group card's add button (only for groups that add something), and the card the pointer is in.
    std::optional<QRectF> addButtonRect(const QString &groupId) const;
    std::optional<QString> hoveredCardId() const { return m_hoveredCard; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void placed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Placed {
        QRectF rect;
        int index = -1; // -1: a heading or card header
        QString heading;
        std::optional<EmptyPanelChoice::Group> card;
        bool divider = false;
    };

    void paintHeader(QPainter &p);
    void paintAddressField(QPainter &p);
    void paintCard(QPainter &p, const QRectF &r, const EmptyPanelChoice::Group &card);
    void paintChoice(QPainter &p, const QRectF &r, const EmptyPanelChoice &choice, bool lit);
    QList<EmptyPanelChoice> projectFolderChoices(const Workspace &workspace, const AgentType &type);
    QList<EmptyPanelChoice> linkChoices(const QList<Service> &services, const std::optional<QString> &section);
    QList<EmptyPanelChoice> workspaceServiceChoices(const Workspace &workspace, const QSet<QUuid> &inView);
    QList<EmptyPanelChoice> newServiceFolderChoices(const Workspace &workspace);
    void addProjectForNewService(const QUuid &workspaceId);
    void openAddService(const QUuid &workspaceId, const Project &folder);
    QString harnessName(const AgentType &type) const;
    bool isUsable(const AgentType &type) const;
    bool isInstallable(const AgentType &type) const;
    QColor stateColor(ProcessState state) const;
    void relayout();
    void clearStepState();
    double contentTop() const;

    const HarnessRegistry *m_registry;
    AppState &m_state;
    Theme &m_theme;
    std::optional<QUuid> m_panelId;
    std::optional<QUuid> m_layoutId;
    std::optional<QUuid> m_directWorkspaceId;
    QPointer<LayoutEnvironment> m_environment;
    Ports m_ports;
    QPointer<ConfirmationSheetPresenter> m_installQuestion;

    Step m_step;
    std::optional<int> m_selectedIndex;
    std::optional<int> m_hoveredIndex;
    bool m_usingKeys = false;
    bool m_backHovered = false;
    std::optional<QString> m_hoveredCard;
    bool m_shownOnce = false;
    QSet<QString> m_installing;
    QHash<QString, bool> m_installResults;
    QHash<QString, QString> m_installFailures;

    QLineEdit *m_address = nullptr;
    QList<EmptyPanelChoice> m_choices;
    std::optional<QList<AndroidDevice>> m_androidDevices;
    QList<Placed> m_placed;
    double m_left = 0;
    double m_width = 0;
    double m_height = 0;
};

} // namespace bramblet

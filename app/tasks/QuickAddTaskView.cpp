/*
 * Shows a panel for entering a task and hands the finished card to saveQuickAddCard, which alone
 * writes to the store. The view reads its own copy of the board, replaced only by a higher
 * revision, to draw label chips and to check for columns. Changes of workspaces, selection or
 * board run rebuild(), which sets what is visible and makes the chips anew; choices are kept as
 * ids, so they outlive the chips. Keys and focus of the fields pass through eventFilter(), which
 * keeps m_focus and drives the Tab order. Loading, capturing and saving are coroutines that share
 * m_alive and test it after their wait, before touching the view.
 */
#include "tasks/QuickAddTaskView.h"

#include "config/ConfigurationManager.h"
#include "config/KanbanBoardStore.h"
#include "config/ScreenshotCapture.h"
#include "model/Error.h"
#include "model/GuideTask.h"
#include "model/Json.h"
#include "model/KanbanOperations.h"
#include "model/Log.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/PerformanceTimingWriter.h"
#include "state/SelectionStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"
#include "tasks/BrowserCapture.h"
#include "tasks/QuickAddSubmission.h"
#include "ui/FlowLayout.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

// Used for the log line of a blocked submit, where an absent id has to be readable as well.
QString idText(const std::optional<QUuid> &id)
{
    return id ? json::uuidText(*id) : QStringLiteral("nil");
}

// A label or project of quick add: a capsule whose fill, text and edge say whether it is chosen
// and whether the arrow keys point at it. The pointer changes only the cursor.
class QuickAddChip : public QAbstractButton {
public:
    // The chip takes no focus of its own, so the arrow keys and Space stay with the row that holds
    // it. Without a label colour, as for projects, the chip falls back to the theme's colours.
    QuickAddChip(Theme &theme, const QString &title, std::optional<QColor> labelColor, int verticalInset)
        : m_theme(theme)
        , m_labelColor(labelColor)
        , m_verticalInset(verticalInset)
    {
        setText(title);
        setFont(systemFont(11, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    // refreshChipLooks() calls this for every chip on each change, so a chip repaints only when
    // its own state differs.
    void setLook(bool selected, bool highlighted)
    {
        if (selected != m_selected || highlighted != m_highlighted) {
            m_selected = selected;
            m_highlighted = highlighted;
            update();
        }
    }
    bool isSelected() const { return m_selected; }
    bool isHighlighted() const { return m_highlighted; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The width leaves 10 pixels on either side of the text and one to spare: a 40 pixel text
        // gives 61. With a font height of 14, an inset of 4 gives a chip 22 pixels high and an
        // inset of 5 gives 24.
        return {metrics.horizontalAdvance(text()) + 1 + 20, metrics.height() + 2 * m_verticalInset};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill;
        QColor textColor = m_theme.textSecondary();
        QColor edge = m_theme.hairline();
        if (m_selected) {
            fill = m_labelColor ? withOpacity(*m_labelColor, 0.25) : m_theme.selection();
            textColor = m_labelColor ? *m_labelColor : m_theme.textStrong();
            edge = m_labelColor ? withOpacity(*m_labelColor, 0.5) : m_theme.textTertiary();
        } else {
            fill = m_highlighted ? m_theme.hover() : m_theme.control();
        }
        // Comes after the colours of the chosen state so that the accent edge wins: a chip that is
        // both chosen and highlighted keeps its chosen fill and shows the arrow keys' position by
        // its edge.
        if (m_highlighted) {
            edge = m_theme.accent();
        }
        // A corner radius of half the height turns the rectangle into a capsule at either inset.
        paintRoundedFrame(p, QRectF(rect()), height() / 2.0, fill, edge);
        p.setFont(font());
        p.setPen(textColor);
        p.drawText(QRectF(rect()), Qt::AlignCenter, text());
    }

private:
    Theme &m_theme;
    std::optional<QColor> m_labelColor;
    int m_verticalInset;
    bool m_selected = false;
    bool m_highlighted = false;
};

// A row of chips that takes the keyboard focus but draws no ring: its highlighted chip shows it.
class QuickAddChipRow : public QWidget {
public:
    // `flow` is a reference to the caller's pointer: the constructor hands back the layout that it
    // creates, and the view later fills it with chips. Click focus keeps the row out of Qt's own
    // Tab traversal; the keyboard reaches it through setFocusedField().
    QuickAddChipRow(Theme &theme, const QString &heading, FlowLayout *&flow)
    {
        setFocusPolicy(Qt::ClickFocus);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(new ThemedLabel(theme, heading, systemFont(12, QFont::DemiBold),
                                          [](const Theme &t) { return t.textSecondary(); }));
        auto *chips = new QWidget(this);
        flow = new FlowLayout(chips, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        column->addWidget(chips);
    }
};

// The description editor's rounded ground, its edge accent while the editor has the focus.
class DescriptionFrame : public QWidget {
public:
    // The layout makes the editor a child of the frame and leaves it 56 of the 72 pixels of
    // height. The frame gets no event when the editor's focus changes, so the view must call
    // update() on it then, or the edge keeps its old colour.
    DescriptionFrame(Theme &theme, QPlainTextEdit *editor)
        : m_theme(theme)
        , m_editor(editor)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(editor);
        setFixedHeight(72);
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintRoundedFrame(p, QRectF(rect()), 6, m_theme.control(),
                          m_editor->hasFocus() ? m_theme.accent() : m_theme.hairline());
    }

private:
    Theme &m_theme;
    QPlainTextEdit *m_editor;
};

// The panel: the popover ground in a rounded rectangle with its edge.
class QuickAddPanel : public QWidget {
public:
    explicit QuickAddPanel(Theme &theme)
        : m_theme(theme)
    {
        theme.repaintOnChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintRoundedFrame(p, QRectF(rect()), 20, m_theme.popover(), m_theme.popoverBorder());
    }

private:
    Theme &m_theme;
};

// The capture's progress: a small spinning arc.
class CaptureSpinner : public QWidget {
public:
    explicit CaptureSpinner(Theme &theme)
        : m_theme(theme)
    {
        setFixedSize(12, 12);
        m_timer.setInterval(60);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // Twelve steps of 30 degrees make a turn, so at 60 milliseconds a step the arc goes
            // round in about 0.72 seconds.
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }
    // Visibility and timer change together, so a hidden spinner causes no wakeups.
    void setSpinning(bool spinning)
    {
        setVisible(spinning);
        spinning ? m_timer.start() : m_timer.stop();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_theme.textTertiary(), 1.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree and counterclockwise, so the minus sign
        // makes the arc turn clockwise. 270 degrees leave a quarter open. The circle spans 1.5 to
        // 10.5, and with half the pen's width it reaches from 0.75 to 11.25, inside the 12 pixel
        // widget.
        p.drawArc(QRectF(1.5, 1.5, 9, 9), -m_angle * 16, 270 * 16);
    }

private:
    Theme &m_theme;
    QTimer m_timer;
    int m_angle = 0;
};

// The captured page, fitted into 100 pixels of height, in a rounded frame with a hairline edge.
class CapturePreview : public QWidget {
public:
    explicit CapturePreview(Theme &theme)
        : m_theme(theme)
    {
        theme.repaintOnChange(this);
    }
    void setImage(const QImage &image)
    {
        m_image = image;
        // Only the height limits the size, and an image is never enlarged. A capture of 1600 by
        // 900 becomes 177 by 100, while one that is 80 pixels high keeps its size. Since the
        // widget is fixed to the result, painting into its whole rectangle keeps the proportions.
        const QSize fitted =
            image.size().scaled(QSize(QWIDGETSIZE_MAX, std::min(100, image.height())), Qt::KeepAspectRatio);
        setFixedSize(fitted);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        p.setClipPath(clip);
        p.drawImage(QRectF(rect()), m_image);
        // The clip has to go before the edge is drawn, because it would cut into the line along
        // the rounded corners.
        p.setClipping(false);
        paintRoundedFrame(p, QRectF(rect()), 12, Qt::transparent, m_theme.hairline());
    }

private:
    Theme &m_theme;
    QImage m_image;
};

ThemeFill *quickAddDivider(Theme &theme)
{
    auto *rule = new ThemeFill(
        theme, [](const Theme &t) { return t.hairline(); }, true);
    rule->setFixedHeight(1);
    return rule;
}

} // namespace

// Builds the widgets from top to bottom, then connects them, and calls rebuild() only at the end
// because that touches nearly all of them. `capture` may be null, in which case no screenshot is
// offered. `close` may be empty and is called after a card was added.
QuickAddTaskView::QuickAddTaskView(AppState &state, Theme &theme, BrowserCapture *capture, std::function<void()> close,
                                   QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_theme(theme)
    , m_capture(capture)
    , m_close(std::move(close))
{
    setObjectName(QStringLiteral("quickAddTask"));
    m_panel = new QuickAddPanel(theme);
    // The panel is a child without a layout around it; placePanel() sets its position and size by
    // hand.
    m_panel->setParent(this);
    m_panel->setFixedWidth(panelWidth);
    m_panelLayout = new QVBoxLayout(m_panel);
    m_panelLayout->setContentsMargins(0, 0, 0, 0);
    m_panelLayout->setSpacing(0);

    m_title = new QLineEdit;
    m_title->setFrame(false);
    m_title->setPlaceholderText(QStringLiteral("Add a task..."));
    m_title->setFont(systemFont(20, QFont::Medium));
    m_title->setFixedHeight(28);
    auto *titleBox = new QWidget;
    auto *titleLayout = new QVBoxLayout(titleBox);
    titleLayout->setContentsMargins(20, 16, 20, 16);
    titleLayout->addWidget(m_title);
    m_panelLayout->addWidget(titleBox);

    m_chipsDivider = quickAddDivider(theme);
    m_panelLayout->addWidget(m_chipsDivider);
    m_chipsSection = new QWidget;
    auto *chipsColumn = new QVBoxLayout(m_chipsSection);
    chipsColumn->setContentsMargins(20, 12, 20, 12);
    chipsColumn->setSpacing(12);
    // Each row fills in the flow layout member passed to it, so both members are valid from here
    // on and rebuildChips() may use them.
    m_labelRow = new QuickAddChipRow(theme, QStringLiteral("Labels"), m_labelFlow);
    m_projectRow = new QuickAddChipRow(theme, QStringLiteral("Project"), m_projectFlow);
    chipsColumn->addWidget(m_labelRow);
    chipsColumn->addWidget(m_projectRow);
    m_panelLayout->addWidget(m_chipsSection);
    m_panelLayout->addWidget(quickAddDivider(theme));

    auto *details = new QWidget;
    auto *detailsColumn = new QVBoxLayout(details);
    detailsColumn->setContentsMargins(20, 14, 20, 14);
    detailsColumn->setSpacing(14);
    auto *descriptionSection = new QWidget;
    auto *descriptionColumn = new QVBoxLayout(descriptionSection);
    descriptionColumn->setContentsMargins(0, 0, 0, 0);
    descriptionColumn->setSpacing(6);
    descriptionColumn->addWidget(new ThemedLabel(theme, QStringLiteral("Description"), systemFont(12, QFont::DemiBold),
                                                 [](const Theme &t) { return t.textSecondary(); }));
    m_description = new QPlainTextEdit;
    m_description->setFrameShape(QFrame::NoFrame);
    m_description->setFont(systemFont(13));
    m_description->document()->setDocumentMargin(0);
    m_description->viewport()->setAutoFillBackground(false);
    m_descriptionFrame = new DescriptionFrame(theme, m_description);
    descriptionColumn->addWidget(m_descriptionFrame);
    detailsColumn->addWidget(descriptionSection);

    m_screenshotSection = new QWidget;
    auto *shotColumn = new QVBoxLayout(m_screenshotSection);
    shotColumn->setContentsMargins(0, 0, 0, 0);
    shotColumn->setSpacing(8);
    auto *shotRow = new QHBoxLayout;
    shotRow->setSpacing(8);
    m_screenshotBox = new QCheckBox(QStringLiteral("Include browser screenshot"));
    m_screenshotBox->setFont(systemFont(12, QFont::Medium));
    shotRow->addWidget(m_screenshotBox);
    auto *spinner = new CaptureSpinner(theme);
    // Starts the spinner hidden and stopped; it is shown only while a capture runs.
    spinner->setSpinning(false);
    m_spinner = spinner;
    shotRow->addWidget(m_spinner);
    shotRow->addStretch(1);
    shotColumn->addLayout(shotRow);
    m_preview = new CapturePreview(theme);
    m_preview->hide();
    shotColumn->addWidget(m_preview, 0, Qt::AlignLeft);
    m_notice = new ThemedLabel(
        theme, QStringLiteral("Screenshots are stored locally and won't be included in your repository."),
        systemFont(12), [](const Theme &t) { return t.textTertiary(); });
    m_notice->setWrapping(true);
    m_notice->hide();
    shotColumn->addWidget(m_notice);
    detailsColumn->addWidget(m_screenshotSection);
    m_panelLayout->addWidget(details);
    m_panelLayout->addWidget(quickAddDivider(theme));

    auto *footer = new QWidget;
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(20, 12, 20, 12);
    auto *noProject = new ThemedLabel(
        theme, QStringLiteral("A task belongs to a project, and this workspace has no project. Add a project first."),
        systemFont(12), [](const Theme &t) { return t.textTertiary(); });
    noProject->setWrapping(true);
    m_noProjectNotice = noProject;
    footerRow->addWidget(m_noProjectNotice, 1);
    m_errorLabel = new ThemedLabel(theme, QString(), systemFont(12),
                                   [](const Theme &t) { return t.fixed(FixedColor::removalRed); });
    m_errorLabel->setWrapping(true);
    // The text can carry an exception's message. As plain text, angle brackets in it are shown as
    // they are and not read as markup.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->hide();
    footerRow->addWidget(m_errorLabel, 1);
    footerRow->addStretch(0);
    // Ctrl+Return reaches submit() through the window's key monitor only; a shortcut here as well
    // would add the card twice.
    m_addButton = SettingsButtonStyle::makeButton(theme, QStringLiteral("Add Task   Ctrl+↵"), true, false);
    footerRow->addWidget(m_addButton, 0, Qt::AlignVCenter);
    m_panelLayout->addWidget(footer);

    // Stock fields take the panel's colours.
    theme.follow(this, [this] {
        QPalette p = m_theme.palette();
        // Both groups are set so that the fields look the same when the window loses activation.
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
            p.setColor(g, QPalette::Base, Qt::transparent);
            p.setColor(g, QPalette::Text, m_theme.textStrong());
            p.setColor(g, QPalette::PlaceholderText, m_theme.textFaint());
            p.setColor(g, QPalette::WindowText, m_theme.text());
        }
        m_title->setPalette(p);
        // The title has already taken its copy of the palette with the strong text colour, so
        // changing the colour here affects only the description and the check box. Moving the
        // title's setPalette() below this would lose its stronger text.
        p.setColor(QPalette::Active, QPalette::Text, m_theme.text());
        p.setColor(QPalette::Inactive, QPalette::Text, m_theme.text());
        m_description->setPalette(p);
        m_screenshotBox->setPalette(p);
    });

    // Whoever shows the panel and focuses it puts the caret in the title.
    setFocusProxy(m_title);
    // Watched for its layout requests, which tell that the height it needs may have changed; the
    // fields below are watched for focus and keys.
    m_panel->installEventFilter(this);
    for (QWidget *w : {static_cast<QWidget *>(m_title), m_labelRow, m_projectRow, static_cast<QWidget *>(m_description),
                       static_cast<QWidget *>(m_screenshotBox)}) {
        w->installEventFilter(this);
    }
    connect(m_title, &QLineEdit::returnPressed, this, &QuickAddTaskView::submit);
    connect(m_title, &QLineEdit::textChanged, this, &QuickAddTaskView::updateAddButton);
    connect(m_addButton, &QPushButton::clicked, this, &QuickAddTaskView::submit);
    connect(m_screenshotBox, &QCheckBox::toggled, this, &QuickAddTaskView::setIncludeScreenshot);
    // Workspaces, the selected layout and the selected project decide which projects are on offer,
    // so a change of one of them rebuilds the chips, the notices and the state of the button.
    connect(&workspaceStoreOf(state), &WorkspaceStore::workspacesChanged, this, &QuickAddTaskView::rebuild);
    connect(&selectionStoreOf(state), &SelectionStore::selectedLayoutIdChanged, this, &QuickAddTaskView::rebuild);
    connect(&selectionStoreOf(state), &SelectionStore::selectedProjectIdChanged, this, &QuickAddTaskView::rebuild);
    connect(&configManagerOf(state), &ConfigurationManager::kanbanBoardDidUpdateExternally, this,
            [this](const QUuid &workspaceId, const QString &, const KanbanBoard &board, qint64 revision) {
                applyExternalBoardUpdate(workspaceId, board, revision);
            });
    // The first rebuild gives the panel its form before the board is there, without label chips;
    // the load then rebuilds it with the board.
    rebuild();
    loadInitialBoard();
}

// Coroutines still waiting hold their own share of the flag, so they can read it after the view is
// gone and stop before they touch it.
QuickAddTaskView::~QuickAddTaskView()
{
    *m_alive = false;
}

// Goes from the most specific hint to the least: the selected layout, the selected project, the
// active project, the selected workspace, then the first one. A hint that leads nowhere is passed
// over, so an id left from a removed layout does not end the search. The result is a copy, and it
// is empty only when there are no workspaces.
std::optional<Workspace> QuickAddTaskView::resolvedWorkspace() const
{
    const QList<Workspace> &workspaces = workspaceStoreOf(m_state).workspaces();
    const auto withId = [&](const QUuid &id) -> std::optional<Workspace> {
        for (const Workspace &w : workspaces) {
            if (w.id == id) {
                return w;
            }
        }
        return std::nullopt;
    };
    // The ids that the selection and layout stores call project ids are compared with the ids of
    // services here. They are not ids of Project, which contextProjectIds() has to look up from
    // the service.
    const auto holdingService = [&](const QUuid &serviceId) -> std::optional<Workspace> {
        for (const Workspace &w : workspaces) {
            for (const Service &service : w.projects) {
                if (service.id == serviceId) {
                    return w;
                }
            }
        }
        return std::nullopt;
    };
    if (const auto layoutId = selectionStoreOf(m_state).selectedLayoutId()) {
        if (const auto layout = layoutStoreOf(m_state).layoutWithId(*layoutId)) {
            if (auto found = withId(layout->workspaceId)) {
                return found;
            }
        }
    }
    if (const auto serviceId = selectionStoreOf(m_state).selectedProjectId()) {
        if (auto found = holdingService(*serviceId)) {
            return found;
        }
    }
    if (const auto serviceId = layoutStoreOf(m_state).activeProjectId()) {
        if (auto found = holdingService(*serviceId)) {
            return found;
        }
    }
    // The focus workspace's id is not looked up in the list; with it selected, the first workspace
    // is taken.
    if (const auto selected = selectionStoreOf(m_state).selectedWorkspaceId();
        selected && *selected != SelectionStore::focusWorkspaceId) {
        if (auto found = withId(*selected)) {
            return found;
        }
    }
    if (!workspaces.isEmpty()) {
        return workspaces.first();
    }
    return std::nullopt;
}

// Gives an id in every case. resolvedWorkspace() finds nothing only when the list is empty, and
// then the focus workspace's id is the answer.
QUuid QuickAddTaskView::resolvedWorkspaceId() const
{
    if (const auto workspace = resolvedWorkspace()) {
        return workspace->id;
    }
    return workspaceStoreOf(m_state).workspaces().isEmpty() ? SelectionStore::focusWorkspaceId
                                                            : workspaceStoreOf(m_state).workspaces().first().id;
}

// A selected layout of this workspace offers its projects, possibly several. Otherwise the
// selected and then the active service offer the one project they belong to. An empty list means
// that nothing in the selection leads to a project, and then no task can be submitted.
QList<QUuid> QuickAddTaskView::contextProjectIds(const Workspace &workspace) const
{
    if (const auto layoutId = selectionStoreOf(m_state).selectedLayoutId()) {
        if (const auto layout = layoutStoreOf(m_state).layoutWithId(*layoutId);
            layout && layout->workspaceId == workspace.id) {
            QList<QUuid> ids;
            for (const Project &project : workspaceops::projectsOfLayout(m_state, *layout)) {
                ids.append(project.id);
            }
            if (!ids.isEmpty()) {
                return ids;
            }
        }
    }
    for (const std::optional<QUuid> &candidate :
         {selectionStoreOf(m_state).selectedProjectId(), layoutStoreOf(m_state).activeProjectId()}) {
        if (!candidate) {
            continue;
        }
        for (const Service &service : workspace.projects) {
            if (service.id != *candidate) {
                continue;
            }
            std::optional<Project> project;
            // The service's own project id comes first. If there is none, or the workspace does
            // not know it, the project that contains the service's working directory is taken.
            if (service.projectId) {
                project = workspace.projectWithId(*service.projectId);
            }
            if (!project) {
                project = workspace.projectContainingPath(service.workingDirectory);
            }
            if (project) {
                return {project->id};
            }
            // Leaves only the loop over services: the candidate was found but has no project, so
            // the next candidate gets its turn.
            break;
        }
    }
    return {};
}

// Worked out anew at each call from the current selection, so two calls can differ if the
// selection changed between them. The chips and m_highlightedProject refer to positions in this
// list.
QList<Project> QuickAddTaskView::availableProjects() const
{
    const auto workspace = resolvedWorkspace();
    return workspace ? workspace->projectsWithIds(contextProjectIds(*workspace)) : QList<Project>();
}

// A choice counts only while its project is still on offer. With projects A and B on offer and a
// chosen C that has gone, the result is empty and submit() asks for a project; with A alone on
// offer, A is used without asking.
std::optional<QUuid> QuickAddTaskView::effectiveProjectId() const
{
    const QList<Project> projects = availableProjects();
    if (m_selectedProject &&
        std::any_of(projects.cbegin(), projects.cend(), [&](const Project &p) { return p.id == *m_selectedProject; })) {
        return m_selectedProject;
    }
    if (projects.size() == 1) {
        return projects.first().id;
    }
    return std::nullopt;
}

bool QuickAddTaskView::showsProjectPicker() const
{
    return availableProjects().size() > 1;
}

bool QuickAddTaskView::hasBrowserAvailable() const
{
    return m_capture && m_capture->hasBrowserAvailable();
}

// A title of spaces alone does not count. Whether a save is running is left out here;
// updateAddButton() adds that condition.
bool QuickAddTaskView::canSubmit() const
{
    return !m_title->text().trimmed().isEmpty() && effectiveProjectId().has_value();
}

// isHidden() tells whether the label itself was hidden, so the message can be read even while the
// whole panel is not on screen.
QString QuickAddTaskView::errorText() const
{
    return m_errorLabel->isHidden() ? QString() : m_errorLabel->text();
}

// The chips come in the order of the board's labels, since rebuildChips() adds them in that order.
// The cast holds because only chips are ever put into this layout.
QList<QAbstractButton *> QuickAddTaskView::labelChips() const
{
    QList<QAbstractButton *> chips;
    for (int i = 0; i < m_labelFlow->count(); ++i) {
        chips.append(static_cast<QAbstractButton *>(m_labelFlow->itemAt(i)->widget()));
    }
    return chips;
}

QList<QAbstractButton *> QuickAddTaskView::projectChips() const
{
    QList<QAbstractButton *> chips;
    for (int i = 0; i < m_projectFlow->count(); ++i) {
        chips.append(static_cast<QAbstractButton *>(m_projectFlow->itemAt(i)->widget()));
    }
    return chips;
}

void QuickAddTaskView::loadInitialBoard()
{
    // The lambda captures nothing and takes all it needs as parameters, which are copied into the
    // coroutine's frame. Captures would belong to the temporary lambda object, which is gone once
    // the coroutine is first suspended.
    [](QuickAddTaskView *self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        QElapsedTimer timer;
        timer.start();
        const QUuid workspaceId = self->resolvedWorkspaceId();
        QPointer<KanbanBoardStore> store = configManagerOf(self->m_state).kanbanBoardStore(workspaceId);
        co_await store->loadBoard();
        // Both the view and the store can have gone during the wait, and `self` may not be touched
        // before the flag has been read.
        if (!*alive || !store) {
            co_return;
        }
        // An update from elsewhere can arrive while the load waits. If it already brought revision
        // 7 and the store stands at 7, the copy is kept; only a higher revision replaces it.
        if (store->cachedBoard() && self->m_boardRevision < store->revision()) {
            self->m_board = store->cachedBoard();
            self->m_boardRevision = store->revision();
        }
        // Runs before the rebuild, so that the chips are drawn with the default project already
        // chosen.
        self->applyDefaultProject();
        self->m_loaded = true;
        self->rebuild();
        self->recordTiming(QStringLiteral("quickadd_load"), timer.elapsed(),
                           self->m_board ? self->m_board->cards.size() : 0);
        self->setFocusedField(Field::title);
    }(this, m_alive);
}

// Takes only boards of the workspace resolved right now, and only newer ones: with revision 7
// shown, 7 and 6 are ignored and 8 is taken. The rebuild has to follow the assignment at once,
// because the label chips are matched to the board's labels by position.
void QuickAddTaskView::applyExternalBoardUpdate(const QUuid &workspaceId, const KanbanBoard &board, qint64 revision)
{
    if (workspaceId != resolvedWorkspaceId() || m_boardRevision >= revision) {
        return;
    }
    m_board = board;
    m_boardRevision = revision;
    rebuild();
}

// The first project on offer is chosen from the start, so a task can be added without visiting the
// project row even when there are several.
void QuickAddTaskView::applyDefaultProject()
{
    const QList<Project> projects = availableProjects();
    m_selectedProject = projects.isEmpty() ? std::nullopt : std::optional<QUuid>(projects.first().id);
    m_highlightedProject = 0;
}

// rebuild() and the Tab order ask the same question here, so the keyboard skips a row that is not
// shown. The label row needs a loaded board with at least one label.
bool QuickAddTaskView::fieldShown(Field field) const
{
    switch (field) {
    case Field::labels:
        return m_board && !m_board->labels.isEmpty();
    case Field::projects:
        return showsProjectPicker();
    case Field::screenshot:
        return hasBrowserAvailable();
    case Field::title:
    case Field::description:
        return true;
    }
    return false;
}

// Can be called at any time, before the board is loaded too. It does not reset the chosen labels,
// the chosen project or the typed text.
void QuickAddTaskView::rebuild()
{
    const bool labels = fieldShown(Field::labels);
    const bool projects = fieldShown(Field::projects);
    m_labelRow->setVisible(labels);
    m_projectRow->setVisible(projects);
    m_chipsSection->setVisible(labels || projects);
    // The project row alone has no divider above it.
    m_chipsDivider->setVisible(labels);
    m_screenshotSection->setVisible(hasBrowserAvailable());
    m_noProjectNotice->setVisible(availableProjects().isEmpty());
    rebuildChips();
    updateAddButton();
}

// Deletes all chips and makes new ones, so it must not be reached from a chip's own click, which
// would delete the button whose signal is still running. The click handlers therefore only refresh
// looks and the button.
void QuickAddTaskView::rebuildChips()
{
    for (FlowLayout *flow : {m_labelFlow, m_projectFlow}) {
        // takeAt() gives up ownership of the item, and the item does not own its widget, so both
        // are deleted here.
        while (QLayoutItem *item = flow->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }
    if (m_board) {
        for (const KanbanLabel &label : m_board->labels) {
            auto *chip = new QuickAddChip(m_theme, label.name, Theme::colorFromHex(label.color), 4);
            // The handler keeps the id and not the position or a reference, because the board may
            // be replaced while the chip exists.
            const QUuid id = label.id;
            connect(chip, &QAbstractButton::clicked, this, [this, id] {
                // remove() says whether the id was in the set, which makes this a toggle: a chosen
                // label is taken out, another one is put in.
                if (!m_selectedLabels.remove(id)) {
                    m_selectedLabels.insert(id);
                }
                refreshChipLooks();
            });
            m_labelFlow->addWidget(chip);
            // A child added to a widget that is already on screen stays hidden until it is shown.
            chip->show();
        }
    }
    for (const Project &project : availableProjects()) {
        auto *chip = new QuickAddChip(m_theme, project.name, std::nullopt, 5);
        const QUuid id = project.id;
        connect(chip, &QAbstractButton::clicked, this, [this, id] {
            m_selectedProject = id;
            refreshChipLooks();
            // The choice of a project can decide whether the task may be submitted; labels cannot,
            // so their handler leaves the button alone.
            updateAddButton();
        });
        m_projectFlow->addWidget(chip);
        chip->show();
    }
    refreshChipLooks();
}

// Pairs chips and data by position. Label chips exist only if there was a board when they were
// made, so the board can be read inside the loop without a test; clearing or replacing it without
// rebuildChips() would break that. A highlight shows only while its row has the focus, though its
// position is remembered.
void QuickAddTaskView::refreshChipLooks()
{
    const QList<QAbstractButton *> labels = labelChips();
    for (int i = 0; i < labels.size(); ++i) {
        const QUuid id = m_board->labels[i].id;
        static_cast<QuickAddChip *>(labels[i])->setLook(m_selectedLabels.contains(id),
                                                        m_focus == Field::labels && m_highlightedLabel == i);
    }
    const QList<QAbstractButton *> projects = projectChips();
    const QList<Project> available = availableProjects();
    // The list of projects is worked out afresh and may be shorter than the row of chips, so both
    // bounds are tested.
    for (int i = 0; i < projects.size() && i < available.size(); ++i) {
        static_cast<QuickAddChip *>(projects[i])
            ->setLook(m_selectedProject == available[i].id, m_focus == Field::projects && m_highlightedProject == i);
    }
}

void QuickAddTaskView::updateAddButton()
{
    m_addButton->setEnabled(canSubmit() && !m_saving);
}

std::optional<QuickAddTaskView::Field> QuickAddTaskView::focusedField() const
{
    return m_focus;
}

void QuickAddTaskView::setFocusedField(Field field)
{
    QWidget *target = nullptr;
    switch (field) {
    case Field::title:
        target = m_title;
        break;
    case Field::labels:
        target = m_labelRow;
        break;
    case Field::projects:
        target = m_projectRow;
        break;
    case Field::description:
        target = m_description;
        break;
    case Field::screenshot:
        target = m_screenshotBox;
        break;
    }
    // Set before the focus moves. Going from the title to the labels, the title's FocusOut then
    // finds m_focus naming the labels and does not clear it. The refresh below is needed too, as a
    // window that is not active delivers no FocusIn.
    m_focus = field;
    target->setFocus(Qt::OtherFocusReason);
    refreshChipLooks();
    m_descriptionFrame->update();
}

// The order is title, labels, projects, description, screenshot and back to the title, leaving out
// what fieldShown() denies. With one project and some labels, Tab goes from the title to the
// labels and from there to the description. Entering a row forwards puts its highlight on the
// first chip.
void QuickAddTaskView::focusNextField(Field from)
{
    switch (from) {
    case Field::title:
        if (fieldShown(Field::labels)) {
            m_highlightedLabel = 0;
            setFocusedField(Field::labels);
        } else if (fieldShown(Field::projects)) {
            m_highlightedProject = 0;
            setFocusedField(Field::projects);
        } else {
            setFocusedField(Field::description);
        }
        return;
    case Field::labels:
        if (fieldShown(Field::projects)) {
            m_highlightedProject = 0;
            setFocusedField(Field::projects);
        } else {
            setFocusedField(Field::description);
        }
        return;
    case Field::projects:
        setFocusedField(Field::description);
        return;
    case Field::description:
        setFocusedField(fieldShown(Field::screenshot) ? Field::screenshot : Field::title);
        return;
    case Field::screenshot:
        setFocusedField(Field::title);
        return;
    }
}

// The same circle backwards. The highlights are not reset here: whoever left the labels on the
// third chip comes back to the third.
void QuickAddTaskView::focusPreviousField(Field from)
{
    switch (from) {
    case Field::title:
        setFocusedField(fieldShown(Field::screenshot) ? Field::screenshot : Field::description);
        return;
    case Field::labels:
        setFocusedField(Field::title);
        return;
    case Field::projects:
        setFocusedField(fieldShown(Field::labels) ? Field::labels : Field::title);
        return;
    case Field::description:
        setFocusedField(fieldShown(Field::projects)     ? Field::projects
                            : fieldShown(Field::labels) ? Field::labels
                                                        : Field::title);
        return;
    case Field::screenshot:
        setFocusedField(Field::description);
        return;
    }
}

// Returns true when the key is used up, and false to let the row widget have it. The highlighted
// position is only moved here; Space is what chooses, toggling a label but replacing the project.
bool QuickAddTaskView::handleRowKey(Field field, QKeyEvent *key)
{
    const bool labels = field == Field::labels;
    // The rows act on presses, not on auto-repeat.
    if (key->isAutoRepeat()) {
        // Held arrows and Space are swallowed, so that holding Space does not switch a label on
        // and off; other repeated keys go on to the widget.
        return key->key() == Qt::Key_Left || key->key() == Qt::Key_Right || key->key() == Qt::Key_Space;
    }
    // A reference, so the same code moves the highlight of whichever row has the key.
    int &index = labels ? m_highlightedLabel : m_highlightedProject;
    const int count = labels ? (m_board ? static_cast<int>(m_board->labels.size()) : 0)
                             : static_cast<int>(availableProjects().size());
    switch (key->key()) {
    case Qt::Key_Backtab:
        focusPreviousField(field);
        return true;
    case Qt::Key_Tab:
        focusNextField(field);
        return true;
    case Qt::Key_Left:
        if (index > 0) {
            --index;
        }
        refreshChipLooks();
        return true;
    case Qt::Key_Right:
        // The highlight stops at the ends and does not wrap: with three chips, position 2 stays at
        // 2. With no chips the test is 0 < -1, so it stays at 0.
        if (index < count - 1) {
            ++index;
        }
        refreshChipLooks();
        return true;
    case Qt::Key_Space:
        // The position can lie past the end when the list is empty or has become shorter; then
        // Space does nothing. For labels, passing this test also means that there is a board.
        if (index < count) {
            if (labels) {
                const QUuid id = m_board->labels[index].id;
                if (!m_selectedLabels.remove(id)) {
                    m_selectedLabels.insert(id);
                }
            } else {
                m_selectedProject = availableProjects()[index].id;
                updateAddButton();
            }
            refreshChipLooks();
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        submit();
        return true;
    default:
        return false;
    }
}

// Watches the panel for its size and the five fields for focus and keys. Returning true keeps an
// event from its widget; everything not used here goes on to the base class or the widget.
bool QuickAddTaskView::eventFilter(QObject *watched, QEvent *event)
{
    const auto fieldOf = [this](QObject *w) -> std::optional<Field> {
        if (w == m_title) {
            return Field::title;
        }
        if (w == m_labelRow) {
            return Field::labels;
        }
        if (w == m_projectRow) {
            return Field::projects;
        }
        if (w == m_description) {
            return Field::description;
        }
        if (w == m_screenshotBox) {
            return Field::screenshot;
        }
        return std::nullopt;
    };
    // The filter runs before the panel has handled the request itself. Waiting for the next turn
    // of the event loop lets its layout catch up, so that placePanel() reads the new size hint. As
    // the view is the timer's context, the call is dropped if the view goes first.
    if (watched == m_panel && event->type() == QEvent::LayoutRequest) {
        // Rows come and go: the panel takes its new height.
        QTimer::singleShot(0, this, &QuickAddTaskView::placePanel);
    }
    const std::optional<Field> field = fieldOf(watched);
    if (!field) {
        return QWidget::eventFilter(watched, event);
    }
    // Also catches focus that comes by mouse or from Qt, which did not pass through
    // setFocusedField().
    if (event->type() == QEvent::FocusIn) {
        m_focus = *field;
        refreshChipLooks();
        m_descriptionFrame->update();
    } else if (event->type() == QEvent::FocusOut && m_focus == *field) {
        m_focus.reset();
        refreshChipLooks();
        m_descriptionFrame->update();
    }
    // The keys are ours before focus traversal or the field's own editing sees them.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return QWidget::eventFilter(watched, event);
    }
    auto *key = static_cast<QKeyEvent *>(event);
    if (event->type() == QEvent::ShortcutOverride) {
        // The event is neither accepted nor used, so shortcuts elsewhere in the window still get
        // their turn with the key.
        return false;
    }
    if (*field == Field::labels || *field == Field::projects) {
        return handleRowKey(*field, key);
    }
    // Taken before the description editor could insert a tab character. Tab with a modifier is
    // left alone.
    if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
        focusNextField(*field);
        return true;
    }
    // Qt reports Shift+Tab as a key of its own, so no modifier is tested.
    if (key->key() == Qt::Key_Backtab) {
        focusPreviousField(*field);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Serves both the check box and callers in code. If the box differs from `include`, only the box
// is changed, and its toggled signal calls this again with both equal. The work below therefore
// runs once for each change.
void QuickAddTaskView::setIncludeScreenshot(bool include)
{
    if (m_screenshotBox->isChecked() != include) {
        m_screenshotBox->setChecked(include); // comes back here through toggled
        return;
    }
    if (!include) {
        // Failed captures end here as well, by unchecking the box, so no data from an earlier
        // capture can go along with a card.
        m_capturedImage.reset();
        m_capturedData.reset();
        m_capturedThumbnail.reset();
        m_preview->hide();
        return;
    }
    // Set before the capture starts, because captureScreenshot() can finish before it returns, as
    // it does without a browser session, and its ending must come after this.
    m_capturing = true;
    static_cast<CaptureSpinner *>(m_spinner)->setSpinning(true);
    captureScreenshot();
}

void QuickAddTaskView::captureScreenshot()
{
    // Holds a plain pointer to the view, so the coroutine may call it only after it has found the
    // view alive.
    const auto done = [this] {
        m_capturing = false;
        static_cast<CaptureSpinner *>(m_spinner)->setSpinning(false);
    };
    const std::optional<QUuid> session = m_capture ? m_capture->screenshotSessionId() : std::nullopt;
    if (!session) {
        m_screenshotBox->setChecked(false);
        done();
        return;
    }
    [](QuickAddTaskView *self, std::shared_ptr<bool> alive, BrowserCapture *capture, QUuid session,
       std::function<void()> done) -> QCoro::Task<> {
        // Stays empty when the capture throws, which is how the code after the handler tells
        // failure from success.
        std::optional<ScreenshotCapture::CaptureResult> result;
        QString failure;
        try {
            result = co_await capture->takeScreenshot(session);
        } catch (const std::exception &e) {
            failure = errorDescription(e);
        }
        if (!*alive) {
            co_return;
        }
        if (!result) {
            log(u"QuickAddTask", QStringLiteral("Screenshot capture failed: ") + failure);
            self->m_screenshotBox->setChecked(false);
            done();
            co_return;
        }
        // A capture the user turned off meanwhile is dropped.
        if (self->m_screenshotBox->isChecked()) {
            self->m_capturedData = result->imageData;
            self->m_capturedImage = result->image;
            self->m_capturedThumbnail = ScreenshotCapture::scaledPNGData(result->image, 300);
            static_cast<CapturePreview *>(self->m_preview)->setImage(result->image);
            self->m_preview->show();
            PanelUIStore &ui = panelUIStoreOf(self->m_state);
            // The notice about local storage is shown with the first successful capture only: the
            // flag goes into the interface state held by PanelUIStore, so a later panel finds it
            // set.
            if (!ui.interface().hasShownScreenshotNotice) {
                self->m_showNotice = true;
                self->m_notice->show();
                InterfaceState state = ui.interface();
                state.hasShownScreenshotNotice = true;
                ui.setInterface(state);
            }
        }
        done();
    }(this, m_alive, m_capture, *session, done);
}

// Checks in turn for a running save, a title, a project and a board with columns, and builds the
// card only when all are in order. A missing title or project puts the focus where it can be
// supplied.
void QuickAddTaskView::submit()
{
    // Return in the title and in the chip rows comes here even while the button is disabled, so
    // the button's state alone would not prevent a second card.
    if (m_saving) {
        return;
    }
    const QString title = m_title->text().trimmed();
    if (title.isEmpty()) {
        log(u"QuickAddTask", u"Submit blocked: empty title");
        setFocusedField(Field::title);
        return;
    }
    const std::optional<QUuid> project = effectiveProjectId();
    if (!project) {
        log(u"QuickAddTask",
            QStringLiteral("Submit blocked: no project selected (availableProjects=%1, selectedProjectId=%2, "
                           "selectedWorkspaceId=%3, selectedLayoutId=%4)")
                .arg(availableProjects().size())
                .arg(idText(m_selectedProject), idText(selectionStoreOf(m_state).selectedWorkspaceId()),
                     idText(selectionStoreOf(m_state).selectedLayoutId())));
        // Without a picker there is no project row to go to, so the focus returns to the title.
        setFocusedField(showsProjectPicker() ? Field::projects : Field::title);
        return;
    }
    m_selectedProject = project;
    if (!m_board) {
        return;
    }
    QList<KanbanColumn> columns = m_board->columns;
    sortKanbanColumnsByOrder(columns);
    if (columns.isEmpty()) {
        return;
    }
    // The column given here comes from the panel's copy of the board; saveQuickAddCard() picks it
    // again from the board in the store. The labels come from a set, so their order is not that of
    // the clicks.
    KanbanCard card;
    card.id = QUuid::createUuid();
    card.title = title;
    card.description = m_description->toPlainText().trimmed();
    card.projectId = *project;
    card.columnId = columns.first().id;
    card.labelIds = QList<QUuid>(m_selectedLabels.cbegin(), m_selectedLabels.cend());
    card.createdAt = QDateTime::currentDateTimeUtc();
    card.updatedAt = QDateTime::currentDateTimeUtc();
    // A capture without a thumbnail saves no files, so its card claims no screenshot.
    std::optional<QuickAddScreenshot> screenshot;
    if (m_capturedData && m_capturedThumbnail) {
        screenshot = QuickAddScreenshot{*m_capturedData, *m_capturedThumbnail};
    }
    // Set before the coroutine is started, since it runs at once up to its first wait.
    m_saving = true;
    m_errorLabel->hide();
    updateAddButton();
    const qsizetype shownCards = m_board->cards.size();
    QElapsedTimer timer;
    timer.start();
    // The panel stays until the card is on the board, so a failure is shown rather than lost.
    [](QuickAddTaskView *self, std::shared_ptr<bool> alive, ConfigurationManager &config, QUuid workspaceId,
       KanbanCard card, std::optional<QuickAddScreenshot> screenshot) -> QCoro::Task<> {
        const QuickAddOutcome outcome = co_await saveQuickAddCard(config, workspaceId, card, screenshot);
        // The save works on its own copies and does not need the panel; if the panel is gone, only
        // this follow-up is left out.
        if (!*alive) {
            co_return;
        }
        if (!outcome.added) {
            // Allows another try with the input still in place. The next submit makes a new card
            // with a new id.
            self->m_saving = false;
            self->updateAddButton();
            self->showError(outcome.error.value_or(QStringLiteral("The task could not be added.")));
            co_return;
        }
        // Added: the panel is closing, and a submit that still arrives adds nothing more.
        trackOf(self->m_state, QStringLiteral("taskCreated"), {{QStringLiteral("source"), QStringLiteral("quickAdd")}});
        settingsStoreOf(self->m_state).completeGuideTask(GuideTask::quickAddTask);
        Q_EMIT self->added(*outcome.added);
        // Closing comes last, so the event, the guide step and the signal are dealt with while the
        // view still exists.
        if (self->m_close) {
            self->m_close();
        }
    }(this, m_alive, configManagerOf(m_state), resolvedWorkspaceId(), card, screenshot);
    recordTiming(QStringLiteral("quickadd_save"), timer.elapsed(), shownCards);
}

// The message and the notice about a missing project share the footer, so the notice makes way.
// The next submit that passes the checks hides the message again.
void QuickAddTaskView::showError(const QString &text)
{
    m_errorLabel->setText(text);
    m_errorLabel->show();
    m_noProjectNotice->hide();
}

// Does nothing when no metrics are set up. Otherwise the writer is told whether the profiler is
// on, and which run is active, along with the time.
void QuickAddTaskView::recordTiming(const QString &event, qint64 milliseconds, qsizetype cards) const
{
    const auto &metrics = neighboursOf(m_state).metrics;
    if (!metrics) {
        return;
    }
    PerformanceTimingWriter::recordTiming(configFolderPathOf(m_state), metrics->profilerEnabled(),
                                          metrics->activeRunId(), event, milliseconds, true,
                                          {{QStringLiteral("workspaceId"), json::uuidText(resolvedWorkspaceId())},
                                           {QStringLiteral("kanban_board_cards"), QString::number(cards)}});
}

void QuickAddTaskView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePanel();
}

// Centres the panel and puts its top at a sixth of the view's height, but at least 20 pixels down:
// a height of 600 gives 100, and one of 90 gives 20 instead of 15. The height follows the size
// hint, so this runs again after each layout request of the panel.
void QuickAddTaskView::placePanel()
{
    const QSize size(panelWidth, m_panel->sizeHint().height());
    // High in the window, as a command entry sits.
    m_panel->setGeometry((width() - size.width()) / 2, std::max(20, height() / 6), size.width(), size.height());
}

// Each time the view is shown the caret goes to the title, also before the board has loaded.
void QuickAddTaskView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_title->setFocus(Qt::OtherFocusReason);
}

} // namespace bramblet

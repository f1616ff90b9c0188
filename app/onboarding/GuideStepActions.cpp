/*
 * Builds the buttons a guide step offers and carries out what they ask for. stepActions() and
 * sectionStepActions() create new widgets from the current state, and a click leads to
 * performAction(), sendPrompt(), copyPrompt() or skipTask(). These change the application's stores
 * or this object's own flags, and changed() announces the flags so that the widgets can be built
 * again. The sheet callbacks and the sample project coroutine may finish after this object is
 * gone, so they hold a weak pointer to m_alive and test it before they go on.
 */
#include "onboarding/GuideStepActions.h"

#include "agent_panes/MCPInfoSheet.h"
#include "agents/HarnessRegistry.h"
#include "config/ConfigurationManager.h"
#include "model/ConfirmationRequest.h"
#include "model/Layout.h"
#include "state/GuideProgress.h"
#include "state/InterfaceFlagStore.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/StatePieces.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"
#include "ui/ConfirmationPanel.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QVariantAnimation>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace bramblet {

namespace {

// The sample project's steps, over the application state.
class StateSampleProjectHost : public SampleProjectHost {
public:
    explicit StateSampleProjectHost(AppState &state)
        : m_state(state)
    {}

    QList<Workspace> workspaces() const override { return workspaceStoreOf(m_state).workspaces(); }
    std::optional<QUuid> selectedWorkspaceId() const override
    {
        return selectionStoreOf(m_state).selectedWorkspaceId();
    }
    std::optional<Project> addProject(const QString &path, const QUuid &workspaceId) override
    {
        return workspaceStoreOf(m_state).addProject(path, workspaceId);
    }
    void addService(const Service &service, const QUuid &workspaceId) override
    {
        // The service is placed in the selected view only after the store reports that it was
        // added.
        if (workspaceStoreOf(m_state).addService(service, workspaceId))
            workspaceops::placeServiceInSelectedView(m_state, service, workspaceId);
    }
    void addQuickCommand(const QuickCommand &command, const Service &owner) override
    {
        workspaceStoreOf(m_state).addQuickCommand(command, QuickCommandOwner{owner});
        // The sample command counts as the guide's quick command step, so that task is completed
        // in the same call.
        settingsStoreOf(m_state).completeGuideTask(GuideTask::addQuickCommand);
    }
    void completeGuideTask(GuideTask task) override { settingsStoreOf(m_state).completeGuideTask(task); }

private:
    AppState &m_state;
};

// The prompt's frame: the pane header's colour inside a hairline, rounded.
class PromptFrame : public QWidget {
public:
    explicit PromptFrame(Theme &theme)
        : m_theme(theme)
    {
        // Colours are read from the theme at paint time, so a repaint is enough after a change.
        // qOverload<> picks the update() that takes no arguments.
        connect(&theme, &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintRoundedFrame(painter, QRectF(rect()), 6, m_theme.paneHeader(), m_theme.hairline());
    }

private:
    Theme &m_theme;
};

// sizeHint() and paintEvent() share these numbers, so the room reserved for the label and the
// spinner matches what is drawn.
constexpr int buttonHeight = 24;
constexpr int buttonPadding = 9;
constexpr int spinnerSide = 12;

} // namespace

// ---- GuideStepButton

GuideStepButton::GuideStepButton(Theme &theme, const QString &text, bool prominent, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_prominent(prominent)
{
    setText(text);
    setFont(systemFont(12, prominent ? QFont::DemiBold : QFont::Normal));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setHoverCursor(this, Qt::PointingHandCursor);
    connect(&theme, &Theme::changed, this, qOverload<>(&QWidget::update));
}

// Switches the spinner on or off. The early return keeps a repeated call from restarting the
// animation.
void GuideStepButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy && m_spin == nullptr) {
        // Created on the first busy spell and kept for later ones, with the button as its owner.
        // One turn takes 900 ms, and a loop count of -1 repeats it until stop().
        m_spin = new QVariantAnimation(this);
        m_spin->setStartValue(0.0);
        m_spin->setEndValue(360.0);
        m_spin->setDuration(900);
        m_spin->setLoopCount(-1);
        connect(m_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    if (m_spin != nullptr)
        busy ? m_spin->start() : m_spin->stop();
    // The size hint is spinnerSide + 6 = 18 pixels wider while busy, so the surrounding layout has
    // to be told to ask again.
    updateGeometry();
    update();
}

QColor GuideStepButton::fillColor() const
{
    if (m_prominent)
        return m_hovered ? withOpacity(m_theme.accent(), 0.88) : m_theme.accent();
    return m_hovered ? m_theme.hover() : m_theme.control();
}

QColor GuideStepButton::labelColor() const
{
    return m_prominent ? m_theme.onAccent() : m_theme.text();
}

// A label 100 pixels wide gives 100 + 18 + 1 = 119, or 137 with the spinner.
QSize GuideStepButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text()) + 2 * buttonPadding + 1;
    if (m_busy)
        width += spinnerSide + 6;
    return {width, buttonHeight};
}

void GuideStepButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void GuideStepButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void GuideStepButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    qreal opacity = isDown() ? 0.8 : 1.0;
    // stepActions() disables the button while it is busy. That case is left out of the dimming, so
    // the progress label stays at full strength.
    if (!isEnabled() && !m_busy)
        opacity *= 0.45;
    painter.setOpacity(opacity);
    const QRectF body = QRectF(rect());
    paintRoundedFrame(painter, body, 6, fillColor(),
                      m_prominent ? std::nullopt : std::optional<QColor>(m_theme.popoverBorder()));
    painter.setFont(font());
    painter.setPen(labelColor());
    QRectF label = body.adjusted(buttonPadding, 0, -buttonPadding, 0);
    if (m_busy) {
        const QRectF spinner(label.left(), (height() - spinnerSide) / 2.0, spinnerSide, spinnerSide);
        QPen pen(labelColor(), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const qreal angle = m_spin != nullptr ? m_spin->currentValue().toReal() : 0.0;
        // drawArc() counts in sixteenths of a degree and runs counterclockwise for positive
        // values, so the negated angle turns the spinner clockwise. The arc covers 270 degrees,
        // which leaves a quarter open to make the turning visible.
        painter.drawArc(spinner.adjusted(2, 2, -2, -2), int(-angle * 16), 270 * 16);
        painter.setPen(labelColor());
        // The label moves right by the same 18 pixels that sizeHint() added, so it still fits.
        label.setLeft(spinner.right() + 6);
    }
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    if (showsFocusRing(this))
        paintFocusRing(painter, body, 6, m_theme.accent());
}

// ---- GuideActionArrangement

GuideActionArrangement::GuideActionArrangement(Form form, QList<QWidget *> parts, QWidget *skip, QWidget *parent)
    : QWidget(parent)
    , m_form(form)
    , m_parts(std::move(parts))
    , m_skip(skip)
{
    // The parts become children of this widget, which then deletes them and sets their positions
    // in its own coordinates. No QLayout is involved; resizeEvent() places them.
    for (QWidget *part : m_parts)
        part->setParent(this);
    if (m_skip != nullptr)
        m_skip->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Makes an enclosing layout call heightForWidth(), so the row can grow taller when it has to
    // break into several lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Splits the parts and the optional skip button into lines for one arrangement. Measuring and
// placing both go through here, so they agree on the breaks. The skipBelow case leaves out an
// empty line, which would otherwise add a gap to the height.
QList<QList<QWidget *>> GuideActionArrangement::lines(Arrangement arrangement) const
{
    QList<QWidget *> all = m_parts;
    if (m_skip != nullptr)
        all.append(m_skip);
    switch (arrangement) {
    case Arrangement::oneLine:
        return {all};
    case Arrangement::skipBelow: {
        QList<QList<QWidget *>> result;
        if (!m_parts.isEmpty())
            result.append(m_parts);
        if (m_skip != nullptr)
            result.append({m_skip});
        return result;
    }
    case Arrangement::eachOnItsLine: {
        QList<QList<QWidget *>> result;
        for (QWidget *part : all)
            result.append({part});
        return result;
    }
    }
    return {all};
}

int GuideActionArrangement::lineWidth(const QList<QWidget *> &line) const
{
    int width = 0;
    for (QWidget *part : line)
        width += part->sizeHint().width();
    // Gaps lie only between widgets: with a spacing of 8, widths of 80 and 100 give 188. The max()
    // keeps an empty line at 0 instead of a negative width.
    return width + spacing() * std::max(0, int(line.size()) - 1);
}

// Tries the arrangements from widest to narrowest and takes the first whose lines all fit. With
// parts of 120 and 100, a skip button of 80 and a spacing of 8, one line needs 316 and skipBelow
// needs 228, so a width of 250 gives skipBelow. Only the firstSteps form may go on to one widget
// per line.
GuideActionArrangement::Arrangement GuideActionArrangement::arrangementFor(int width) const
{
    QList<Arrangement> candidates{Arrangement::oneLine, Arrangement::skipBelow};
    if (m_form == Form::firstSteps)
        candidates.append(Arrangement::eachOnItsLine);
    for (Arrangement candidate : candidates) {
        const QList<QList<QWidget *>> arranged = lines(candidate);
        if (std::all_of(arranged.begin(), arranged.end(),
                        [&](const QList<QWidget *> &line) { return lineWidth(line) <= width; }))
            return candidate;
    }
    // Nothing fits, so the narrowest arrangement allowed is used and resizeEvent() cuts the
    // widgets to the width there is.
    return candidates.last();
}

QSize GuideActionArrangement::sizeHint() const
{
    // At the largest possible width everything stands on one line, so this pairs the one-line
    // width with the one-line height.
    return {lineWidth(lines(Arrangement::oneLine).first()), heightForWidth(QWIDGETSIZE_MAX)};
}

// The width is that of the widest single widget, taken from the one-per-line split. The height is
// a single button's; what a given width really needs comes from heightForWidth().
QSize GuideActionArrangement::minimumSizeHint() const
{
    int widest = 0;
    for (const QList<QWidget *> &line : lines(Arrangement::eachOnItsLine))
        widest = std::max(widest, lineWidth(line));
    return {widest, buttonHeight};
}

int GuideActionArrangement::heightForWidth(int width) const
{
    const QList<QList<QWidget *>> arranged = lines(arrangementFor(width));
    int height = 0;
    for (const QList<QWidget *> &line : arranged) {
        int tallest = 0;
        for (QWidget *part : line)
            tallest = std::max(tallest, part->sizeHint().height());
        height += tallest;
    }
    // Two lines of 24 pixels give 24 + 6 + 24 = 54. The gap of 6 must match the one in
    // resizeEvent(), or the last line would not end at the widget's lower edge.
    return height + 6 * std::max(0, int(arranged.size()) - 1);
}

void GuideActionArrangement::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    int y = 0;
    for (const QList<QWidget *> &line : lines(arrangementFor(width()))) {
        int tallest = 0;
        for (QWidget *part : line)
            tallest = std::max(tallest, part->sizeHint().height());
        int x = 0;
        for (QWidget *part : line) {
            const QSize hint = part->sizeHint();
            // A widget lower than its line is centred in it: 24 pixels in a line of 30 start 3
            // pixels down. The width is limited to what is left up to the right edge.
            part->setGeometry(x, y + (tallest - hint.height()) / 2, std::min(hint.width(), width() - x), hint.height());
            x += hint.width() + spacing();
        }
        y += tallest + 6;
    }
}

// ---- GuideStepActions

GuideStepActions::GuideStepActions(AppState &state, Theme &theme, Options options, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_theme(theme)
    , m_options(std::move(options))
    , m_sampleHost(std::make_unique<StateSampleProjectHost>(state))
    , m_sample(std::make_unique<SampleProjectSteps>(*m_sampleHost))
{}

// The weak pointers given to the sheets and the coroutine expire when m_alive is released with the
// other members, and that is what their callbacks test.
GuideStepActions::~GuideStepActions()
{
    *m_alive = false;
}

QString GuideStepActions::actionTitle(GuideTask::Action action)
{
    switch (action) {
    case GuideTask::Action::addSampleProject:
        return QStringLiteral("Use a Sample Project");
    case GuideTask::Action::addSampleQuickCommand:
        return QStringLiteral("Add a Sample Quick Command");
    case GuideTask::Action::setUpAgents:
        return QStringLiteral("Set Up");
    case GuideTask::Action::enableDictation:
        return QStringLiteral("Set Up Voice Input");
    case GuideTask::Action::skipDictation:
        return QStringLiteral("I Use My Own Voice Input");
    case GuideTask::Action::allowScreenRecording:
        return QStringLiteral("Allow Screen Recording");
    case GuideTask::Action::newPackageCheckJob:
        return QStringLiteral("New Package Check");
    }
    return {};
}

// Both step builders take their actions from here, so the filter holds for each of them.
QList<GuideTask::Action> GuideStepActions::offeredActions(GuideTask task)
{
    // The recorder captures the program's own window: there is no permission to ask for here.
    QList<GuideTask::Action> actions = task.stepActions();
    actions.removeAll(GuideTask::Action::allowScreenRecording);
    return actions;
}

// Falls back from a non-empty session title to the registered harness's name, and then to the raw
// type id.
QString GuideStepActions::targetName(const AgentSession &session)
{
    if (std::optional<QString> title = session.resolvedTitle(); title && !title->isEmpty())
        return *title;
    const QString type = session.agentType.id();
    if (std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(type))
        return definition->name;
    return type;
}

// Lists the agent sessions a prompt can be sent to, oldest first. The result is computed anew on
// each call, so it follows sessions that start or exit.
QList<AgentSession> GuideStepActions::promptTargets() const
{
    const StateNeighbours &neighbours = neighboursOf(m_state);
    QList<AgentSession> kept;
    for (const AgentSession &session : neighbours.sessions->agentSessions) {
        const QString type = session.agentType.id();
        const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(type);
        // An unregistered type stands in as its own binary name, so such a session is skipped only
        // if its type id is empty.
        const QString binary = definition ? definition->binary : type;
        if (binary.isEmpty() || neighbours.sessions->exitedAgentSessions.contains(session.id))
            continue;
        // A session needs a running process or a terminal view; one with neither has nothing to
        // receive the text.
        if (!neighbours.terminals->processId(session.id) && !neighbours.terminals->hasTerminalView(session.id))
            continue;
        kept.append(session);
    }
    // Stays empty when no layout is selected or the selected id is not among the layouts. The
    // filter below then finds nothing and the fallback applies.
    QSet<QUuid> inView;
    if (std::optional<QUuid> layoutId = selectionStoreOf(m_state).selectedLayoutId()) {
        for (const Layout &layout : layoutStoreOf(m_state).layouts()) {
            if (layout.id == *layoutId) {
                const QList<QUuid> ids = layout.root.agentSessionIds();
                inView = QSet<QUuid>(ids.begin(), ids.end());
            }
        }
    }
    QList<AgentSession> result;
    for (const AgentSession &session : kept)
        if (inView.contains(session.id))
            result.append(session);
    // Sessions in the selected view take precedence. The others are offered only if none of the
    // kept ones is in view.
    if (result.isEmpty())
        result = kept;
    // The stable sort keeps the store's order for sessions created at the same moment.
    std::stable_sort(result.begin(), result.end(),
                     [](const AgentSession &a, const AgentSession &b) { return a.createdAt < b.createdAt; });
    return result;
}

// Joins the state that the step widgets show into one string, which differs when a button would
// look or act differently. While the sample is being added, with no sample service, nothing copied
// or sent and no targets, it is "10--".
QString GuideStepActions::signature() const
{
    QString text = QString::number(m_isAddingSampleProject) + QString::number(m_sample->sampleService().has_value());
    text += m_copiedTask ? m_copiedTask->id() : QStringLiteral("-");
    text += m_sentTask ? m_sentTask->id() : QStringLiteral("-");
    for (const AgentSession &session : promptTargets())
        text += session.id.toString() + targetName(session);
    return text;
}

QWidget *GuideStepActions::sheetParent() const
{
    return m_options.sheetParent ? m_options.sheetParent() : nullptr;
}

void GuideStepActions::setShowingMCPSetup(bool showing)
{
    // This check also ends the loop between flag and sheet: closing the sheet emits finished,
    // which calls back with false, and by then the flag is already false.
    if (m_showingMCPSetup == showing)
        return;
    m_showingMCPSetup = showing;
    if (showing) {
        std::weak_ptr<bool> alive = m_alive;
        auto hide = [this, alive] {
            if (!alive.expired())
                setShowingMCPSetup(false);
        };
        MCPInfoSheet *sheet = makeMCPInfoSheet(m_state, m_theme, false, hide, hide);
        m_mcpSetupSheet = sheet->presentAsSheet(sheetParent());
        // Catches the sheet being closed by means other than the two hide callbacks, so the flag
        // does not stay set after the dialog has gone.
        if (m_mcpSetupSheet)
            connect(m_mcpSetupSheet.data(), &QDialog::finished, this, [this] { setShowingMCPSetup(false); });
    } else if (m_mcpSetupSheet) {
        m_mcpSetupSheet->close();
    }
    emit changed();
}

// Stores the message and shows it, through the showError option if there is one and otherwise in a
// panel of its own. With the option, the message stays stored until clearSampleProjectError() is
// called.
void GuideStepActions::showSampleProjectError(const QString &message)
{
    m_sampleProjectError = message;
    if (m_options.showError) {
        m_options.showError(message);
        return;
    }
    ConfirmationRequest request;
    request.title = QStringLiteral("The sample project could not be written");
    request.message = message;
    request.selectableMessage = true;
    request.buttons = {ConfirmationButton{QStringLiteral("OK"), ConfirmationButton::Role::cancel, {}}};
    auto *panel = new ConfirmationPanel(request, m_theme);
    std::weak_ptr<bool> alive = m_alive;
    // The outcome is ignored, since OK is the only button; however the panel ends, the stored
    // message is cleared.
    panel->beginSheet(sheetParent(), [this, alive](std::optional<int>, bool) {
        if (!alive.expired())
            clearSampleProjectError();
    });
}

void GuideStepActions::clearSampleProjectError()
{
    // Without a stored message there is nothing to announce, so changed() is emitted only for a
    // real change.
    if (!m_sampleProjectError)
        return;
    m_sampleProjectError.reset();
    emit changed();
}

void GuideStepActions::performAction(GuideTask::Action action)
{
    switch (action) {
    case GuideTask::Action::addSampleProject:
        addSampleProject();
        return;
    case GuideTask::Action::addSampleQuickCommand:
        try {
            m_sample->addSampleQuickCommand();
        } catch (const Error &error) {
            showSampleProjectError(error.description());
        }
        // Sent after success and failure alike, because the attempt may have altered what the step
        // shows.
        emit changed();
        return;
    case GuideTask::Action::setUpAgents:
        setShowingMCPSetup(true);
        return;
    case GuideTask::Action::enableDictation:
        if (m_options.showVoiceSetup)
            m_options.showVoiceSetup();
        return;
    case GuideTask::Action::skipDictation:
        // Someone with their own voice input has this step marked as completed, not as skipped;
        // skipTask() goes to the guide progress instead.
        settingsStoreOf(m_state).completeGuideTask(GuideTask::voiceInput);
        return;
    // offeredActions() removes this action, so no button built here leads to this case.
    case GuideTask::Action::allowScreenRecording:
        return;
    case GuideTask::Action::newPackageCheckJob:
        panelUIStoreOf(m_state).setJobSheet(
            JobSheetTarget{JobSheetTarget::New{std::nullopt, JobSheetTarget::Template::dependencyCheck}});
        return;
    }
}

void GuideStepActions::addSampleProject()
{
    const QList<Workspace> workspaces = workspaceStoreOf(m_state).workspaces();
    // The flag allows one run at a time: a second click during the wait is ignored. Without a
    // workspace there is nowhere to put the project.
    if (workspaces.isEmpty() || m_isAddingSampleProject)
        return;
    // The first workspace is the fallback. The selected id replaces it only if it is found in the
    // list.
    QUuid workspaceId = workspaces.first().id;
    if (std::optional<QUuid> selected = selectionStoreOf(m_state).selectedWorkspaceId()) {
        for (const Workspace &workspace : workspaces)
            if (workspace.id == *selected)
                workspaceId = workspace.id;
    }
    // Set and announced before the work starts, so the step can be rebuilt with its busy, disabled
    // button during the wait.
    m_isAddingSampleProject = true;
    emit changed();
    std::weak_ptr<bool> alive = m_alive;
    // The lambda captures nothing on purpose. Its closure is destroyed when this function returns,
    // while the coroutine may still be suspended; parameters are copied into the coroutine's frame
    // and last as long as it does.
    auto flow = [](GuideStepActions *self, std::weak_ptr<bool> alive, QUuid workspaceId) -> QCoro::Task<> {
        std::optional<Project> project;
        std::optional<QString> failure;
        try {
            project = co_await self->m_sample->addSampleProject(workspaceId);
        } catch (const Error &error) {
            failure = error.description();
        }
        // The guide may have been closed during the wait. From here on the code uses self, so it
        // must stop if the object is gone.
        if (alive.expired())
            co_return;
        if (project) {
            // Opens the sidebar and expands the new project's entry, so that the result is in
            // sight.
            if (!interfaceFlagStoreOf(self->m_state).sidebarVisible())
                interfaceFlagStoreOf(self->m_state).setSidebarVisible(true);
            PanelUIStore &ui = panelUIStoreOf(self->m_state);
            InterfaceState interface = ui.interface();
            interface.expandedProjectIds.insert(project->id);
            ui.setInterface(interface);
        }
        // Reset on success and on failure, before changed(), so the rebuilt button can be clicked
        // again.
        self->m_isAddingSampleProject = false;
        if (failure)
            self->showSampleProjectError(*failure);
        emit self->changed();
    };
    // The returned task is dropped: QCoro starts the coroutine at once and lets it run on without
    // an owner.
    flow(this, alive, workspaceId);
}

// Does nothing when the state has no pieces to hold the guide's progress.
void GuideStepActions::skipTask(GuideTask task)
{
    if (StatePieces *pieces = piecesOf(m_state))
        pieces->guideProgress().skipGuideTask(task);
}

// Returns false and leaves the "Sent" mark alone if the terminal does not take the text. The mark
// holds a single task, so sending another step's prompt moves it there.
bool GuideStepActions::sendPrompt(const QString &prompt, GuideTask task, const QUuid &sessionId)
{
    if (!neighboursOf(m_state).terminals->pasteAndSubmit(sessionId, prompt))
        return false;
    m_sentTask = task;
    emit changed();
    return true;
}

void GuideStepActions::copyPrompt(const QString &prompt, GuideTask task)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(prompt);
    m_copiedTask = task;
    emit changed();
}

// Chooses the control by the number of targets: none gives a copy button, one a button that sends
// directly, several a button that opens a menu. The choice is fixed when the control is built, so
// it has to be built again when the targets change.
QWidget *GuideStepActions::promptControl(const QString &prompt, GuideTask task, bool prominent)
{
    const QList<AgentSession> targets = promptTargets();
    auto make = [&](const QString &title) -> QAbstractButton * {
        if (prominent)
            return new GuideStepButton(m_theme, title, true);
        return SettingsButtonStyle::makeButton(m_theme, title);
    };
    if (targets.isEmpty()) {
        const QString title = m_copiedTask == task ? QStringLiteral("Copied")
            : prominent                            ? QStringLiteral("Copy Prompt")
                                                   : QStringLiteral("Copy");
        QAbstractButton *button = make(title);
        button->setObjectName(QStringLiteral("guidePromptControl"));
        if (prominent)
            button->setToolTip(
                QStringLiteral("No agent is running in Bramblet. Copies the prompt for an agent you run elsewhere."));
        connect(button, &QAbstractButton::clicked, this, [this, prompt, task] { copyPrompt(prompt, task); });
        return button;
    }
    const QString title = m_sentTask == task ? QStringLiteral("Sent") : QStringLiteral("Send to Agent");
    QAbstractButton *button = make(title);
    button->setObjectName(QStringLiteral("guidePromptControl"));
    if (targets.size() == 1) {
        // The click handler keeps the session's id rather than the session, and the terminals look
        // it up when the prompt is sent.
        const QUuid id = targets.first().id;
        button->setToolTip(QStringLiteral("Send to ") + targetName(targets.first()));
        connect(button, &QAbstractButton::clicked, this, [this, prompt, task, id] { sendPrompt(prompt, task, id); });
        return button;
    }
    // The button owns the menu, so both go together when the step is rebuilt.
    auto *menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("guidePromptTargets"));
    for (const AgentSession &session : targets) {
        const QUuid id = session.id;
        menu->addAction(targetName(session), this, [this, prompt, task, id] { sendPrompt(prompt, task, id); });
    }
    // popup() returns at once instead of blocking, and the menu opens 2 pixels below the button's
    // lower left corner.
    connect(button, &QAbstractButton::clicked, button,
            [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height() + 2))); });
    return button;
}

// Builds the button row of one step, or returns null if the step has nothing to offer, which the
// caller must allow for. The returned widget has no parent, so it belongs to the caller until it
// is placed.
QWidget *GuideStepActions::stepActions(GuideTask task, bool isCurrent)
{
    const QList<GuideTask::Action> actions = offeredActions(task);
    const std::optional<QString> prompt = task.agentPrompt();
    // Only the current step can be skipped, and adding a project never can.
    const bool showSkip = isCurrent && task != GuideTask::addProject;
    if (actions.isEmpty() && !prompt && !showSkip)
        return nullptr;
    QList<QWidget *> parts;
    for (GuideTask::Action action : actions) {
        // Only the sample project action runs on after its click, so it is the only one that can
        // show as busy.
        const bool busy = action == GuideTask::Action::addSampleProject && m_isAddingSampleProject;
        auto *button = new GuideStepButton(
            m_theme, busy ? QStringLiteral("Adding the Sample Project…") : actionTitle(action), true);
        button->setObjectName(QStringLiteral("guideAction"));
        button->setBusy(busy);
        button->setEnabled(!busy);
        connect(button, &QAbstractButton::clicked, this, [this, action] { performAction(action); });
        parts.append(button);
    }
    if (prompt)
        parts.append(promptControl(*prompt, task, true));
    QWidget *skip = nullptr;
    if (showSkip) {
        auto *button = new GuideStepButton(m_theme, QStringLiteral("Skip this step"), false);
        button->setObjectName(QStringLiteral("guideSkip"));
        connect(button, &QAbstractButton::clicked, this, [this, task] { skipTask(task); });
        skip = button;
    }
    auto *area = new GuideActionArrangement(GuideActionArrangement::Form::firstSteps, parts, skip);
    area->setContentsMargins(0, 0, 0, 0);
    auto *wrapper = new QWidget;
    auto *layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(area);
    return wrapper;
}

QWidget *GuideStepActions::promptBox(const QString &prompt, GuideTask task)
{
    auto *box = new PromptFrame(m_theme);
    box->setObjectName(QStringLiteral("guidePromptBox"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);
    auto *text =
        new ThemedLabel(m_theme, prompt, systemFont(12, QFont::Normal, true), [](const Theme &t) { return t.text(); });
    text->setWrapping(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setObjectName(QStringLiteral("guidePromptText"));
    // The stretch of 1 gives the spare width to the prompt text, while the control keeps its own.
    row->addWidget(text, 1);
    // The control keeps at least the width of "Send to Agent", so the row does not move when its
    // label changes.
    QWidget *control = promptControl(prompt, task, false);
    QPushButton *widest = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Send to Agent"));
    control->setMinimumWidth(widest->sizeHint().width());
    // Built only to be measured. It was never put into a layout or shown, so it can be deleted
    // directly.
    delete widest;
    row->addWidget(control, 0, Qt::AlignVCenter | Qt::AlignRight);
    return box;
}

// Builds the section form of a step: the prompt in its own box, then the actions. Unlike
// stepActions(), it always returns a widget and offers the skip button for whichever task it is
// given.
QWidget *GuideStepActions::sectionStepActions(GuideTask task)
{
    auto *area = new QWidget;
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (std::optional<QString> prompt = task.agentPrompt()) {
        column->addSpacing(8);
        column->addWidget(promptBox(*prompt, task));
    }
    QList<QWidget *> parts;
    for (GuideTask::Action action : offeredActions(task)) {
        // The sample quick command is added to the sample project's service, so its button is left
        // out until that service exists.
        if (action == GuideTask::Action::addSampleQuickCommand && !m_sample->sampleService())
            continue;
        QPushButton *button = SettingsButtonStyle::makeButton(m_theme, actionTitle(action));
        button->setObjectName(QStringLiteral("guideAction"));
        connect(button, &QAbstractButton::clicked, this, [this, action] { performAction(action); });
        parts.append(button);
    }
    QPushButton *skip = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Skip this step"));
    skip->setObjectName(QStringLiteral("guideSkip"));
    connect(skip, &QAbstractButton::clicked, this, [this, task] { skipTask(task); });
    column->addSpacing(8);
    column->addWidget(new GuideActionArrangement(GuideActionArrangement::Form::section, parts, skip));
    return area;
}

} // namespace bramblet

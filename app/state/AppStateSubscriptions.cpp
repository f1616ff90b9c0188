// What follows the state's own changes: the debounced saves of the selection and the sidebar, the
// derived view order, the theme, the worktree tracking and the guide's progress.

#include "state/AppState.h"
#include "state/LayoutStore.h"

#include "state/InterfaceFlagStore.h"
#include "state/ResumeStore.h"
#include "state/SelectionStore.h"
#include "state/WorkspaceStore.h"
#include "worktrees/WorktreeStore.h"

#include <QGuiApplication>
#include <QPointer>

namespace bramblet {

namespace {

// Wires the state's signals to the work that has to follow them, in three tempos. Saves of the
// selection and the sidebar wait for a pause of this length, derived data such as the view order
// and the guide progress is recomputed on a later turn of the event loop, and folder tracking
// answers workspace changes at once but stops early if the folders are the same. The Pomodoro
// handlers at the end turn timer events into settings, metrics and telemetry.
constexpr std::chrono::milliseconds kSaveDebounce{300};

} // namespace

// Sets up the timers before the connections that start them, because those lambdas use the timer
// members without a null test.
void AppState::installSubscriptions()
{
    // Deferred callbacks hold this guarded pointer and test it, since the object may be gone by
    // the time they run.
    QPointer<AppState> self(this);
    // Makes a one-shot timer with the save delay and puts it in the given member. The helper
    // captures by reference and is used only inside this function, while the timer callback owns
    // its copies of the guard and the action.
    auto debounced = [&](std::unique_ptr<OneShotTimer> &timer, std::function<void()> fired) {
        timer = std::make_unique<OneShotTimer>(m_timers, kSaveDebounce);
        timer->setCallback([self, fired = std::move(fired)] {
            if (self) {
                fired();
            }
        });
    };
    // 1-3: the selection is saved 300 ms after the last change of any of its three parts.
    debounced(m_workspaceSaveTimer, [this] { persistSelection(); });
    debounced(m_layoutSaveTimer, [this] { persistSelection(); });
    debounced(m_projectSaveTimer, [this] { persistSelection(); });
    SelectionStore *selection = m_selectionStore.get();
    connect(selection, &SelectionStore::selectedWorkspaceIdChanged, this, [this] { m_workspaceSaveTimer->start(); });
    connect(selection, &SelectionStore::selectedLayoutIdChanged, this, [this] { m_layoutSaveTimer->start(); });
    connect(selection, &SelectionStore::selectedProjectIdChanged, this, [this] { m_projectSaveTimer->start(); });

    // 4: the sidebar's visibility, with the value current when the pause ends.
    debounced(m_sidebarSaveTimer, [this] {
        // Read when the timer fires and not when the signal came, so hiding and showing the
        // sidebar within the pause stores just the final value.
        const bool visible = m_interfaceFlagStore->sidebarVisible();
        modifyTransientState([visible](TransientState &state) { state.sidebarVisible = visible; });
    });
    connect(m_interfaceFlagStore.get(), &InterfaceFlagStore::sidebarVisibleChanged, this,
            [this] { m_sidebarSaveTimer->start(); });

    // 5: the derived view order follows the model on the next turn.
    connect(m_workspaceStore.get(), &WorkspaceStore::workspacesChanged, this, &AppState::postLayoutActivationRefresh);
    connect(m_layoutStore.get(), &LayoutStore::layoutsChanged, this, &AppState::postLayoutActivationRefresh);
    connect(m_resumeStore.get(), &ResumeStore::pendingResumeChanged, this, &AppState::postLayoutActivationRefresh);
    connect(this, &AppState::restartingProjectIdsChanged, this, &AppState::postLayoutActivationRefresh);
    // Posted once without a signal, so the order is also computed for the state that exists at
    // start.
    postLayoutActivationRefresh();

    // 6 and 10 run when the settings store publishes: the theme source and the worktree switch.
    m_settingsStore->applyWorktreesSwitch();

    // 7: project folders tracked for worktrees, the current set included.
    connect(m_workspaceStore.get(), &WorkspaceStore::workspacesChanged, this, &AppState::trackWorkspaceFolders);
    // Queued so that the first tracking starts after this setup has returned to the event loop.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->trackWorkspaceFolders();
        },
        Qt::QueuedConnection);

    // 8: the application became active.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                m_neighbours.worktrees->refreshAll();
                forgetMissingRunFolders();
            }
        });
    }
    // Run folders of worktrees that went away, whoever removed them.
    if (WorktreeStore *store = m_neighbours.worktrees->store()) {
        // Queued, so the store has finished its own change before the run folders are compared
        // with it.
        connect(store, &WorktreeStore::otherWorktreesChanged, this, &AppState::forgetMissingRunFolders,
                Qt::QueuedConnection);
    }

    // 11: guide progress after every settings change, and once now.
    connect(this, &AppState::settingsChanged, this, [this] {
        QPointer<AppState> weak(this);
        QMetaObject::invokeMethod(
            this,
            [weak] {
                if (weak)
                    weak->m_neighbours.pieces->refreshGuideProgress(*weak);
            },
            Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->m_neighbours.pieces->refreshGuideProgress(*self);
        },
        Qt::QueuedConnection);
}

// Posts the update of the view order instead of running it, so a signal sent in the middle of a
// larger change does not lead to an order computed from half of it. Calls are not merged: three
// calls in one turn give three updates.
void AppState::postLayoutActivationRefresh()
{
    QPointer<AppState> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) {
                self->updateLayoutActivationOrder();
            }
        },
        Qt::QueuedConnection);
}

// Gathers the root paths of the folders in the stored workspaces and restarts the tracking only if
// that set differs from the last one. Workspace changes also come from mere service state changes,
// so most of the cost is avoided by the comparison.
void AppState::trackWorkspaceFolders()
{
    QSet<QString> roots;
    for (const Workspace &workspace : storedWorkspaces()) {
        for (const Project &folder : workspace.folders) {
            roots.insert(folder.rootPath);
        }
    }
    // An unset member means nothing was tracked yet, so the first call gets through even with an
    // empty set of folders.
    if (m_trackedFolders && *m_trackedFolders == roots) {
        return;
    }
    // The raw paths are remembered, not the standardized ones, because the next comparison is made
    // with raw paths too.
    m_trackedFolders = roots;
    m_neighbours.worktrees->startTracking(standardizedFolderPaths(roots));
}

// Writes the timer's state into the settings. An equal state ends here, so no settings update
// follows from a report that brings nothing new.
void AppState::handlePomodoroStateChange(const PomodoroSettings::PersistedState &state)
{
    if (settings().pomodoro.state && *settings().pomodoro.state == state) {
        return;
    }
    Configuration::Settings settings = this->settings();
    settings.pomodoro.state = state;
    updateSettings(settings, QStringLiteral("ui"));
}

void AppState::handlePomodoroPhaseCompleted(PomodoroPhase phase, int minutes, bool skipped)
{
    // Tested before the phase, so a skipped phase is not counted as a completed one as well.
    if (skipped) {
        m_neighbours.metrics->recordPomodoro(QStringLiteral("pomodoro_break_skipped"), minutes);
        m_neighbours.telemetry->track(QStringLiteral("pomodoro_break_skipped"));
        return;
    }
    if (phase == PomodoroPhase::focus) {
        m_neighbours.metrics->recordPomodoro(QStringLiteral("pomodoro_focus_completed"), minutes);
        m_neighbours.telemetry->track(QStringLiteral("pomodoro_focus_completed"),
                                      {{QStringLiteral("minutes"), QString::number(minutes)}});
        return;
    }
    // Whatever is not a focus phase counts as a break; the type is long for longBreak and short
    // for the rest.
    m_neighbours.metrics->recordPomodoro(QStringLiteral("pomodoro_break_completed"), minutes);
    m_neighbours.telemetry->track(
        QStringLiteral("pomodoro_break_completed"),
        {{QStringLiteral("minutes"), QString::number(minutes)},
         {QStringLiteral("break_type"),
          phase == PomodoroPhase::longBreak ? QStringLiteral("long") : QStringLiteral("short")}});
}

} // namespace bramblet

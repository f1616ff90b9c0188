/*
 * Restarts a list of services in batches, one service at a time. run() lets buildBatches() group
 * the services by layout and drop port conflicts, then starts each batch through
 * startResumedService() and waits in awaitBrowserSettle() before the next one. buildBatches()
 * fills m_services, from which applyPortClaims() reads ports and names, so the two must run in
 * that order. The ids still to be started are kept in the ResumeStore while the batches run.
 * AppState can go away during a wait, so run() and awaitBrowserSettle() check for that before they
 * touch it again.
 */
#include "state/ResumeScheduler.h"

#include "model/Log.h"
#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/ResumeStore.h"
#include "state/SelectionStore.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace bramblet {

namespace {

QString tf(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

ResumeScheduler::ResumeScheduler(AppState &state)
    : m_state(state)
{}

// Each service goes to the first layout that shows it. With services A, B and C, a selected layout
// showing B and another showing A and B, the batches are [B], [A] and [C], as long as no ports
// clash.
QList<ResumeBatch> ResumeScheduler::buildBatches(const QList<Service> &services)
{
    // The set has no order of its own, so this list keeps the resume order for the services no
    // layout shows.
    QList<QUuid> order;
    QSet<QUuid> unassigned;
    m_services.clear();
    for (const Service &service : services) {
        order.append(service.id);
        unassigned.insert(service.id);
        m_services.insert(service.id, service);
    }
    const auto &browserSessions = m_state.m_neighbours.sessions->browserSessions;

    // The view on screen, then the rest by last use (never used last, list order kept).
    QList<Layout> layouts;
    const std::optional<QUuid> selected = m_state.m_selectionStore->selectedLayoutId();
    if (selected) {
        if (const auto layout = m_state.layoutWithId(*selected)) {
            layouts.append(*layout);
        }
    }
    QList<Layout> others;
    for (const Layout &layout : m_state.m_layoutStore->layouts()) {
        if (!selected || layout.id != *selected) {
            others.append(layout);
        }
    }
    const auto lastUsed = m_state.m_configManager->transientState().layoutLastUsedAt;
    std::stable_sort(others.begin(), others.end(), [&](const Layout &a, const Layout &b) {
        const QDateTime da = lastUsed.value(a.id);
        const QDateTime db = lastUsed.value(b.id);
        // A layout without a last use sorts after one that has it. Two without compare as equal,
        // which lets the stable sort keep their list order.
        if (!da.isValid() || !db.isValid()) {
            return da.isValid() && !db.isValid();
        }
        return da > db;
    });
    layouts.append(others);

    QList<ResumeBatch> batches;
    for (const Layout &layout : layouts) {
        QList<QUuid> kept;
        for (const QUuid &id : layout.root.projectIds()) {
            // The set shrinks only after the layout is done, so the second test is what stops a
            // service shown twice in one layout from being queued twice.
            if (unassigned.contains(id) && !kept.contains(id)) {
                kept.append(id);
            }
        }
        if (kept.isEmpty()) {
            continue;
        }
        log(u"AppState", QStringLiteral("Resuming layout '%1': %2 projects").arg(layout.name).arg(kept.size()));
        QList<QUuid> sessions;
        for (const QUuid &id : layout.root.browserSessionIds()) {
            const auto session = browserSessions.constFind(id);
            // A tab counts only if its service is in this batch. A tab whose service went to an
            // earlier layout is not waited for again here.
            if (session != browserSessions.cend() && session->projectId && kept.contains(*session->projectId)) {
                sessions.append(id);
            }
        }
        batches.append(ResumeBatch{layout.name, layout.id, kept, sessions});
        for (const QUuid &id : kept) {
            unassigned.remove(id);
        }
    }
    if (!unassigned.isEmpty()) {
        log(u"AppState", QStringLiteral("Resuming %1 projects not in any layout").arg(unassigned.size()));
        // One batch per service, with every browser session linked to it, since there is no layout
        // to choose among them.
        for (const QUuid &id : order) {
            if (!unassigned.contains(id)) {
                continue;
            }
            QList<QUuid> sessions;
            for (auto it = browserSessions.cbegin(); it != browserSessions.cend(); ++it) {
                if (it->projectId == id) {
                    sessions.append(it.key());
                }
            }
            const QString label =
                m_services.contains(id) ? m_services.value(id).name : id.toString(QUuid::WithoutBraces);
            batches.append(ResumeBatch{label, std::nullopt, {id}, sessions});
            unassigned.remove(id); // a repeated id gets one batch
        }
    }
    // Comes last because the finished batch order decides which service gets a contested port.
    applyPortClaims(batches);
    return batches;
}

// Walks the batches in start order and gives each port to the first service that asks for it. If
// two services use port 3000, the one in the earlier batch stays and the other is taken out;
// services without a port always stay.
void ResumeScheduler::applyPortClaims(QList<ResumeBatch> &batches)
{
    QHash<quint16, QUuid> claims;
    const auto &browserSessions = m_state.m_neighbours.sessions->browserSessions;
    for (ResumeBatch &batch : batches) {
        QList<QUuid> kept;
        for (const QUuid &id : batch.projectIds) {
            const auto service = m_services.constFind(id);
            if (service == m_services.cend()) {
                continue;
            }
            const auto port = service->effectivePort();
            if (!port) {
                kept.append(id);
                continue;
            }
            // The holder is compared with the id so that a service never conflicts with its own
            // claim.
            if (const auto holder = claims.constFind(*port); holder != claims.cend() && *holder != id) {
                const QString message =
                    QStringLiteral("Skipped automatic resume because port %1 is already claimed by '%2'. Start one "
                                   "of them manually or change one of the ports.")
                        .arg(*port)
                        .arg(m_services.value(*holder).name);
                log(u"AppState", QStringLiteral("Resume skip '%1': %2").arg(service->name, message));
                // Without a view model there is no service log to write to, and the message is
                // only in the application log.
                if (ServiceViewModel *model = m_state.viewModel(id)) {
                    LogEntry entry;
                    entry.content = message;
                    entry.stream = LogEntry::StreamType::standardError;
                    entry.projectId = id;
                    model->logBuffer()->append(entry);
                    model->logBuffer()->scheduleFlush();
                }
                continue;
            }
            claims.insert(*port, id);
            kept.append(id);
        }
        batch.projectIds = kept;
        // Tabs of a service just taken out go too, or the batch would wait for pages whose server
        // it does not start.
        batch.browserSessionIds.removeIf([&](const QUuid &sessionId) {
            const auto session = browserSessions.constFind(sessionId);
            return session == browserSessions.cend() || !session->projectId || !kept.contains(*session->projectId);
        });
    }
    batches.removeIf([](const ResumeBatch &batch) { return batch.projectIds.isEmpty(); });
}

// The list is taken by value because the coroutine outlives the call that started it, and a
// reference could dangle after the first wait.
QCoro::Task<> ResumeScheduler::run(QList<Service> services)
{
    QList<ResumeBatch> batches = buildBatches(services);
    QSet<QUuid> pending;
    for (const ResumeBatch &batch : batches) {
        for (const QUuid &id : batch.projectIds) {
            pending.insert(id);
        }
    }
    ResumeStore &resume = m_state.resumeStore();
    resume.setPendingResumeProjectIds(pending);
    if (batches.isEmpty()) {
        resume.setPendingResumeProjectIds({});
        m_state.m_neighbours.layoutOps->pruneServicesStartingResumedApp();
        co_return;
    }
    log(u"AppState",
        QStringLiteral("Resume scheduler: queued=%1 layouts=%2 mode=layout-serial")
            .arg(pending.size())
            .arg(batches.size()));
    // Turns null when the state is destroyed, which the plain reference m_state cannot show. It
    // has to be tested after each co_await, before any other use of the state.
    QPointer<AppState> alive(&m_state);
    for (qsizetype k = 0; k < batches.size(); ++k) {
        // Asked once before each batch, so a request takes effect between batches and never
        // interrupts one. The search starts after k: a layout whose batch is next or already done
        // changes nothing.
        if (const auto wanted = resume.takePrioritizedResumeLayoutId()) {
            for (qsizetype j = k + 1; j < batches.size(); ++j) {
                if (batches[j].layoutId == wanted) {
                    log(u"AppState",
                        QStringLiteral("Resume priority bump: '%1' moved ahead of '%2'")
                            .arg(batches[j].label, batches[k].label));
                    // The two batches trade places and the rest stay put: with A, B, C, D and k at
                    // B, a request for D gives A, D, C, B.
                    std::swap(batches[k], batches[j]);
                    break;
                }
            }
        }
        const ResumeBatch batch = batches[k];
        log(u"AppState", QStringLiteral("Resume batch %1/%2: '%3'").arg(k + 1).arg(batches.size()).arg(batch.label));
        for (const QUuid &id : batch.projectIds) {
            co_await startResumedService(id);
            if (!alive) {
                co_return;
            }
            // Read again after the wait instead of being kept from before it, so a change made to
            // the set in the meantime is not overwritten. The id is removed whether or not the
            // service started.
            QSet<QUuid> left = resume.pendingResumeProjectIds();
            left.remove(id);
            resume.setPendingResumeProjectIds(left);
            m_state.m_neighbours.layoutOps->pruneServicesStartingResumedApp();
        }
        co_await awaitBrowserSettle(batch.browserSessionIds, batch.label);
        if (!alive) {
            co_return;
        }
    }
    resume.setPendingResumeProjectIds({});
    m_state.m_neighbours.layoutOps->pruneServicesStartingResumedApp();
}

QCoro::Task<> ResumeScheduler::startResumedService(QUuid id)
{
    ServiceViewModel *model = m_state.viewModel(id);
    if (!model) {
        // A service the load gave no view model yet still resumes from its stored record.
        for (const Workspace &workspace : m_state.storedWorkspaces()) {
            for (const Service &service : workspace.projects) {
                // The loops run on after a match, so the test for a missing model keeps a second
                // one from being made for the same id.
                if (service.id == id && !model) {
                    model = m_state.makeServiceViewModel(service);
                }
            }
        }
    }
    // Neither a view model nor a stored record exists for the id; run() simply goes on to the next
    // service.
    if (!model) {
        co_return;
    }
    // A crash soon after a resume raises no crash notification.
    model->setStartupGraceUntil(QDateTime::currentDateTimeUtc().addSecs(30));
    co_await m_state.startService(id, {}, AppState::ServiceStartOrigin::restore);
}

// Decides whether a tab still holds up its batch. A tab on screen must also have got its web view
// in place, while one off screen only needs its load to be far enough along. A session that no
// longer exists counts as settled, so closing a tab cannot stall the resume.
bool ResumeScheduler::isBrowserSessionSettled(const QUuid &id) const
{
    const auto &sessions = m_state.m_neighbours.sessions->browserSessions;
    const auto session = sessions.constFind(id);
    if (session == sessions.cend()) {
        return true;
    }
    using Life = BrowserSession::LifecycleState;
    using Attach = BrowserSession::AttachmentState;
    const BrowserPort &browsers = *m_state.m_neighbours.browsers;
    const bool shown = m_state.m_selectedLayoutBrowserSessionIds.contains(id);
    const bool hostVisible = browsers.isWebViewHostVisible(id);
    const Life life = session->lifecycleState;
    const Attach attach = session->attachmentState;
    // Without a web view nothing is on display, so a tab on screen is still waited for. Off
    // screen, only a session that is waiting or loading holds the batch.
    if (!browsers.hasWebView(id)) {
        return !shown && (life == Life::idle || life == Life::loaded || life == Life::failed);
    }
    // A failure ends the wait even for a tab on screen.
    if (attach == Attach::attachFailed || life == Life::failed) {
        return true;
    }
    if (life == Life::loaded) {
        return !shown || hostVisible || attach == Attach::attaching || attach == Attach::attached;
    }
    const bool reached = m_state.m_neighbours.sessions->serverReachedSessionIds.contains(id);
    // The page is not loaded yet, but a server that answered is enough. On screen this is stricter
    // than the loaded case above: an attachment still in progress does not count.
    return reached && (!shown || hostVisible || attach == Attach::attached);
}

// Serves both as the test and as the log text: no value means the tab is settled or gone.
// Otherwise the text starts with the first eight characters of the id, as in
// "1a2b3c4d:visible=true,managed=false".
std::optional<QString> ResumeScheduler::unsettledBrowserDescription(const QUuid &id) const
{
    const auto &sessions = m_state.m_neighbours.sessions->browserSessions;
    const auto session = sessions.constFind(id);
    if (session == sessions.cend() || isBrowserSessionSettled(id)) {
        return std::nullopt;
    }
    const BrowserPort &browsers = *m_state.m_neighbours.browsers;
    return id.toString(QUuid::WithoutBraces).left(8) +
        QStringLiteral(":visible=%1,managed=%2,hostVisible=%3,attachment=%4,lifecycle=%5")
            .arg(tf(m_state.m_selectedLayoutBrowserSessionIds.contains(id)), tf(browsers.hasWebView(id)),
                 tf(browsers.isWebViewHostVisible(id)), enumText(session->attachmentState),
                 enumText(session->lifecycleState));
}

// Polls the batch's tabs until all are settled or the time is up. Either way it returns normally,
// so a slow page delays the next batch but never stops the resume.
QCoro::Task<> ResumeScheduler::awaitBrowserSettle(QList<QUuid> sessionIds, QString label)
{
    using Life = BrowserSession::LifecycleState;
    QList<QUuid> live;
    {
        const auto &sessions = m_state.m_neighbours.sessions->browserSessions;
        for (const QUuid &id : sessionIds) {
            const auto session = sessions.constFind(id);
            if (session == sessions.cend()) {
                continue;
            }
            const Life life = session->lifecycleState;
            // Keeps only tabs that are on screen, have a live browser or are in the middle of
            // loading. Others are left out because no load is under way that could end the wait.
            if (m_state.m_selectedLayoutBrowserSessionIds.contains(id) ||
                m_state.m_neighbours.browsers->hasLiveBrowser(id) || life == Life::waitingForServer ||
                life == Life::loading || life == Life::retrying) {
                live.append(id);
            }
        }
    }
    if (live.isEmpty()) {
        log(u"AppState", QStringLiteral("Resume settle '%1': complete (no live browser sessions)").arg(label));
        co_return;
    }
    QPointer<AppState> alive(&m_state);
    // One deadline for all tabs together, not one per tab. With the default 10000 ms and 100 ms
    // polls that is at most about 100 looks.
    QDeadlineTimer deadline(settleTimeout);
    log(u"AppState", QStringLiteral("Resume settle '%1': waiting on %2 browser sessions").arg(label).arg(live.size()));
    auto unsettled = [&] {
        QStringList descriptions;
        for (const QUuid &id : live) {
            if (const auto text = unsettledBrowserDescription(id)) {
                descriptions.append(*text);
            }
        }
        return descriptions;
    };
    while (!deadline.hasExpired()) {
        // Checked before the first pause, so a batch that is already settled costs no poll
        // interval.
        if (unsettled().isEmpty()) {
            log(u"AppState", QStringLiteral("Resume settle '%1': complete").arg(label));
            co_return;
        }
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(settlePoll);
        co_await timer;
        if (!alive) {
            co_return;
        }
    }
    log(u"AppState",
        QStringLiteral("Resume settle '%1': timed out remaining=[%2]")
            .arg(label, unsettled().join(QStringLiteral(", "))));
}

} // namespace bramblet

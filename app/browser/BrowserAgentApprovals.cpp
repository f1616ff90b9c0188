/*
 * Decides whether an agent's browser action may go ahead, and asks the user when settings, rules
 * and grants leave it open. check answers at once or returns nothing; requestApproval then queues
 * a card and parks the caller's callback as a waiter until decide, forgetAgentSession or the timer
 * finishes it. Card, waiters and stored answer are tied together by one request key, so a repeated
 * identical call joins the open card or picks up an answer given after its earlier wait ran out.
 * Lists are updated before callbacks run, because a callback may call back into this object.
 */
#include "browser/BrowserAgentApprovals.h"

#include "browser/AddressRules.h"
#include "model/Json.h"

#include <QCryptographicHash>
#include <QTimer>

#include <algorithm>

namespace bramblet {

EnumNames<BrowserAgentApprovals::Decision> enumNames(BrowserAgentApprovals::Decision)
{
    using D = BrowserAgentApprovals::Decision;
    static constexpr EnumName<D> names[] = {{D::allowOnce, "allowOnce"},
                                            {D::allowForSession, "allowForSession"},
                                            {D::allowForProject, "allowForProject"},
                                            {D::deny, "deny"}};
    return names;
}

namespace {

// A missing id becomes "none", so keys keep the same number of parts. Calls without an agent
// session therefore share their grants with one another.
QString uuidText(const std::optional<QUuid> &id)
{
    return id ? json::uuidText(*id) : QStringLiteral("none");
}

QString groupPhrase(BrowserAgentApprovals::ActionGroup group)
{
    switch (group) {
    case BrowserAgentApprovals::ActionGroup::navigate:
        return QStringLiteral("open");
    case BrowserAgentApprovals::ActionGroup::interact:
        return QStringLiteral("click and type on");
    case BrowserAgentApprovals::ActionGroup::script:
        break;
    }
    return QStringLiteral("run JavaScript on");
}

// The script case leaves the switch for the return below, so a value outside the listed groups
// would also get the script policy.
BrowserAgentSettings::Policy policyOf(const BrowserAgentSettings &settings, BrowserAgentApprovals::ActionGroup group)
{
    switch (group) {
    case BrowserAgentApprovals::ActionGroup::navigate:
        return settings.navigatePolicy;
    case BrowserAgentApprovals::ActionGroup::interact:
        return settings.interactPolicy;
    case BrowserAgentApprovals::ActionGroup::script:
        break;
    }
    return settings.scriptPolicy;
}

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

QString subjectOf(const BrowserAgentApprovals::Call &call)
{
    if (call.isRecording || call.groups.isEmpty()) {
        return QStringLiteral("recording");
    }
    return quoted(BrowserAgentApprovals::groupTitle(call.groups.first()));
}

} // namespace

QString BrowserAgentApprovals::Request::summary() const
{
    if (isRecording || groups.isEmpty()) {
        return agentName + QStringLiteral(" wants to record ") + origin;
    }
    return agentName + QStringLiteral(" wants to ") + groupPhrase(groups.first()) + u' ' + origin;
}

BrowserAgentApprovals::BrowserAgentApprovals(Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_timer(new QTimer(this))
{
    // One timer serves all waiters: armTimer sets it for the earliest deadline, and expireWaits
    // arms it again for those left.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &BrowserAgentApprovals::expireWaits);
}

BrowserAgentApprovals::~BrowserAgentApprovals() = default;

QString BrowserAgentApprovals::groupTitle(ActionGroup group)
{
    switch (group) {
    case ActionGroup::navigate:
        return QStringLiteral("Open pages");
    case ActionGroup::interact:
        return QStringLiteral("Click and type");
    case ActionGroup::script:
        break;
    }
    return QStringLiteral("Run JavaScript");
}

// The session comes first and ends with a bar because forgetAgentSession removes grants by that
// prefix. Changing the order here means changing it there too.
QString BrowserAgentApprovals::grantKey(const std::optional<QUuid> &agentSessionId, ActionGroup group,
                                        const QString &origin)
{
    return uuidText(agentSessionId) + u'|' + enumText(group) + u'|' + origin;
}

// Deadlines, answer ages and creation times all come from this clock, so a replaced one must serve
// them consistently.
QDateTime BrowserAgentApprovals::now() const
{
    return m_environment.now ? m_environment.now() : QDateTime::currentDateTimeUtc();
}

// The order of the tests is the rule of precedence: a project's block rule, a blocked group, local
// pages, a project's allow rule, grants, then a general allow. An empty result means the user has
// to be asked. Nothing is changed here, so checkRecording can call it once per group.
std::optional<BrowserAgentApprovals::Outcome> BrowserAgentApprovals::check(ActionGroup group,
                                                                           const std::optional<QUrl> &url,
                                                                           const std::optional<QUuid> &agentSessionId,
                                                                           const std::optional<QUuid> &projectId) const
{
    const BrowserAgentSettings settings = m_environment.settings ? m_environment.settings() : BrowserAgentSettings();
    const QString origin = approvalOrigin(url);
    QList<BrowserAgentSettings::Rule> matching;
    // Rules belong to a project, so without one none can match. An origin of "*" covers every
    // page.
    if (projectId) {
        for (const BrowserAgentSettings::Rule &rule : settings.rules) {
            if (rule.projectId == *projectId && rule.group == group && (rule.origin == origin || rule.origin == u"*")) {
                matching << rule;
            }
        }
    }
    const auto anyRule = [&](bool allow) {
        return std::any_of(matching.cbegin(), matching.cend(),
                           [allow](const auto &rule) { return rule.allow == allow; });
    };
    if (anyRule(false)) {
        return Outcome::denied(QStringLiteral("The user blocked ") + quoted(groupTitle(group)) +
                               QStringLiteral(" on ") + origin + QStringLiteral(" for this project."));
    }
    // Tested before local pages and allow rules, so a group that is turned off stays off for both.
    const BrowserAgentSettings::Policy policy = policyOf(settings, group);
    if (policy == BrowserAgentSettings::Policy::block) {
        return Outcome::denied(QStringLiteral("The user turned off ") + quoted(groupTitle(group)) +
                               QStringLiteral(" for agents in Bramblet Settings."));
    }
    if (settings.trustLocalhost && isTrustedLocalPage(url, projectId)) {
        return Outcome::allowed();
    }
    if (anyRule(true)) {
        return Outcome::allowed();
    }
    // Both kinds of grant use the same key. While recording grants last, they also let through the
    // same session's ordinary calls for that group and origin.
    const QString grant = grantKey(agentSessionId, group, origin);
    if (m_sessionGrants.contains(grant) || m_recordingGrants.contains(grant)) {
        return Outcome::allowed();
    }
    if (policy == BrowserAgentSettings::Policy::allow) {
        return Outcome::allowed();
    }
    return std::nullopt;
}

bool BrowserAgentApprovals::isTrustedLocalPage(const std::optional<QUrl> &url,
                                               const std::optional<QUuid> &projectId) const
{
    if (!url) {
        return false;
    }
    if (url->scheme() == u"about") {
        return true;
    }
    if (isLocalHostName(url->host().isEmpty() ? std::nullopt : std::optional<QString>(url->host()))) {
        return true;
    }
    if (!projectId || !m_environment.service) {
        return false;
    }
    const std::optional<Service> service = m_environment.service(*projectId);
    if (!service) {
        return false;
    }
    const QString origin = approvalOrigin(url);
    for (const ProjectLink &link : service->links) {
        const QUrl linkURL(link.url);
        // A link an agent added to a public site does not make that site trusted.
        if (!linkURL.isValid() || !isLocalHostName(linkURL.host())) {
            continue;
        }
        if (approvalOrigin(linkURL) == origin) {
            return true;
        }
    }
    return false;
}

// Defines which calls count as the same request. A retry with equal arguments gets the same key,
// while a changed detail, such as another script, gets its own card and answer. The detail enters
// as 16 hex digits of its hash, which keeps long text out of the key. The agent's name plays no
// part.
QString BrowserAgentApprovals::requestKey(const Call &call, const QString &origin) const
{
    const QString action =
        call.isRecording || call.groups.isEmpty() ? QStringLiteral("record") : enumText(call.groups.first());
    const QByteArray detailHash =
        QCryptographicHash::hash(call.detail.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return uuidText(call.agentSessionId) + u'|' + uuidText(call.projectId) + u'|' + action + u'|' + origin + u'|' +
        QString::fromLatin1(detailHash);
}

// Any decision but deny becomes a plain "allowed"; how far the permission reaches is settled
// separately in decide.
BrowserAgentApprovals::Outcome BrowserAgentApprovals::outcomeOf(Decision decision, const QString &subject,
                                                                const QString &origin)
{
    if (decision == Decision::deny) {
        return Outcome::denied(QStringLiteral("The user denied ") + subject + QStringLiteral(" on ") + origin +
                               QStringLiteral(". Do not retry this action; ask the user instead."));
    }
    return Outcome::allowed();
}

// Runs at the start of each requestApproval rather than on a timer, so an old answer may stay
// stored until then but is not used. One exactly answerLifetimeSeconds old is dropped.
void BrowserAgentApprovals::dropExpiredAnswers()
{
    const QDateTime limit = now().addSecs(-answerLifetimeSeconds);
    for (auto it = m_answers.begin(); it != m_answers.end();) {
        it = it->at > limit ? std::next(it) : m_answers.erase(it);
    }
}

// With a stored answer, done runs before this method returns, so callers must be ready for an
// immediate call. Otherwise it runs later, from decide, forgetAgentSession or the timer.
void BrowserAgentApprovals::requestApproval(const Call &call, std::function<void(Outcome)> done)
{
    const QString origin = approvalOrigin(call.url);
    const QString subject = subjectOf(call);
    const QString key = requestKey(call, origin);
    dropExpiredAnswers();
    if (const auto answer = m_answers.constFind(key); answer != m_answers.cend()) {
        // Copied before the erase below, which invalidates the iterator. An answer that is not
        // single-use stays, so a denial keeps answering identical retries until it expires.
        const Decision decision = answer->decision;
        if (answer->singleUse) {
            m_answers.erase(answer);
        }
        done(outcomeOf(decision, subject, origin));
        return;
    }
    // A card outlives the waiters that timed out on it, so a retry finds it here and adds only a
    // new waiter, with no second card or notification.
    const bool queued = std::any_of(m_pending.cbegin(), m_pending.cend(),
                                    [&key](const Request &request) { return request.key == key; });
    if (!queued) {
        Request request;
        request.id = QUuid::createUuid();
        request.key = key;
        request.agentSessionId = call.agentSessionId;
        request.agentName = call.agentName;
        if (call.agentSessionId && m_environment.agentSessionTitle) {
            request.agentSessionTitle = m_environment.agentSessionTitle(*call.agentSessionId);
        }
        request.projectId = call.projectId;
        if (call.projectId && m_environment.service) {
            if (const std::optional<Service> service = m_environment.service(*call.projectId)) {
                request.projectName = service->name;
            }
        }
        request.groups = call.groups;
        request.isRecording = call.isRecording;
        request.origin = origin;
        request.detail = call.detail;
        request.createdAt = now();
        m_pending << request;
        emit pendingChanged();
        // Without a way to ask, the application counts as active and no notification is sent.
        const bool active = !m_environment.isApplicationActive || m_environment.isApplicationActive();
        if (!active && m_environment.notify) {
            m_environment.notify(request);
        }
    }
    // Each call gets its own full wait from now, even when it joins an older card.
    m_waiters << Waiter{key, subject, origin, now().addSecs(waitTimeoutSeconds), std::move(done)};
    armTimer();
}

void BrowserAgentApprovals::checkRecording(const std::optional<QUrl> &url, const std::optional<QUuid> &agentSessionId,
                                           const QString &agentName, const std::optional<QUuid> &projectId,
                                           std::function<void(Outcome)> done)
{
    const BrowserAgentSettings settings = m_environment.settings ? m_environment.settings() : BrowserAgentSettings();
    if (!settings.enabled) {
        done(Outcome::denied(QStringLiteral("Browser tools are turned off in Bramblet Settings → Browser Agents.")));
        return;
    }
    QList<ActionGroup> asking;
    for (const ActionGroup group : {ActionGroup::navigate, ActionGroup::interact, ActionGroup::script}) {
        // Only groups that check leaves open go on the card; one with an answer of either kind is
        // left out.
        if (!check(group, url, agentSessionId, projectId)) {
            asking << group;
        }
    }
    if (asking.isEmpty()) {
        done(Outcome::allowed());
        return;
    }
    const QString origin = approvalOrigin(url);
    QStringList titles;
    for (const ActionGroup group : asking) {
        titles << groupTitle(group);
    }
    Call call;
    call.groups = asking;
    call.isRecording = true;
    call.url = url;
    // The listed titles also feed the request key through the detail's hash, so a recording that
    // asks for other groups counts as a different request.
    call.detail = titles.join(QStringLiteral(", ")) + QStringLiteral(" on ") + origin +
        QStringLiteral(" until the recording stops. Bramblet starts the recording after you allow it.");
    call.agentSessionId = agentSessionId;
    call.agentName = agentName;
    call.projectId = projectId;
    // The grants are stored before done runs, so actions started from it already pass check. They
    // cover only the groups asked about, and last until clearRecordingGrants.
    requestApproval(call, [this, asking, agentSessionId, origin, done = std::move(done)](Outcome outcome) {
        if (outcome.kind == Outcome::Kind::allowed) {
            for (const ActionGroup group : asking) {
                m_recordingGrants.insert(grantKey(agentSessionId, group, origin));
            }
        }
        done(outcome);
    });
}

// Works in a fixed order: take the card away, record the lasting permission, store the answer, and
// finish the waiters last, so that their callbacks see the new state.
void BrowserAgentApprovals::decide(const Request &card, Decision decision)
{
    // A copy: the card may be one of `m_pending`, which the next line changes.
    const Request request = card;
    const qsizetype before = m_pending.size();
    // Matched by id. A card that is no longer pending still has its decision applied; only the
    // signal is left out.
    m_pending.removeIf([&request](const Request &each) { return each.id == request.id; });
    if (m_pending.size() != before) {
        emit pendingChanged();
    }
    const auto grantForSession = [&] {
        for (const ActionGroup group : request.groups) {
            m_sessionGrants.insert(grantKey(request.agentSessionId, group, request.origin));
        }
        emit sessionGrantsChanged();
    };
    // A project permission without a project has nothing to attach a rule to, so it becomes a
    // session grant.
    if (decision == Decision::allowForSession || (decision == Decision::allowForProject && !request.projectId)) {
        grantForSession();
    } else if (decision == Decision::allowForProject && m_environment.settings && m_environment.updateSettings) {
        BrowserAgentSettings settings = m_environment.settings();
        for (const ActionGroup group : request.groups) {
            // Replaces an earlier allow or block for exactly this origin, so rules don't pile up.
            // A "*" rule stays, and if it blocks, it still wins in check.
            settings.rules.removeIf([&](const BrowserAgentSettings::Rule &rule) {
                return rule.projectId == *request.projectId && rule.group == group && rule.origin == request.origin;
            });
            BrowserAgentSettings::Rule rule;
            rule.id = QUuid::createUuid();
            rule.projectId = *request.projectId;
            rule.group = group;
            rule.origin = request.origin;
            rule.allow = true;
            rule.createdAt = now();
            settings.rules << rule;
        }
        // Written back once, after all groups on the card have their rule.
        m_environment.updateSettings(settings);
    }

    // Has to be found out before finishWaiters takes the waiters off the list.
    const bool waiting = std::any_of(m_waiters.cbegin(), m_waiters.cend(),
                                     [&request](const Waiter &waiter) { return waiter.key == request.key; });
    // One "allow once" is one permission: the calls waiting for it now, or else the next identical one.
    if (decision != Decision::allowOnce || !waiting) {
        // If the user allows once after the wait ran out, nobody is waiting: the answer is kept as
        // single-use, and the next identical call consumes it. The other decisions are stored in
        // either case and serve repeats until they expire.
        m_answers.insert(request.key, Answer{decision, now(), decision == Decision::allowOnce});
    }
    finishWaiters(request.key,
                  [decision](const Waiter &waiter) { return outcomeOf(decision, waiter.subject, waiter.origin); });
}

// Removes the session's open cards and session grants, then answers the calls waiting on those
// cards with a denial. The keys are collected while the cards are removed, since they can't be
// looked up afterwards.
void BrowserAgentApprovals::forgetAgentSession(const QUuid &agentSessionId)
{
    QSet<QString> removedKeys;
    const qsizetype before = m_pending.size();
    m_pending.removeIf([&](const Request &request) {
        if (request.agentSessionId == agentSessionId) {
            removedKeys.insert(request.key);
            return true;
        }
        return false;
    });
    if (m_pending.size() != before) {
        emit pendingChanged();
    }
    // The closing bar makes the prefix match the whole id part of a key built by grantKey.
    const QString prefix = uuidText(agentSessionId) + u'|';
    const qsizetype grants = m_sessionGrants.size();
    m_sessionGrants.removeIf([&prefix](const QString &key) { return key.startsWith(prefix); });
    if (m_sessionGrants.size() != grants) {
        emit sessionGrantsChanged();
    }
    for (const QString &key : std::as_const(removedKeys)) {
        finishWaiters(key,
                      [](const Waiter &) { return Outcome::denied(QStringLiteral("The request was dismissed.")); });
    }
}

// Takes the matching waiters off the list first and calls them afterwards. A callback may lead to
// requestApproval, which appends to m_waiters and would upset a loop still running over it.
void BrowserAgentApprovals::finishWaiters(const QString &key, const std::function<Outcome(const Waiter &)> &outcome)
{
    QList<Waiter> finished;
    m_waiters.removeIf([&](const Waiter &waiter) {
        if (waiter.key != key) {
            return false;
        }
        finished << waiter;
        return true;
    });
    // Armed before the callbacks, for the waiters that remain; with none left the timer stops.
    armTimer();
    for (const Waiter &waiter : finished) {
        waiter.done(outcome(waiter));
    }
}

// Ends only the waits whose deadline is reached. The card stays pending, so the user can still
// decide, and the "waiting" outcome tells the agent to repeat the call, which then finds the card
// or the stored answer.
void BrowserAgentApprovals::expireWaits()
{
    const QDateTime current = now();
    QList<Waiter> expired;
    m_waiters.removeIf([&](const Waiter &waiter) {
        // Compared again with the clock, so a timer that fires a little early finishes nobody and
        // is simply armed again.
        if (current < waiter.deadline) {
            return false;
        }
        expired << waiter;
        return true;
    });
    armTimer();
    for (const Waiter &waiter : expired) {
        waiter.done(Outcome::waiting(QStringLiteral("Waiting for the user to approve ") + waiter.subject +
                                     QStringLiteral(" on ") + waiter.origin + QStringLiteral(" in Bramblet. ") +
                                     QStringLiteral("Call this tool again with the same arguments to keep waiting.")));
    }
}

// Call this after every change to m_waiters. With deadlines 5 and 20 seconds away it aims at the
// first, and expireWaits calls it again for the second.
void BrowserAgentApprovals::armTimer()
{
    if (m_waiters.isEmpty()) {
        m_timer->stop();
        return;
    }
    QDateTime earliest = m_waiters.first().deadline;
    for (const Waiter &waiter : m_waiters) {
        earliest = std::min(earliest, waiter.deadline);
    }
    // A deadline already past gives 0, which fires on the next turn of the event loop. The upper
    // limit keeps the wait bounded if the clock is set back, and the value within what an int
    // holds.
    m_timer->start(static_cast<int>(std::clamp<qint64>(now().msecsTo(earliest), 0, waitTimeoutSeconds * 1000)));
}

// Signals even when there was nothing to clear. Project rules, recording grants and stored answers
// are left alone.
void BrowserAgentApprovals::clearSessionGrants()
{
    m_sessionGrants.clear();
    emit sessionGrantsChanged();
}

// Ends the recording grants of all agent sessions at once and sends no signal.
void BrowserAgentApprovals::clearRecordingGrants()
{
    m_recordingGrants.clear();
}

} // namespace bramblet

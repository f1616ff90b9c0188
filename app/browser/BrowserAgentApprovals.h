#pragma once

// The user's gate for what agents do in browser panes: opening pages, clicking and typing, and
// running scripts. Each acting call is allowed, refused with a message for the agent, or shown to
// the user as an approval card while the call waits up to 45 seconds. Answers: allow once, allow
// for the agent's session, always allow in the project (a rule kept in the settings), deny.
//
// Two points where this gate is stricter than it first looks:
// - With "trust local pages" on, a page passes unasked when it is on this machine, or has the
//   origin of one of the project's links *that is itself on this machine*: agents add links
//   through the API, so a link to a public site must not make that site trusted.
// - A request is keyed by agent, project, action, origin and a hash of the action's detail, so a
//   call that runs another script does not join (or reuse the answer of) a card that shows the
//   first. An "allow once" serves the calls waiting when it is given, or else one later identical
//   call; other answers hold for identical calls during five minutes.

#include "model/BrowserAgentSettings.h"
#include "model/Service.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class QTimer;

namespace bramblet {

class BrowserAgentApprovals : public QObject {
    Q_OBJECT
public:
    using ActionGroup = BrowserAgentSettings::ActionGroup;
    static constexpr int waitTimeoutSeconds = 45;
    static constexpr int answerLifetimeSeconds = 300;

    enum class Decision { allowOnce, allowForSession, allowForProject, deny };

    struct Outcome {
        enum class Kind { allowed, denied, waiting };
        Kind kind = Kind::allowed;
        QString message;

        static Outcome allowed() { return {}; }
        static Outcome denied(QString text) { return {Kind::denied, std::move(text)}; }
        static Outcome waiting(QString text) { return {Kind::waiting, std::move(text)}; }
        bool operator==(const Outcome &) const = default;
    };

    struct Request {
        QUuid id;
        QString key;
        std::optional<QUuid> agentSessionId;
        QString agentName;
        std::optional<QString> agentSessionTitle;
        std::optional<QUuid> projectId;
        std::optional<QString> projectName;
        QList<ActionGroup> groups;
        bool isRecording = false;
        QString origin;
        QString detail;
        QDateTime createdAt;

        // "<agent> wants to open <origin>", "... wants to record <origin>".
        QString summary() const;
        bool operator==(const Request &) const = default;
    };

    // One acting call.
    struct Call {
        QList<ActionGroup> groups;
        bool isRecording = false;
        std::optional<QUrl> url;
        QString detail;
        std::optional<QUuid> agentSessionId;
        QString agentName;
        std::optional<QUuid> projectId;
    };

    // What the gate reads and does outside itself.
    struct Environment {
        std::function<BrowserAgentSettings()> settings;
        std::function<void(const BrowserAgentSettings &)> updateSettings;
        std::function<std::optional<Service>(const QUuid &)> service;
        std::function<std::optional<QString>(const QUuid &)> agentSessionTitle;
        std::function<bool()> isApplicationActive;
        std::function<void(const Request &)> notify; // the application is not in front
        std::function<QDateTime()> now;              // the wall clock when unset
    };

    explicit BrowserAgentApprovals(Environment environment, QObject *parent = nullptr);
    ~BrowserAgentApprovals() override;

    static QString groupTitle(ActionGroup group);
    static QString grantKey(const std::optional<QUuid> &agentSessionId, ActionGroup group, const QString &origin);

    // None: the user is asked. Changes nothing; `enabled` is the caller's test.
    std::optional<Outcome> check(ActionGroup group, const std::optional<QUrl> &url,
                                 const std::optional<QUuid> &agentSessionId,
                                 const std::optional<QUuid> &projectId) const;
    bool isTrustedLocalPage(const std::optional<QUrl> &url, const std::optional<QUuid> &projectId) const;

    // Queues (or joins) a request and calls `done` once: with the answer, or after 45 s.
    void requestApproval(const Call &call, std::function<void(Outcome)> done);
    // The approval step of a tab recording: one card for every group that would ask.
    void checkRecording(const std::optional<QUrl> &url, const std::optional<QUuid> &agentSessionId,
                        const QString &agentName, const std::optional<QUuid> &projectId,
                        std::function<void(Outcome)> done);

    void decide(const Request &card, Decision decision);
    void forgetAgentSession(const QUuid &agentSessionId);

    // Ends the waits whose 45 s have passed (a timer calls it; tests that move the clock too).
    void expireWaits();

    const QList<Request> &pending() const { return m_pending; }
    const QSet<QString> &sessionGrants() const { return m_sessionGrants; }
    void clearSessionGrants();
    void clearRecordingGrants();

signals:
    void pendingChanged();
    void sessionGrantsChanged();

private:
    struct Answer {
        Decision decision;
        QDateTime at;
        bool singleUse = false;
    };
    struct Waiter {
        QString key;
        QString subject;
        QString origin;
        QDateTime deadline;
        std::function<void(Outcome)> done;
    };

    QDateTime now() const;
    QString requestKey(const Call &call, const QString &origin) const;
    static Outcome outcomeOf(Decision decision, const QString &subject, const QString &origin);
    void dropExpiredAnswers();
    void finishWaiters(const QString &key, const std::function<Outcome(const Waiter &)> &outcome);
    void armTimer();

    Environment m_environment;
    QList<Request> m_pending;
    QHash<QString, Answer> m_answers;
    QSet<QString> m_sessionGrants;
    QSet<QString> m_recordingGrants;
    QList<Waiter> m_waiters;
    QTimer *m_timer = nullptr;
};

EnumNames<BrowserAgentApprovals::Decision> enumNames(BrowserAgentApprovals::Decision);

} // namespace bramblet

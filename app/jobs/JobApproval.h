#pragma once

// A job's confirmation on this computer: who caused it, the signed record in approved.json, the
// answer for a job's current definition, and the sentences around it (why a schedule waits, what
// confirming starts).

#include "jobs/JobDefinition.h"
#include "model/EnumText.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

// Who caused an approval or a jobs-log event.
enum class JobActor { user, api, sync, bramblet, upgrade };
EnumNames<JobActor> enumNames(JobActor);

// The content of {jobs}/{jobId}/approved.json.
struct JobApproval {
    QUuid jobId;
    JobDefinition definition;
    QString hash; // SHA-256 of the definition's canonical text, lower-case hexadecimal
    QDateTime approvedAt;
    JobActor actor = JobActor::user;
    QString hmac; // HMAC-SHA-256 of signedBytes() under this computer's key, lower-case hexadecimal

    // The compact text the signature covers: every field but the signature, keys sorted.
    QByteArray signedBytes() const;

    // All six keys required; throws JsonError.
    static JobApproval fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobApproval &) const = default;
};

class JobApprovalStatus {
public:
    enum class Kind { changed, approved, notApproved, unverified };

    JobApprovalStatus() = default; // not approved

    static JobApprovalStatus changed(JobDefinition approved) { return JobApprovalStatus(std::move(approved)); }
    static JobApprovalStatus approved() { return JobApprovalStatus(Kind::approved); }
    static JobApprovalStatus notApproved() { return JobApprovalStatus(Kind::notApproved); }
    static JobApprovalStatus unverified() { return JobApprovalStatus(Kind::unverified); }

    Kind kind() const { return m_kind; }
    bool isApproved() const { return m_kind == Kind::approved; }
    // The confirmed definition of a changed job.
    const std::optional<JobDefinition> &approvedDefinition() const { return m_definition; }

    bool operator==(const JobApprovalStatus &) const = default;

private:
    explicit JobApprovalStatus(Kind kind)
        : m_kind(kind)
    {}
    explicit JobApprovalStatus(JobDefinition definition)
        : m_kind(Kind::changed)
        , m_definition(std::move(definition))
    {}

    Kind m_kind = Kind::notApproved;
    std::optional<JobDefinition> m_definition;
};

// "The schedule of Nightly doesn't run until you confirm the change. Run Now opens Review first.";
// none for an approved job.
std::optional<QString> jobScheduleBlockedText(const JobApprovalStatus &status, const QString &jobName);

// What starts after a person confirms a job in the review sheet.
class JobReviewFollowUp {
public:
    enum class Kind {
        runAction,
        call,
        runNow,
        runWithInput,
        testRun,
        turnScheduleOn,
        runAgent,
        workInPane,
        answer,
        startTests
    };

    explicit JobReviewFollowUp(Kind kind, QString name = {})
        : m_kind(kind)
        , m_name(std::move(name))
    {}
    Kind kind() const { return m_kind; }
    // "After you confirm, Bramblet runs the job once. Cancel closes this without starting anything."
    QString explanation() const;
    bool operator==(const JobReviewFollowUp &) const = default;

private:
    Kind m_kind;
    QString m_name; // the action's or closing call's name
};

// HMAC-SHA-256 of the bytes under the key, as 64 lower-case hexadecimal characters.
QString hmacSHA256Hex(const QByteArray &key, const QByteArray &bytes);
// Compares the UTF-8 bytes of both texts, always looking at every byte of equal-length texts.
bool constantTimeEquals(const QString &a, const QString &b);

} // namespace bramblet

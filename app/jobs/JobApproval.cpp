/*
 * Converts a job's approval record to and from JSON, produces the bytes its signature covers, and
 * supplies the hashing and comparison used to check that signature. It also words the sentences
 * shown around a confirmation: why a schedule is waiting and what confirming will start. Reading a
 * record checks only its form; whether the signature matches is decided by JobApprovalStore.
 */
#include "jobs/JobApproval.h"

#include "jobs/JobFileJson.h"
#include "model/Json.h"

#include <QMessageAuthenticationCode>

namespace bramblet {

// These texts are stored in the approval file and are part of the signed bytes, so changing one
// affects approvals that already exist.
EnumNames<JobActor> enumNames(JobActor)
{
    static constexpr EnumName<JobActor> names[] = {{JobActor::user, "user"},
                                                   {JobActor::api, "api"},
                                                   {JobActor::sync, "sync"},
                                                   {JobActor::bramblet, "bramblet"},
                                                   {JobActor::upgrade, "upgrade"}};
    return names;
}

// Must stay in step with toJson(): a field written there but not here would not be covered by the
// signature. Verification rebuilds these bytes from a record read back from disk, so every value
// has to survive the round trip unchanged.
QByteArray JobApproval::signedBytes() const
{
    json::Writer w;
    w.set("jobId", jobId).set("definition", definition.toJson()).set("hash", hash);
    w.set("approvedAt", jobfile::dateValue(approvedAt)).set("actor", actor);
    return jobfile::compactBytes(w.object());
}

JobApproval JobApproval::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    JobApproval approval;
    approval.jobId = r.uuid("jobId");
    approval.definition = r.requiredRecord("definition", &JobDefinition::fromJson);
    approval.hash = r.string("hash");
    approval.approvedAt = jobfile::date(r, QStringLiteral("approvedAt"));
    approval.actor = r.requiredEnum<JobActor>("actor");
    approval.hmac = r.string("hmac");
    return approval;
}

QJsonObject JobApproval::toJson() const
{
    json::Writer w;
    w.set("jobId", jobId).set("definition", definition.toJson()).set("hash", hash);
    w.set("approvedAt", jobfile::dateValue(approvedAt)).set("actor", actor).set("hmac", hmac);
    return w.object();
}

// A job never approved and one whose approval can't be verified get the same sentence; only a
// changed job is told about a change. An approved job leaves the switch and gets no text.
std::optional<QString> jobScheduleBlockedText(const JobApprovalStatus &status, const QString &jobName)
{
    switch (status.kind()) {
    case JobApprovalStatus::Kind::changed:
        return QStringLiteral("The schedule of ") + jobName +
            QStringLiteral(" doesn't run until you confirm the change. Run Now opens Review first.");
    case JobApprovalStatus::Kind::notApproved:
    case JobApprovalStatus::Kind::unverified:
        return QStringLiteral("The schedule of ") + jobName +
            QStringLiteral(" doesn't run until you confirm the job. Run Now opens Review first.");
    case JobApprovalStatus::Kind::approved:
        break;
    }
    return std::nullopt;
}

// Each phrase starts with a verb because it continues "After you confirm, Bramblet ". The name is
// used only for an action, a closing call and the start of tests; other kinds ignore it.
QString JobReviewFollowUp::explanation() const
{
    QString phrase;
    switch (m_kind) {
    case Kind::runAction:
        phrase = QStringLiteral("runs the action \u201c") + m_name + QStringLiteral("\u201d on the item");
        break;
    case Kind::call:
        phrase = QStringLiteral("makes the closing call of \u201c") + m_name + QStringLiteral("\u201d");
        break;
    case Kind::runNow:
        phrase = QStringLiteral("runs the job once");
        break;
    case Kind::runWithInput:
        phrase = QStringLiteral("runs the job once with the text you typed");
        break;
    case Kind::testRun:
        phrase = QStringLiteral("starts the test run");
        break;
    case Kind::turnScheduleOn:
        phrase = QStringLiteral("turns the job's schedule on");
        break;
    case Kind::runAgent:
        phrase = QStringLiteral("starts the job's agent with the commands' output");
        break;
    case Kind::workInPane:
        phrase = QStringLiteral("opens an agent pane with the item");
        break;
    case Kind::answer:
        phrase = QStringLiteral("sends your answer to the agent that asked");
        break;
    case Kind::startTests:
        phrase = QStringLiteral("runs the tests of \u201c") + m_name + QStringLiteral("\u201d on the reviewed change");
        break;
    }
    return QStringLiteral("After you confirm, Bramblet ") + phrase +
        QStringLiteral(". Cancel closes this without starting anything.");
}

// Qt takes the message first and the key second, the reverse of this function's parameters. The
// 32-byte digest becomes 64 characters.
QString hmacSHA256Hex(const QByteArray &key, const QByteArray &bytes)
{
    return QString::fromLatin1(QMessageAuthenticationCode::hash(bytes, key, QCryptographicHash::Sha256).toHex());
}

bool constantTimeEquals(const QString &a, const QString &b)
{
    const QByteArray left = a.toUtf8();
    const QByteArray right = b.toUtf8();
    // Leaving early here gives away only that the lengths differ, and the length of a signature
    // text is no secret.
    if (left.size() != right.size())
        return false;
    // Collects the differing bits of all byte pairs. Equal bytes add 0; 'a' (0x61) against 'c'
    // (0x63) adds 0x02, which no later pair can clear, so the loop needs no early exit.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < left.size(); ++i)
        difference |= static_cast<unsigned char>(left.at(i) ^ right.at(i));
    return difference == 0;
}

} // namespace bramblet

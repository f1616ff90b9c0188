#include "jobs/JobItem.h"

#include "jobs/JobFileJson.h"
#include "model/Json.h"

#include <QJsonArray>

namespace bramblet {

EnumNames<JobItemStatus> enumNames(JobItemStatus)
{
    static constexpr EnumName<JobItemStatus> names[] = {{JobItemStatus::new_, "new"},
                                                        {JobItemStatus::running, "running"},
                                                        {JobItemStatus::waiting, "waiting"},
                                                        {JobItemStatus::done, "done"},
                                                        {JobItemStatus::dismissed, "dismissed"}};
    return names;
}

EnumNames<JobCheckResult> enumNames(JobCheckResult)
{
    static constexpr EnumName<JobCheckResult> names[] = {{JobCheckResult::passed, "passed"},
                                                         {JobCheckResult::failed, "failed"}};
    return names;
}

EnumNames<JobItemDecision::Kind> enumNames(JobItemDecision::Kind)
{
    using K = JobItemDecision::Kind;
    static constexpr EnumName<K> names[] = {{K::approvedUnchanged, "approvedUnchanged"},
                                            {K::approvedEdited, "approvedEdited"},
                                            {K::rejected, "rejected"},
                                            {K::dismissed, "dismissed"},
                                            {K::addedToTodo, "addedToTodo"},
                                            {K::doneByAgent, "doneByAgent"}};
    return names;
}

JobItemDecision JobItemDecision::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.requiredEnum<Kind>("kind"), jobfile::date(r, QStringLiteral("date"))};
}

QJsonObject JobItemDecision::toJson() const
{
    return json::Writer().set("kind", kind).set("date", jobfile::dateValue(date));
}

JobItemAnswer JobItemAnswer::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.string("text"), jobfile::date(r, QStringLiteral("answeredAt")), r.uuid("runId")};
}

QJsonObject JobItemAnswer::toJson() const
{
    return json::Writer().set("text", text).set("answeredAt", jobfile::dateValue(answeredAt)).set("runId", runId);
}

JobItemUpdate JobItemUpdate::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.requiredRecord("row", &JobResultItem::fromJson), r.uuid("runId"),
            jobfile::date(r, QStringLiteral("filedAt")), r.int64("count")};
}

QJsonObject JobItemUpdate::toJson() const
{
    return json::Writer()
        .set("row", row.toJson())
        .set("runId", runId)
        .set("filedAt", jobfile::dateValue(filedAt))
        .set("count", count);
}

JobItemChecks JobItemChecks::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    JobItemChecks checks;
    checks.urlIsLink = r.boolean("urlIsLink");
    checks.pathIsInside = r.boolean("pathIsInside");
    checks.outsidePaths = r.requiredStringList("outsidePaths");
    r.object("fieldProblems"); // required
    checks.fieldProblems = r.stringMap<QString>("fieldProblems", &json::toString);
    return checks;
}

QJsonObject JobItemChecks::toJson() const
{
    return json::Writer()
        .set("urlIsLink", urlIsLink)
        .set("pathIsInside", pathIsInside)
        .set("outsidePaths", outsidePaths)
        .stringMap("fieldProblems", fieldProblems);
}

bool JobItem::operator==(const JobItem &) const = default;

JobItem JobItem::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    JobItem item;
    item.id = r.uuid("id");
    item.jobId = r.uuid("jobId");
    item.key = r.string("key");
    item.parentId = r.optionalUuid("parentId");
    item.filedByActionRun = r.boolean("filedByActionRun", false);
    item.type = r.enumValue("type", JobItemType::note);
    item.status = r.requiredEnum<JobItemStatus>("status");
    item.title = r.string("title");
    item.detail = r.optionalString("detail");
    item.url = r.optionalString("url");
    item.path = r.optionalString("path");
    item.fields = r.stringMap<QString>("fields", &json::toString);
    item.actions = r.stringList("actions");
    item.text = r.optionalString("text");
    item.editedText = r.optionalString("editedText");
    item.paths = r.stringList("paths");
    item.createdByRunId = r.uuid("createdByRunId");
    item.lastRunId = r.optionalUuid("lastRunId").value_or(item.createdByRunId);
    item.actionRunIds = r.uuidList("actionRunIds");
    item.timesFiledAgain = r.int64("timesFiledAgain", 0);
    item.timesFiledSinceDismissed = r.int64("timesFiledSinceDismissed", 0);
    item.note = r.optionalString("note");
    item.decision = r.optionalRecord("decision", &JobItemDecision::fromJson);
    item.reason = r.optionalString("reason");
    item.doneNote = r.optionalString("doneNote");
    item.snoozedUntil = jobfile::optionalDate(r, QStringLiteral("snoozedUntil"));
    item.heldUpdate = r.optionalRecord("heldUpdate", &JobItemUpdate::fromJson);
    item.pendingUpdate = r.optionalRecord("pendingUpdate", &JobItemUpdate::fromJson);
    item.worktree = r.optionalRecord("worktree", &JobItemWorktree::fromJson);
    item.codeFilesChanged = r.stringList("codeFilesChanged");
    item.codeFilesReviewedAt = jobfile::optionalDate(r, QStringLiteral("codeFilesReviewedAt"));
    item.preparedCallActionId = r.optionalUuid("preparedCallActionId");
    item.closingCall = r.optionalRecord("closingCall", &JobCallRecord::fromJson);
    item.answer = r.optionalRecord("answer", &JobItemAnswer::fromJson);
    item.checkResult = r.optionalEnum<JobCheckResult>("checkResult");
    item.checks = r.record("checks", &JobItemChecks::fromJson, JobItemChecks());
    item.createdAt = jobfile::date(r, QStringLiteral("createdAt"));
    item.updatedAt = jobfile::optionalDate(r, QStringLiteral("updatedAt")).value_or(item.createdAt);
    item.seenAt = jobfile::optionalDate(r, QStringLiteral("seenAt"));
    try {
        item.next = r.optionalString("next");
    } catch (const JsonError &) {
        item.next.reset();
    }
    if (r.has("blocks") && r.raw("blocks").isArray()) {
        const QJsonArray blocks = r.raw("blocks").toArray();
        item.blocks = QList<QJsonValue>(blocks.begin(), blocks.end());
    }
    return item;
}

QJsonObject JobItem::toJson() const
{
    json::Writer w;
    w.set("id", id).set("jobId", jobId).set("key", key).set("parentId", parentId);
    w.set("filedByActionRun", filedByActionRun).set("type", type).set("status", status).set("title", title);
    w.set("detail", detail).set("url", url).set("path", path).stringMap("fields", fields);
    w.set("actions", actions).set("text", text).set("editedText", editedText).set("paths", paths);
    w.set("createdByRunId", createdByRunId).set("lastRunId", lastRunId).set("actionRunIds", actionRunIds);
    w.set("timesFiledAgain", timesFiledAgain).set("timesFiledSinceDismissed", timesFiledSinceDismissed);
    w.set("note", note).set("reason", reason).set("doneNote", doneNote);
    if (decision)
        w.set("decision", decision->toJson());
    w.set("snoozedUntil", jobfile::dateValue(snoozedUntil));
    if (heldUpdate)
        w.set("heldUpdate", heldUpdate->toJson());
    if (pendingUpdate)
        w.set("pendingUpdate", pendingUpdate->toJson());
    if (worktree)
        w.set("worktree", worktree->toJson());
    w.set("codeFilesChanged", codeFilesChanged).set("codeFilesReviewedAt", jobfile::dateValue(codeFilesReviewedAt));
    w.set("preparedCallActionId", preparedCallActionId);
    if (closingCall)
        w.set("closingCall", closingCall->toJson());
    if (answer)
        w.set("answer", answer->toJson());
    w.set("checkResult", checkResult).set("checks", checks.toJson());
    w.set("createdAt", jobfile::dateValue(createdAt)).set("updatedAt", jobfile::dateValue(updatedAt));
    w.set("seenAt", jobfile::dateValue(seenAt)).set("next", next);
    if (blocks)
        w.list("blocks", *blocks);
    return w;
}

} // namespace bramblet

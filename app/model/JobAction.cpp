/*
 * Implements the actions that can be run on a job's items, along with the starting branch for
 * their worktrees. JobAction::fromJson fills in defaults and derives an id when none is stored;
 * toJson leaves out many values that reading would restore anyway. The two therefore depend on
 * each other: changing a default in one without the other alters what saved actions mean. The
 * normalising helpers return cleaned copies, and neither reading nor writing applies them.
 */
#include "model/JobAction.h"

#include "model/Json.h"
#include "model/SanitizedText.h"

#include <QCryptographicHash>

namespace bramblet {

// This is both the stored form and what operator== compares, so changing it affects saved files
// and equality alike.
QString JobWorktreeBase::text() const
{
    switch (m_kind) {
    case Kind::defaultBranch:
        return QStringLiteral("default");
    case Kind::currentBranch:
        return QStringLiteral("current");
    case Kind::branch:
        break;
    }
    return QStringLiteral("branch:") + m_branchName;
}

QString JobWorktreeBase::label(const std::optional<QString> &currentBranch,
                               const std::optional<QString> &defaultBranchName) const
{
    switch (m_kind) {
    case Kind::defaultBranch:
        return defaultBranchName ? QStringLiteral("Default branch (%1)").arg(*defaultBranchName)
                                 : QStringLiteral("Default branch");
    case Kind::currentBranch:
        return currentBranch ? QStringLiteral("Current branch (%1)").arg(*currentBranch)
                             : QStringLiteral("Current branch");
    case Kind::branch:
        break;
    }
    // A named branch ignores both arguments and shows its own name after sanitising, which leaves
    // the stored name untouched.
    return sanitizedSingleLine(m_branchName);
}

std::optional<JobWorktreeBase> JobWorktreeBase::fromText(const QString &text)
{
    if (text == QLatin1String("default")) {
        return defaultBranch();
    }
    if (text == QLatin1String("current")) {
        return currentBranch();
    }
    const QLatin1String prefix("branch:");
    // The size check rejects "branch:" with nothing after it. The prefix keeps names apart from
    // keywords: "branch:default" is a branch called default, not the default branch.
    if (text.startsWith(prefix) && text.size() > prefix.size()) {
        return branch(text.mid(prefix.size()));
    }
    return std::nullopt;
}

JobWorktreeBase JobWorktreeBase::fromJson(const QJsonValue &value)
{
    const QString text = json::toString(value);
    if (const auto base = fromText(text))
        return *base;
    throw JsonError(QStringLiteral("unknown value \"%1\"").arg(text));
}

QUuid JobAction::derivedId(const QString &name)
{
    // The digest covers the prefix and the name only, so two actions without ids and with the same
    // name get the same id. Changing the prefix would change every derived id.
    const QByteArray digest = QCryptographicHash::hash((QStringLiteral("dev.bramblet.job-action:") + name).toUtf8(),
                                                       QCryptographicHash::Sha256);
    QByteArray bytes = digest.left(16);
    // Sets the UUID version to 5 in the high nibble and keeps the low one: 0x3C becomes 0x5C.
    bytes[6] = char((quint8(bytes[6]) & 0x0f) | 0x50);
    // Sets the top two bits to the RFC 4122 variant 10: 0xFF becomes 0xBF.
    bytes[8] = char((quint8(bytes[8]) & 0x3f) | 0x80);
    return QUuid::fromRfc4122(bytes);
}

QStringList JobAction::normalizedNetworkHosts() const
{
    QStringList hosts;
    for (const QString &host : networkHosts) {
        const QString cleaned = host.trimmed().toLower();
        if (!cleaned.isEmpty()) {
            hosts.append(cleaned);
        }
    }
    return hosts;
}

QStringList JobAction::normalizedIgnoredPaths(const QStringList &paths)
{
    QStringList result;
    for (const QString &path : paths) {
        // Spaces and tabs, not line breaks.
        const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
        qsizetype begin = 0;
        qsizetype end = path.size();
        while (begin < end && blank(path.at(begin)))
            ++begin;
        while (end > begin && blank(path.at(end - 1)))
            --end;
        QString entry = path.mid(begin, end - begin);
        // Stopping at one character keeps "/" from becoming empty: "build//" becomes "build" and
        // "//" becomes "/".
        while (entry.size() > 1 && entry.endsWith(u'/'))
            entry.chop(1);
        if (!entry.isEmpty())
            result.append(entry);
    }
    return result;
}

std::optional<QString> JobAction::effectiveTestCommand() const
{
    // Unlike the path trimming above, this strips line breaks too. A command on an action without
    // a worktree is ignored but stays in the field.
    const QString trimmed = testCommand.trimmed();
    if (!usesWorktree || trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

JobAction JobAction::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    JobAction a;
    a.name = r.string("name");
    // The name must be read first, because the fallback id is computed from it.
    a.id = r.optionalUuid("id").value_or(derivedId(a.name));
    a.description = r.string("description", QString());
    a.kind = r.enumValue("kind", JobActionKind::run);
    a.prompt = r.string("prompt", QString());
    a.projectId = r.optionalUuid("projectId");
    a.launch = r.record("launch", &AgentProviderLaunchSettings::fromJson, AgentProviderLaunchSettings());
    a.runsAutomatically = r.boolean("runsAutomatically", false);
    a.usesWorktree = r.boolean("usesWorktree", false);
    a.testCommand = r.string("testCommand", QString());
    a.networkHosts = r.stringList("networkHosts");
    a.testFirst = r.boolean("testFirst", true);
    a.copyIgnoredPaths = r.stringList("copyIgnoredPaths");
    a.worktreeBase = r.record("worktreeBase", &JobWorktreeBase::fromJson, JobWorktreeBase());
    a.call = r.optionalRecord("call", &JobCall::fromJson);
    a.environment = r.stringList("environment");
    a.mcpServers = r.optionalList("mcpServers", &JobMCPServer::fromJson);
    return a;
}

QJsonObject JobAction::toJson() const
{
    json::Writer w;
    w.set("id", id)
        .set("name", name)
        .set("description", description)
        .set("kind", enumText(kind))
        .set("prompt", prompt)
        .set("projectId", projectId)
        .set("launch", launch.toJson())
        .set("runsAutomatically", runsAutomatically);
    // From here on, a key is written only when its value differs from the fallback in fromJson.
    if (usesWorktree) {
        w.set("usesWorktree", true);
    }
    if (!testCommand.isEmpty()) {
        w.set("testCommand", testCommand);
    }
    if (!networkHosts.isEmpty()) {
        w.set("networkHosts", networkHosts);
    }
    // The test is inverted because this flag defaults to true, so only false needs storing.
    if (!testFirst) {
        w.set("testFirst", false);
    }
    if (!copyIgnoredPaths.isEmpty()) {
        w.set("copyIgnoredPaths", copyIgnoredPaths);
    }
    // The base is stored as text, which JobWorktreeBase::fromJson parses back; a missing key reads
    // as the default branch.
    if (worktreeBase.kind() != JobWorktreeBase::Kind::defaultBranch) {
        w.set("worktreeBase", worktreeBase.text());
    }
    if (call) {
        w.set("call", call->toJson());
    }
    if (!environment.isEmpty()) {
        w.set("environment", environment);
    }
    w.list("mcpServers", mcpServers, &JobMCPServer::toJson);
    return w;
}

// Stored names of the action kinds; fromJson falls back to run.
EnumNames<JobActionKind> enumNames(JobActionKind)
{
    static constexpr EnumName<JobActionKind> names[] = {{JobActionKind::run, "run"}, {JobActionKind::call, "call"}};
    return names;
}

} // namespace bramblet

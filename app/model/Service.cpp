/*
 * Loads and saves a service as JSON, works out which port it uses and keeps its list of dismissed
 * local addresses. The port search goes through its sources in a fixed order, and parsePortText
 * judges both the environment text and the digits found in links, so an unreadable candidate
 * passes the search on. Dismissals are compared through two forms of an address, the local server
 * key and the normalized text, and dismissing asks the lookup first so that an address is not
 * recorded twice.
 */
#include "model/Service.h"

#include "model/AddressText.h"
#include "model/Json.h"

#include <QHashFunctions>
#include <QRegularExpression>

namespace bramblet {

std::optional<quint16> parsePortText(const QString &text)
{
    QString digits = text;
    bool negative = false;
    if (digits.startsWith(u'+')) {
        digits.remove(0, 1);
    } else if (digits.startsWith(u'-')) {
        digits.remove(0, 1);
        negative = true;
    }
    // At most ten digits keep the sum far inside quint64, so the range check below sees the true
    // value. Leading zeros count: "0000000080" gives 80, but one more zero in front gives nothing.
    // A lone sign is empty by now.
    if (digits.isEmpty() || digits.size() > 10)
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    // "-0" is read as 0, while "-1" and "65536" are refused.
    if (value > 65535 || (negative && value != 0))
        return std::nullopt;
    return quint16(value);
}

std::optional<quint16> Service::effectivePort() const
{
    // An explicit port is returned unchecked, 0 included.
    if (port)
        return port;
    const auto env = environment.constFind(QStringLiteral("PORT"));
    if (env != environment.constEnd() && !env->isEmpty()) {
        if (const auto p = parsePortText(*env))
            return p;
    }
    static const char *const patterns[] = {
        R"(localhost:(\d+))",
        R"(127\.0\.0\.1:(\d+))",
        R"(0\.0\.0\.0:(\d+))",
    };
    for (const ProjectLink &link : links) {
        for (const char *pattern : patterns) {
            const QRegularExpression re(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch m = re.match(link.url);
            if (!m.hasMatch())
                continue;
            const QString digits = m.captured(1);
            if (digits.isEmpty())
                continue;
            // A number out of range, as in "localhost:99999", does not end the search; the
            // remaining patterns and links still get their turn.
            if (const auto p = parsePortText(digits))
                return p;
        }
    }
    return std::nullopt;
}

bool Service::hasDismissedLocalhostURL(const QUrl &url) const
{
    const QString normalized = normalizedURLKey(url.toString(QUrl::FullyEncoded));
    const std::optional<QString> key = localServerKey(url);
    for (const QString &entry : dismissedLocalhostURLs) {
        if (entry == normalized)
            return true;
        // Without a key only the normalized text can match. With one, an entry matches either as
        // the key itself or as a whole address that reduces to the same key.
        if (key) {
            if (entry == *key)
                return true;
            const QUrl stored(entry, QUrl::StrictMode);
            if (stored.isValid() && localServerKey(stored) == key)
                return true;
        }
    }
    return false;
}

bool Service::dismissLocalhostURL(const QUrl &url)
{
    if (hasDismissedLocalhostURL(url))
        return false;
    const std::optional<QString> key = localServerKey(url);
    // Stores a form that the lookup compares directly, preferring the key so that one entry covers
    // every address sharing it.
    dismissedLocalhostURLs.append(key ? *key : normalizedURLKey(url.toString(QUrl::FullyEncoded)));
    return true;
}

Service Service::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Service s;
    s.id = r.uuid("id");
    s.name = r.string("name");
    s.command = r.string("command");
    s.workingDirectory = r.string("workingDirectory");
    s.environment = r.stringMap("environment", &json::toString);
    s.quickCommands = r.list("quickCommands", &QuickCommand::fromJson);
    s.links = r.list("links", &ProjectLink::fromJson);
    s.notificationOverride = r.optionalRecord("notificationOverride", &NotificationSettings::fromJson);
    s.agentLaunchOverrides = r.record("agentLaunchOverrides", &AgentLaunchSettings::fromJson, AgentLaunchSettings());
    s.logPatterns = r.list("logPatterns", &LogPattern::fromJson);
    s.autoRestart = r.boolean("autoRestart", false);
    // The bounds are those of quint16, the type the value is cast to.
    if (const auto p = r.optionalInteger("port", 0, 65535))
        s.port = quint16(*p);
    s.dismissedLocalhostURLs = r.stringList("dismissedLocalhostURLs");
    s.projectId = r.optionalUuid("projectId");
    s.requires_ = r.uuidList("requires");
    s.createdAt = r.date("createdAt", json::referenceDate());
    // Must come after createdAt, which stands in when no update time is stored.
    s.updatedAt = r.date("updatedAt", s.createdAt);
    return s;
}

// The keys must match those in fromJson. The running state, pid and shouldBeRunning are left out,
// so a loaded service starts with their defaults.
QJsonObject Service::toJson() const
{
    return json::Writer()
        .set("id", id)
        .set("name", name)
        .set("command", command)
        .set("workingDirectory", workingDirectory)
        .stringMap("environment", environment)
        .list("quickCommands", quickCommands, &QuickCommand::toJson)
        .list("links", links, &ProjectLink::toJson)
        .set("notificationOverride",
             notificationOverride ? std::optional<QJsonObject>(notificationOverride->toJson()) : std::nullopt)
        .set("agentLaunchOverrides", agentLaunchOverrides.toJson())
        .list("logPatterns", logPatterns, &LogPattern::toJson)
        .set("autoRestart", autoRestart)
        .set("port", port)
        .set("dismissedLocalhostURLs", dismissedLocalhostURLs)
        .set("projectId", projectId)
        .set("requires", requires_)
        .set("createdAt", createdAt)
        .set("updatedAt", updatedAt);
}

// Equality looks at the id alone, so hashing another field would let equal services get different
// hashes.
size_t qHash(const Service &service, size_t seed)
{
    return qHash(service.id, seed);
}

} // namespace bramblet

/*
 * Takes URLs, addresses, tokens, paths and the account's own name out of text before it goes into
 * a crash report, putting markers such as "<url>" in their place. Everything rests on one text
 * pass: a fixed list of regular expressions in order, then the user's names. Maps, lists, tags and
 * breadcrumbs are walked down to their strings, and a map entry's key decides whether it is
 * removed, kept as it is or scrubbed. The expressions and names are built on first use and shared
 * by later calls.
 */
#include "telemetry/CrashScrubber.h"

#include "telemetry/CrashReporter.h"

#include <QRegularExpression>
#include <QSet>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace bramblet::scrubber {

namespace {

struct RedactionRule {
    QRegularExpression pattern;
    QString replacement;
};

// With Unicode properties \w and \b also treat accented letters as word characters, so a name that
// starts or ends with one still gets its word boundaries.
QRegularExpression scrubberPattern(const QString &expression)
{
    return QRegularExpression(expression, QRegularExpression::UseUnicodePropertiesOption);
}

const std::vector<RedactionRule> &redactionRules()
{
    static const std::vector<RedactionRule> rules = [] {
        const std::pair<const char *, const char *> table[] = {
            {R"(\b[a-zA-Z][a-zA-Z0-9+.\-]{1,20}://[^\s"'<>]+)", "<url>"},
            {R"(\bwww\.[^\s"'<>]+)", "<url>"},
            {R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})", "<email>"},
            {R"(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\b)", "<id>"},
            {R"(\beyJ[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]+)", "<token>"},
            {R"(\b[Bb]earer\s+\S+)", "<token>"},
            // Prefixed secret keys and access tokens.
            {R"(\b(?:sk|pk|ghp|gho|ghu|ghs|ghr|xox[a-z])[-_][A-Za-z0-9_\-]{10,})", "<token>"},
            {R"(\b[A-Fa-f0-9]{32,}\b)", "<token>"},
            {R"((?<![$\w])(?=[A-Za-z0-9_\-]*\d)(?=[A-Za-z0-9_\-]*[A-Za-z])[A-Za-z0-9_\-]{40,}\b)", "<token>"},
            {R"((?<![\w.\-])(?:/home|/root|/tmp|/var/tmp|/run/user|/media|/mnt)/[^\n"'<>]*)", "<path>"},
            {R"((?<![\w.~\-])~/[^\n"'<>]*)", "<path>"},
            {R"((?<![\w.:/\-])/(?:[\w.@+\-]+/)+[\w.@+\-]*)", "<path>"},
        };
        std::vector<RedactionRule> built;
        for (const auto &[expression, replacement] : table) {
            QRegularExpression pattern = scrubberPattern(QString::fromLatin1(expression));
            if (pattern.isValid()) {
                pattern.optimize();
                built.push_back({pattern, QString::fromLatin1(replacement)});
            }
        }
        return built;
    }();
    return rules;
}

QStringList accountNames()
{
    QStringList names;
    if (const passwd *entry = ::getpwuid(::getuid())) {
        names.append(QString::fromLocal8Bit(entry->pw_name));
        // The full name is the first field of the comment.
        names.append(QString::fromLocal8Bit(entry->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed());
    }
    return names;
}

// Names under three characters are skipped, as they would hit ordinary words; an empty one would
// match at every word boundary. "ann" gives \b(?:ann)\b, which leaves "annex" alone. None when no
// name remains.
std::optional<QRegularExpression> userNamePatternFrom(const QStringList &names)
{
    QStringList escaped;
    for (const QString &name : names) {
        if (name.size() >= 3) {
            escaped.append(QRegularExpression::escape(name));
        }
    }
    if (escaped.isEmpty()) {
        return std::nullopt;
    }
    QRegularExpression pattern =
        scrubberPattern(QStringLiteral("\\b(?:") + escaped.join(QLatin1Char('|')) + QStringLiteral(")\\b"));
    if (!pattern.isValid()) {
        return std::nullopt;
    }
    return pattern;
}

// Handed out by reference so that the names can be replaced; no lock guards it.
std::optional<QRegularExpression> &userNamePattern()
{
    static std::optional<QRegularExpression> pattern = userNamePatternFrom(accountNames());
    return pattern;
}

const QSet<QString> &droppedKeys()
{
    static const QSet<QString> keys{QStringLiteral("project_name"), QStringLiteral("workspace_name"),
                                    QStringLiteral("layout_name"),  QStringLiteral("selected_layout_name"),
                                    QStringLiteral("service_name"), QStringLiteral("working_directory"),
                                    QStringLiteral("command"),      QStringLiteral("prompt"),
                                    QStringLiteral("email"),        QStringLiteral("path"),
                                    QStringLiteral("url")};
    return keys;
}

// Identifiers needed to tie reports together. Scrubbing would turn a UUID into "<id>" and a long
// hex value into "<token>".
const QSet<QString> &preservedKeys()
{
    static const QSet<QString> keys{QStringLiteral("launch_id"),      QStringLiteral("install_id"),
                                    QStringLiteral("device_id_hash"), QStringLiteral("request_id"),
                                    QStringLiteral("trace_id"),       QStringLiteral("span_id"),
                                    QStringLiteral("parent_span_id"), QStringLiteral("device_app_hash")};
    return keys;
}

} // namespace

void setUserNamesForTesting(const QStringList &names)
{
    userNamePattern() = userNamePatternFrom(names);
}

QString scrubText(const QString &text)
{
    QString out = text;
    for (const RedactionRule &rule : redactionRules()) {
        out.replace(rule.pattern, rule.replacement);
    }
    // Names come last: replaced earlier, "/home/ann/x" would become "/home/<user>/x", and the path
    // rule, stopping at "<", would leave "<path><user>/x".
    if (const auto &names = userNamePattern()) {
        out.replace(*names, QStringLiteral("<user>"));
    }
    return out;
}

// Recurses through nested maps and lists. Types without a case here come back unchanged, so a new
// type that carries text needs its own.
QVariant scrubValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return scrubText(value.toString());
    case QMetaType::QVariantMap:
        return scrubDictionary(value.toMap());
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant &element : list) {
            element = scrubValue(element);
        }
        return list;
    }
    case QMetaType::QStringList: {
        QStringList list = value.toStringList();
        for (QString &element : list) {
            element = scrubText(element);
        }
        return list;
    }
    default:
        return value;
    }
}

QVariantMap scrubDictionary(const QVariantMap &dictionary)
{
    QVariantMap out;
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        if (droppedKeys().contains(it.key())) {
            continue;
        }
        // A preserved key passes its whole value through, nested content included.
        out.insert(it.key(), preservedKeys().contains(it.key()) ? it.value() : scrubValue(it.value()));
    }
    return out;
}

QMap<QString, QString> scrubTags(const QMap<QString, QString> &tags)
{
    QMap<QString, QString> out;
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        if (droppedKeys().contains(it.key())) {
            continue;
        }
        out.insert(it.key(), preservedKeys().contains(it.key()) ? it.value() : scrubText(it.value()));
    }
    return out;
}

// Keeps the file name for diagnosis: "/home/ann/app/libfoo.so" becomes "<path>/libfoo.so".
// Relative paths and those under the system library prefixes are returned whole, and "/" gives
// "<path>/".
QString scrubPath(const QString &path)
{
    if (!path.startsWith(u'/') && !path.startsWith(u'~')) {
        return path;
    }
    static const QStringList systemPrefixes{QStringLiteral("/usr/"), QStringLiteral("/lib/"), QStringLiteral("/lib64/"),
                                            QStringLiteral("/lib32/")};
    for (const QString &prefix : systemPrefixes) {
        if (path.startsWith(prefix)) {
            return path;
        }
    }
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    return QStringLiteral("<path>/") + (parts.isEmpty() ? QString() : parts.last());
}

// None tells the caller to drop the breadcrumb, as happens to HTTP ones. Otherwise message and
// data are scrubbed, while category and level are copied as they are.
std::optional<Breadcrumb> scrubBreadcrumb(const Breadcrumb &breadcrumb, const QString &type)
{
    if (type == u"http" || breadcrumb.category == u"http" || breadcrumb.category == u"xhr") {
        return std::nullopt;
    }
    Breadcrumb out = breadcrumb;
    out.message = scrubText(breadcrumb.message);
    out.data = scrubTags(breadcrumb.data);
    return out;
}

} // namespace bramblet::scrubber

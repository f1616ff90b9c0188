/*
 * Decodes the JSON description of a harness into nested records and answers questions about them.
 * Decoding runs top down: the outermost fromJson hands each nested object to the fromJson of its
 * own type, and a failure surfaces as a JsonError that decodingReason can turn into a short
 * reason. Optional keys stay empty in the records; defaults such as the sort order or the prompt
 * list are applied later, by the methods that need them. The rest builds argument lists, paths,
 * display lines and hashes from the records and keeps no state between calls.
 */
#include "model/HarnessDefinition.h"

#include "model/Json.h"
#include "model/Paths.h"

#include <QLocale>

namespace bramblet {

namespace {

std::optional<QStringList> optionalStrings(const json::Reader &r, const QString &key)
{
    return r.optionalList<QString>(key, &json::toString);
}

} // namespace

// The strings are kept apart from the enumerators, so an enumerator can be renamed without
// changing the text that stands for it.
EnumNames<HarnessDefinition::Session::Title::Format> enumNames(HarnessDefinition::Session::Title::Format)
{
    using F = HarnessDefinition::Session::Title::Format;
    static constexpr EnumName<F> names[] = {
        {F::jsonl, "jsonl"}, {F::json, "json"}, {F::yaml, "yaml"}, {F::sqlite, "sqlite"}};
    return names;
}

EnumNames<HarnessDefinition::Session::Title::Rename> enumNames(HarnessDefinition::Session::Title::Rename)
{
    using R = HarnessDefinition::Session::Title::Rename;
    static constexpr EnumName<R> names[] = {{R::all, "all"}, {R::later, "later"}};
    return names;
}

// An absent submit stays empty here and only submits() reads it as true, so equality and hashing
// can still tell an absent key from an explicit true.
HarnessDefinition::QuickAction HarnessDefinition::QuickAction::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    QuickAction a;
    a.name = r.string("name");
    a.send = r.string("send");
    a.symbol = r.optionalString("symbol");
    a.submit = r.optionalBool("submit");
    a.menu = r.optionalString("menu");
    return a;
}

// Writes the same five keys that fromJson reads; a key added on one side has to be added on the
// other.
QJsonObject HarnessDefinition::QuickAction::toJson() const
{
    return json::Writer()
        .set("name", name)
        .set("send", send)
        .set("symbol", symbol)
        .set("submit", submit)
        .set("menu", menu);
}

HarnessDefinition::Session::Files HarnessDefinition::Session::Files::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    Files f;
    f.directory = r.string("directory");
    f.extension = r.string("extension");
    f.id = r.string("id");
    f.workingDirectory = r.optionalString("workingDirectory");
    return f;
}

HarnessDefinition::Session::Capture HarnessDefinition::Session::Capture::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    Capture c;
    c.native = r.optionalString("native");
    c.files = r.optionalRecord("files", &Files::fromJson);
    c.output = r.optionalString("output");
    return c;
}

HarnessDefinition::Session::Title::Field HarnessDefinition::Session::Title::Field::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    Field f;
    f.key = r.string("key");
    if (r.has("where"))
        f.where = r.stringMap<QString>("where", &json::toString);
    f.rename = r.optionalEnum<Rename>("rename");
    return f;
}

HarnessDefinition::Session::Title HarnessDefinition::Session::Title::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    Title t;
    t.file = r.string("file");
    t.format = r.requiredEnum<Format>("format");
    t.fields = r.optionalList<Field>("fields", &Field::fromJson);
    t.query = r.optionalString("query");
    t.ignore = r.optionalString("ignore");
    t.rename = r.optionalEnum<Rename>("rename");
    return t;
}

QString HarnessDefinition::Session::Title::watchFolder() const
{
    // The tilde is expanded first, because the test for an absolute path looks at the leading
    // slash.
    const QString expanded = paths::expandTilde(file);
    const bool absolute = expanded.startsWith(u'/');
    const QStringList components = expanded.split(u'/', Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString &component : components) {
        if (component.contains(u'*') || component.contains(u'{'))
            break;
        kept.append(component);
    }
    if (absolute)
        return QStringLiteral("/") + kept.join(u'/');
    return kept.join(u'/');
}

QString HarnessDefinition::Session::Title::filePath(const QString &sessionId) const
{
    QString path = file;
    // The prefix is the first eight characters: "0123456789ab" gives "01234567", and a shorter id
    // is used whole. The closing brace in each placeholder keeps "{sessionId}" from matching
    // inside "{sessionIdPrefix}".
    path.replace(QStringLiteral("{sessionIdPrefix}"), sessionId.left(8));
    path.replace(QStringLiteral("{sessionId}"), sessionId);
    return paths::expandTilde(path);
}

// The prompt takes the place of a whole entry, so it stays one argument even with spaces or line
// breaks in it. An entry such as "--text={prompt}" is passed on unchanged, and a list without the
// placeholder leaves the prompt out.
QStringList HarnessDefinition::Session::promptArguments(const QStringList &list, const QString &prompt)
{
    QStringList result;
    result.reserve(list.size());
    for (const QString &entry : list)
        result.append(entry == QLatin1String("{prompt}") ? prompt : entry);
    return result;
}

HarnessDefinition::Session HarnessDefinition::Session::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    Session s;
    s.assign = optionalStrings(r, "assign");
    s.resume = optionalStrings(r, "resume");
    s.fork = optionalStrings(r, "fork");
    s.continueLatest = optionalStrings(r, "continue");
    s.prompt = optionalStrings(r, "prompt");
    s.capture = r.optionalRecord("capture", &Capture::fromJson);
    if (r.has("title")) {
        // One title object or an array of them; a faulty array is reported against "title" itself.
        try {
            // The list form is tried first. If it throws, the value is decoded again as a single
            // object and wrapped in a list of one, so users of titles handle just the list form.
            // An error from that second attempt goes on to the caller.
            s.titles = r.requiredList<Title>("title", &Title::fromJson);
        } catch (const JsonError &) {
            s.titles = QList<Title>{r.requiredRecord("title", &Title::fromJson)};
        }
    }
    return s;
}

HarnessDefinition::Mcp HarnessDefinition::Mcp::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    Mcp m;
    m.add = r.requiredList<QString>("add", &json::toString);
    m.remove = optionalStrings(r, "remove");
    m.list = optionalStrings(r, "list");
    return m;
}

HarnessDefinition::Headless::Permission HarnessDefinition::Headless::Permission::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    Permission p;
    p.id = r.string("id");
    p.name = r.string("name");
    p.detail = r.string("detail");
    p.arguments = r.requiredList<QString>("arguments", &json::toString);
    return p;
}

HarnessDefinition::Headless::Events HarnessDefinition::Headless::Events::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    Events e;
    e.native = r.optionalString("native");
    e.format = r.optionalString("format");
    return e;
}

// Only arguments and events are read as required keys, and the events object may itself leave out
// both of its keys.
HarnessDefinition::Headless HarnessDefinition::Headless::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    Headless h;
    h.arguments = r.requiredList<QString>("arguments", &json::toString);
    h.assign = optionalStrings(r, "assign");
    h.name = optionalStrings(r, "name");
    h.schema = optionalStrings(r, "schema");
    h.resume = optionalStrings(r, "resume");
    h.prompt = optionalStrings(r, "prompt");
    h.model = optionalStrings(r, "model");
    h.effort = optionalStrings(r, "effort");
    h.efforts = optionalStrings(r, "efforts");
    h.permissions = r.optionalList<Permission>("permissions", &Permission::fromJson);
    h.events = r.requiredRecord("events", &Events::fromJson);
    return h;
}

QStringList HarnessDefinition::Headless::promptArguments(const QString &promptText) const
{
    // The default applies only when the key is absent: "Fix it" then becomes "--", "Fix it". By
    // common command-line convention "--" ends the options, so a prompt that starts with a dash is
    // not read as one. A list that is present but empty is kept, and the prompt is then not
    // passed.
    const QStringList list = prompt.value_or(QStringList{QStringLiteral("--"), QStringLiteral("{prompt}")});
    return Session::promptArguments(list, promptText);
}

std::optional<HarnessDefinition::Headless::Permission> HarnessDefinition::Headless::permission(
    const std::optional<QString> &levelId) const
{
    if (!permissions || permissions->isEmpty())
        return std::nullopt;
    if (levelId) {
        for (const Permission &p : *permissions) {
            if (p.id == *levelId)
                return p;
        }
    }
    // The order of the levels in the definition matters, since the first one doubles as the
    // default.
    return permissions->first();
}

QStringList HarnessDefinition::substitutePlaceholders(const QStringList &arguments,
                                                      const std::optional<QString> &sessionId,
                                                      const std::optional<QString> &forkSessionId,
                                                      const QString &workingDirectory)
{
    QStringList result;
    result.reserve(arguments.size());
    // Each entry is copied, so the caller's list stays as it was. Unlike the prompt, these
    // placeholders are also filled in the middle of an entry: "--id={sessionId}" with "ab12" gives
    // "--id=ab12". A missing id becomes empty text, and the entry keeps its place even if nothing
    // is left of it.
    for (QString entry : arguments) {
        entry.replace(QStringLiteral("{sessionId}"), sessionId.value_or(QString()));
        entry.replace(QStringLiteral("{forkSessionId}"), forkSessionId.value_or(QString()));
        entry.replace(QStringLiteral("{workingDirectory}"), workingDirectory);
        result.append(entry);
    }
    return result;
}

QStringList HarnessDefinition::capabilityDescriptions() const
{
    if (!session)
        return {};
    const QString latest = QStringLiteral("Continues the latest session in the folder");
    // Without a resume command the assign and capture settings are not mentioned at all; the
    // continue line is the only one that can appear.
    if (!session->resume)
        return session->continueLatest ? QStringList{latest} : QStringList{};
    QStringList lines;
    if (session->assign)
        lines.append(QStringLiteral("Sets the session ID at launch"));
    if (session->capture) {
        if (const auto &native = session->capture->native) {
            QStringList words = native->split(u' ');
            // Each word gets a capital first letter and a lower-case rest, so "my tool" is shown
            // as "Reads My Tool's session files".
            for (QString &word : words)
                word = word.left(1).toUpper() + word.mid(1).toLower();
            lines.append(QStringLiteral("Reads ") + words.join(u' ') + QStringLiteral("'s session files"));
        }
        if (session->capture->files)
            lines.append(QStringLiteral("Watches session files"));
        if (session->capture->output)
            lines.append(QStringLiteral("Reads the ID from terminal output"));
    }
    if (session->continueLatest)
        lines.append(latest);
    return lines;
}

bool HarnessDefinition::sortsBefore(const HarnessDefinition &a, const HarnessDefinition &b)
{
    const qint64 orderA = a.sortOrder.value_or(kDefaultSortOrder);
    const qint64 orderB = b.sortOrder.value_or(kDefaultSortOrder);
    // The name decides only between equal orders. An explicit 5 comes before an absent order,
    // which counts as 1000, and an explicit 1000 ties with an absent one.
    if (orderA != orderB)
        return orderA < orderB;
    const QLocale locale;
    // The locale affects only the lower-casing; the comparison itself goes by character code, not
    // by the locale's sorting rules. Names that differ only in case normally count as equal, so
    // neither sorts before the other.
    return locale.toLower(a.name) < locale.toLower(b.name);
}

HarnessDefinition HarnessDefinition::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    HarnessDefinition d;
    d.id = r.string("id");
    d.name = r.string("name");
    d.binary = r.string("binary");
    d.install = r.optionalString("install");
    d.color = r.optionalString("color");
    d.icon = r.optionalString("icon");
    d.symbol = r.optionalString("symbol");
    d.sortOrder = r.optionalInt64("sortOrder");
    d.session = r.optionalRecord("session", &Session::fromJson);
    d.mcp = r.optionalRecord("mcp", &Mcp::fromJson);
    d.actions = r.optionalList<QuickAction>("actions", &QuickAction::fromJson);
    d.headless = r.optionalRecord("headless", &Headless::fromJson);
    return d;
}

QString HarnessDefinition::decodingReason(const std::exception &error)
{
    // The pointer form of the cast yields null for other exceptions instead of throwing, and those
    // are shown with their own description.
    const auto *jsonError = dynamic_cast<const JsonError *>(&error);
    if (!jsonError)
        return errorDescription(error);
    // "a.b[0].c" is reported as the coding path "a.b.0.c".
    QString path = jsonError->path();
    path.replace(u'[', u'.').remove(u']');
    // A path that begins with an index, such as "[0].name", has become ".0.name" by now; dropping
    // the dot leaves "0.name".
    if (path.startsWith(u'.'))
        path.remove(0, 1);
    // The two tests here match the wording of the problem text in JsonError. If that wording
    // changes, the error falls through to the full description below.
    if (jsonError->problem() == QLatin1String("required key is missing")) {
        // A missing key is named by its last part alone, so "session.capture.files.id" is reported
        // as "id", while a wrong type is reported with the whole path.
        const QString key = path.section(u'.', -1);
        return QStringLiteral("missing \"%1\"").arg(key);
    }
    if (jsonError->problem().startsWith(QLatin1String("expected ")))
        return QStringLiteral("wrong type for \"%1\"").arg(path);
    return jsonError->description();
}

size_t qHash(const HarnessDefinition::QuickAction &a, size_t seed)
{
    // value_or gives an absent field the same value as an empty text or an explicit true, so
    // has_value is hashed too and keeps the cases apart, as operator== does. All five fields count
    // here, whereas identity() looks at name and text only.
    return qHashMulti(seed, a.name, a.send, a.symbol.value_or(QString()), a.symbol.has_value(), a.submit.value_or(true),
                      a.submit.has_value(), a.menu.value_or(QString()), a.menu.has_value());
}

size_t qHash(const HarnessDefinition::Headless::Permission &p, size_t seed)
{
    // Covers the same four fields as the defaulted operator==, so equal levels get equal hashes
    // for the same seed.
    return qHashMulti(seed, p.id, p.name, p.detail, p.arguments);
}

} // namespace bramblet

/*
 * Turns resolved agent settings into what a launch needs: flags, environment values, generated
 * files and a readable preview. `forClaude` spreads settings over flags, environment and one JSON
 * settings file, while `forCodex` uses flags and "-c key=value" overrides. In both, settings
 * without a value are skipped, the free-form override comes after the resolved settings, and the
 * preview is built last from the finished flags. Nothing is written here; the settings path stays
 * a marker until the file exists.
 */
#include "agents/AgentLaunchPreparation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace bramblet {

namespace {

using Delivery = AgentSettingDescriptor::Delivery::Kind;

QStringList trimmedNonEmpty(const QStringList &list)
{
    QStringList result;
    for (const QString &e : list) {
        const QString t = e.trimmed();
        if (!t.isEmpty())
            result.append(t);
    }
    return result;
}

// True gives the bare flag and false gives nothing. A list repeats the flag: " a", "" and "b" with
// "--x" become "--x a --x b". Blank text is skipped, but other text keeps its outer spaces.
void appendFlag(QStringList &arguments, const QString &flag, const AgentSettingValue &value)
{
    if (const bool *b = value.asBool()) {
        if (*b)
            arguments.append(flag);
    } else if (const QString *s = value.asString()) {
        if (!s->trimmed().isEmpty())
            arguments << flag << *s;
    } else if (const qint64 *i = value.asInt()) {
        arguments << flag << QString::number(*i);
    } else if (const QStringList *l = value.asStringList()) {
        for (const QString &e : trimmedNonEmpty(*l))
            arguments << flag << e;
    }
}

// No result means the variable is not set at all: false leaves it out instead of giving "0",
// though the integer 0 does give "0". Lists are joined with commas, so " a", "", "b" becomes
// "a,b".
std::optional<QString> environmentValue(const AgentSettingValue &value)
{
    if (const bool *b = value.asBool())
        return *b ? std::optional<QString>(QStringLiteral("1")) : std::nullopt;
    if (const QString *s = value.asString()) {
        const QString t = s->trimmed();
        return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
    }
    if (const qint64 *i = value.asInt())
        return QString::number(*i);
    if (const QStringList *l = value.asStringList()) {
        const QStringList kept = trimmedNonEmpty(*l);
        return kept.isEmpty() ? std::nullopt : std::optional<QString>(kept.join(u','));
    }
    return std::nullopt;
}

// Unlike the flag and environment forms, false, empty text and empty lists are kept as real JSON
// values. The last line relies on the value being one of the four kinds.
QJsonValue jsonValue(const AgentSettingValue &value)
{
    if (const bool *b = value.asBool())
        return *b;
    if (const QString *s = value.asString())
        return *s;
    if (const qint64 *i = value.asInt())
        return *i;
    return QJsonArray::fromStringList(*value.asStringList());
}

// Walks down one key per call on copies and rebuilds the objects on the way back. Storing 2 at a,
// b in {"a":{"x":1}} gives {"a":{"b":2,"x":1}}. A non-object in the way is replaced by an object;
// an empty path changes nothing.
QJsonObject storedAt(QJsonObject object, QStringList parts, const QJsonValue &value)
{
    if (parts.isEmpty())
        return object;
    const QString first = parts.takeFirst();
    if (parts.isEmpty()) {
        object.insert(first, value);
        return object;
    }
    const QJsonValue held = object.value(first);
    object.insert(first, storedAt(held.isObject() ? held.toObject() : QJsonObject(), parts, value));
    return object;
}

// Only two objects are merged; in other cases `over` wins outright, arrays included.
// {"a":{"x":1,"y":2}} with {"a":{"y":3}} gives {"a":{"x":1,"y":3}}. A null is stored and doesn't
// delete the key.
QJsonObject deepMerged(QJsonObject base, const QJsonObject &over)
{
    for (auto it = over.begin(); it != over.end(); ++it) {
        const QJsonValue held = base.value(it.key());
        if (held.isObject() && it.value().isObject())
            base.insert(it.key(), deepMerged(held.toObject(), it.value().toObject()));
        else
            base.insert(it.key(), it.value());
    }
    return base;
}

QString jsonStringLiteral(const QString &text)
{
    // The text goes into a one-element array so that Qt does the escaping; cutting the first and
    // last byte then removes the brackets. a"b becomes ["a\"b"] and then "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Gives the right-hand side of an override: true, 5, "text" or ["a", "b"]. List entries are
// neither trimmed nor dropped.
QString codexRendering(const AgentSettingValue &value)
{
    if (const bool *b = value.asBool())
        return *b ? QStringLiteral("true") : QStringLiteral("false");
    if (const qint64 *i = value.asInt())
        return QString::number(*i);
    if (const QString *s = value.asString())
        return jsonStringLiteral(*s);
    QStringList literals;
    for (const QString &e : *value.asStringList())
        literals.append(jsonStringLiteral(e));
    return u'[' + literals.join(QStringLiteral(", ")) + u']';
}

QString commandLine(const QString &program, const QStringList &arguments)
{
    QStringList words{shellQuoteArgument(program)};
    for (const QString &a : arguments)
        words.append(shellQuoteArgument(a));
    return words.join(u' ');
}

} // namespace

AgentLaunchPreparation AgentLaunchPreparation::forClaude(const QList<ResolvedAgentSetting> &resolved,
                                                         const QString &advancedOverride, bool forPreview)
{
    AgentLaunchPreparation p;
    QJsonObject settings;
    for (const auto &r : resolved) {
        if (!r.value)
            continue;
        const auto &delivery = r.descriptor.delivery;
        switch (delivery.kind) {
        case Delivery::claudeFlag:
            appendFlag(p.flagArguments, delivery.text, *r.value);
            break;
        case Delivery::claudeEnvironment:
            if (const auto v = environmentValue(*r.value))
                p.environmentOverrides.insert(delivery.text, *v);
            break;
        case Delivery::claudeSettingsJSON:
            // Dots in the setting's text are levels: "a.b" stores the value under "b" inside "a".
            settings = storedAt(settings, delivery.text.split(u'.', Qt::SkipEmptyParts), jsonValue(*r.value));
            break;
        case Delivery::codexFlag:
        case Delivery::codexConfig:
            break;
        }
    }
    const QString overrideText = advancedOverride.trimmed();
    if (!overrideText.isEmpty()) {
        const QJsonDocument document = QJsonDocument::fromJson(overrideText.toUtf8());
        // Text that doesn't parse, or parses to something other than an object, leaves the
        // resolved settings unchanged.
        if (document.isObject())
            settings = deepMerged(settings, document.object());
    }
    if (!settings.isEmpty()) {
        // QJsonObject keeps its keys sorted, so the indented form has sorted keys at every level.
        const QString contents = QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Indented));
        p.generatedFiles.append({QString::fromLatin1(kClaudeSettingsRelativePath), contents});
        // The marker has to stay an argument of its own, since `applyPaths` replaces only whole
        // arguments.
        p.flagArguments << QStringLiteral("--settings")
                        << QString::fromLatin1(forPreview ? kClaudeSettingsPreviewPlaceholder : kClaudeSettingsMarker);
    }
    p.preview.provider = AgentSettingsProvider::claude;
    p.preview.commandLine = commandLine(QStringLiteral("claude"), p.flagArguments);
    for (auto it = p.environmentOverrides.begin(); it != p.environmentOverrides.end(); ++it)
        p.preview.environmentLines.append(it.key() + u'=' + it.value());
    p.preview.generatedFiles = p.generatedFiles;
    return p;
}

AgentLaunchPreparation AgentLaunchPreparation::forCodex(const QList<ResolvedAgentSetting> &resolved,
                                                        const QString &advancedOverride,
                                                        const std::optional<InstalledCodex> &installed)
{
    static const QString featurePrefix = QStringLiteral("features.");
    // Filters only "features." keys, and only when an installed program is described. With a known
    // list, "features.web" passes if "web" is in it. Without one, built-in defaults are held back
    // and values from other sources go through.
    const auto passes = [&](const ResolvedAgentSetting &r) {
        const QString &key = r.descriptor.delivery.text;
        if (!installed || !key.startsWith(featurePrefix))
            return true;
        if (installed->knownFeatures)
            return installed->knownFeatures->contains(key.mid(featurePrefix.size()));
        return r.source != AgentSettingsScopeSource::builtIn;
    };
    AgentLaunchPreparation p;
    QStringList overrides;
    for (const auto &r : resolved) {
        if (!r.value)
            continue;
        const auto &delivery = r.descriptor.delivery;
        // Overrides are collected apart from the flags, so plain flags come first whatever the
        // order of the settings.
        if (delivery.kind == Delivery::codexConfig && passes(r))
            overrides.append(delivery.text + u'=' + codexRendering(*r.value));
        else if (delivery.kind == Delivery::codexFlag)
            appendFlag(p.flagArguments, delivery.text, *r.value);
    }
    // Each non-blank line becomes one override as typed, without the feature filter, and lands
    // after the resolved ones.
    for (const QString &line : advancedOverride.split(u'\n')) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            overrides.append(t);
    }
    for (const QString &o : overrides)
        p.flagArguments << QStringLiteral("-c") << o;
    p.preview.provider = AgentSettingsProvider::codex;
    p.preview.commandLine = commandLine(QStringLiteral("codex"), p.flagArguments);
    return p;
}

QString shellQuoteArgument(const QString &text)
{
    // Without the quotes an empty argument would vanish from the command line.
    if (text.isEmpty())
        return QStringLiteral("''");
    // A leading "=" is quoted because zsh expands a word such as "=ls" to the path of the command.
    bool bare = !text.startsWith(u'=');
    for (auto it = text.begin(); bare && it != text.end(); ++it) {
        char32_t scalar = it->unicode();
        // Joins a surrogate pair into one code point, as letters outside the basic plane can't be
        // classified by halves.
        if (it->isHighSurrogate() && it + 1 != text.end()) {
            scalar = QChar::surrogateToUcs4(*it, *(it + 1));
            ++it;
        }
        if (QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar))
            continue;
        // The bound must come before the cast to char: U+202F, a space, would otherwise be cut to
        // 0x2F and pass as "/".
        if (scalar < 128 && QByteArrayView("-_./=:,").contains(char(scalar)))
            continue;
        bare = false;
    }
    if (bare)
        return text;
    QString escaped = text;
    // A single quote can't stand inside single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    escaped.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + escaped + u'\'';
}

} // namespace bramblet

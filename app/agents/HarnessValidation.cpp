/*
 * Checks a decoded harness definition rule by rule and keeps the icon images it decodes on the
 * way. validateHarnessDefinition() goes through the fields in a fixed order, leaving the repeated
 * checks to small helpers, and returns at the first failure. Optional parts are checked only when
 * present. The icon check is the one step with a lasting effect: a decoded image goes into the
 * shared cache, where a later validation of the same icon text finds it, even if a later rule
 * refuses the definition.
 */
#include "agents/HarnessValidation.h"

#include <QHash>
#include <QMutex>

#include <QRegularExpression>
#include <mutex>

namespace bramblet {

struct HarnessIconCache::Private {
    mutable QMutex mutex;
    QHash<QString, HarnessIcon> icons;
};

// The private constructor leaves d empty and only this function fills it, so the cache must be
// reached through here. call_once lets simultaneous first callers wait until d is set.
HarnessIconCache &HarnessIconCache::shared()
{
    static HarnessIconCache cache;
    static std::once_flag once;
    std::call_once(once, [] { cache.d = std::make_shared<Private>(); });
    return cache;
}

std::optional<HarnessIcon> HarnessIconCache::find(const QString &iconText) const
{
    QMutexLocker lock(&d->mutex);
    const auto it = d->icons.constFind(iconText);
    if (it == d->icons.constEnd())
        return std::nullopt;
    // The icon is copied while the lock is still held, so the caller's result does not depend on
    // later inserts.
    return *it;
}

void HarnessIconCache::insert(const QString &iconText, const HarnessIcon &icon)
{
    QMutexLocker lock(&d->mutex);
    // Lookup and insert lock separately, so two threads may decode the same icon; the second
    // insert then replaces the first entry.
    d->icons.insert(iconText, icon);
}

int HarnessIconCache::size() const
{
    QMutexLocker lock(&d->mutex);
    return int(d->icons.size());
}

namespace {

const QString kIdAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789-_");

// Spaces and tabs only: a name made of a line break is not blank.
QString trimmedHorizontal(const QString &text)
{
    // Separator_Space also covers characters such as the no-break space; a line break is a control
    // character and is kept.
    auto horizontal = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && horizontal(text.at(start)))
        ++start;
    while (end > start && horizontal(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The placeholder must be a whole entry, exactly once. ["-p", "{prompt}"] passes;
// ["--prompt={prompt}"], a list without it and a list with it twice all fail.
bool passesPromptRule(const QStringList &list)
{
    const QString placeholder = QStringLiteral("{prompt}");
    int exact = 0;
    for (const QString &entry : list) {
        if (entry == placeholder)
            ++exact;
        else if (entry.contains(placeholder))
            return false;
    }
    return exact == 1;
}

// Accepts an icon only if its payload really decodes to an image. Only successes are cached, so a
// refused text is examined again each time.
bool passesDataUrlCheck(const QString &icon)
{
    HarnessIconCache &cache = HarnessIconCache::shared();
    if (cache.find(icon))
        return true;
    if (!icon.startsWith(QLatin1String("data:image/")))
        return false;
    const qsizetype comma = icon.indexOf(u',');
    // The header before the first comma must end in ";base64": in "data:image/png;base64,AAAA" the
    // comma is at index 21 and the left part qualifies.
    if (comma < 0 || !icon.left(comma).endsWith(QLatin1String(";base64")))
        return false;
    const QByteArray payload = icon.mid(comma + 1).toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    // Latin-1 and UTF-8 bytes agree only for pure ASCII, so this refuses a payload whose other
    // characters toLatin1() would have altered.
    if (!decoded || icon.mid(comma + 1).toLatin1() != icon.mid(comma + 1).toUtf8())
        return false;
    QImage image;
    if (!image.loadFromData(*decoded) || image.isNull())
        return false;
    cache.insert(icon, HarnessIcon{image, icon.startsWith(QLatin1String("data:image/svg"))});
    return true;
}

// On an invalid pattern the count is left untouched. "id: (\w+)" gives 1, while "id: (?:\w+)"
// gives 0 because the group does not capture.
bool compiles(const QString &pattern, int *captures = nullptr)
{
    const QRegularExpression expression(pattern);
    if (!expression.isValid())
        return false;
    if (captures)
        *captures = expression.captureCount();
    return true;
}

} // namespace

std::optional<QString> validateHarnessDefinition(const HarnessDefinition &d)
{
    if (d.id.isEmpty())
        return QStringLiteral("\"id\" is empty");
    for (const QChar c : d.id) {
        if (!kIdAlphabet.contains(c))
            return QStringLiteral("\"id\" may only contain lowercase letters, digits, - and _");
    }
    if (trimmedHorizontal(d.name).isEmpty())
        return QStringLiteral("\"name\" is empty");
    if (d.binary.contains(u'/') || d.binary.contains(u' '))
        return QStringLiteral("\"binary\" must be a command name, not a path or a command line");
    // Names starting with "asset:" are accepted as they stand, without a lookup.
    if (d.icon && !d.icon->startsWith(QLatin1String("asset:")) && !passesDataUrlCheck(*d.icon))
        return QStringLiteral("\"icon\" is not a base64 SVG or PNG data URL");
    if (d.actions) {
        for (const auto &action : *d.actions) {
            if (trimmedHorizontal(action.name).isEmpty())
                return QStringLiteral("an action has an empty \"name\"");
            if (action.send.isEmpty())
                return QStringLiteral("action \"%1\" has an empty \"send\"").arg(action.name);
        }
    }
    if (d.mcp) {
        // Unlike {prompt}, this placeholder may be part of a longer argument. An empty list fails.
        const bool passes = std::any_of(d.mcp->add.begin(), d.mcp->add.end(),
                                        [](const QString &a) { return a.contains(QLatin1String("{mcpCommand}")); });
        if (!passes)
            return QStringLiteral("\"mcp.add\" must pass {mcpCommand}");
    }
    if (d.session) {
        const auto &s = *d.session;
        if (s.prompt && !passesPromptRule(*s.prompt))
            return QStringLiteral("\"session.prompt\" must have one entry that is exactly {prompt}");
        if (s.capture) {
            if (s.capture->native && *s.capture->native != QLatin1String("claude") &&
                *s.capture->native != QLatin1String("codex"))
                return QStringLiteral("\"capture.native\" must be claude or codex");
            int captures = 0;
            // The pattern is compiled first, so the count is read only after it was set.
            if (s.capture->output && (!compiles(*s.capture->output, &captures) || captures < 1))
                return QStringLiteral("\"capture.output\" must be a regular expression with a capture group");
            if (s.capture->files) {
                QStringList locations{s.capture->files->id};
                if (s.capture->files->workingDirectory)
                    locations.append(*s.capture->files->workingDirectory);
                // The parsed location is dropped here; only whether it parses matters, and
                // HarnessSessionWatcher::make() parses the text again.
                for (const QString &text : locations) {
                    if (!HarnessFieldLocation::parse(text))
                        return QStringLiteral("\"%1\" must be filename, json:<key.path> or firstLine:<key.path>")
                            .arg(text);
                }
            }
        }
    }
    if (d.headless) {
        const auto &h = *d.headless;
        static const QStringList natives{QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("grok"),
                                         QStringLiteral("opencode")};
        if (h.events.native && !natives.contains(*h.events.native))
            return QStringLiteral("\"headless.events.native\" must be claude, codex, grok or opencode");
        if (h.prompt && !passesPromptRule(*h.prompt))
            return QStringLiteral("\"headless.prompt\" must have one entry that is exactly {prompt}");
        // Absent permissions are fine; only a list that is present but empty is refused.
        if (h.permissions && h.permissions->isEmpty())
            return QStringLiteral("\"headless.permissions\" is empty");
        // The format matters only when no native reader is named; then "text" is the one accepted
        // value.
        if (!h.events.native && h.events.format != QStringLiteral("text"))
            return QStringLiteral("\"headless.events\" needs \"native\" or \"format\": \"text\"");
    }
    if (d.session && d.session->titles) {
        using Format = HarnessDefinition::Session::Title::Format;
        for (const auto &title : *d.session->titles) {
            // A database title is found by its query, which needs a place for the session id; the
            // other formats need at least one field to look up instead.
            if (title.format == Format::sqlite) {
                if (!title.query || !title.query->contains(u'?'))
                    return QStringLiteral("\"title.query\" must have a ? for the session ID");
            } else if (!title.fields || title.fields->isEmpty()) {
                return QStringLiteral("\"title.fields\" is empty");
            }
            // Applies to every title format, and no capture group is required here.
            if (title.ignore && !compiles(*title.ignore))
                return QStringLiteral("\"title.ignore\" is not a regular expression");
        }
    }
    return std::nullopt;
}

} // namespace bramblet

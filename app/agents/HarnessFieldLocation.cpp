/*
 * Turns the short text form of a field location into a kind and key path, then uses that pair to
 * pull one string out of a session file. Parsing touches no file; reading opens the file anew on
 * each call, so nothing is cached between calls. For the two JSON kinds the bytes go to one shared
 * walker that steps through nested objects and turns the scalar it reaches into text.
 */
#include "agents/HarnessFieldLocation.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace bramblet {

namespace {

// Bounds the read for firstLine, so a large session file is not loaded whole. A longer first line
// is cut here, and the cut object no longer parses, which gives no value.
constexpr qint64 kFirstLineLimit = 65536;

std::optional<QString> resolve(const QByteArray &bytes, const QStringList &keyPath)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    // Only objects are walked. An array, at the top or on the way, ends the walk with no value at
    // the next component.
    QJsonValue current = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    for (const QString &component : keyPath) {
        if (!current.isObject())
            return std::nullopt;
        const QJsonObject object = current.toObject();
        if (!object.contains(component))
            return std::nullopt;
        current = object.value(component);
    }
    if (current.isString()) {
        const QString text = current.toString();
        // An empty string counts as no value, so callers need not test for it.
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    }
    if (current.isBool())
        return current.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (current.isDouble()) {
        const double number = current.toDouble();
        // Whole numbers print without exponent or fraction, so 42.0 gives "42". Others get 17
        // significant digits, enough to restore the same double: 0.1 gives "0.10000000000000001".
        if (number == double(qint64(number)))
            return QString::number(qint64(number));
        return QString::number(number, 'g', 17);
    }
    return std::nullopt;
}

} // namespace

std::optional<HarnessFieldLocation> HarnessFieldLocation::parse(const QString &text)
{
    if (text == QLatin1String("filename"))
        return HarnessFieldLocation{Kind::filename, {}};
    // Leading colons are skipped; the first colon after the head cuts, the rest stays in the path.
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == u':')
        ++start;
    // For "::json:a.b" start is 2 and this colon is at 6, so head is "json" and rest is "a.b".
    const qsizetype colon = text.indexOf(u':', start);
    if (start >= text.size() || colon < 0)
        return std::nullopt;
    const QString head = text.mid(start, colon - start);
    const QString rest = text.mid(colon + 1);
    if (rest.isEmpty())
        return std::nullopt;
    // Empty parts vanish, so "a..b" equals "a.b". A path of dots alone leaves no component and is
    // refused, which keeps keyPath non-empty for both JSON kinds.
    const QStringList components = rest.split(u'.', Qt::SkipEmptyParts);
    if (components.isEmpty())
        return std::nullopt;
    if (head == QLatin1String("json"))
        return HarnessFieldLocation{Kind::json, components};
    if (head == QLatin1String("firstLine"))
        return HarnessFieldLocation{Kind::firstLine, components};
    return std::nullopt;
}

std::optional<QString> HarnessFieldLocation::value(const QString &filePath) const
{
    switch (kind) {
    case Kind::filename: {
        const QString name = QFileInfo(filePath).fileName();
        // Only the last suffix is cut: "a.b.jsonl" gives "a.b".
        const qsizetype dot = name.lastIndexOf(u'.');
        return dot < 0 ? name : name.left(dot);
    }
    case Kind::firstLine: {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray head = file.read(kFirstLineLimit);
        if (head.isEmpty())
            return std::nullopt;
        // Without a newline in the bytes read, the whole piece is taken as the first line, as in a
        // one-line file.
        const qsizetype newline = head.indexOf('\n');
        return resolve(newline < 0 ? head : head.left(newline), keyPath);
    }
    case Kind::json: {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return resolve(file.readAll(), keyPath);
    }
    }
    return std::nullopt;
}

} // namespace bramblet

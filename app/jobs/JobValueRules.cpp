#include "jobs/JobValueRules.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>

namespace bramblet {

qsizetype jobCharacterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

bool matchesWholeText(const QRegularExpression &expression, const QString &text)
{
    const QRegularExpressionMatch match =
        expression.match(text, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    return match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == text.size();
}

namespace JobItemFiling {

std::optional<QString> linkHostProblem(const QString &entry)
{
    QString host = entry.trimmed().toLower();
    if (host.startsWith(QLatin1String("*.")))
        host.remove(0, 2);
    bool address = host.contains(u':') || host.contains(u'[') || host.contains(u']');
    if (!address) {
        QStringList labels = host.split(u'.');
        if (labels.size() >= 2 && labels.last().isEmpty())
            labels.removeLast();
        const QString &last = labels.last();
        const bool number =
            !last.isEmpty() && std::all_of(last.begin(), last.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        const bool hex = last.startsWith(QLatin1String("0x")) && std::all_of(last.begin() + 2, last.end(), [](QChar c) {
                             return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
                         });
        address = number || hex;
    }
    if (!address)
        return std::nullopt;
    return QStringLiteral("The link host ") + entry +
        QStringLiteral(" is an IP address. Link hosts must be host names.");
}

} // namespace JobItemFiling

bool jobMemoryValueFits(const QString &value, JobMemoryKind kind)
{
    // The expressions admit ASCII only, so a limit in UTF-16 units refuses what one in characters
    // would: a value is refused by one exactly when it is refused by the other.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,20}$"));
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._:/-]{0,199}$"));
    static const QRegularExpression timestamp(QStringLiteral(
        "^[0-9]{4}-[0-9]{2}-[0-9]{2}([T ][0-9]{2}:[0-9]{2}(:[0-9]{2}([.,][0-9]+)?)?(Z|[+-][0-9]{2}(:?[0-9]{2})?)?)?$"));
    switch (kind) {
    case JobMemoryKind::number:
        return value.size() <= 20 && matchesWholeText(number, value);
    case JobMemoryKind::identifier:
        return value.size() <= 200 && matchesWholeText(identifier, value);
    case JobMemoryKind::timestamp:
        return value.size() <= 40 && matchesWholeText(timestamp, value);
    case JobMemoryKind::text:
        return value.toUtf8().size() <= 4096;
    case JobMemoryKind::url: {
        if (value.toUtf8().size() > 2048)
            return false;
        for (const QChar c : value)
            if (c.isSpace() || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                return false;
        const QUrl url(value, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
            !url.host().isEmpty();
    }
    }
    return false;
}

} // namespace bramblet

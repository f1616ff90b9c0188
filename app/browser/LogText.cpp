/*
 * Makes addresses and free text fit for a one-line log entry. Addresses lose their user info,
 * query values and fragment text, then pass through the same escaping as other text.
 */
#include "browser/LogText.h"

#include <QStringList>

namespace bramblet::logtext {

namespace {

// "a=1&b&c=2" -> "a=…&b&c=…": the keys tell what a page was, the values may be secrets.
QString maskedPairs(const QString &text)
{
    QStringList pairs = text.split(u'&');
    for (QString &pair : pairs) {
        // Cuts at the first equals sign, so "a=b=c" becomes "a=…".
        const qsizetype equals = pair.indexOf(u'=');
        if (equals >= 0) {
            pair = pair.left(equals + 1) + u'…';
        }
    }
    return pairs.join(u'&');
}

} // namespace

QString address(const std::optional<QUrl> &url)
{
    if (!url || url->isEmpty()) {
        return QStringLiteral("nil");
    }
    QUrl shown = *url;
    shown.setUserInfo({});
    QString text = shown.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded);
    if (url->hasQuery()) {
        const QString query = url->query(QUrl::FullyEncoded);
        text +=
            u'?' + (query.contains(u'=') ? maskedPairs(query) : (query.isEmpty() ? QString() : QStringLiteral("…")));
    }
    if (url->hasFragment()) {
        text += url->fragment().isEmpty() ? QStringLiteral("#") : QStringLiteral("#…");
    }
    return message(text);
}

QString address(const QString &urlText)
{
    if (urlText.isEmpty()) {
        return QStringLiteral("nil");
    }
    return address(std::optional<QUrl>(QUrl(urlText)));
}

// Line breaks and control characters are replaced so that text cannot start a new log line: a line
// feed becomes " | " and code 0x1b becomes "\x1b". Tabs stay, and existing backslashes are not
// doubled.
QString message(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == u'\n') {
            out += QStringLiteral(" | ");
        } else if (code == u'\r') {
            out += QStringLiteral("\\r");
        } else if (code == u'\t') {
            out += c;
        } else if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) {
            out += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace bramblet::logtext

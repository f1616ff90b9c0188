/*
 * Turns typed text into an address to load, and reduces addresses to keys that can be compared.
 * Typed text passes a chain of tests, first for "://", then for a loopback host, then for a
 * domain-like host; non-blank text that fails them ends as a web search. The key functions stand
 * apart from that chain: two work on parsed addresses and give nothing when one does not qualify,
 * while the link key takes raw text and gives a string in every case.
 */
#include "model/AddressText.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrlQuery>

namespace bramblet {

namespace {

// Any HTTPS search service that takes the text as "q" on "/search" will do.
const QString webSearchHost = QStringLiteral("www.google.com");

// Compares only the host part. "localhost:3000/a" is cut at the first ':' or '/', here at 9. An
// IPv6 host has colons of its own, so it is recognised only in brackets: "[::1]:3000" yields
// "::1".
bool isLocalAddress(const QString &text)
{
    QString host;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return false;
        host = text.mid(1, close - 1);
    } else {
        qsizetype end = text.size();
        for (QChar stop : {u':', u'/'}) {
            const qsizetype at = text.indexOf(stop);
            if (at >= 0)
                end = std::min(end, at);
        }
        host = text.left(end).toLower();
    }
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
}

// Looks only at what precedes '/', '?' or '#', so a dot in a path or query does not count. A dot
// in the host is enough; without one a numeric port is needed, so "devbox:8080" passes and
// "foo:bar" does not.
bool looksLikeDomain(const QString &text)
{
    qsizetype end = text.size();
    for (QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = text.indexOf(stop);
        if (at >= 0)
            end = std::min(end, at);
    }
    const QString host = text.left(end);
    if (host.contains(u'.'))
        return true;
    const qsizetype colon = host.indexOf(u':');
    if (colon < 0)
        return false;
    const QString port = host.mid(colon + 1);
    // all_of is true for an empty range, so without this check "note:" would pass as a host with a
    // port.
    if (port.isEmpty())
        return false;
    return std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); });
}

// Parsing as strictly as an address field should: text with characters that an address cannot
// hold (blanks, for one) does not parse.
std::optional<QUrl> parse(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace

QUrl webSearchUrl(const QString &query)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(webSearchHost);
    url.setPath(QStringLiteral("/search"));
    QUrlQuery items;
    // QUrlQuery leaves '+' as it is, and servers commonly read it as a blank in a query. Encoding
    // it first keeps "c++" intact, as "c%2B%2B".
    items.addQueryItem(QStringLiteral("q"), QString(query).replace(u'+', QStringLiteral("%2B")));
    url.setQuery(items);
    return url;
}

std::optional<QUrl> urlFromAddressText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;

    if (trimmed.contains(QStringLiteral("://"))) {
        const auto url = parse(trimmed);
        if (!url)
            return webSearchUrl(trimmed);
        if (!url->host().isEmpty())
            return url;
        if (url->scheme() == u"file")
            return url;
        return webSearchUrl(trimmed);
    }

    if (!trimmed.contains(u' ')) {
        const bool local = isLocalAddress(trimmed);
        if (local || looksLikeDomain(trimmed)) {
            const QString scheme = local ? QStringLiteral("http") : QStringLiteral("https");
            // Text that looks like a domain can still fail to parse: "example.com:99999" has a
            // port out of range, so it falls through to the search below.
            if (const auto url = parse(scheme + QStringLiteral("://") + trimmed); url && !url->host().isEmpty())
                return url;
        }
    }
    return webSearchUrl(trimmed);
}

std::optional<QString> localServerKey(const QUrl &url)
{
    if (url.host().isEmpty() || url.scheme().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    // port() is -1 when the address names none; default ports are not filled in here, unlike in
    // hostPortKey. The scheme is left out of the key, so http and https on one port compare equal.
    if (url.port() < 0)
        return std::nullopt;
    const QString host = url.host().toLower();
    if (host != u"localhost" && host != u"127.0.0.1" && host != u"::1")
        return std::nullopt;
    return QStringLiteral("localhost:%1").arg(url.port());
}

std::optional<QString> hostPortKey(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    QString host = url.host().toLower();
    if (host == u"localhost" || host == u"127.0.0.1" || host == u"::1" || host == u"[::1]")
        host = QStringLiteral("localhost");
    const int port = url.port(scheme == u"https" ? 443 : 80);
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

QString normalizedURLKey(const QString &text)
{
    const auto url = parse(text);
    if (!url)
        return text.toLower();
    QString key = url->scheme().isEmpty() ? QStringLiteral("http") : url->scheme().toLower();
    key += QStringLiteral("://");
    key += url->host().isEmpty() ? QStringLiteral("localhost") : url->host().toLower();
    if (url->port() >= 0)
        key += QStringLiteral(":%1").arg(url->port());
    const QString path = url->path();
    if (!path.isEmpty() && path != u"/")
        key += path;
    return key;
}

QString applicationSupportFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = QDir(base).filePath(QStringLiteral("Bramblet"));
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder);
    return folder;
}

} // namespace bramblet

/*
 * Classifies web addresses and reduces them to comparable text, keeping no state.
 * isLocalDevelopmentURL tries the host as a known name first, then as dotted IPv4 through the
 * helpers above it, then as an IPv6 prefix. hasSameOrigin compares ports through effectivePort, so
 * a default port counts the same written out or not, while approvalOrigin keeps an explicit port
 * in its text.
 */
#include "browser/AddressRules.h"

#include <QStringList>

namespace bramblet {

namespace {

std::optional<int> dottedNumber(const QString &part)
{
    bool ok = false;
    const int value = part.toInt(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

bool isPrivateIPv4(const QStringList &parts)
{
    std::optional<int> numbers[4];
    for (int i = 0; i < 4; ++i) {
        numbers[i] = dottedNumber(parts.at(i));
    }
    const int first = *numbers[0];
    const int second = *numbers[1];
    return first == 10 || first == 127 || (first == 169 && second == 254) ||
        (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
}

bool allNumeric(const QStringList &parts)
{
    for (const QString &part : parts) {
        if (!dottedNumber(part)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool isLocalDevelopmentURL(const std::optional<QUrl> &url)
{
    if (!url) {
        return true;
    }
    const QString scheme = url->scheme().toLower();
    if (scheme.isEmpty()) {
        return true;
    }
    if (scheme != u"http" && scheme != u"https") {
        return false;
    }
    QString host = url->host();
    if (host.isNull()) {
        return true;
    }
    host = host.toLower();
    while (host.startsWith(u'[')) {
        host.remove(0, 1);
    }
    while (host.endsWith(u']')) {
        host.chop(1);
    }
    if (host.isEmpty() || host == u"localhost" || host == u"::1" || host == u"0.0.0.0") {
        return true;
    }
    if (host.endsWith(u".localhost") || host.endsWith(u".local") || host.endsWith(u".test")) {
        return true;
    }
    const QStringList parts = host.split(u'.', Qt::SkipEmptyParts);
    if (parts.size() == 4 && allNumeric(parts)) {
        return isPrivateIPv4(parts);
    }
    // The host carries no port, so a colon marks an IPv6 address. Without that test a name such as
    // fdstore.example would match on its first letters.
    return (host.startsWith(u"fe80:") || host.startsWith(u"fd") || host.startsWith(u"fc")) && host.contains(u':');
}

bool isLocalHostName(const std::optional<QString> &host)
{
    // A missing host gives false here, the reverse of isLocalDevelopmentURL.
    if (!host) {
        return false;
    }
    const QString lower = host->toLower();
    return lower == u"localhost" || lower == u"127.0.0.1" || lower == u"::1" || lower == u"[::1]" ||
        lower == u"0.0.0.0" || lower.endsWith(u".localhost");
}

std::optional<int> effectivePort(const QUrl &url)
{
    // QUrl reports -1 when the address names no port.
    if (url.port() >= 0) {
        return url.port();
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http") {
        return 80;
    }
    if (scheme == u"https") {
        return 443;
    }
    return std::nullopt;
}

bool hasSameOrigin(const QUrl &first, const QUrl &second)
{
    // A missing part differs from a present one; two missing parts agree.
    const auto part = [](const QString &text) { return text.isEmpty() ? QString() : text.toLower(); };
    if (part(first.scheme()) != part(second.scheme()) || first.scheme().isEmpty() != second.scheme().isEmpty()) {
        return false;
    }
    if (part(first.host()) != part(second.host()) || first.host().isEmpty() != second.host().isEmpty()) {
        return false;
    }
    // Two schemes without a known default both give no port, and those compare equal.
    return effectivePort(first) == effectivePort(second);
}

QString approvalOrigin(const std::optional<QUrl> &url)
{
    if (!url || url->scheme().isEmpty()) {
        return QStringLiteral("unknown");
    }
    const QString scheme = url->scheme().toLower();
    if (scheme == u"file") {
        return QStringLiteral("file://");
    }
    const QString host = url->host().toLower();
    if (!host.isEmpty()) {
        QString origin = scheme + QStringLiteral("://") + (host.contains(u':') ? u'[' + host + u']' : host);
        if (url->port() >= 0) {
            origin += u':' + QString::number(url->port());
        }
        return origin;
    }
    return scheme + QLatin1Char(':');
}

std::optional<QString> displayAddress(const QString &url)
{
    QString text = url.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1String("about:"), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    for (const QLatin1String prefix : {QLatin1String("https://"), QLatin1String("http://")}) {
        if (text.startsWith(prefix, Qt::CaseInsensitive)) {
            text.remove(0, prefix.size());
            break;
        }
    }
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace bramblet

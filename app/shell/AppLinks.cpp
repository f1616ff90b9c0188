/*
 * Builds the program's fixed web addresses on first read and hands out references to the kept
 * objects. Site pages go through websiteAddress(), which joins the scheme, the host, a path and an
 * optional query, while the community invite is a whole address of its own and skips that step.
 * Both routes end in checked(), so a caller gets a valid https address or the process stops.
 */
#include "shell/AppLinks.h"

#include "model/Log.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

#ifndef BRAMBLET_WEBSITE_HOST
// A bare host without scheme or slash: websiteAddress() puts the scheme before it and the path
// straight after it.
#define BRAMBLET_WEBSITE_HOST "bramblet.dev"
#endif
#ifndef BRAMBLET_COMMUNITY_INVITE
#define BRAMBLET_COMMUNITY_INVITE "https://discord.gg/bramblet"
#endif

namespace bramblet::AppLinks {

namespace {

constexpr const char *kAboutQuery = "utm_source=bramblet&utm_medium=app&utm_campaign=about";

// A constant that does not parse is a mistake in the build, found at its first read.
QUrl checked(const QString &text)
{
    // StrictMode makes malformed text invalid, where the default tolerant mode would try to repair
    // it and hide a mistake in a build setting.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        log(u"AppLinks", QStringLiteral("Invalid fixed address: ") + text);
        std::abort();
    }
    return url;
}

} // namespace

QString websiteHost()
{
    return QStringLiteral(BRAMBLET_WEBSITE_HOST);
}

// The path brings its own leading slash and the query comes without its question mark: "/privacy"
// with "a=b" ends in "/privacy?a=b". An empty path gives the home page.
QUrl websiteAddress(const QString &path, const QString &query)
{
    QString text = QStringLiteral("https://") + websiteHost() + path;
    if (!query.isEmpty()) {
        text += u'?' + query;
    }
    return checked(text);
}

// Function-local statics are made once under the compiler's own guard, whichever thread reads first.
const QUrl &docs()
{
    static const QUrl url = websiteAddress(QStringLiteral("/docs"));
    return url;
}

const QUrl &communityInvite()
{
    static const QUrl url = checked(QStringLiteral(BRAMBLET_COMMUNITY_INVITE));
    return url;
}

const QUrl &mailingListSubscribe()
{
    static const QUrl url = websiteAddress(QStringLiteral("/api/subscribe"));
    return url;
}

const QUrl &firstLaunchReport()
{
    static const QUrl url = websiteAddress(QStringLiteral("/api/first-launch"));
    return url;
}

const QUrl &terms()
{
    static const QUrl url = websiteAddress(QStringLiteral("/terms"));
    return url;
}

const QUrl &privacy()
{
    static const QUrl url = websiteAddress(QStringLiteral("/privacy"));
    return url;
}

const QUrl &aboutWebsite()
{
    static const QUrl url = websiteAddress(QString(), QString::fromLatin1(kAboutQuery));
    return url;
}

const QUrl &aboutPrivacy()
{
    static const QUrl url = websiteAddress(QStringLiteral("/privacy"), QString::fromLatin1(kAboutQuery));
    return url;
}

} // namespace bramblet::AppLinks

#pragma once

// The application's fixed web addresses: documentation, community, legal pages, the About page's
// tagged links and two endpoints of the product's web site. Each is made once, on first read, from
// a constant text; the host and the community invite are settings of the build
// (BRAMBLET_WEBSITE_HOST, BRAMBLET_COMMUNITY_INVITE), not source text. Pages are opened through the
// desktop; the endpoints are only called. Safe from any thread.

#include <QUrl>

namespace bramblet::AppLinks {

const QUrl &docs();
const QUrl &communityInvite();
const QUrl &mailingListSubscribe();
const QUrl &firstLaunchReport();
const QUrl &terms();
const QUrl &privacy();
// The home page and privacy page, tagged as coming from the About page.
const QUrl &aboutWebsite();
const QUrl &aboutPrivacy();

// The product web site's host, as the build sets it.
QString websiteHost();
// An https address on the product web site; used by the constants and the feedback endpoint.
QUrl websiteAddress(const QString &path, const QString &query = {});

} // namespace bramblet::AppLinks

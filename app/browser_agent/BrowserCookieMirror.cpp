/*
 * Keeps a list of the profile's cookies in step with the engine's store. Writes go to the store
 * alone, and the list changes when the store announces the result.
 */
#include "browser_agent/BrowserCookieMirror.h"

#include <QWebEngineCookieStore>

namespace bramblet {

BrowserCookieMirror::BrowserCookieMirror(QWebEngineCookieStore &store, QObject *parent)
    : QObject(parent)
    , m_store(&store)
{
    connect(&store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie &cookie) {
        // A changed cookie is announced as added too, so one with the same name, domain and path
        // is replaced in place instead of listed twice.
        for (qsizetype i = 0; i < m_cookies.size(); ++i) {
            if (m_cookies[i].hasSameIdentifier(cookie)) {
                m_cookies[i] = cookie;
                emit changed();
                return;
            }
        }
        m_cookies.append(cookie);
        emit changed();
    });
    connect(&store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie &cookie) {
        m_cookies.removeIf([&cookie](const QNetworkCookie &known) { return known.hasSameIdentifier(cookie); });
        emit changed();
    });
    // Must follow the connections above, which receive the loaded cookies.
    store.loadAllCookies();
}

BrowserCookieMirror::~BrowserCookieMirror() = default;

void BrowserCookieMirror::setCookie(const QNetworkCookie &cookie, const QUrl &origin)
{
    if (m_store) {
        m_store->setCookie(cookie, origin);
    }
}

void BrowserCookieMirror::deleteCookie(const QNetworkCookie &cookie, const QUrl &origin)
{
    if (m_store) {
        m_store->deleteCookie(cookie, origin);
    }
}

} // namespace bramblet

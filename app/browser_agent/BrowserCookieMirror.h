#pragma once

// The profile's cookies as the agents' storage tool reads them. The engine's cookie store can
// add, delete and announce, but not list: the mirror loads every cookie once at the start and
// follows the announcements from then on, HTTP-only cookies included.

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QWebEngineCookieStore;

namespace bramblet {

class BrowserCookieMirror : public QObject {
    Q_OBJECT
public:
    explicit BrowserCookieMirror(QWebEngineCookieStore &store, QObject *parent = nullptr);
    ~BrowserCookieMirror() override;

    const QList<QNetworkCookie> &cookies() const { return m_cookies; }
    void setCookie(const QNetworkCookie &cookie, const QUrl &origin);
    void deleteCookie(const QNetworkCookie &cookie, const QUrl &origin);

signals:
    void changed();

private:
    QPointer<QWebEngineCookieStore> m_store;
    QList<QNetworkCookie> m_cookies;
};

} // namespace bramblet

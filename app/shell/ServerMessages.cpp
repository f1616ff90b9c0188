/*
 * Fetches a JSON feed, picks at most one message from it and announces when that pick changes.
 * Each refresh() sends one request; the reply goes through decodeFeed(), which tells a missing
 * answer from an empty one, and then through select(), which applies dismissed ids, build range
 * and expiry. A result that differs from m_message replaces it and emits messageChanged(). Given a
 * settings store, dismiss() saves the id there, which makes later calls of select() pass over that
 * message.
 */
#include "shell/ServerMessages.h"

#include "model/TestRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

namespace bramblet {

#ifndef BRAMBLET_SERVER_MESSAGES_URL
// The build can define these values itself; the ones here apply when it doesn't.
#define BRAMBLET_SERVER_MESSAGES_URL "https://downloads.bramblet.dev/messages.json"
#endif
#ifndef BRAMBLET_WEB_DOMAIN
#define BRAMBLET_WEB_DOMAIN "bramblet.dev"
#endif
#ifndef BRAMBLET_COMMUNITY_INVITE_HOST
#define BRAMBLET_COMMUNITY_INVITE_HOST ""
#endif

namespace {

// A present key must have the expected type; null counts as absent.
bool readText(const QJsonObject &object, const char *key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // Returning true with out untouched lets the caller tell an absent key from one of the wrong
    // type, which returns false.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool readInteger(const QJsonObject &object, const char *key, std::optional<qint64> &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // JSON numbers arrive as doubles: 12.0 passes, while 12.5 is cut to 12, no longer matches and
    // is refused.
    if (number != double(qint64(number)))
        return false;
    out = qint64(number);
    return true;
}

} // namespace

std::optional<ServerMessage> ServerMessage::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ServerMessage message;
    std::optional<QString> id, title, text;
    if (!readText(object, "id", id) || !readText(object, "title", title) || !readText(object, "text", text))
        return std::nullopt;
    // The required keys must be present, but an empty string is accepted as their value.
    if (!id || !title || !text)
        return std::nullopt;
    message.id = *id;
    message.title = *title;
    message.text = *text;
    if (!readText(object, "button", message.button) || !readText(object, "url", message.url) ||
        !readInteger(object, "minBuild", message.minBuild) || !readInteger(object, "maxBuild", message.maxBuild) ||
        !readText(object, "expires", message.expires))
        return std::nullopt;
    return message;
}

QUrl ServerMessages::defaultFeedAddress()
{
    return QUrl(QStringLiteral(BRAMBLET_SERVER_MESSAGES_URL));
}

QString ServerMessages::webDomain()
{
    return QStringLiteral(BRAMBLET_WEB_DOMAIN);
}

QString ServerMessages::communityInviteHost()
{
    return QStringLiteral(BRAMBLET_COMMUNITY_INVITE_HOST);
}

ServerMessages::ServerMessages(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // A manager made here belongs to this object as its child; one passed in isn't deleted by this
    // class.
    if (m_options.network == nullptr)
        m_options.network = new QNetworkAccessManager(this);
}

QDateTime ServerMessages::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

QUrl ServerMessages::feedAddress() const
{
    if (m_options.userDefaults != nullptr) {
        const QUrl configured(m_options.userDefaults->value(QLatin1String(feedAddressKey)).toString());
        // A missing, empty or malformed setting falls back to the build's address.
        if (configured.isValid() && !configured.isEmpty())
            return configured;
    }
    return defaultFeedAddress();
}

QStringList ServerMessages::dismissedIds() const
{
    if (m_options.userDefaults == nullptr)
        return {};
    return m_options.userDefaults->value(QLatin1String(dismissedKey)).toStringList();
}

void ServerMessages::start()
{
    // An explicit option wins over the detected test run, and an existing timer turns a second
    // start() into a no-op.
    if (m_options.isTestRun.value_or(isTestRun()) || m_timer != nullptr)
        return;
    // The timer first fires after a full interval, so the first fetch has to be made here.
    refresh();
    m_timer = new QTimer(this);
    m_timer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(pollInterval));
    connect(m_timer, &QTimer::timeout, this, &ServerMessages::refresh);
    m_timer->start();
}

void ServerMessages::checkNow()
{
    if (m_options.isTestRun.value_or(isTestRun()))
        return;
    refresh();
}

void ServerMessages::refresh()
{
    QUrl address = feedAddress();
    // A new address every ten minutes keeps caches on the way from answering for longer.
    QUrlQuery query;
    // Integer division holds the value for 600 seconds: 1200 to 1799 give 2, and 1800 gives 3.
    query.addQueryItem(QStringLiteral("t"), QString::number(now().toSecsSinceEpoch() / 600));
    address.setQuery(query);
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(int(m_options.timeout.count()));
    QNetworkReply *reply = m_options.network->get(request);
    // With this object as context, the handler isn't called once the object is gone.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        std::optional<QList<ServerMessage>> fetched;
        // A transport failure (time-out included) has no status; an error status still has one.
        if (status.isValid())
            fetched = decodeFeed(status.toInt(), reply->readAll());
        // No value leaves the shown message alone, whereas an empty list makes select() return
        // nothing and so hides it.
        if (fetched) {
            const auto chosen = select(*fetched);
            if (chosen != m_message) {
                m_message = chosen;
                emit messageChanged();
            }
        }
        // Emitted last, so a listener already finds the new message().
        emit finished();
    });
}

std::optional<QList<ServerMessage>> ServerMessages::decodeFeed(int status, const QByteArray &body)
{
    // A server error counts as no answer, so a brief outage keeps the message. Other statuses
    // except 200, such as 404, give an empty list and clear it.
    if (status >= 500)
        return std::nullopt;
    if (status != 200)
        return QList<ServerMessage>{};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return QList<ServerMessage>{};
    if (document.isArray()) {
        QList<ServerMessage> list;
        for (const QJsonValue &value : document.array()) {
            const auto message = ServerMessage::fromJson(value);
            // One bad element spoils the whole list.
            if (!message)
                return QList<ServerMessage>{};
            list.append(*message);
        }
        return list;
    }
    // A feed may also be a single object instead of an array, and then counts as a list of one.
    if (const auto single = ServerMessage::fromJson(document.object()); document.isObject() && single)
        return QList<ServerMessage>{*single};
    return QList<ServerMessage>{};
}

std::optional<QDate> ServerMessages::parseExpiry(const QString &text)
{
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    // Strict: the text must be exactly the date written back.
    if (!date.isValid() || date.toString(QStringLiteral("yyyy-MM-dd")) != text)
        return std::nullopt;
    return date;
}

std::optional<ServerMessage> ServerMessages::select(const QList<ServerMessage> &messages) const
{
    const QStringList dismissed = dismissedIds();
    const qint64 build = m_options.buildNumber;
    const QTimeZone zone = m_options.timeZone.value_or(QTimeZone::systemTimeZone());
    const QDateTime current = now();
    for (const ServerMessage &message : messages) {
        if (dismissed.contains(message.id))
            continue;
        // Both bounds are inclusive: with 10 and 20, builds 10 and 20 still match. An absent bound
        // sets no limit.
        if (message.minBuild && build < *message.minBuild)
            continue;
        if (message.maxBuild && build > *message.maxBuild)
            continue;
        if (message.expires) {
            const auto day = parseExpiry(*message.expires);
            // An unreadable expiry drops the message rather than letting it show without end.
            if (!day)
                continue;
            // Shown until the local midnight that ends the last day.
            const QDateTime end = day->addDays(1).startOfDay(zone);
            if (!end.isValid() || current >= end)
                continue;
        }
        return message;
    }
    return std::nullopt;
}

bool ServerMessages::isAllowedURL(const QUrl &url)
{
    if (url.scheme().toLower() != u"https")
        return false;
    // A user name or password in front of the host can make an address look as if it led
    // elsewhere, so such links are refused.
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return false;
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    const QString domain = webDomain().toLower();
    const QString community = communityInviteHost().toLower();
    // The dot before the domain admits subdomains but not a longer name that merely ends in the
    // same letters. The community host has to match exactly.
    return host == domain || host.endsWith(u'.' + domain) || (!community.isEmpty() && host == community);
}

std::optional<std::pair<QString, QUrl>> ServerMessages::action(const ServerMessage &message)
{
    if (!message.button || message.button->isEmpty() || !message.url)
        return std::nullopt;
    // Strict parsing makes a malformed address invalid, where QUrl's default mode would try to
    // repair it.
    const QUrl url(*message.url, QUrl::StrictMode);
    if (!url.isValid() || !isAllowedURL(url))
        return std::nullopt;
    return std::pair{*message.button, url};
}

void ServerMessages::dismiss()
{
    if (!m_message)
        return;
    // Without a settings store the dismissal isn't remembered, and a later fetch can pick the same
    // message again.
    if (m_options.userDefaults != nullptr) {
        QStringList dismissed = dismissedIds();
        if (!dismissed.contains(m_message->id)) {
            dismissed.append(m_message->id);
            m_options.userDefaults->setValue(QLatin1String(dismissedKey), dismissed);
        }
    }
    // No successor is chosen here; another message of the feed can appear only after the next
    // fetch.
    m_message.reset();
    emit messageChanged();
}

} // namespace bramblet

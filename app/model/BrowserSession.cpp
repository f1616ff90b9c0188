#include "model/BrowserSession.h"

#include "model/Json.h"

namespace bramblet {

BrowserSession BrowserSession::makeNew(const QString &url, std::optional<QUuid> projectId, std::optional<QUuid> linkId,
                                       const QString &linkLabel)
{
    BrowserSession s;
    s.id = QUuid::createUuid();
    s.projectId = projectId;
    s.url = url;
    s.linkId = linkId;
    if (linkId) {
        s.title = linkLabel;
        s.lastPageTitle = linkLabel;
    }
    s.createdAt = QDateTime::currentDateTimeUtc();
    return s;
}

QString BrowserSession::rawValue(Engine engine)
{
    return engine == Engine::webKit ? QStringLiteral("webKit") : QStringLiteral("chromium");
}

std::optional<BrowserSession::Engine> BrowserSession::engineFromRawValue(const QString &text)
{
    if (text == QLatin1String("webKit")) {
        return Engine::webKit;
    }
    if (text == QLatin1String("chromium")) {
        return Engine::chromium;
    }
    return std::nullopt;
}

QString BrowserSession::rawValue(TabSleep sleep)
{
    switch (sleep) {
    case TabSleep::useDefault:
        return QStringLiteral("useDefault");
    case TabSleep::after5Minutes:
        return QStringLiteral("after5Minutes");
    case TabSleep::after15Minutes:
        return QStringLiteral("after15Minutes");
    case TabSleep::after30Minutes:
        return QStringLiteral("after30Minutes");
    case TabSleep::after1Hour:
        return QStringLiteral("after1Hour");
    case TabSleep::after2Hours:
        return QStringLiteral("after2Hours");
    case TabSleep::never:
        break;
    }
    return QStringLiteral("never");
}

std::optional<BrowserSession::TabSleep> BrowserSession::tabSleepFromRawValue(const QString &text)
{
    for (int i = 0; i <= static_cast<int>(TabSleep::never); ++i) {
        const auto sleep = static_cast<TabSleep>(i);
        if (rawValue(sleep) == text) {
            return sleep;
        }
    }
    return std::nullopt;
}

std::optional<qint64> BrowserSession::unloadAfterSeconds(TabSleep sleep, bool defaultEnabled,
                                                         qint64 defaultAfterMinutes)
{
    switch (sleep) {
    case TabSleep::useDefault:
        return defaultEnabled ? std::optional<qint64>(defaultAfterMinutes * 60) : std::nullopt;
    case TabSleep::after5Minutes:
        return 300;
    case TabSleep::after15Minutes:
        return 900;
    case TabSleep::after30Minutes:
        return 1800;
    case TabSleep::after1Hour:
        return 3600;
    case TabSleep::after2Hours:
        return 7200;
    case TabSleep::never:
        break;
    }
    return std::nullopt;
}

QString BrowserSession::label(TabSleep sleep, bool defaultEnabled, qint64 defaultAfterMinutes)
{
    switch (sleep) {
    case TabSleep::useDefault:
        return QStringLiteral("Default (%1)")
            .arg(defaultEnabled ? QString::number(defaultAfterMinutes) + QStringLiteral(" min")
                                : QStringLiteral("Off"));
    case TabSleep::after5Minutes:
        return QStringLiteral("After 5 Minutes");
    case TabSleep::after15Minutes:
        return QStringLiteral("After 15 Minutes");
    case TabSleep::after30Minutes:
        return QStringLiteral("After 30 Minutes");
    case TabSleep::after1Hour:
        return QStringLiteral("After 1 Hour");
    case TabSleep::after2Hours:
        return QStringLiteral("After 2 Hours");
    case TabSleep::never:
        break;
    }
    return QStringLiteral("Never");
}

QString BrowserSession::rawValue(LifecycleState state)
{
    switch (state) {
    case LifecycleState::idle:
        return QStringLiteral("idle");
    case LifecycleState::waitingForServer:
        return QStringLiteral("waitingForServer");
    case LifecycleState::loading:
        return QStringLiteral("loading");
    case LifecycleState::retrying:
        return QStringLiteral("retrying");
    case LifecycleState::loaded:
        return QStringLiteral("loaded");
    case LifecycleState::failed:
        break;
    }
    return QStringLiteral("failed");
}

QString BrowserSession::rawValue(AttachmentState state)
{
    switch (state) {
    case AttachmentState::parked:
        return QStringLiteral("parked");
    case AttachmentState::attaching:
        return QStringLiteral("attaching");
    case AttachmentState::attached:
        return QStringLiteral("attached");
    case AttachmentState::attachFailed:
        break;
    }
    return QStringLiteral("attachFailed");
}

BrowserSession BrowserSession::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    BrowserSession s;
    s.id = r.uuid("id");
    s.projectId = r.optionalUuid("projectId");
    s.url = r.string("url");
    s.title = r.string("title", QString());
    s.lastPageTitle = r.string("lastPageTitle", s.title);
    s.linkId = r.optionalUuid("linkId");
    s.createdAt = r.date("createdAt", QDateTime::currentDateTimeUtc());
    r.enumValue("engine", &engineFromRawValue, Engine::webKit); // checked, then always webKit
    s.engine = Engine::webKit;
    const QJsonValue sleep = r.raw("sleep");
    s.sleep =
        sleep.isString() ? tabSleepFromRawValue(sleep.toString()).value_or(TabSleep::useDefault) : TabSleep::useDefault;
    return s;
}

QJsonObject BrowserSession::toJson() const
{
    return json::Writer()
        .set("id", id)
        .set("projectId", projectId)
        .set("url", url)
        .set("title", title)
        .set("lastPageTitle", lastPageTitle)
        .set("linkId", linkId)
        .set("createdAt", createdAt)
        .set("engine", rawValue(engine))
        .set("sleep", rawValue(sleep));
}

} // namespace bramblet

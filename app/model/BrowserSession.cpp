/*
 * Creates browser tab records, codes their persisted part as JSON, and works out when an unused
 * tab is unloaded. A new record and one read from JSON both start with the run-time fields at
 * their defaults, and toJson leaves those fields out. The sleep choice is turned into seconds and
 * into menu text by two separate switches that must agree. The name tables at the end give the
 * enum texts, of which those for engine and sleep are written to records.
 */
#include "model/BrowserSession.h"

#include "model/Json.h"

namespace bramblet {

// The label is used only together with a link id; without one, both titles stay empty even if a
// label is passed. Each call draws a fresh random id, so two tabs for the same address remain
// distinct.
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

// Only useDefault looks at the two default arguments. With the default enabled at 30 minutes it
// gives 30 * 60 = 1800 seconds; with it disabled it gives none. An enabled default of 0 minutes
// gives 0 seconds, which is not the same as none.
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
        // Leaves the switch for the empty result below, which means the tab is not unloaded for
        // disuse.
        break;
    }
    return std::nullopt;
}

// Shows the effective default inside the text: "Default (30 min)" when enabled at 30 minutes,
// "Default (Off)" when disabled. The fixed choices ignore both default arguments, as in
// unloadAfterSeconds.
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

BrowserSession BrowserSession::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    BrowserSession s;
    s.id = r.uuid("id");
    s.projectId = r.optionalUuid("projectId");
    s.url = r.string("url");
    s.title = r.string("title", QString());
    // The title must be read before this, as it is the fallback: a record with only the title
    // "Docs" gets "Docs" in both fields.
    s.lastPageTitle = r.string("lastPageTitle", s.title);
    s.linkId = r.optionalUuid("linkId");
    // A record without a creation time takes the moment of reading, so reading it twice can give
    // different values.
    s.createdAt = r.date("createdAt", QDateTime::currentDateTimeUtc());
    r.enumValue("engine", Engine::webKit); // checked, then always webKit
    // A record naming chromium therefore reads as webKit and is written back as webKit.
    s.engine = Engine::webKit;
    // Fetched raw so that a wrong type or an unknown text falls back to useDefault instead of
    // failing the whole record; a number and an unlisted name end the same way.
    const QJsonValue sleep = r.raw("sleep");
    s.sleep = sleep.isString() ? enumFromText<BrowserSession::TabSleep>(sleep.toString()).value_or(TabSleep::useDefault)
                               : TabSleep::useDefault;
    return s;
}

// Run-time state is lost on a round trip, so a tab with canGoBack set does not equal its reread
// copy, since equality compares those fields too.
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
        .set("engine", enumText(engine))
        .set("sleep", enumText(sleep));
}

EnumNames<BrowserSession::Engine> enumNames(BrowserSession::Engine)
{
    static constexpr EnumName<BrowserSession::Engine> names[] = {{BrowserSession::Engine::webKit, "webKit"},
                                                                 {BrowserSession::Engine::chromium, "chromium"}};
    return names;
}

// These texts are stored in records; a renamed one would make older records fall back to
// useDefault on reading.
EnumNames<BrowserSession::TabSleep> enumNames(BrowserSession::TabSleep)
{
    static constexpr EnumName<BrowserSession::TabSleep> names[] = {
        {BrowserSession::TabSleep::useDefault, "useDefault"},
        {BrowserSession::TabSleep::after5Minutes, "after5Minutes"},
        {BrowserSession::TabSleep::after15Minutes, "after15Minutes"},
        {BrowserSession::TabSleep::after30Minutes, "after30Minutes"},
        {BrowserSession::TabSleep::after1Hour, "after1Hour"},
        {BrowserSession::TabSleep::after2Hours, "after2Hours"},
        {BrowserSession::TabSleep::never, "never"}};
    return names;
}

EnumNames<BrowserSession::LifecycleState> enumNames(BrowserSession::LifecycleState)
{
    static constexpr EnumName<BrowserSession::LifecycleState> names[] = {
        {BrowserSession::LifecycleState::idle, "idle"},
        {BrowserSession::LifecycleState::waitingForServer, "waitingForServer"},
        {BrowserSession::LifecycleState::loading, "loading"},
        {BrowserSession::LifecycleState::retrying, "retrying"},
        {BrowserSession::LifecycleState::loaded, "loaded"},
        {BrowserSession::LifecycleState::failed, "failed"}};
    return names;
}

EnumNames<BrowserSession::AttachmentState> enumNames(BrowserSession::AttachmentState)
{
    static constexpr EnumName<BrowserSession::AttachmentState> names[] = {
        {BrowserSession::AttachmentState::parked, "parked"},
        {BrowserSession::AttachmentState::attaching, "attaching"},
        {BrowserSession::AttachmentState::attached, "attached"},
        {BrowserSession::AttachmentState::attachFailed, "attachFailed"}};
    return names;
}

} // namespace bramblet

#pragma once

#include "model/EnumText.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

// One tab of a built-in browser pane. The persisted fields are written to the workspace's
// "browsers" folder; the run-time fields mirror the live web view and start from their defaults
// whenever a record is read.
struct BrowserSession {
    // Every tab uses the platform's web view; "chromium" is accepted on reading and nothing more.
    enum class Engine { webKit, chromium };
    enum class TabSleep { useDefault, after5Minutes, after15Minutes, after30Minutes, after1Hour, after2Hours, never };
    enum class LifecycleState { idle, waitingForServer, loading, retrying, loaded, failed };
    enum class AttachmentState { parked, attaching, attached, attachFailed };

    // Persisted.
    QUuid id;
    std::optional<QUuid> projectId;
    QString url;
    QString title;
    QString lastPageTitle;
    std::optional<QUuid> linkId;
    QDateTime createdAt;
    Engine engine = Engine::webKit;
    TabSleep sleep = TabSleep::useDefault;

    // Run time only.
    bool canGoBack = false;
    bool canGoForward = false;
    bool isLoading = false;
    std::optional<QString> scriptNavigationURL;
    bool isRetrying = false;
    LifecycleState lifecycleState = LifecycleState::idle;
    bool hasLoadedSuccessfully = false;
    std::optional<QString> lastNavigationError;
    AttachmentState attachmentState = AttachmentState::parked;
    std::optional<QString> lastAttachFailureReason;
    qint64 attachAttemptCount = 0;

    // A new tab for an address, optionally opened from a project link (its id and label).
    static BrowserSession makeNew(const QString &url, std::optional<QUuid> projectId = std::nullopt,
                                  std::optional<QUuid> linkId = std::nullopt, const QString &linkLabel = {});

    // Seconds of disuse after which the tab is unloaded; none for never. `useDefault` follows
    // the unused-tab setting.
    static std::optional<qint64> unloadAfterSeconds(TabSleep sleep, bool defaultEnabled, qint64 defaultAfterMinutes);
    static QString label(TabSleep sleep, bool defaultEnabled, qint64 defaultAfterMinutes);

    // `id` and `url` are required; an unreadable `sleep` becomes useDefault; an unknown engine
    // fails the record.
    static BrowserSession fromJson(const QJsonValue &value);
    // The nine persisted keys only.
    QJsonObject toJson() const;

    bool operator==(const BrowserSession &) const = default;
};

EnumNames<BrowserSession::Engine> enumNames(BrowserSession::Engine);
EnumNames<BrowserSession::TabSleep> enumNames(BrowserSession::TabSleep);
EnumNames<BrowserSession::LifecycleState> enumNames(BrowserSession::LifecycleState);
EnumNames<BrowserSession::AttachmentState> enumNames(BrowserSession::AttachmentState);

} // namespace bramblet

#pragma once

// Short announcements the maker publishes as one JSON file: fetched at launch and every six hours,
// at most one is picked (the first, in feed order, that suits this build, has not expired and was
// not dismissed) and published for the main window's toolbar button. A failed fetch keeps what is
// shown; a malformed feed or an unexpected status hides it. Dismissals are remembered in the user
// defaults. The feed's address is a user-defaults setting ("serverMessagesURL") with the build's
// address as default, so a test can point it at a server of its own. GUI thread only.

#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace bramblet {

struct ServerMessage {
    QString id;
    QString title;
    QString text;
    std::optional<QString> button;
    std::optional<QString> url;
    std::optional<qint64> minBuild;
    std::optional<qint64> maxBuild;
    std::optional<QString> expires; // "yyyy-MM-dd", the last local day it is shown

    // None when a required key is missing or any key has the wrong type.
    static std::optional<ServerMessage> fromJson(const QJsonValue &value);
    bool operator==(const ServerMessage &) const = default;
};

class ServerMessages : public QObject {
    Q_OBJECT

public:
    static constexpr const char *dismissedKey = "dismissedServerMessageIds";
    static constexpr const char *feedAddressKey = "serverMessagesURL";
    static constexpr std::chrono::hours pollInterval{6};
    static constexpr std::chrono::seconds requestTimeout{20};

    struct Options {
        QSettings *userDefaults = nullptr;
        qint64 buildNumber = 0;
        // Null: the wall clock and the system's time zone.
        std::function<QDateTime()> now;
        std::optional<QTimeZone> timeZone;
        // A test run fetches nothing unless told otherwise.
        std::optional<bool> isTestRun;
        std::chrono::milliseconds timeout = requestTimeout;
        QNetworkAccessManager *network = nullptr;
    };

    // The build's own values; the feed's default address, the maker's web domain and the host of
    // the community's invitation links.
    static QUrl defaultFeedAddress();
    static QString webDomain();
    static QString communityInviteHost();

    explicit ServerMessages(Options options, QObject *parent = nullptr);

    const std::optional<ServerMessage> &message() const { return m_message; }
    QUrl feedAddress() const;

    void start();
    bool isPolling() const { return m_timer != nullptr; }
    // One fetch now; nothing in a test run.
    void checkNow();
    // One fetch regardless of the test-run rule; finished() follows.
    void refresh();
    void dismiss();

    // The feed read as a list; none for a transport or server failure.
    static std::optional<QList<ServerMessage>> decodeFeed(int status, const QByteArray &body);
    // The first message that suits the build, is not dismissed and has not expired.
    std::optional<ServerMessage> select(const QList<ServerMessage> &messages) const;
    static bool isAllowedURL(const QUrl &url);
    // The link button's title and address, when the message has an allowed one.
    static std::optional<std::pair<QString, QUrl>> action(const ServerMessage &message);
    static std::optional<QDate> parseExpiry(const QString &text);

signals:
    void messageChanged();
    // After every fetch, whatever it found.
    void finished();

private:
    QDateTime now() const;
    QStringList dismissedIds() const;

    Options m_options;
    std::optional<ServerMessage> m_message;
    QPointer<QTimer> m_timer;
};

} // namespace bramblet

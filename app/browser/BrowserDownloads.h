#pragma once

// The tabs' downloads: where each file goes (the user's Downloads folder, a cleaned unused name),
// and the list the pane's downloads card shows, newest last, with each item's progress and end.
// The engine keeps its partial file under a name of its own and removes it when a download fails,
// so a failure never touches the destination path: another file of that name may be there by then.

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

class QWebEngineDownloadRequest;

namespace bramblet {

struct BrowserDownload {
    enum class State { downloading, failed, finished };

    QUuid id = QUuid::createUuid();
    QUuid sessionId;
    QString fileName;
    QString destination;
    State state = State::downloading;
    QString failureMessage;
    qint64 receivedBytes = 0;
    qint64 totalBytes = -1;

    // "Downloading report.pdf", "Downloaded report.pdf", "Could not download report.pdf: message".
    QString statusText() const;
};

class BrowserDownloads : public QObject {
    Q_OBJECT
public:
    // `folder`: where files go; empty: the user's Downloads folder.
    explicit BrowserDownloads(QString folder = {}, QObject *parent = nullptr);
    ~BrowserDownloads() override;

    QString folder() const { return m_folder; }
    void setFolder(const QString &folder) { m_folder = folder; }

    // Chooses the download's destination, starts it and follows it for the tab.
    void track(QWebEngineDownloadRequest *request, const QUuid &sessionId);
    QList<BrowserDownload> items(const QUuid &sessionId) const;
    QList<BrowserDownload> allItems() const { return m_items; }
    // The tab closed: its running downloads are cancelled and its items forgotten.
    void forget(const QUuid &sessionId);
    // The tab's downloads, running or ended, now belong to another tab.
    void moveDownloads(const QUuid &from, const QUuid &to);
    void cancel(const QUuid &itemId);
    // Removes an ended item (the row's close button); a running one stays.
    void dismiss(const QUuid &itemId);

signals:
    void changed(const QUuid &sessionId);

private:
    struct Running;
    void finish(const QUuid &itemId, BrowserDownload::State state, const QString &message);
    BrowserDownload *item(const QUuid &itemId);

    QString m_folder;
    QList<BrowserDownload> m_items;
    QList<Running *> m_running;
};

} // namespace bramblet

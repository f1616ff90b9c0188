/*
 * Keeps a list of downloads, each tied to a browser session, and saves them into one folder.
 * `track` records an item, picks its destination, connects to the engine's request and accepts it;
 * the request's signals then update the item until `finish` settles it. Items and running requests
 * sit in two lists joined by item id, so an item can change session or be removed while its
 * request goes on. Changes to the items are announced through `changed` with the session they
 * concern.
 */
#include "browser/BrowserDownloads.h"

#include "browser/DownloadNames.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>

namespace bramblet {

// Ties an engine request to its item while it runs. The request is not owned, so the pointer turns
// null if the request is destroyed first.
struct BrowserDownloads::Running {
    QPointer<QWebEngineDownloadRequest> request;
    QUuid itemId;
    QString destination;
};

QString BrowserDownload::statusText() const
{
    switch (state) {
    case State::downloading:
        return QStringLiteral("Downloading ") + fileName;
    case State::finished:
        return QStringLiteral("Downloaded ") + fileName;
    case State::failed:
        return QStringLiteral("Could not download ") + fileName + QStringLiteral(": ") + failureMessage;
    }
    return {};
}

// The folder is not created here but when a download is tracked.
BrowserDownloads::BrowserDownloads(QString folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) : folder)
{}

BrowserDownloads::~BrowserDownloads()
{
    // Frees the bookkeeping entries, not the requests they point to.
    qDeleteAll(m_running);
}

// The pointer goes into `m_items` and may dangle once that list changes, so callers look the item
// up again by id instead of keeping it.
BrowserDownload *BrowserDownloads::item(const QUuid &itemId)
{
    for (BrowserDownload &each : m_items) {
        if (each.id == itemId) {
            return &each;
        }
    }
    return nullptr;
}

void BrowserDownloads::track(QWebEngineDownloadRequest *request, const QUuid &sessionId)
{
    if (request == nullptr) {
        return;
    }
    BrowserDownload download;
    download.sessionId = sessionId;
    // A provisional name; it is what the item shows if the folder cannot be created.
    download.fileName = downloadnames::clean(request->suggestedFileName());
    download.totalBytes = request->totalBytes();
    m_items.append(download);
    const QUuid itemId = download.id;

    if (!QDir().mkpath(m_folder)) {
        // Nothing is connected to the request yet, so this cancellation does not reach `finish` by
        // signal and the folder message below is the one recorded.
        request->cancel();
        finish(itemId, BrowserDownload::State::failed,
               QStringLiteral("The folder “%1” could not be created.").arg(QDir::toNativeSeparators(m_folder)));
        return;
    }
    // Paths promised to running downloads count as taken, since their files may not exist on disk
    // yet.
    QSet<QString> reserved;
    for (const Running *each : std::as_const(m_running)) {
        reserved.insert(each->destination);
    }
    const QString destination = downloadnames::freePath(m_folder, request->suggestedFileName(), reserved);
    auto *running = new Running{request, itemId, destination};
    m_running.append(running);
    if (BrowserDownload *entry = item(itemId)) {
        entry->destination = destination;
        entry->fileName = QFileInfo(destination).fileName();
    }
    // Directory and name must be set before `accept`, after which the engine ignores changes to
    // them.
    request->setDownloadDirectory(QFileInfo(destination).absolutePath());
    request->setDownloadFileName(QFileInfo(destination).fileName());

    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this, [this, request, itemId] {
        // The item may have moved to another tab since it began.
        if (BrowserDownload *entry = item(itemId)) {
            entry->receivedBytes = request->receivedBytes();
            entry->totalBytes = request->totalBytes();
            emit changed(entry->sessionId);
        }
    });
    connect(request, &QWebEngineDownloadRequest::stateChanged, this,
            [this, request, itemId](QWebEngineDownloadRequest::DownloadState state) {
                switch (state) {
                case QWebEngineDownloadRequest::DownloadCompleted:
                    finish(itemId, BrowserDownload::State::finished, {});
                    break;
                case QWebEngineDownloadRequest::DownloadCancelled:
                    finish(itemId, BrowserDownload::State::failed, QStringLiteral("The download was cancelled."));
                    break;
                case QWebEngineDownloadRequest::DownloadInterrupted:
                    finish(itemId, BrowserDownload::State::failed, request->interruptReasonString());
                    break;
                default:
                    break;
                }
            });
    request->accept();
    emit changed(sessionId);
}

// The first final state wins: a later call finds the item no longer downloading and leaves it
// alone. The running entry is dropped even if the item has already been removed.
void BrowserDownloads::finish(const QUuid &itemId, BrowserDownload::State state, const QString &message)
{
    for (qsizetype i = 0; i < m_running.size(); ++i) {
        if (m_running.at(i)->itemId == itemId) {
            Running *running = m_running.takeAt(i);
            if (running->request) {
                running->request->disconnect(this);
            }
            delete running;
            break;
        }
    }
    BrowserDownload *entry = item(itemId);
    if (entry == nullptr || entry->state != BrowserDownload::State::downloading) {
        return;
    }
    entry->state = state;
    entry->failureMessage = message;
    // The engine reports a negative total when the size is unknown. With a total of -1 and 5000
    // bytes received, the finished item gets a total of 5000.
    if (state == BrowserDownload::State::finished && entry->totalBytes < 0) {
        entry->totalBytes = entry->receivedBytes;
    }
    emit changed(entry->sessionId);
}

QList<BrowserDownload> BrowserDownloads::items(const QUuid &sessionId) const
{
    QList<BrowserDownload> out;
    for (const BrowserDownload &each : m_items) {
        if (each.sessionId == sessionId) {
            out.append(each);
        }
    }
    return out;
}

void BrowserDownloads::cancel(const QUuid &itemId)
{
    // Returning right after the cancel matters: `finish` may already have taken the entry out of
    // the list being walked.
    for (const Running *each : std::as_const(m_running)) {
        if (each->itemId == itemId && each->request) {
            // The state change finishes the item.
            each->request->cancel();
            return;
        }
    }
}

void BrowserDownloads::dismiss(const QUuid &itemId)
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).id == itemId && m_items.at(i).state != BrowserDownload::State::downloading) {
            // Copied first, because the item is gone by the time the signal needs its session.
            const QUuid sessionId = m_items.at(i).sessionId;
            m_items.removeAt(i);
            emit changed(sessionId);
            return;
        }
    }
}

// Running downloads carry on undisturbed, as their signal handlers find the item by id and read
// its current session.
void BrowserDownloads::moveDownloads(const QUuid &from, const QUuid &to)
{
    bool moved = false;
    for (BrowserDownload &each : m_items) {
        if (each.sessionId == from) {
            each.sessionId = to;
            moved = true;
        }
    }
    if (moved) {
        emit changed(from);
        emit changed(to);
    }
}

void BrowserDownloads::forget(const QUuid &sessionId)
{
    // Ids are gathered before cancelling because `cancel` can shrink `m_running` through `finish`.
    QList<QUuid> running;
    for (const Running *each : std::as_const(m_running)) {
        if (const BrowserDownload *entry = item(each->itemId); entry && entry->sessionId == sessionId) {
            running.append(each->itemId);
        }
    }
    for (const QUuid &id : running) {
        cancel(id);
    }
    m_items.removeIf([&](const BrowserDownload &each) { return each.sessionId == sessionId; });
    emit changed(sessionId);
}

} // namespace bramblet

/*
 * Keeps a queue of waiting dialogs for each tab and passes the outcome to the callback stored in
 * the dialog. Dialogs leave the queue before their callbacks run, so a callback that adds or
 * answers another dialog finds consistent state. The changed signal follows an addition or removal
 * and tells listeners to read current again.
 */
#include "browser/BrowserPageDialogs.h"

namespace bramblet {

BrowserPageDialogs::BrowserPageDialogs(QObject *parent)
    : QObject(parent)
{}

BrowserPageDialogs::~BrowserPageDialogs()
{
    // Nobody waits past the end: every page and challenge hears "cancelled".
    const QList<QUuid> sessions = m_dialogs.keys();
    // The ids were copied into a list beforehand, since dismissAll removes entries from the hash
    // during the loop.
    for (const QUuid &id : sessions) {
        dismissAll(id);
    }
}

void BrowserPageDialogs::add(const QUuid &sessionId, BrowserPageDialog dialog)
{
    m_dialogs[sessionId].append(std::move(dialog));
    emit changed(sessionId);
}

std::optional<BrowserPageDialog> BrowserPageDialogs::current(const QUuid &sessionId) const
{
    const auto found = m_dialogs.constFind(sessionId);
    if (found == m_dialogs.cend() || found->isEmpty()) {
        return std::nullopt;
    }
    BrowserPageDialog dialog = found->first();
    // The copy cannot resume the waiting page; that has to go through answer with the dialog's id.
    dialog.answer = nullptr;
    return dialog;
}

int BrowserPageDialogs::count(const QUuid &sessionId) const
{
    return static_cast<int>(m_dialogs.value(sessionId).size());
}

bool BrowserPageDialogs::answer(const QUuid &sessionId, const QUuid &dialogId, const BrowserPageDialog::Answer &answer)
{
    auto found = m_dialogs.find(sessionId);
    if (found == m_dialogs.end()) {
        return false;
    }
    // Searches by id, not just the head, so a dialog further back can be answered and the others
    // keep their order.
    for (qsizetype i = 0; i < found->size(); ++i) {
        if (found->at(i).id != dialogId) {
            continue;
        }
        BrowserPageDialog dialog = found->takeAt(i);
        if (found->isEmpty()) {
            // Empty queues are not kept. The erase invalidates `found`, which is not used again.
            m_dialogs.erase(found);
        }
        // Removed before it runs: the answer may resume a page that opens the next dialog.
        emit changed(sessionId);
        if (dialog.answer) {
            dialog.answer(answer);
        }
        return true;
    }
    return false;
}

void BrowserPageDialogs::dismissAll(const QUuid &sessionId)
{
    // Takes the whole queue at once: a dialog added by one of the callbacks below starts a new
    // queue and is not dismissed with these.
    QList<BrowserPageDialog> waiting = m_dialogs.take(sessionId);
    if (waiting.isEmpty()) {
        return;
    }
    emit changed(sessionId);
    BrowserPageDialog::Answer dismissed;
    dismissed.dismissed = true;
    for (BrowserPageDialog &dialog : waiting) {
        if (dialog.answer) {
            dialog.answer(dismissed);
        }
    }
}

QString pageDialogTitle(const QString &host, int port)
{
    if (host.isEmpty()) {
        return QStringLiteral("This page says");
    }
    // Zero or a negative port counts as no port: "example.com" with -1 gives "example.com says",
    // with 8080 "example.com:8080 says".
    if (port <= 0) {
        return host + QStringLiteral(" says");
    }
    return host + QLatin1Char(':') + QString::number(port) + QStringLiteral(" says");
}

} // namespace bramblet

#include "job_runner/JobConversationAnswers.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace bramblet {

namespace {

constexpr qint64 freshForMs = 10000;
// Past this many conversations the answers start over; a redraw asks for far fewer.
constexpr qsizetype keptAnswers = 1000;

} // namespace

JobConversationAnswers::JobConversationAnswers(Lookup lookup, QObject *parent)
    : QObject(parent)
    , m_lookup(std::move(lookup))
{}

QString JobConversationAnswers::keyOf(const QString &harnessId, const QString &sessionId)
{
    return harnessId + u'\n' + sessionId;
}

QDateTime JobConversationAnswers::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

bool JobConversationAnswers::isFresh(const Answer &answer) const
{
    if (!answer.known)
        return false;
    const qint64 age = answer.at.msecsTo(now());
    return age >= 0 && age < freshForMs;
}

QFuture<bool> JobConversationAnswers::startLookup(const QString &harnessId, const QString &sessionId)
{
    const QString key = keyOf(harnessId, sessionId);
    Answer &answer = m_answers[key];
    if (answer.pending.isValid() && !answer.pending.isFinished())
        return answer.pending;
    // The answer's way back is laid before the look-up starts, so it always comes through the
    // event loop: a look-up that ends at once must not answer from inside the question (a view
    // asking while it builds itself would be rebuilt in the middle).
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> found = promise->future();
    promise->start();
    answer.pending = found;
    // The continuation runs on this object's thread, and not at all once the object is gone.
    found.then(this, [this, key, harnessId, sessionId](bool available) {
        Answer &kept = m_answers[key];
        kept.known = true;
        kept.available = available;
        kept.at = now();
        kept.pending = {};
        emit answerArrived(harnessId, sessionId, available);
    });
    QThreadPool::globalInstance()->start([promise, lookup = m_lookup, harnessId, sessionId] {
        promise->addResult(lookup(harnessId, sessionId));
        promise->finish();
    });
    return found;
}

bool JobConversationAnswers::isAvailable(const QString &harnessId, const QString &sessionId)
{
    if (!m_lookup)
        return true;
    const QString key = keyOf(harnessId, sessionId);
    if (m_answers.size() > keptAnswers && !m_answers.contains(key)) {
        m_answers.removeIf(
            [](const auto &entry) { return !entry.value().pending.isValid() || entry.value().pending.isFinished(); });
    }
    const auto kept = m_answers.constFind(key);
    if (kept != m_answers.cend() && isFresh(*kept))
        return kept->available;
    startLookup(harnessId, sessionId);
    const Answer &answer = m_answers[key];
    return answer.known && answer.available;
}

QCoro::Task<bool> JobConversationAnswers::lookUp(QString harnessId, QString sessionId)
{
    if (!m_lookup)
        co_return true;
    const QString key = keyOf(harnessId, sessionId);
    if (const auto kept = m_answers.constFind(key); kept != m_answers.cend() && isFresh(*kept))
        co_return kept->available;
    const QFuture<bool> found = startLookup(harnessId, sessionId);
    const bool available = co_await found;
    co_return available;
}

} // namespace bramblet

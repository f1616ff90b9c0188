/*
 * Turns typing and moves into numbered requests to the owner's hooks and keeps an answer only if
 * it names the newest number. Text waits in setSearchText() for the one-shot timer and leaves
 * through sendSearch(), while next() and previous() go out at once. These requests and close()
 * raise one shared m_generation, which reportResult() compares against.
 */
#include "ui/FindInPageState.h"

#include <QTimer>

namespace bramblet {

FindInPageState::FindInPageState(QObject *parent)
    : QObject(parent)
{
    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(250);
    connect(m_debounce, &QTimer::timeout, this, &FindInPageState::sendSearch);
}

FindInPageState::~FindInPageState() = default;

void FindInPageState::setDebounceIntervalForTesting(int ms)
{
    m_debounce->setInterval(ms);
}

void FindInPageState::show()
{
    if (m_visible) {
        return;
    }
    m_visible = true;
    emit changed();
}

void FindInPageState::close()
{
    m_visible = false;
    // Whatever is still on its way answers a bar that no longer exists.
    ++m_generation;
    const bool hadText = !m_searchText.isEmpty();
    m_searchText.clear();
    m_currentIndex = -1;
    m_totalCount = 0;
    if (hadText) {
        // sendSearch() then finds the empty text, which takes the old word's place in m_lastSent,
        // so that word can be searched again later.
        m_debounce->start();
    }
    emit changed();
    if (onClear) {
        onClear();
    }
}

void FindInPageState::setSearchText(const QString &text)
{
    if (text == m_searchText) {
        return;
    }
    m_searchText = text;
    // Starting a running timer begins the wait anew: keys at 0, 100 and 200 ms give one search at
    // 450 ms.
    m_debounce->start();
    emit changed();
}

void FindInPageState::sendSearch()
{
    // Typing "abc" and going back to "ab" within the wait sends nothing if "ab" went out last.
    if (m_lastSent && *m_lastSent == m_searchText) {
        return;
    }
    m_lastSent = m_searchText;
    const quint64 generation = ++m_generation;
    if (onFind) {
        onFind(m_searchText, generation);
    }
}

void FindInPageState::next()
{
    if (onNext) {
        // The number rises only when a hook is there to send the request; otherwise a pending
        // answer would be voided for nothing.
        onNext(++m_generation);
    }
}

void FindInPageState::previous()
{
    if (onPrevious) {
        onPrevious(++m_generation);
    }
}

bool FindInPageState::reportResult(quint64 generation, int currentIndex, int totalCount)
{
    if (generation != m_generation) {
        return false;
    }
    m_currentIndex = currentIndex;
    m_totalCount = totalCount;
    emit changed();
    return true;
}

QString FindInPageState::counterText() const
{
    if (m_totalCount >= 1) {
        // The index counts from 0, so 0 of 5 shows "1 of 5" and -1 shows "0 of 5".
        return QStringLiteral("%1 of %2").arg(m_currentIndex + 1).arg(m_totalCount);
    }
    return m_searchText.isEmpty() ? QString() : QStringLiteral("No matches");
}

} // namespace bramblet

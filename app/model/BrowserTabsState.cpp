/*
 * Edits, codes and hashes the ordered tabs of a browser panel. Each edit works on a copy and
 * leaves the original alone, so callers must keep the returned state. The edits also settle which
 * tab is active, so that it stays among the listed tabs.
 */
#include "model/BrowserTabsState.h"

#include "model/Json.h"

#include <algorithm>

namespace bramblet {

BrowserTabsState BrowserTabsState::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    BrowserTabsState state;
    state.tabs = r.requiredList("tabs", &json::toUuid);
    state.activeTabId = r.uuid("activeTabId");
    return state;
}

QJsonObject BrowserTabsState::toJson() const
{
    return json::Writer().set("tabs", tabs).set("activeTabId", activeTabId);
}

namespace {

// The old active tab when it is still a tab, else the first tab.
QUuid keptActiveTab(const QList<QUuid> &tabs, const QUuid &active)
{
    if (tabs.contains(active) || tabs.isEmpty()) {
        return active;
    }
    return tabs.first();
}

} // namespace

// An id already present is not added twice, but it can still be activated.
BrowserTabsState BrowserTabsState::addingTab(const QUuid &sessionId, bool activate) const
{
    BrowserTabsState next = *this;
    if (!next.tabs.contains(sessionId)) {
        next.tabs.append(sessionId);
    }
    next.activeTabId = activate ? sessionId : keptActiveTab(next.tabs, activeTabId);
    return next;
}

BrowserTabsState BrowserTabsState::removingTab(const QUuid &sessionId) const
{
    const qsizetype index = tabs.indexOf(sessionId);
    if (index < 0 || tabs.size() < 2) {
        return *this;
    }
    BrowserTabsState next = *this;
    next.tabs.removeAt(index);
    if (activeTabId == sessionId) {
        // The tab that moved into the gap becomes active, or the new last one. With tabs A, B, C,
        // removing active B (index 1) selects C; removing active C gives min(2, 1) = 1, so B.
        next.activeTabId = next.tabs.at(std::min(index, next.tabs.size() - 1));
    }
    return next;
}

BrowserTabsState BrowserTabsState::activatingTab(const QUuid &sessionId) const
{
    BrowserTabsState next = *this;
    if (tabs.contains(sessionId)) {
        next.activeTabId = sessionId;
    } else if (!tabs.isEmpty()) {
        // An unknown id selects the first tab instead of keeping the current one.
        next.activeTabId = tabs.first();
    }
    return next;
}

BrowserTabsState BrowserTabsState::movingTab(const QUuid &sessionId, qsizetype targetIndex) const
{
    const qsizetype index = tabs.indexOf(sessionId);
    if (index < 0) {
        return *this;
    }
    BrowserTabsState next = *this;
    next.tabs.removeAt(index);
    // The index counts positions after the removal: moving A to 2 in A, B, C inserts into B, C and
    // gives B, C, A.
    next.tabs.insert(std::clamp<qsizetype>(targetIndex, 0, next.tabs.size()), sessionId);
    next.activeTabId = keptActiveTab(next.tabs, activeTabId);
    return next;
}

size_t qHash(const BrowserTabsState &state, size_t seed)
{
    size_t h = ::qHash(state.tabs.size(), seed);
    // Each hash seeds the next, so tab order affects the result.
    for (const QUuid &tab : state.tabs) {
        h = ::qHash(tab, h);
    }
    return ::qHash(state.activeTabId, h);
}

} // namespace bramblet

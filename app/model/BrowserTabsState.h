#pragma once

#include <QJsonObject>
#include <QList>
#include <QUuid>

namespace bramblet {

// The tabs of one browser panel: browser session ids in tab order and the one shown.
struct BrowserTabsState {
    QList<QUuid> tabs;
    QUuid activeTabId;

    // Tab edits; each returns a new state. A state always keeps at least one tab, so removing
    // the only tab leaves the state as it is (the panel is removed instead).
    BrowserTabsState addingTab(const QUuid &sessionId, bool activate) const;
    BrowserTabsState removingTab(const QUuid &sessionId) const;
    BrowserTabsState activatingTab(const QUuid &sessionId) const;
    // The target index is clamped to the tabs that remain once the tab is taken out.
    BrowserTabsState movingTab(const QUuid &sessionId, qsizetype targetIndex) const;

    // The form used when the state is coded on its own: both keys required.
    static BrowserTabsState fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const BrowserTabsState &) const = default;
};

size_t qHash(const BrowserTabsState &state, size_t seed = 0);

} // namespace bramblet

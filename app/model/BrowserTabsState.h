#pragma once

#include <QJsonObject>
#include <QList>
#include <QUuid>

namespace bramblet {

// The tabs of one browser panel: browser session ids in tab order and the one shown.
struct BrowserTabsState {
    QList<QUuid> tabs;
    QUuid activeTabId;

    // The form used when the state is coded on its own: both keys required.
    static BrowserTabsState fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const BrowserTabsState &) const = default;
};

size_t qHash(const BrowserTabsState &state, size_t seed = 0);

} // namespace bramblet

#include "model/BrowserTabsState.h"

#include "model/Json.h"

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

size_t qHash(const BrowserTabsState &state, size_t seed)
{
    size_t h = ::qHash(state.tabs.size(), seed);
    for (const QUuid &tab : state.tabs) {
        h = ::qHash(tab, h);
    }
    return ::qHash(state.activeTabId, h);
}

} // namespace bramblet

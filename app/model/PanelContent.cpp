/*
 * Turns a pane's content into a JSON object and back, with the "type" text telling the kinds
 * apart. Reading takes type and id first, since every kind needs them, then the keys of that kind;
 * writing switches on the kind and emits the same keys. Some bad values fall back to a usable
 * pane, while an unknown type throws.
 */
#include "model/PanelContent.h"

#include "model/Json.h"

#include <cmath>

namespace bramblet {

PanelContent PanelContent::emptyPane()
{
    return Project{QUuid::createUuid()};
}

namespace {

// Orientation of device content: anything but an integer from 1 to 4 means portrait.
SimulatorOrientation lenientOrientation(const QJsonValue &value)
{
    // An absent value is no number either and ends here.
    if (!value.isDouble()) {
        return SimulatorOrientation::portrait;
    }
    const double number = value.toDouble();
    // A fraction such as 2.5 is refused rather than rounded down to a valid orientation.
    if (number != std::floor(number)) {
        return SimulatorOrientation::portrait;
    }
    return storedOrientation(static_cast<long long>(number));
}

} // namespace

PanelContent PanelContent::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    const QString type = r.string("type");
    // Read before the type is looked at, so even a guide pane needs an id, although its
    // replacement gets a new one.
    const QUuid id = r.uuid("id");
    if (type == QLatin1String("project")) {
        return Project{id};
    }
    if (type == QLatin1String("agent")) {
        Agent agent{id, r.optionalUuid("projectId"), AgentType::claude()};
        agent.agentType = r.record("agentType", &AgentType::fromJson, AgentType::claude());
        return agent;
    }
    if (type == QLatin1String("browser")) {
        std::optional<QList<QUuid>> tabs;
        try {
            tabs = r.optionalUuidList("tabs");
        } catch (const JsonError &) {
            tabs.reset(); // a malformed tab list counts as absent
        }
        if (tabs && !tabs->isEmpty()) {
            // For a browser the id names the active tab. If it is not in the list, the first tab
            // becomes active: id C with tabs A and B opens A.
            return BrowserTabsState{*tabs, tabs->contains(id) ? id : tabs->first()};
        }
        // Without a usable list the id itself becomes the only tab, so a browser pane read here
        // has at least one.
        return BrowserTabsState{{id}, id};
    }
    if (type == QLatin1String("device")) {
        DevicePane pane;
        pane.id = id;
        pane.platform = r.enumValue("platform", DevicePlatform::ios);
        pane.deviceId = r.string("deviceId");
        pane.serviceId = r.optionalUuid("serviceId");
        pane.orientation = lenientOrientation(r.raw("orientation"));
        return pane;
    }
    if (type == QLatin1String("guide")) {
        // Older versions had a guide pane; it opens as an empty pane now.
        return emptyPane();
    }
    throw JsonError(QStringLiteral("unknown value \"%1\"").arg(type), QStringLiteral("type"));
}

QJsonObject PanelContent::toJson() const
{
    json::Writer w;
    switch (kind()) {
    case Kind::project:
        w.set("type", "project").set("id", asProject()->id);
        break;
    case Kind::agent:
        w.set("type", "agent")
            .set("id", asAgent()->id)
            .set("projectId", asAgent()->projectId)
            .set("agentType", asAgent()->agentType.id());
        break;
    case Kind::browser:
        // The active tab is stored as the id, which is how reading finds it again.
        w.set("type", "browser").set("id", asBrowser()->activeTabId).set("tabs", asBrowser()->tabs);
        break;
    case Kind::device: {
        const DevicePane &pane = *asDevice();
        // The orientation is written as a number because lenientOrientation turns any other JSON
        // type into portrait.
        w.set("type", "device")
            .set("id", pane.id)
            .set("platform", enumText(pane.platform))
            .set("deviceId", pane.deviceId)
            .set("serviceId", pane.serviceId)
            .set("orientation", static_cast<int>(pane.orientation));
        break;
    }
    }
    return w;
}

} // namespace bramblet

/*
 * Turns a crash record into the JSON object agents receive and puts lists of such records in order
 * by date.
 */
#include "devices/DeviceCrash.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace bramblet {

QJsonObject DeviceCrash::jsonObject() const
{
    QJsonObject object;
    // A crash at 10:15:30.900 in a UTC+2 zone becomes a text ending in "T08:15:30Z"; the
    // milliseconds are dropped.
    object.insert(u"time", date.toUTC().toString(Qt::ISODate));
    object.insert(u"process", process);
    object.insert(u"is_app", isApp);
    object.insert(u"reason", reason);
    object.insert(u"details", QJsonArray::fromStringList(details));
    if (app)
        object.insert(u"app", *app);
    if (reportPath)
        object.insert(u"report", *reportPath);
    return object;
}

void DeviceCrash::sortNewestFirst(QList<DeviceCrash> &crashes)
{
    std::stable_sort(crashes.begin(), crashes.end(),
                     [](const DeviceCrash &a, const DeviceCrash &b) { return a.date > b.date; });
}

} // namespace bramblet

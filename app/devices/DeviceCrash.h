#pragma once

// One crash of an app or system process on a device. The Android crash parser makes them from the
// device's crash buffer; agents receive them as JSON, newest first.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QJsonObject;

namespace bramblet {

struct DeviceCrash {
    QDateTime date;
    QString process;
    std::optional<QString> app; // the package name when known
    bool isApp = false;         // an app the user installed, not a process of the system image
    QString reason;             // never empty: "Crashed" when nothing better is known
    QStringList details;        // message and stack lines, at most 40
    std::optional<QString> reportPath;

    static constexpr int kMaxDetails = 40;

    // "time" (ISO 8601 in UTC, whole seconds), "process", "is_app", "reason", "details", and "app"
    // and "report" when known.
    QJsonObject jsonObject() const;

    // Newest first; crashes of one moment keep their order.
    static void sortNewestFirst(QList<DeviceCrash> &crashes);

    bool operator==(const DeviceCrash &) const = default;
};

} // namespace bramblet

/*
 * Produces the texts a gallery section shows and reads the file versions its entries carry. The
 * date label is the shared piece: section labels use it for unnamed sections, and replacement
 * notes use it for unnamed batches. The current time is passed in, so one call judges all its
 * dates against the same moment.
 */
#include "model/MediaSection.h"

#include "model/Json.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace bramblet {

MediaSection::Source MediaSection::sourceFromJson(const QJsonValue &value)
{
    const QString text = json::toString(value);
    if (auto source = enumFromText<MediaSection::Source>(text)) {
        return *source;
    }
    throw JsonError(QStringLiteral("unknown value \"%1\"").arg(text));
}

EnumNames<MediaSection::Source> enumNames(MediaSection::Source)
{
    static constexpr EnumName<MediaSection::Source> names[] = {{MediaSection::Source::agent, "agent"},
                                                               {MediaSection::Source::user, "user"}};
    return names;
}

std::optional<MediaEntry::Stamp> MediaEntry::Stamp::current(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    // Kept in UTC, so the stamp does not depend on the machine's time zone.
    const QDateTime modified = info.lastModified().toUTC();
    if (!modified.isValid())
        return std::nullopt;
    return Stamp{modified, info.size()};
}

QString galleryDateLabel(const QDateTime &date, const QDateTime &now)
{
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    // Both dates are converted to local time first, because "today" is a matter of the local
    // calendar day, not of elapsed hours: at 00:10, a file from 23:50 is already "Yesterday".
    const QDate today = now.toLocalTime().date();
    const QString time = locale.toString(local.time(), QStringLiteral("HH:mm"));
    if (local.date() == today)
        return QStringLiteral("Today ") + time;
    if (local.date() == today.addDays(-1))
        return QStringLiteral("Yesterday ") + time;
    // Also reached by dates after today.
    return locale.toString(local.date(), QStringLiteral("d MMM")) + u' ' + time;
}

QString MediaSection::label(const QDateTime &now) const
{
    if (name)
        return *name;
    const QString date = galleryDateLabel(added, now);
    return addedBy == Source::user ? QStringLiteral("Added by you, ") + date : date;
}

QStringList MediaSection::paths() const
{
    QStringList result;
    result.reserve(entries.size());
    for (const MediaEntry &entry : entries)
        result.append(entry.path);
    return result;
}

QStringList MediaSection::replacementNotes(const QDateTime &now) const
{
    struct Group {
        std::optional<QString> name;
        QDateTime at; // the unnamed group's key, and the group's latest date
        QStringList files;
    };
    QList<Group> groups;
    for (const ReplacedFile &record : replaced) {
        auto it = std::find_if(groups.begin(), groups.end(), [&record](const Group &group) {
            // A named batch is matched by name alone, whatever its dates; an unnamed one only by
            // its exact replacement time.
            return record.replacedIn ? group.name == record.replacedIn : !group.name && group.at == record.replacedAt;
        });
        if (it == groups.end()) {
            groups.append(Group{record.replacedIn, record.replacedAt, {}});
            // Appending may move the list's storage, so the iterator is taken anew.
            it = groups.end() - 1;
        }
        it->files.append(QFileInfo(record.path).fileName());
        // For a named group this keeps the latest date: records at 10:00 and 12:00 leave 12:00. An
        // unnamed group's records share one date, so its key never changes.
        it->at = std::max(it->at, record.replacedAt);
    }
    // Newest first; groups with equal dates stay in the order their first records had.
    std::stable_sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) { return a.at > b.at; });
    QStringList notes;
    for (const Group &group : std::as_const(groups)) {
        const QString who =
            group.name ? *group.name : QStringLiteral("The section added ") + galleryDateLabel(group.at, now);
        QString what;
        if (group.files.size() == 1)
            what = group.files.first();
        else if (group.files.size() == 2)
            what = group.files.join(QStringLiteral(" and "));
        else
            what = QString::number(group.files.size()) + QStringLiteral(" files");
        notes.append(who + QStringLiteral(" replaced ") + what + u'.');
    }
    return notes;
}

} // namespace bramblet

#pragma once

#include "model/EnumText.h"
#include "model/ReplacedFile.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace bramblet {

// One file of a gallery section and the version it had when it was added.
struct MediaEntry {
    struct Stamp {
        QDateTime modified;
        qint64 size = 0;
        bool operator==(const Stamp &) const = default;
        // The file's version now; none when its attributes cannot be read.
        static std::optional<Stamp> current(const QString &path);
    };

    QString path;
    std::optional<Stamp> stamp; // absent when the file's attributes could not be read

    bool operator==(const MediaEntry &) const = default;
};

// One batch of files in a gallery tab, newest sections first.
struct MediaSection {
    // Who added the batch; stored as "agent" or "user", any other text fails.
    enum class Source { agent, user };

    static Source sourceFromJson(const QJsonValue &value);

    QUuid id;
    std::optional<QString> name;
    QDateTime added;
    Source addedBy = Source::agent;
    QList<MediaEntry> entries;
    QList<ReplacedFile> replaced;

    // The section's name; unnamed: its date label, after "Added by you, " for the user's batches.
    QString label(const QDateTime &now = QDateTime::currentDateTime()) const;
    QStringList paths() const;
    // One sentence per batch that took files out of this section, newest first.
    QStringList replacementNotes(const QDateTime &now = QDateTime::currentDateTime()) const;

    // The id only tells sections apart in views; it takes no part in equality.
    bool operator==(const MediaSection &other) const
    {
        return name == other.name && added == other.added && addedBy == other.addedBy && entries == other.entries &&
            replaced == other.replaced;
    }
};

EnumNames<MediaSection::Source> enumNames(MediaSection::Source);

// "Today 14:05", "Yesterday 09:30", else "3 Mar 14:05", in the user's locale and time zone.
QString galleryDateLabel(const QDateTime &date, const QDateTime &now = QDateTime::currentDateTime());

} // namespace bramblet

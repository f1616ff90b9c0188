#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace bramblet {

// One correction: the right spelling of a term and what the recogniser hears instead.
struct DictationCorrection {
    QUuid id;
    QString term;
    QStringList heardAs;

    // All three keys required.
    static DictationCorrection fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const DictationCorrection &) const = default;
};

// The user's dictation corrections, in the user's order; part of the voice settings.
struct DictationCorrections {
    QList<DictationCorrection> entries;

    // The product's own name; its id is made once per run and kept once saved.
    static const DictationCorrections &builtIn();

    // One required key, "entries".
    static DictationCorrections fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const DictationCorrections &) const = default;
};

} // namespace bramblet

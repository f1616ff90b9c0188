#pragma once

// The user's dictation corrections: terms the recogniser is told about before it transcribes (the
// vocabulary prompt) and, in the text it returns, what each term is heard as replaced by the term.
// Replacements are whole words in any capitalisation; a longer phrase wins over a shorter one
// inside it, and equal lengths go by list order. Nothing is cached: the rules are built per call.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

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

    // The text with every correction applied; an empty text is returned as it is.
    QString apply(const QString &text) const;
    // "Term1, Term2." while it fits in 240 characters; none for an empty list.
    std::optional<QString> prompt() const;
    // The prompt followed by the last 500 characters of what earlier pieces gave, cut to a word.
    std::optional<QString> promptWithContext(const QString &context) const;

    // One required key, "entries".
    static DictationCorrections fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const DictationCorrections &) const = default;
};

} // namespace bramblet

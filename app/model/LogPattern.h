#pragma once

#include "model/EnumText.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

// A user rule that flags log lines: a text fragment or a regular expression, with a severity
// and an on/off switch. Kept on three levels (global, workspace, service).
struct LogPattern {
    enum class PatternType { text, regex };
    // Ordered: info < warning < error.
    enum class Severity { info, warning, error };

    QUuid id;
    QString name;
    QString pattern;
    PatternType patternType = PatternType::text;
    Severity severity = Severity::warning;
    bool isEnabled = true;

    // How the pattern views show a severity: symbol, label and colour (hex RRGGBB for the light
    // or the dark appearance).
    static QString symbolName(Severity severity);
    static QString label(Severity severity);
    static QString colorHex(Severity severity, bool dark);
    // The pattern views' match (green) and no-match (red) colours.
    static QString matchColorHex(bool dark) { return dark ? QStringLiteral("10B981") : QStringLiteral("02684A"); }
    static QString noMatchColorHex(bool dark) { return dark ? QStringLiteral("F87171") : QStringLiteral("B91C1C"); }

    // All six keys are required; there are no defaults.
    static LogPattern fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const LogPattern &) const = default;
};

size_t qHash(const LogPattern &pattern, size_t seed = 0);

EnumNames<LogPattern::PatternType> enumNames(LogPattern::PatternType);
EnumNames<LogPattern::Severity> enumNames(LogPattern::Severity);

} // namespace bramblet

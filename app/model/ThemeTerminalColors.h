#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace bramblet {

// The colours a theme hands to terminal views, as hexadecimal text.
struct ThemeTerminalColors {
    QString foreground;
    QStringList ansi; // the ANSI palette in index order; 16 entries in every built-in theme
    QString selection;

    // The names of the 16 ANSI indexes: black, red, ..., brightWhite.
    static const QStringList &ansiNames();

    // All three keys are required.
    static ThemeTerminalColors fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    friend bool operator==(const ThemeTerminalColors &, const ThemeTerminalColors &) = default;
};

} // namespace bramblet

#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace bramblet {

// Font of terminals and log views (settings key "terminalFont"); the size is clamped to 9...24.
struct TerminalFontSettings {
    std::optional<QString> family;
    double size = 12;

    static TerminalFontSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const TerminalFontSettings &) const = default;
};

} // namespace bramblet

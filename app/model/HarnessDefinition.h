#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace bramblet {

// An agent program described as data. Only the quick action is here so far: it is the one
// record of a harness that the application writes itself (the user's own quick actions in the
// settings).
struct HarnessDefinition {
    // A named text typed into an agent's terminal.
    struct QuickAction {
        static constexpr const char *kDefaultSymbol = "text.cursor";

        QString name;
        QString send;
        std::optional<QString> symbol;
        std::optional<bool> submit;
        std::optional<QString> menu;

        // Name and text joined by U+0000: two actions with the same name and text are the same
        // action, whatever their symbols.
        QString identity() const { return name + QChar(0) + send; }
        QString resolvedSymbol() const { return symbol.value_or(QString::fromLatin1(kDefaultSymbol)); }
        // Return is pressed after the text unless the action says otherwise.
        bool submits() const { return submit.value_or(true); }

        static QuickAction fromJson(const QJsonValue &value);
        QJsonObject toJson() const;

        bool operator==(const QuickAction &) const = default;
    };
};

size_t qHash(const HarnessDefinition::QuickAction &action, size_t seed = 0);

} // namespace bramblet

#pragma once

#include "model/EnumText.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

namespace bramblet {

// What agents may do in built-in browser panes (settings key "browserAgent").
struct BrowserAgentSettings {
    enum class Policy { ask, allow, block };
    enum class ActionGroup { navigate, interact, script };

    // A remembered answer for one action group on one origin in one project (service).
    struct Rule {
        QUuid id;
        QUuid projectId;
        ActionGroup group = ActionGroup::navigate;
        QString origin;
        bool allow = false;
        QDateTime createdAt;

        static Rule fromJson(const QJsonObject &object); // every key required
        QJsonObject toJson() const;
        bool operator==(const Rule &) const = default;
    };

    bool enabled = true;
    bool trustLocalhost = true;
    Policy navigatePolicy = Policy::ask;
    Policy interactPolicy = Policy::ask;
    Policy scriptPolicy = Policy::ask;
    QList<Rule> rules;

    static BrowserAgentSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const BrowserAgentSettings &) const = default;
};

size_t qHash(const BrowserAgentSettings::Rule &rule, size_t seed = 0);

EnumNames<BrowserAgentSettings::Policy> enumNames(BrowserAgentSettings::Policy);
EnumNames<BrowserAgentSettings::ActionGroup> enumNames(BrowserAgentSettings::ActionGroup);

} // namespace bramblet

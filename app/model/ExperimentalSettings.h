#pragma once

#include <QJsonObject>

namespace bramblet {

// Switches for experimental features (settings key "experimental").
struct ExperimentalSettings {
    bool worktrees = false; // git worktree lists, creation and running services from worktrees

    static ExperimentalSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const ExperimentalSettings &) const = default;
};

} // namespace bramblet

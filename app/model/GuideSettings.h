#pragma once

#include "model/EnumText.h"
#include "model/GuideTask.h"

#include <QJsonObject>
#include <QSet>
#include <QString>

#include <optional>

namespace bramblet {

// Progress through the getting-started guide (settings key "guide").
struct GuideSettings {
    enum class FirstLaunchStage { welcome, tour };

    QSet<GuideTask> completedTasks; // unknown names are dropped on reading
    bool didCreateStartView = false;
    bool didCloseGuide = false;
    QSet<GuideTask> skippedTasks;
    std::optional<FirstLaunchStage> firstLaunch; // absent: the first-launch flow is over

    static GuideSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const GuideSettings &) const = default;
};

EnumNames<GuideSettings::FirstLaunchStage> enumNames(GuideSettings::FirstLaunchStage);

} // namespace bramblet

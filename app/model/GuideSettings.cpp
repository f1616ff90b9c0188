/*
 * Stores guide progress as JSON, with tasks and the first-launch stage written as names. The two
 * task sets pass through readTasks and taskNames, while the stage uses the name table at the end.
 */
#include "model/GuideSettings.h"

#include "model/Json.h"

namespace bramblet {

namespace {

QSet<GuideTask> readTasks(const json::Reader &r, const QString &key)
{
    QSet<GuideTask> tasks;
    // An unknown name is skipped without failing the rest, and a repeated name collapses in the
    // set.
    for (const QString &name : r.stringList(key)) {
        if (const auto task = enumFromText<GuideTask>(name))
            tasks.insert(*task);
    }
    return tasks;
}

// Written in the guide's own order so that an unchanged set rewrites identically.
QStringList taskNames(const QSet<GuideTask> &tasks)
{
    // A QSet has no stable order, so the loop runs over the task list and asks the set about each
    // task.
    QStringList names;
    for (const GuideTask &task : enumCases<GuideTask>()) {
        if (tasks.contains(task))
            names.append(enumText(task));
    }
    return names;
}

} // namespace

GuideSettings GuideSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    GuideSettings s;
    s.completedTasks = readTasks(r, QStringLiteral("completedTasks"));
    s.didCreateStartView = r.boolean("didCreateStartView", false);
    s.didCloseGuide = r.boolean("didCloseGuide", false);
    s.skippedTasks = readTasks(r, QStringLiteral("skippedTasks"));
    // An absent key and an unknown stage name both leave firstLaunch empty.
    if (r.has(QStringLiteral("firstLaunch")))
        s.firstLaunch = enumFromText<GuideSettings::FirstLaunchStage>(r.string("firstLaunch"));
    return s;
}

QJsonObject GuideSettings::toJson() const
{
    json::Writer w;
    w.set("completedTasks", taskNames(completedTasks))
        .set("didCreateStartView", didCreateStartView)
        .set("didCloseGuide", didCloseGuide)
        .set("skippedTasks", taskNames(skippedTasks));
    // The key is left out when there is no stage, so a later read finds none again.
    if (firstLaunch)
        w.set("firstLaunch", enumText(*firstLaunch));
    return w.object();
}

// The unnamed parameter only selects the overload for this enum; its value is not used.
EnumNames<GuideSettings::FirstLaunchStage> enumNames(GuideSettings::FirstLaunchStage)
{
    static constexpr EnumName<GuideSettings::FirstLaunchStage> names[] = {
        {GuideSettings::FirstLaunchStage::welcome, "welcome"}, {GuideSettings::FirstLaunchStage::tour, "tour"}};
    return names;
}

} // namespace bramblet

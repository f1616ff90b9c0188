// The restart order of services moved into or out of worktree folders: requirements first, only
// moved services restarted, a cycle visited once, services without a view model kept in place.

#include "worktrees/RunFolderOrder.h"

#include <QHash>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

QUuid service(int n)
{
    return QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

TEST(RunFolderOrder, RequirementsComeFirstAndOnlyMovedServicesAreListed)
{
    struct Case {
        const char *name;
        QList<int> moved;
        QHash<int, QList<int>> requires_; // services with a view model
        QList<int> expected;
    };
    const Case cases[] = {
        {"noRequirements", {1, 2, 3}, {{1, {}}, {2, {}}, {3, {}}}, {1, 2, 3}},
        {"dependencyFirst", {1, 2}, {{1, {2}}, {2, {}}}, {2, 1}},
        {"chain", {1, 2, 3}, {{1, {2}}, {2, {3}}, {3, {}}}, {3, 2, 1}},
        {"unmovedRequirementNotFollowed", {1, 3}, {{1, {2}}, {2, {3}}, {3, {}}}, {1, 3}},
        {"cycleVisitedOnce", {1, 2}, {{1, {2}}, {2, {1}}}, {2, 1}},
        {"noViewModelKeepsItsPlace", {1, 2}, {{2, {1}}}, {1, 2}},
        {"noViewModelRequirementsIgnored", {1, 2}, {{2, {}}}, {1, 2}},
    };
    for (const Case &c : cases) {
        QList<QUuid> moved;
        for (int n : c.moved)
            moved.append(service(n));
        const QList<QUuid> order = runFolderRestartOrder(moved, [&c](const QUuid &id) -> std::optional<QList<QUuid>> {
            const auto it = c.requires_.constFind(int(id.data1));
            if (it == c.requires_.cend())
                return std::nullopt;
            QList<QUuid> ids;
            for (int n : *it)
                ids.append(service(n));
            return ids;
        });
        QList<int> numbers;
        for (const QUuid &id : order)
            numbers.append(int(id.data1));
        EXPECT_EQ(numbers, c.expected) << c.name;
    }
}

} // namespace
} // namespace bramblet::test

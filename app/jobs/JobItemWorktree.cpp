#include "jobs/JobItemWorktree.h"

#include "model/Json.h"

namespace bramblet {

EnumNames<JobWorktreeTests> enumNames(JobWorktreeTests)
{
    static constexpr EnumName<JobWorktreeTests> names[] = {{JobWorktreeTests::notRun, "notRun"},
                                                           {JobWorktreeTests::runDidNotFinish, "runDidNotFinish"},
                                                           {JobWorktreeTests::worktreeProblem, "worktreeProblem"},
                                                           {JobWorktreeTests::waitingForReview, "waitingForReview"},
                                                           {JobWorktreeTests::running, "running"},
                                                           {JobWorktreeTests::passed, "passed"},
                                                           {JobWorktreeTests::failed, "failed"},
                                                           {JobWorktreeTests::timedOut, "timedOut"},
                                                           {JobWorktreeTests::noSandbox, "noSandbox"},
                                                           {JobWorktreeTests::couldNotRun, "couldNotRun"}};
    return names;
}

bool JobItemWorktree::testsOrProblemNeedAttention() const
{
    switch (tests) {
    case JobWorktreeTests::failed:
    case JobWorktreeTests::timedOut:
    case JobWorktreeTests::noSandbox:
    case JobWorktreeTests::couldNotRun:
        return true;
    default:
        return problem.has_value();
    }
}

JobItemWorktree JobItemWorktree::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    JobItemWorktree worktree;
    worktree.path = r.string("path");
    worktree.gitDirectory = r.string("gitDirectory");
    worktree.tests = r.requiredEnum<JobWorktreeTests>("tests");
    worktree.problem = r.optionalString("problem");
    worktree.otherKeys = object;
    for (const char *key : {"path", "gitDirectory", "tests", "problem"})
        worktree.otherKeys.remove(QLatin1String(key));
    return worktree;
}

QJsonObject JobItemWorktree::toJson() const
{
    return json::Writer(otherKeys)
        .set("path", path)
        .set("gitDirectory", gitDirectory)
        .set("tests", tests)
        .set("problem", problem);
}

} // namespace bramblet

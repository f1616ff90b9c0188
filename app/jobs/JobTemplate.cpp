/*
 * Builds ready-to-edit jobs from four templates. For each template, separate switches supply the
 * name, schedule, prompt and allowed tools, and makeJobFromTemplate puts them together with the
 * project and this computer. The prompt and the tool list depend on each other: a command the
 * prompt asks for has to be matched by the list. The failing tests template also gets a shell
 * command, chosen by looking at which build files the project folder holds. The finished job is
 * returned to the caller and not stored here.
 */
#include "jobs/JobTemplate.h"

#include "jobs/JobSettingsHash.h"

#include <QDateTime>
#include <QFileInfo>

namespace bramblet {

EnumNames<JobTemplate> enumNames(JobTemplate)
{
    static constexpr EnumName<JobTemplate> names[] = {{JobTemplate::dependencyCheck, "dependencyCheck"},
                                                      {JobTemplate::failingTests, "failingTests"},
                                                      {JobTemplate::changelogDraft, "changelogDraft"},
                                                      {JobTemplate::errorTriage, "errorTriage"}};
    return names;
}

namespace {

// Each array element becomes one paragraph. Adjacent string literals without a comma between them
// are joined by the language into a single element, so a comma added or lost in the prompts below
// changes where paragraphs break.
QString paragraphs(std::initializer_list<const char *> parts)
{
    QStringList list;
    for (const char *part : parts)
        list << QString::fromUtf8(part);
    return list.join(QStringLiteral("\n\n"));
}

QString templateName(JobTemplate t)
{
    // Here and in the other switches over templates, errorTriage leaves the switch and takes the
    // return after it, so the function has a result on every path.
    switch (t) {
    case JobTemplate::dependencyCheck:
        return QStringLiteral("Dependency check");
    case JobTemplate::failingTests:
        return QStringLiteral("Failing tests");
    case JobTemplate::changelogDraft:
        return QStringLiteral("Changelog draft");
    case JobTemplate::errorTriage:
        break;
    }
    return QStringLiteral("Error triage");
}

JobSchedule templateSchedule(JobTemplate t)
{
    switch (t) {
    case JobTemplate::dependencyCheck:
        return JobSchedule(JobSchedule::Weekly{{2}, JobTime{9, 0}});
    case JobTemplate::failingTests:
        return JobSchedule(JobSchedule::Daily{{JobTime{7, 0}}});
    case JobTemplate::changelogDraft:
        return JobSchedule(JobSchedule::Weekly{{6}, JobTime{16, 0}});
    case JobTemplate::errorTriage:
        break;
    }
    return JobSchedule(JobSchedule::Daily{{JobTime{9, 0}}});
}

QString templatePrompt(JobTemplate t)
{
    switch (t) {
    case JobTemplate::dependencyCheck:
        // The note key is built from the package name, so repeated checks use the same key for the
        // same package. The last paragraph covers the quiet case, in which the agent is told to
        // file nothing at all.
        return paragraphs(
            {"Check this folder's dependencies. Use the package manager the folder uses: npm, yarn or pnpm (outdated "
             "and audit), cargo, go, or pip.",
             "File one note per package with a security advisory and one per package with a new major version. Give "
             "the note the key \"deps:<package>\". Put the package, installed version, new version and severity in a "
             "table block, and say in the note's next sentence what to update. Say what the advisory or the major "
             "update changes in the detail. Don't change any files.",
             "When nothing is vulnerable and nothing has a new major version, file nothing."});
    case JobTemplate::failingTests:
        // Counts on the test output standing above the prompt. makeJobFromTemplate provides for
        // that with the job's shell command; without the command the first sentence would refer to
        // nothing.
        return paragraphs(
            {"Bramblet ran the tests before you, and their output is above. Look into each failing test: read the test "
             "and the code it tests, and check the recent commits that touched them.",
             "File one note per failing test with the key \"test:<file>:<test name>\". Put the test file, the test "
             "name "
             "and the commit that brought the failure in, when you can tell, in a facts block. Say what fails and the "
             "likely cause in the detail. Don't change any files."});
    case JobTemplate::changelogDraft:
        // The fallback to the last 7 days covers folders without tags, and the key then uses the
        // week in place of the tag.
        return paragraphs(
            {"Write a changelog for the commits since the latest git tag, or for the last 7 days when the folder has "
             "no "
             "tags.",
             "File one draft item with the key \"changelog:<latest tag or week>\". Group the entries under Added, "
             "Changed and Fixed, one line per change, written for the people who use the project. Leave out commits "
             "that only touch tests, formatting or the build."});
    case JobTemplate::errorTriage:
        break;
    }
    // Names two sources because a new job from this template has no MCP servers set here. Until
    // some are added, the agent is left with the log files, which the Read, Grep and Glob tools
    // can reach.
    return paragraphs(
        {"Look for new or growing errors since yesterday. Read them from the error tracker in this job's MCP servers, "
         "or from the log files in this folder when the job has none.",
         "File one note per error that is new or happens more often, with a stable key such as \"error:<issue id>\". "
         "Put how often the error happened since yesterday and the day before in a numbers block, and where in the "
         "code the error comes from in a facts block. Say the likely cause in the detail. Don't change any files.",
         "When nothing is new or growing, file nothing."});
}

} // namespace

// Each list holds what its prompt needs for looking, and none names a tool for editing files, in
// keeping with the prompts that say not to change any. An entry ending in a wildcard accepts
// further arguments, while one without it stands for that exact command, so widening an entry
// needs a look at what the extra arguments could do.
QStringList templateAllowedTools(JobTemplate t)
{
    switch (t) {
    case JobTemplate::dependencyCheck:
        // Audits only in their reporting forms: a trailing wildcard would also allow "npm audit fix
        // --force" (installs packages and runs their scripts).
        return {QStringLiteral("Read"),
                QStringLiteral("Grep"),
                QStringLiteral("Glob"),
                QStringLiteral("Bash(npm outdated *)"),
                QStringLiteral("Bash(npm audit)"),
                QStringLiteral("Bash(npm audit --json)"),
                QStringLiteral("Bash(yarn outdated *)"),
                QStringLiteral("Bash(yarn audit)"),
                QStringLiteral("Bash(yarn audit --json)"),
                QStringLiteral("Bash(yarn npm audit)"),
                QStringLiteral("Bash(yarn npm audit --json)"),
                QStringLiteral("Bash(pnpm outdated *)"),
                QStringLiteral("Bash(pnpm audit)"),
                QStringLiteral("Bash(pnpm audit --json)"),
                QStringLiteral("Bash(cargo update --dry-run *)"),
                QStringLiteral("Bash(go list *)"),
                QStringLiteral("Bash(pip list *)")};
    case JobTemplate::failingTests:
        // git log and git show serve the part of the prompt that asks for recent commits and the
        // one that brought a failure in. Running the tests isn't listed, because the job's own
        // command does that before the agent starts.
        return {QStringLiteral("Read"), QStringLiteral("Grep"), QStringLiteral("Glob"),
                QStringLiteral("Bash(git log *)"), QStringLiteral("Bash(git show *)")};
    case JobTemplate::changelogDraft:
        // Tags are listed, never made or deleted.
        return {QStringLiteral("Read"), QStringLiteral("Bash(git describe *)"), QStringLiteral("Bash(git log *)"),
                QStringLiteral("Bash(git tag --list)"), QStringLiteral("Bash(git tag --list *)")};
    case JobTemplate::errorTriage:
        break;
    }
    return {QStringLiteral("Read"), QStringLiteral("Grep"), QStringLiteral("Glob")};
}

// The first match wins, so the order matters: a folder with both package.json and Cargo.toml gets
// a JavaScript command. Only files directly in the folder are looked at, not those in subfolders,
// and their contents aren't read.
std::optional<QString> detectedTestCommand(const QString &folder)
{
    const auto has = [&](const char *name) { return QFileInfo::exists(folder + u'/' + QLatin1String(name)); };
    if (has("package.json")) {
        // The lock file tells which package manager the project uses; npm is the fallback when
        // none of these is present. With both a pnpm and a yarn lock file, pnpm is chosen.
        if (has("pnpm-lock.yaml"))
            return QStringLiteral("pnpm test");
        if (has("yarn.lock"))
            return QStringLiteral("yarn test");
        // "bun run test" runs the test script from package.json, whereas "bun test" would start
        // Bun's own test runner. Either lock file name is accepted.
        if (has("bun.lockb") || has("bun.lock"))
            return QStringLiteral("bun run test");
        return QStringLiteral("npm test");
    }
    if (has("Cargo.toml"))
        return QStringLiteral("cargo test");
    if (has("go.mod"))
        return QStringLiteral("go test ./...");
    if (has("Package.swift"))
        return QStringLiteral("swift test");
    if (has("mix.exs"))
        return QStringLiteral("mix test");
    // One of the three files is enough.
    if (has("pyproject.toml") || has("pytest.ini") || has("setup.py"))
        return QStringLiteral("pytest");
    return std::nullopt;
}

Job makeJobFromTemplate(JobTemplate t, const QUuid &workspaceId, const Project &project)
{
    Job job;
    job.id = QUuid::createUuid();
    job.name = templateName(t);
    job.workspaceId = workspaceId;
    job.projectId = project.id;
    job.harness = AgentType::claude();
    job.prompt = templatePrompt(t);
    job.schedule = templateSchedule(t);
    // The schedule from the template is filled in but switched off, so it doesn't start the job
    // until it is turned on.
    job.isScheduleOn = false;
    // Ties the job to the computer it is created on, which is what runsOnThisComputer later
    // compares.
    job.runsOn = thisComputer();
    job.launch.values.insert(QStringLiteral("permissionMode"), AgentSettingValue(QStringLiteral("default")));
    // The job gets its own copy of the list, so a later change to a template reaches only jobs
    // made after it. As part of the launch settings, the list also goes into jobSettingsHash.
    job.launch.values.insert(QStringLiteral("allowedTools"), AgentSettingValue(templateAllowedTools(t)));
    if (t == JobTemplate::failingTests) {
        const std::optional<QString> command = detectedTestCommand(project.rootPath);
        // The suffix sends the command's standard output to standard error, so "npm test" becomes
        // "npm test 1>&2". When no command was detected the entry is still added, with its name
        // and an empty command text, and the suffix is left off.
        job.commands = {JobShellCommand{QStringLiteral("Run the tests"),
                                        command ? *command + QStringLiteral(" 1>&2") : QString(), std::nullopt, 30}};
        job.agentStart = JobAgentStart::whenOutput;
        // Test runners exit with an error when a test fails, and that is the very case this job is
        // for, so a failed command is handed to the agent.
        job.commandFailure = JobCommandFailure::passToAgent;
    }
    job.createdAt = QDateTime::currentDateTimeUtc();
    // Copied rather than read from the clock again, so a job that was never edited has two equal
    // times.
    job.updatedAt = job.createdAt;
    return job;
}

} // namespace bramblet

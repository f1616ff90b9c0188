#pragma once

// The four ready-made jobs the jobs pages offer. Each fixes a name, a prompt, a schedule (set but
// off) and the tools the agent may use without asking; the failing-tests job also runs the
// project's tests first, with the command found from the folder's marker files. The tool rules are
// read-only forms: an unattended agent that is told not to change files gets no rule that would let
// it install packages or delete tags.

#include "model/EnumText.h"
#include "model/Job.h"
#include "model/Project.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace bramblet {

enum class JobTemplate { dependencyCheck, failingTests, changelogDraft, errorTriage };
EnumNames<JobTemplate> enumNames(JobTemplate);

// A new job from the template, for the workspace and project; not saved.
Job makeJobFromTemplate(JobTemplate jobTemplate, const QUuid &workspaceId, const Project &project);
// The template's rules for tools the agent may use without asking.
QStringList templateAllowedTools(JobTemplate jobTemplate);
// "npm test", "cargo test", ... from the marker files in the folder; none when nothing is known.
std::optional<QString> detectedTestCommand(const QString &folder);

} // namespace bramblet

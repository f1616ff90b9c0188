#pragma once

// Short sentences that say what changed in a job since a person confirmed it on this computer
// ("The agent changed from ...", "2 commands added: ...", "Step 3 of the prompt changed"), or,
// without a confirmed definition, what the job does. The review sheet lists them all; the status
// bar and the notification of a waiting job show the first one. The rows a person confirms are
// those of JobDefinitionReview, which show every setting; these lines are the summary.

#include "jobs/JobDefinition.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>
#include <utility>

namespace bramblet {

struct JobReviewSummaryLine {
    enum class Kind { added, removed, changed };
    Kind kind = Kind::changed;
    QString text; // a whole sentence without the final full stop
    bool operator==(const JobReviewSummaryLine &) const = default;
};

// How rules are named in sentences: shell commands "Bash(...)", MCP tools "mcp__...", other tools.
struct JobRuleCategory {
    const char *one;
    const char *many;
    bool operator==(const JobRuleCategory &other) const { return std::string_view(one) == other.one; }
};
inline constexpr JobRuleCategory shellCommandRules{"shell command", "shell commands"};
inline constexpr JobRuleCategory mcpToolRules{"MCP tool", "MCP tools"};
inline constexpr JobRuleCategory toolRules{"tool", "tools"};

namespace jobreview {

// The differences from the confirmed definition, or the overview when there is none.
QList<JobReviewSummaryLine> summaryLines(const JobDefinition &current, const std::optional<JobDefinition> &confirmed);
QList<JobReviewSummaryLine> overviewLines(const JobDefinition &definition);

QList<JobReviewSummaryLine> commandChangeLines(const QList<JobShellCommand> &current,
                                               const QList<JobShellCommand> &confirmed);
QList<JobReviewSummaryLine> launchChangeLines(const AgentProviderLaunchSettings &current,
                                              const AgentProviderLaunchSettings &confirmed, const QString &prefix);
QList<JobReviewSummaryLine> listChangeLines(const QStringList &current, const QStringList &confirmed,
                                            const QString &one, const QString &many);
// `label` is "the prompt" or "its prompt".
QList<JobReviewSummaryLine> promptChangeLines(const QString &current, const QString &confirmed, const QString &label);
QList<JobReviewSummaryLine> actionChangeLines(const QList<JobDefinition::Action> &current,
                                              const QList<JobDefinition::Action> &confirmed);

// Each category that holds one of the rules, in category order, with the rules' shown texts.
QList<std::pair<JobRuleCategory, QStringList>> ruleCategories(const QStringList &rules);
// "2. Test" and "2) Test" are step 2; "2.Test", " 2. Test" and "2." are no step.
std::optional<qint64> stepNumber(const QString &line);
// The setting's title for the first agent program that knows the key, else the key.
QString settingTitle(const QString &key);
// "a, b, c and 2 more" with limit 3; "a and b"; "a"; "".
QString listText(const QStringList &items, int limit);

} // namespace jobreview
} // namespace bramblet

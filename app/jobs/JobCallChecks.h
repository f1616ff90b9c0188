#pragma once

// The checks of a closing call, run when an action is saved, when a job arrives through the API
// and again right before the call: program and arguments of a command call, server, tool and
// arguments of an MCP call, the environment names it passes, whether a program may be called at
// all, where a bare program name lies on the login PATH, and which allowed tools would let an agent
// send mail. Each answers with the first problem as one sentence, or none.

#include "model/JobCall.h"
#include "model/JobFieldDeclaration.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

bool hasLineBreakOrControlCharacter(const QString &text);
// "{word}": braces around more than nothing, with no braces or white space inside.
bool looksLikePlaceholder(const QString &text);

// `owner` is the action's name as messages show it; `textAllowed` is true for run actions.
std::optional<QString> commandCallArgumentProblem(const QString &owner, const QList<JobFieldDeclaration> &fields,
                                                  bool textAllowed, const JobCommandCall &call);
std::optional<QString> mcpCallProblem(const QString &owner, const QList<JobFieldDeclaration> &fields, bool textAllowed,
                                      const JobMCPCall &call);
std::optional<QString> environmentNameProblem(const QStringList &names);
// Refuses a program that is not absolute, lies inside one of the workspace's folders (links
// resolved), is missing or is not an executable file.
std::optional<QString> commandProgramProblem(const QString &program, const QStringList &folders);
QString programMovedText(const QString &program);
// The first executable file of that name in the PATH's absolute folders; an absolute name as is.
std::optional<QString> resolveProgramOnPath(const QString &name, const QString &path);

bool isMailServerName(const QString &server);
// The allowed-tool entries that would let an agent send mail.
QStringList mailToolNames(const QStringList &allowedTools);

} // namespace bramblet

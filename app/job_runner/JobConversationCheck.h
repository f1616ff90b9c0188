#pragma once

// Whether an agent's conversation can still be continued, judged by the agent's own files: Claude
// Code keeps one "<session id>.jsonl" in a folder directly under ~/.claude/projects, Codex a
// session file somewhere below ~/.codex/sessions. Other agents are taken at their word. A run whose
// agent never started has a session id but no such file, so nothing offers to open it.

#include <QString>

namespace bramblet {

bool jobConversationExists(const QString &harnessId, const QString &sessionId, const QString &home);

} // namespace bramblet

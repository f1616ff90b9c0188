#pragma once

#include <QString>

namespace bramblet::PromptDetector {

// Whether the text a program left waiting at the end of its output asks the user something:
// "? Pick one", "(y/n)?", "[Y/n]?", "Password: ". Logs the pattern that matched.
bool isPrompt(const QString &text);

// Whether the text starts like a log record (a time stamp, a level tag), which is never a prompt.
bool looksLikeLogLine(const QString &text);

} // namespace bramblet::PromptDetector

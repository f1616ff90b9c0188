#pragma once

// The user's own MCP server definitions (the agent's ~/.claude.json), read for jobs: a job saves a
// server's program, arguments and variable names, and each run or closing call takes the values
// from the definition as it is then, after checking it still matches what the user approved. A
// run's agent gets its servers in a file of a private folder of the session's runtime folder: the
// file holds the servers' credentials, so it never goes to the shared temporary folder.

#include <QString>

namespace bramblet::UserMCPServers {

// $XDG_RUNTIME_DIR/bramblet/job-mcp (Qt's private runtime folder when the variable is unset).
QString runConfigFolder();
// The same with the links of its parent resolved, as a sandbox names it.
QString runConfigFolderPath();

} // namespace bramblet::UserMCPServers

#pragma once

// Hands the terminal core's diagnostic lines (the process's start failures, the reader thread's
// read and poll errors, the I/O trace) to the application's one logger, so they arrive whole with
// every other log line and a LogCapture sees them. The program calls it once at start-up.

namespace Gossamvex {

void sendDiagnosticLinesToLog();

} // namespace Gossamvex

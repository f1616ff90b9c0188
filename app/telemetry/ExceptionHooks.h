#pragma once

// Exceptions that nothing caught. Qt does not let an exception pass through its event loop, so the
// program's application object reports one that leaves an event handler (and lets it go on, so
// the end that follows is the platform's own); std::terminate reports what ended the program,
// unless that very exception was reported on its way already. Reports go through the crash
// reporter, and so only while crash reports are on; the client writes them to its outbox at once,
// and the next start sends them.

#include <QString>

namespace bramblet {

struct CapturedException;

namespace exceptionhooks {

// The exception being handled now, with the stack where it is asked. Call it inside a catch block.
CapturedException describeCurrentException(const QString &mechanism);
// Reports the exception being handled now once; a second report of the same exception is ignored.
void reportCurrentException(const QString &mechanism);
// std::set_terminate: reports, then ends the program as the handler before it would.
void installTerminateHandler();

} // namespace exceptionhooks

} // namespace bramblet

#include "terminal/view/TerminalDiagnosticsLog.h"

#include "model/Log.h"
#include "terminal/core/DiagnosticLine.h"

#include <QString>

namespace Gossamvex {

void sendDiagnosticLinesToLog()
{
    // The lines carry their own tags ("[LocalProcess] ...") or none; they are written as they are.
    setDiagnosticLineSink(
        [](std::string_view line) { bramblet::logLine(QString::fromUtf8(line.data(), qsizetype(line.size()))); });
}

} // namespace Gossamvex

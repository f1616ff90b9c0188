/*
 * Reports exceptions that escape event delivery, and installs the terminate handler once the
 * QApplication base exists.
 */
#include "shell/ReportingApplication.h"

#include "telemetry/ExceptionHooks.h"

namespace bramblet {

ReportingApplication::ReportingApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    exceptionhooks::installTerminateHandler();
}

bool ReportingApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        exceptionhooks::reportCurrentException(QStringLiteral("QApplication.notify"));
        // Rethrown unchanged, so reporting doesn't swallow the exception.
        throw;
    }
}

} // namespace bramblet

/*
 * Sets process-wide engine options; for root, a QTWEBENGINE_DISABLE_SANDBOX already in the
 * environment is kept, as setenv gets overwrite 0.
 */
#include "browser/WebEngineSetup.h"

#include <QCoreApplication>

#include <cstdlib>
#include <unistd.h>

namespace bramblet::webengine {

void prepareProcess()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
}

} // namespace bramblet::webengine

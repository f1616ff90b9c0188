/*
 * Reads the environment flag in a static initialiser, which runs once even if several threads call
 * together.
 */
#include "model/TestRun.h"

#include <QByteArray>
#include <QtGlobal>

namespace bramblet {

bool isTestRun()
{
    static const bool value = [] {
        const QByteArray flag = qgetenv("BRAMBLET_TEST_RUN");
        return !flag.isEmpty() && flag != "0";
    }();
    return value;
}

} // namespace bramblet

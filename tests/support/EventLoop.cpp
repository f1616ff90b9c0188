#include "EventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace bramblet::test {

namespace {

// Counts every event the thread's objects receive while it is installed on the application.
class EventCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *) override
    {
        ++count;
        return false;
    }
};

} // namespace

bool runPostedEvents(int timeoutMs)
{
    // Each round posts a marker behind everything already posted and turns the loop until the
    // marker has run; a round in which the marker was the only event left the queue empty.
    EventCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    const QDeadlineTimer deadline(timeoutMs);
    bool quiet = false;
    while (!quiet && !deadline.hasExpired()) {
        QObject marker;
        bool ran = false;
        QMetaObject::invokeMethod(
            &marker, [&ran] { ran = true; }, Qt::QueuedConnection);
        counter.count = 0;
        while (!ran && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
        }
        quiet = ran && counter.count == 1;
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    if (!quiet) {
        ADD_FAILURE() << "the event loop was still busy after " << timeoutMs << " ms";
    }
    return quiet;
}

} // namespace bramblet::test

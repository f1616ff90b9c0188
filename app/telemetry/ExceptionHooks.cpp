/*
 * Turns the exception being handled, or a bare std::terminate, into a CapturedException and hands
 * it to CrashReporter. installTerminateHandler puts onTerminate in place and remembers the handler
 * before it; onTerminate reports first and then passes on to that one. reportCurrentException
 * drops a repeat by comparing with the last exception reported on the same thread.
 */
#include "telemetry/ExceptionHooks.h"

#include "telemetry/CrashReporter.h"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <typeinfo>

namespace bramblet::exceptionhooks {

namespace {

std::terminate_handler previousTerminate = nullptr;
// Holding the pointer keeps the exception alive, so a later one cannot get its address and pass
// for a repeat.
thread_local std::exception_ptr lastReported;

QString demangled(const char *name)
{
    int status = 0;
    // The buffer comes from malloc and is ours to free; on failure the raw name is used.
    char *readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString text = QString::fromLatin1(status == 0 && readable ? readable : name);
    std::free(readable);
    return text;
}

QList<quintptr> currentFrames()
{
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    QList<quintptr> addresses;
    // The first two are this function and its caller here.
    for (int i = 2; i < count; ++i) {
        addresses.append(reinterpret_cast<quintptr>(frames[i]));
    }
    return addresses;
}

[[noreturn]] void onTerminate()
{
    if (std::current_exception()) {
        reportCurrentException(QStringLiteral("std::terminate"));
    } else {
        CapturedException called;
        called.type = QStringLiteral("std::terminate");
        called.mechanism = QStringLiteral("std::terminate");
        called.frames = currentFrames();
        CrashReporter::shared().reportException(called);
    }
    if (previousTerminate) {
        previousTerminate();
    }
    std::abort();
}

} // namespace

CapturedException describeCurrentException(const QString &mechanism)
{
    CapturedException described;
    described.mechanism = mechanism;
    described.frames = currentFrames();
    const std::type_info *type = abi::__cxa_current_exception_type();
    described.type = type ? demangled(type->name()) : QStringLiteral("unknown");
    // Rethrowing is the way to reach what(); an exception not derived from std::exception leaves
    // the value empty.
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &error) {
            described.value = QString::fromUtf8(error.what());
        } catch (...) {}
    }
    return described;
}

void reportCurrentException(const QString &mechanism)
{
    const std::exception_ptr current = std::current_exception();
    if (!current || current == lastReported) {
        return;
    }
    lastReported = current;
    CrashReporter::shared().reportException(describeCurrentException(mechanism));
}

void installTerminateHandler()
{
    const std::terminate_handler before = std::set_terminate(onTerminate);
    // On a second install the handler before is onTerminate itself; storing it would make it call
    // itself without end.
    if (before != onTerminate) {
        previousTerminate = before;
    }
}

} // namespace bramblet::exceptionhooks

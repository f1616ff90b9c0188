#pragma once

// Keeps the computer from idling into sleep while a job's agent or commands work. The runner takes
// the inhibitor when the first process starts and releases it when the last one ends; it never
// holds it for runs that only wait in the queue. The desktop's implementation asks logind for an
// "idle" block lock and keeps the descriptor it answers with; tests give a recording fake.

#include <QString>

#include <memory>

namespace bramblet {

class JobIdleInhibitor {
public:
    virtual ~JobIdleInhibitor() = default;
    // True when the lock is held afterwards; a refused take is tried again at the next change.
    virtual bool take(const QString &why) = 0;
    virtual void release() = 0;

    // logind's Inhibit("idle", ..., "block") on the system bus.
    static std::unique_ptr<JobIdleInhibitor> logind();
};

} // namespace bramblet

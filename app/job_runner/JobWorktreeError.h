#pragma once

// The error of every job worktree operation; its description is the sentence the user reads.

#include "model/Error.h"

namespace bramblet {

class JobWorktreeError : public Error {
public:
    explicit JobWorktreeError(QString message)
        : Error(std::move(message))
    {}
    QString message() const { return description(); }
    QString domain() const override { return QStringLiteral("JobWorktreeError"); }
    bool operator==(const JobWorktreeError &other) const { return description() == other.description(); }
};

} // namespace bramblet

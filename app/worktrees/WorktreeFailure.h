#pragma once

// The one error of every worktree operation. It has no cases: the operation that fails writes the
// whole sentence the user reads, and callers show `message()` unchanged in their alert or sheet.

#include "model/Error.h"

namespace bramblet {

class WorktreeFailure : public Error {
public:
    explicit WorktreeFailure(QString message);

    QString message() const { return description(); }
    QString domain() const override;
};

} // namespace bramblet

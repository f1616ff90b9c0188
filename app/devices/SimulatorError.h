#pragma once

// The failure of a device operation: one whole sentence for the user or the agent, shown or
// forwarded unchanged. Device operations hand it back instead of throwing.

#include <QString>

namespace bramblet {

struct SimulatorError {
    QString message;
    bool operator==(const SimulatorError &) const = default;
};

} // namespace bramblet

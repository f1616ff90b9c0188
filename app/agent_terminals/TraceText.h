#pragma once

// How the agent terminals' trace and log lines write a flag: "true" or "false".

#include <QString>

namespace bramblet {

inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace bramblet

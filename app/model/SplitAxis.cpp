#include "model/SplitAxis.h"

namespace bramblet {

QString rawValue(SplitAxis axis)
{
    return axis == SplitAxis::horizontal ? QStringLiteral("horizontal") : QStringLiteral("vertical");
}

std::optional<SplitAxis> splitAxisFromRawValue(const QString &text)
{
    if (text == QLatin1String("horizontal")) {
        return SplitAxis::horizontal;
    }
    if (text == QLatin1String("vertical")) {
        return SplitAxis::vertical;
    }
    return std::nullopt;
}

} // namespace bramblet

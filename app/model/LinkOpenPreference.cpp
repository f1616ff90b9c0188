#include "model/LinkOpenPreference.h"

namespace bramblet {

QString rawValue(LinkOpenPreference preference)
{
    switch (preference) {
    case LinkOpenPreference::ask:
        return QStringLiteral("ask");
    case LinkOpenPreference::panel:
        return QStringLiteral("panel");
    case LinkOpenPreference::browser:
        break;
    }
    return QStringLiteral("browser");
}

std::optional<LinkOpenPreference> linkOpenPreferenceFromRawValue(const QString &text)
{
    for (auto p : {LinkOpenPreference::ask, LinkOpenPreference::panel, LinkOpenPreference::browser}) {
        if (rawValue(p) == text) {
            return p;
        }
    }
    return std::nullopt;
}

} // namespace bramblet

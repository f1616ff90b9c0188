#include "model/MediaSection.h"

#include "model/Json.h"

namespace bramblet {

QString MediaSection::rawValue(Source source)
{
    return source == Source::agent ? QStringLiteral("agent") : QStringLiteral("user");
}

std::optional<MediaSection::Source> MediaSection::sourceFromRawValue(const QString &text)
{
    if (text == QLatin1String("agent")) {
        return Source::agent;
    }
    if (text == QLatin1String("user")) {
        return Source::user;
    }
    return std::nullopt;
}

MediaSection::Source MediaSection::sourceFromJson(const QJsonValue &value)
{
    const QString text = json::toString(value);
    if (auto source = sourceFromRawValue(text)) {
        return *source;
    }
    throw JsonError(QStringLiteral("unknown value \"%1\"").arg(text));
}

} // namespace bramblet

#include "model/MediaSection.h"

#include "model/Json.h"

namespace bramblet {

MediaSection::Source MediaSection::sourceFromJson(const QJsonValue &value)
{
    const QString text = json::toString(value);
    if (auto source = enumFromText<MediaSection::Source>(text)) {
        return *source;
    }
    throw JsonError(QStringLiteral("unknown value \"%1\"").arg(text));
}

EnumNames<MediaSection::Source> enumNames(MediaSection::Source)
{
    static constexpr EnumName<MediaSection::Source> names[] = {{MediaSection::Source::agent, "agent"},
                                                               {MediaSection::Source::user, "user"}};
    return names;
}

} // namespace bramblet

#include "model/WhisperMethod.h"

#include "model/Json.h"

namespace bramblet {

QString WhisperMethod::settingsSummary() const
{
    switch (m_value) {
    case local:
        return QStringLiteral("Free. Bramblet transcribes on your computer with whisper.cpp, which comes with "
                              "Bramblet, while you speak. Recordings stay on your computer. Transcription on an "
                              "Intel computer is slow, so the OpenAI API is the better choice for this computer.");
    case api:
        return QStringLiteral("Bramblet sends recordings to OpenAI with your API key, about $0.006 a minute.");
    case none:
        break;
    }
    return QStringLiteral("No voice input.");
}

QString WhisperMethod::explanation() const
{
    switch (m_value) {
    case local:
        return QStringLiteral("Free. Recordings stay on your computer. Bramblet downloads the speech model you "
                              "choose. Transcription on an Intel computer is slow, so the OpenAI API is the "
                              "better choice for this computer.");
    case api:
        return QStringLiteral("Bramblet sends each recording to OpenAI with your API key, about $0.006 a minute. "
                              "Any language.");
    case none:
        break;
    }
    return QStringLiteral("No voice input.");
}

WhisperMethod WhisperMethod::fromJson(const QJsonValue &value)
{
    return json::toEnum<WhisperMethod>(value);
}

QJsonValue WhisperMethod::toJson() const
{
    return enumText(*this);
}

EnumNames<WhisperMethod::Value> enumNames(WhisperMethod::Value)
{
    static constexpr EnumName<WhisperMethod::Value> names[] = {
        {WhisperMethod::local, "local"}, {WhisperMethod::api, "api"}, {WhisperMethod::none, "none"}};
    return names;
}

} // namespace bramblet

/*
 * Supplies the user-facing texts for each transcription method and its stored name. Both texts
 * depend on whether the engine is installed, but only for local transcription. Reading and writing
 * go through the single name table in enumNames, so the two directions cannot disagree.
 */
#include "model/WhisperMethod.h"

#include "model/Json.h"

namespace bramblet {

QString WhisperMethod::settingsSummary(bool engineIncluded) const
{
    // There is no default case, so a compiler can warn when a new method lacks a text; until it
    // has one, it would get the "No voice input." text below.
    switch (m_value) {
    case local:
        if (engineIncluded)
            return QStringLiteral("Free. Bramblet transcribes on your computer with whisper.cpp, which comes with "
                                  "Bramblet, while you speak. Recordings stay on your computer.");
        return QStringLiteral("Free. Bramblet transcribes on your computer with the whisper program you choose. "
                              "Recordings stay on your computer.");
    case api:
        return QStringLiteral("Bramblet sends recordings to OpenAI with your API key, about $0.006 a minute.");
    case none:
        break;
    }
    return QStringLiteral("No voice input.");
}

QString WhisperMethod::explanation(bool engineIncluded) const
{
    switch (m_value) {
    case local:
        // Without the included engine the text must also tell the user where to choose a program,
        // since the downloaded model alone cannot transcribe.
        if (engineIncluded)
            return QStringLiteral("Free. Recordings stay on your computer. Bramblet downloads the speech model you "
                                  "choose.");
        return QStringLiteral("Free. Recordings stay on your computer. Bramblet downloads the speech model you "
                              "choose; the whisper program you choose in Settings → Voice transcribes with it.");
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

// The unnamed argument only selects this overload by its type. The strings are the stored format:
// renaming one would make existing settings fail to load, because unknown strings throw.
EnumNames<WhisperMethod::Value> enumNames(WhisperMethod::Value)
{
    static constexpr EnumName<WhisperMethod::Value> names[] = {
        {WhisperMethod::local, "local"}, {WhisperMethod::api, "api"}, {WhisperMethod::none, "none"}};
    return names;
}

} // namespace bramblet

#include "model/WhisperMethod.h"

#include "model/Json.h"

namespace bramblet {

const QList<WhisperMethod> &WhisperMethod::allCases()
{
    static const QList<WhisperMethod> cases{local, api, none};
    return cases;
}

QString WhisperMethod::rawValue() const
{
    switch (m_value) {
    case local:
        return QStringLiteral("local");
    case api:
        return QStringLiteral("api");
    case none:
        break;
    }
    return QStringLiteral("none");
}

std::optional<WhisperMethod> WhisperMethod::fromRawValue(const QString &text)
{
    for (const WhisperMethod m : allCases()) {
        if (m.rawValue() == text) {
            return m;
        }
    }
    return std::nullopt;
}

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
    const QString text = json::toString(value);
    if (auto method = fromRawValue(text)) {
        return *method;
    }
    throw JsonError(QStringLiteral("unknown value \"%1\"").arg(text));
}

} // namespace bramblet

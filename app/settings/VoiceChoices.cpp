/*
 * Works out from the voice settings and the disk which speech model would be used, and translates
 * retention menu entries to stored values and back. speechModelInUse takes the configured model if
 * it passes the size test, and otherwise the first match from defaultSpeechModelPath, whose last
 * candidates depend on the program. Nothing is cached here, so each of these lookups reads the
 * disk again.
 */
#include "settings/VoiceChoices.h"

#include "model/AddressText.h"
#include "model/Paths.h"
#include "voice/LocalWhisperService.h"

#include <QDir>
#include <QFileInfo>

namespace bramblet {

namespace {

// Decimal megabytes: 39,999,999 bytes are refused and 40,000,000 accepted. Only the size is
// tested, not the content.
constexpr qint64 kSpeechModelMinimumBytes = 40'000'000;

// A path that leads to no executable file counts as no program, so the folders around it are not
// searched for models.
std::optional<QString> executableOrNone(const std::optional<QString> &path)
{
    return path && isExecutableFile(*path) ? path : std::nullopt;
}

} // namespace

bool isSpeechModelFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() >= kSpeechModelMinimumBytes;
}

bool isExecutableFile(const QString &path)
{
    // Both tests are needed, since folders usually carry the execute bit too.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString speechModelFolder()
{
    return paths::join(applicationSupportFolder(), QStringLiteral("whisper"));
}

std::optional<QString> defaultSpeechModelPath(const std::optional<QString> &programPath)
{
    QStringList candidates;
    for (const SpeechModel model : SpeechModel::allCases()) {
        candidates.append(model.localPath());
    }
    candidates.append(paths::join(speechModelFolder(), QStringLiteral("ggml-base.en.bin")));
    candidates.append(QStringLiteral("/usr/local/share/whisper-cpp/models/ggml-base.en.bin"));
    candidates.append(QStringLiteral("/usr/share/whisper-cpp/models/ggml-base.en.bin"));
    if (programPath) {
        // For a program /opt/w/bin/whisper the two folders are /opt/w/share/whisper-cpp/models and
        // /opt/w/bin/models.
        const QDir folder = QFileInfo(*programPath).dir();
        candidates.append(
            QDir::cleanPath(folder.filePath(QStringLiteral("../share/whisper-cpp/models/ggml-base.en.bin"))));
        candidates.append(folder.filePath(QStringLiteral("models/ggml-base.en.bin")));
    }
    for (const QString &candidate : candidates) {
        if (isSpeechModelFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool isLocalWhisperReady(const VoiceSettings &voice)
{
    // The same test dictation makes before it records.
    return LocalWhisperService::isLocalTranscriptionAvailable(voice);
}

// A configured model that is gone or too small gives way to the default search, while the setting
// itself stays. At most one of model and ownFile is set, and neither when no file is found.
SpeechModelInUse speechModelInUse(const VoiceSettings &voice)
{
    SpeechModelInUse inUse;
    const std::optional<QString> program = executableOrNone(voice.localWhisperPath);
    if (voice.localWhisperModelPath && isSpeechModelFile(*voice.localWhisperModelPath)) {
        inUse.path = voice.localWhisperModelPath;
    } else {
        inUse.path = defaultSpeechModelPath(program);
    }
    if (inUse.path) {
        inUse.model = SpeechModel::forModelPath(*inUse.path);
        if (!inUse.model) {
            inUse.ownFile = inUse.path;
        }
    }
    return inUse;
}

QString speechModelRowTitle(SpeechModel model)
{
    switch (model) {
    case SpeechModel::baseEnglish:
        return QStringLiteral("Base");
    case SpeechModel::smallEnglish:
    case SpeechModel::small:
        return QStringLiteral("Small");
    case SpeechModel::largeTurbo:
        return QStringLiteral("Large v3");
    }
    return {};
}

// Two models share the title "Small", so the language is added to it.
QString speechModelDeleteTitle(SpeechModel model)
{
    return QStringLiteral("Delete the %1, %2 speech model?").arg(speechModelRowTitle(model), model.language());
}

QString speechModelDeleteMessage(SpeechModel model)
{
    return QStringLiteral("Bramblet deletes %1, %2 MB, from %3. You can download the model again here.")
        .arg(model.fileName())
        .arg(model.shownMegabytes())
        .arg(speechModelFolder());
}

QList<qint64> transcriptionRetentionChoices()
{
    return {0, 7, 30, 90, 365};
}

qint64 transcriptionRetentionChoice(const std::optional<qint64> &stored)
{
    return stored.value_or(0);
}

// The reverse of transcriptionRetentionChoice: 0 becomes none and 30 stays 30.
std::optional<qint64> transcriptionRetentionStored(qint64 choice)
{
    return choice == 0 ? std::nullopt : std::optional<qint64>(choice);
}

QList<qint64> audioRetentionChoices()
{
    return {-1, 7, 30, 90, 0};
}

qint64 audioRetentionChoice(const std::optional<qint64> &stored)
{
    return stored.value_or(-1);
}

// Here -1 is the entry for none, so 0 is stored as a real value and means forever, unlike in the
// transcription menu.
std::optional<qint64> audioRetentionStored(qint64 choice)
{
    return choice == -1 ? std::nullopt : std::optional<qint64>(choice);
}

QString retentionChoiceTitle(qint64 choice, bool audio)
{
    if (choice == 0) {
        return QStringLiteral("Forever");
    }
    if (audio && choice == -1) {
        return QStringLiteral("Delete after transcription");
    }
    return QStringLiteral("%1 days").arg(choice);
}

} // namespace bramblet

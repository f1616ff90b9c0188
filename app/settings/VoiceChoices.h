#pragma once

// What the Voice page and its speech model list decide from the voice settings and the files on
// disk: whether local transcription is ready, which model file it would use, the retention
// menus' choices, and the texts of the model rows. File checks are plain size and mode reads.

#include "model/SpeechModel.h"
#include "model/VoiceSettings.h"

#include <QList>
#include <QString>

#include <optional>

namespace bramblet {

// A file of at least 40,000,000 bytes; false when its size cannot be read.
bool isSpeechModelFile(const QString &path);
bool isExecutableFile(const QString &path);
// The first model file found: the catalogue's in order, "ggml-base.en.bin" beside them, the
// system's shared whisper-cpp models, then the program's own share and models folders.
std::optional<QString> defaultSpeechModelPath(const std::optional<QString> &programPath);
// A whisper program must be chosen; one that is no whisper.cpp needs no model, whisper.cpp needs one.
bool isLocalWhisperReady(const VoiceSettings &voice);

struct SpeechModelInUse {
    std::optional<QString> path;
    std::optional<SpeechModel> model; // the catalogue model of that path
    std::optional<QString> ownFile;   // the path when it is no catalogue model
};
SpeechModelInUse speechModelInUse(const VoiceSettings &voice);

// The model list's own titles and sizes.
QString speechModelRowTitle(SpeechModel model);
QString speechModelDeleteTitle(SpeechModel model);
QString speechModelDeleteMessage(SpeechModel model);
// The folder the downloaded models live in.
QString speechModelFolder();

// "Keep transcriptions": 0 (none, "Forever"), 7, 30, 90, 365.
QList<qint64> transcriptionRetentionChoices();
qint64 transcriptionRetentionChoice(const std::optional<qint64> &stored);
std::optional<qint64> transcriptionRetentionStored(qint64 choice);
// "Keep audio recordings": -1 (none, "Delete after transcription"), 7, 30, 90, 0 ("Forever").
QList<qint64> audioRetentionChoices();
qint64 audioRetentionChoice(const std::optional<qint64> &stored);
std::optional<qint64> audioRetentionStored(qint64 choice);
QString retentionChoiceTitle(qint64 choice, bool audio);

} // namespace bramblet

#include "model/SpeechModel.h"

#include "model/AddressText.h"
#include "model/Paths.h"

#include <QFileInfo>

namespace bramblet {

namespace {

struct ModelData {
    const char *file;
    qint64 minimumSize;
    const char *name;
    const char *language;
    const char *note; // nullptr: none
};

// The note of the largest model speaks of slow processors in the product's own words.
const ModelData kModels[] = {
    {"ggml-base.en-q5_1.bin", 53748909, "Base", "English", "fastest, least accurate"},
    {"ggml-small.en-q5_1.bin", 171088812, "Small", "English", "more accurate"},
    {"ggml-small-q5_1.bin", 171076938, "Small", "any language", nullptr},
    {"ggml-large-v3-turbo-q5_0.bin", 516637075, "Large v3 Turbo", "any language",
     "most accurate, slow on an Intel computer"},
};

// Where the models are downloaded from; the file name is appended unchanged.
const char *const kDownloadBase = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";

} // namespace

const QList<SpeechModel> &SpeechModel::allCases()
{
    static const QList<SpeechModel> cases{baseEnglish, smallEnglish, small, largeTurbo};
    return cases;
}

QString SpeechModel::fileName() const
{
    return QString::fromLatin1(kModels[m_value].file);
}

qint64 SpeechModel::minimumSize() const
{
    return kModels[m_value].minimumSize;
}

qint64 SpeechModel::shownMegabytes() const
{
    switch (m_value) {
    case baseEnglish:
        return 59;
    case smallEnglish:
    case small:
        return 190;
    case largeTurbo:
        return 574;
    }
    return 0;
}

QString SpeechModel::nameInTitles() const
{
    return QString::fromLatin1(kModels[m_value].name);
}

QString SpeechModel::language() const
{
    return QString::fromLatin1(kModels[m_value].language);
}

std::optional<QString> SpeechModel::qualityNote() const
{
    const char *note = kModels[m_value].note;
    return note != nullptr ? std::optional<QString>(QString::fromLatin1(note)) : std::nullopt;
}

QString SpeechModel::localPath() const
{
    return paths::join(paths::join(applicationSupportFolder(), QStringLiteral("whisper")), fileName());
}

bool SpeechModel::isDownloaded() const
{
    const QFileInfo info(localPath());
    return info.exists() && info.isFile() && info.size() >= minimumSize();
}

QUrl SpeechModel::downloadURL() const
{
    return QUrl(QString::fromLatin1(kDownloadBase) + fileName());
}

QString SpeechModel::detail() const
{
    const auto note = qualityNote();
    return note ? language() + QStringLiteral(" · ") + *note : language();
}

QString SpeechModel::label() const
{
    return QStringLiteral("Downloading ") + nameInTitles() + QStringLiteral(", ") + language();
}

std::optional<SpeechModel> SpeechModel::forModelPath(const QString &path)
{
    const QString wanted = paths::standardize(path);
    for (const SpeechModel model : allCases()) {
        if (paths::standardize(model.localPath()) == wanted) {
            return model;
        }
    }
    return std::nullopt;
}

} // namespace bramblet

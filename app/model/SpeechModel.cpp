/*
 * Describes the downloadable speech models from one constant table, indexed by the model's enum
 * value. The file name in a row leads to both the local path and the download address, and the
 * local path in turn serves the download check and the way back from a stored path to a model.
 * Texts for the user are put together from the same row.
 */
#include "model/SpeechModel.h"

#include "model/AddressText.h"
#include "model/Paths.h"

#include <QFileInfo>

#include <iterator>

namespace bramblet {

namespace {

// Constant data for one model; the accessors below turn the Latin-1 texts into QString on each
// call.
struct ModelData {
    SpeechModel::Value value;
    // Changing a name moves both the download address and the local path, so a path saved under
    // the former name no longer maps to the model.
    const char *file;
    qint64 shownMegabytes;
    // In bytes, and independent of the shown figure: the Base model shows 59 MB but is accepted
    // from 53748909 bytes.
    qint64 minimumSize;
    const char *name;
    const char *language;
    const char *note; // nullptr: none
};

// One row per model, in the order the pickers list them; a row sits at its value's index.
constexpr ModelData kModels[] = {
    {SpeechModel::baseEnglish, "ggml-base.en-q5_1.bin", 59, 53748909, "Base", "English", "fastest, least accurate"},
    {SpeechModel::smallEnglish, "ggml-small.en-q5_1.bin", 190, 171088812, "Small", "English", "more accurate"},
    {SpeechModel::small, "ggml-small-q5_1.bin", 190, 171076938, "Small", "any language", nullptr},
    {SpeechModel::largeTurbo, "ggml-large-v3-turbo-q5_0.bin", 574, 516637075, "Large v3 Turbo", "any language",
     "most accurate, slowest"},
};

// Runs at compile time, so a row out of place stops the build instead of giving a model another
// one's file and sizes.
constexpr bool rowsSitAtTheirValues()
{
    for (std::size_t i = 0; i < std::size(kModels); ++i) {
        if (static_cast<std::size_t>(kModels[i].value) != i) {
            return false;
        }
    }
    return true;
}
static_assert(rowsSitAtTheirValues(), "each model's row sits at its value's index");

// Where the models are downloaded from; the file name is appended unchanged.
const char *const kDownloadBase = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";

} // namespace

const QList<SpeechModel> &SpeechModel::allCases()
{
    static const QList<SpeechModel> cases = [] {
        QList<SpeechModel> all;
        for (const ModelData &row : kModels) {
            all.append(row.value);
        }
        return all;
    }();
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
    return kModels[m_value].shownMegabytes;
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
    // Judged by size alone, without reading the content: for Large v3 Turbo, 516637075 bytes pass
    // and one byte fewer does not. A folder of that name does not count.
    return info.exists() && info.isFile() && info.size() >= minimumSize();
}

QUrl SpeechModel::downloadURL() const
{
    return QUrl(QString::fromLatin1(kDownloadBase) + fileName());
}

QString SpeechModel::detail() const
{
    const auto note = qualityNote();
    // A model without a note shows just its language, with no separator left hanging.
    return note ? language() + QStringLiteral(" · ") + *note : language();
}

QString SpeechModel::label() const
{
    return QStringLiteral("Downloading ") + nameInTitles() + QStringLiteral(", ") + language();
}

std::optional<SpeechModel> SpeechModel::forModelPath(const QString &path)
{
    const QString wanted = paths::standardize(path);
    // Both sides are standardised so that different spellings of one path can match. The file need
    // not exist, and a path outside the known models gives nothing.
    for (const SpeechModel model : allCases()) {
        if (paths::standardize(model.localPath()) == wanted) {
            return model;
        }
    }
    return std::nullopt;
}

} // namespace bramblet

#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace bramblet {

// The local speech models offered for download. Settings store a model file's path, not this
// value; forModelPath() maps a path back to a model.
class SpeechModel {
public:
    enum Value : std::uint8_t { baseEnglish, smallEnglish, small, largeTurbo };

    constexpr SpeechModel(Value value)
        : m_value(value)
    {}
    constexpr operator Value() const { return m_value; }

    static const QList<SpeechModel> &allCases();

    QString fileName() const;
    qint64 minimumSize() const; // a smaller file is a partial download
    // The size the sheets and buttons name ("Download 59 MB"), whatever the file's real size.
    qint64 shownMegabytes() const;
    QString nameInTitles() const;
    QString language() const;
    std::optional<QString> qualityNote() const;

    // The model file in the "whisper" folder of the application's data folder.
    QString localPath() const;
    bool isDownloaded() const;
    QUrl downloadURL() const;
    // "English · more accurate"
    QString detail() const;
    // "Downloading Large v3 Turbo, any language"
    QString label() const;

    // Compared after lexical standardisation only; symbolic links are not followed.
    static std::optional<SpeechModel> forModelPath(const QString &path);

private:
    Value m_value;
};

} // namespace bramblet

#pragma once

// The icons users give harnesses: PNG or SVG files kept unchanged, one per harness id, in the
// folder "harness-icons" of the profile root (shared by all profiles). Every icon is checked
// (size, type by content, pixel limit) and normalised in memory each time it is loaded: shown 16
// units on its longer side, and drawn in the current tint when it is one colour on transparency.
// Also holds the switch that lets agents without a user icon show their harness's own icon.
// Main thread.

#include "model/Error.h"

#include <QImage>
#include <QMap>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <optional>

class QSettings;

namespace bramblet {

struct HarnessIconImage {
    QImage image;       // rendered for drawing; SVGs at 64 on the longer side
    QSizeF displaySize; // 16 on the longer side
    bool isTemplate = false;
    QString type; // "png" or "svg"
};

// A harness icon that could not be read, checked, saved or removed; `text` is the file name, or
// the system's reason for a failed save or removal.
class HarnessIconError : public Error {
public:
    enum class Kind { unreadable, tooLarge, tooManyPixels, notAnImage, notSaved, notRemoved };
    HarnessIconError(Kind kind, QString text);
    Kind kind() const { return m_kind; }
    const QString &text() const { return m_text; }
    QString domain() const override;
    qint64 code() const override { return static_cast<qint64>(m_kind); }
    bool operator==(const HarnessIconError &other) const { return m_kind == other.m_kind && m_text == other.m_text; }

private:
    Kind m_kind;
    QString m_text;
};

class HarnessIconStore : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 1048576;
    static constexpr int kMaxPixels = 4096;
    static constexpr const char *kBrandIconsKey = "showAgentBrandIcons";

    // The folder is created when the first icon is saved. Null defaults: the application's.
    explicit HarnessIconStore(QString directory, QSettings *defaults = nullptr, QObject *parent = nullptr);
    static HarnessIconStore &shared();

    const QString &directory() const { return m_directory; }
    const QMap<QString, HarnessIconImage> &images() const { return m_images; }
    void setImages(QMap<QString, HarnessIconImage> images);
    std::optional<HarnessIconImage> image(const QString &harnessId) const;

    bool usesBrandIcons() const { return m_usesBrandIcons; }
    // Writes the user default first.
    void setUsesBrandIcons(bool value);

    // Throw HarnessIconError.
    void saveIcon(const QString &harnessId, const QString &sourcePath);
    void removeIcon(const QString &harnessId);

    // Never fails: unusable files are skipped.
    static QMap<QString, HarnessIconImage> loadImages(const QString &directory);
    static HarnessIconImage makeIconImage(const QByteArray &bytes, const QString &fileName);
    static std::optional<QString> fileType(const QByteArray &bytes);
    static bool isMonochromeIcon(const QImage &image);

signals:
    void imagesChanged();
    void usesBrandIconsChanged();

private:
    QSettings &defaults() const;

    QString m_directory;
    QSettings *m_defaults;
    QMap<QString, HarnessIconImage> m_images;
    bool m_usesBrandIcons = false;
};

} // namespace bramblet

/*
 * Keeps a map of decoded icons by harness id in step with a folder of image files. Construction
 * reads the folder once; after that a save or removal changes the disk first, then the map, and
 * then signals the change. Files from a user and files from the folder pass through the same
 * checks in makeIconImage, so what can be saved can also be loaded again. The brand icon switch is
 * separate from the images and lives in the settings, with a copy in memory for reading.
 */
#include "agents/HarnessIconStore.h"

#include "config/ApplicationUserDefaults.h"
#include "model/ProfileManager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>
#include <QSettings>
#include <QStringDecoder>
#include <QSvgRenderer>

namespace bramblet {

namespace {

// These match the types fileType returns, so saving and removing can reach each file name an id
// may have. A new type must be added in both places.
const QStringList kExtensions{QStringLiteral("png"), QStringLiteral("svg")};

// Compares cache keys instead of pixels, which is cheap but strict: two separate decodings of the
// same file count as different. Equal key lists are checked first, so b.value below finds a real
// entry.
bool sameImages(const QMap<QString, HarnessIconImage> &a, const QMap<QString, HarnessIconImage> &b)
{
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const HarnessIconImage &other = b.value(it.key());
        if (it->image.cacheKey() != other.image.cacheKey() || it->isTemplate != other.isTemplate)
            return false;
    }
    return true;
}

QString describe(HarnessIconError::Kind kind, const QString &text)
{
    using Kind = HarnessIconError::Kind;
    switch (kind) {
    case Kind::unreadable:
        return QStringLiteral("Bramblet can't read ") + text + u'.';
    case Kind::tooLarge:
        return text + QStringLiteral(" is larger than the 1 MB limit for a harness icon.");
    case Kind::tooManyPixels:
        return text +
            QStringLiteral(" is wider or taller than the %1 pixel limit for a harness icon.")
                .arg(HarnessIconStore::kMaxPixels);
    case Kind::notAnImage:
        return text + QStringLiteral(" isn't a PNG or SVG image.");
    case Kind::notSaved:
        return QStringLiteral("Bramblet couldn't save the icon: ") + text;
    case Kind::notRemoved:
        break;
    }
    return QStringLiteral("Bramblet couldn't remove the icon: ") + text;
}

} // namespace

// The base class is initialised before the members, so describe reads the text before it is moved
// into m_text.
HarnessIconError::HarnessIconError(Kind kind, QString text)
    : Error(describe(kind, text))
    , m_kind(kind)
    , m_text(std::move(text))
{}

QString HarnessIconError::domain() const
{
    return QStringLiteral("HarnessIconStore");
}

// Members are initialised in declaration order: m_directory and m_defaults must stay ahead of the
// two that use them. loadImages gets the member because the parameter has already been moved from,
// and this-> is needed because the parameter hides the defaults() method.
HarnessIconStore::HarnessIconStore(QString directory, QSettings *defaults, QObject *parent)
    : QObject(parent)
    , m_directory(std::move(directory))
    , m_defaults(defaults)
    , m_images(loadImages(m_directory))
    , m_usesBrandIcons(this->defaults().value(QLatin1String(kBrandIconsKey), false).toBool())
{}

HarnessIconStore &HarnessIconStore::shared()
{
    // Created on first use and not deleted, so it stays valid while other static objects are
    // destroyed at exit.
    static HarnessIconStore *store =
        new HarnessIconStore(ProfileManager::shared().rootPath() + QStringLiteral("/harness-icons"));
    return *store;
}

QSettings &HarnessIconStore::defaults() const
{
    return m_defaults ? *m_defaults : applicationUserDefaults();
}

void HarnessIconStore::setImages(QMap<QString, HarnessIconImage> images)
{
    // An unchanged set is dropped without a signal, so views do not redraw for nothing.
    if (sameImages(images, m_images))
        return;
    m_images = std::move(images);
    emit imagesChanged();
}

std::optional<HarnessIconImage> HarnessIconStore::image(const QString &harnessId) const
{
    const auto it = m_images.constFind(harnessId);
    if (it == m_images.cend())
        return std::nullopt;
    return *it;
}

void HarnessIconStore::setUsesBrandIcons(bool value)
{
    // Written even when the value is the same, so the choice ends up stored where only the
    // fallback false applied before.
    defaults().setValue(QLatin1String(kBrandIconsKey), value);
    if (value == m_usesBrandIcons)
        return;
    m_usesBrandIcons = value;
    emit usesBrandIconsChanged();
}

// Judges by content, so a wrong file suffix does not matter. The SVG test is only a first sieve;
// the renderer in makeIconImage decides whether the file is usable.
std::optional<QString> HarnessIconStore::fileType(const QByteArray &bytes)
{
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    if (bytes.startsWith(png))
        return QStringLiteral("png");
    // Malformed UTF-8 does not stop the search, so a character split by the 4096-byte cut does no
    // harm.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Default);
    const QString head = decoder.decode(bytes.left(4096));
    if (head.contains(QLatin1String("<svg"), Qt::CaseInsensitive))
        return QStringLiteral("svg");
    return std::nullopt;
}

// Scales the image to 64 by 64 and looks for a single near-grey colour among the pixels that are
// opaque enough. The result becomes isTemplate, which lets the icon be tinted.
bool HarnessIconStore::isMonochromeIcon(const QImage &image)
{
    // This format has a fixed byte order of red, green, blue, alpha on every platform, which the
    // pixel indexes below rely on.
    QImage bitmap(64, 64, QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull())
        return false;
    bitmap.fill(Qt::transparent);
    {
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, 64, 64), image);
    }
    std::optional<std::array<int, 3>> reference;
    for (int y = 0; y < 64; ++y) {
        const uchar *row = bitmap.constScanLine(y);
        for (int x = 0; x < 64; ++x) {
            const uchar *pixel = row + x * 4;
            const int alpha = pixel[3];
            // Faint edge pixels are skipped because their premultiplied channels hold too few
            // steps to recover a colour. This also keeps zero out of the division below.
            if (alpha < 64)
                continue;
            // Undoes the premultiplication: a channel of 64 at alpha 128 gives 64 * 255 / 128 =
            // 127.
            std::array<int, 3> colour{pixel[0] * 255 / alpha, pixel[1] * 255 / alpha, pixel[2] * 255 / alpha};
            const auto [low, high] = std::minmax({colour[0], colour[1], colour[2]});
            // A spread above 24 between channels means a real hue, so a picture in plain red is
            // not a template although it has one colour.
            if (high - low > 24)
                return false;
            if (!reference) {
                reference = colour;
                continue;
            }
            // Each later pixel is held against the first one counted: black at 0 and grey at 30
            // differ by more than 24, so the icon keeps its own colours.
            for (int c = 0; c < 3; ++c) {
                if (std::abs(colour[c] - (*reference)[c]) > 24)
                    return false;
            }
        }
    }
    // A picture with no pixel opaque enough has no reference colour and is not a template.
    return reference.has_value();
}

HarnessIconImage HarnessIconStore::makeIconImage(const QByteArray &bytes, const QString &fileName)
{
    using Kind = HarnessIconError::Kind;
    // Needed here as well as in saveIcon, because loadImages passes file contents without a size
    // check.
    if (bytes.size() > kMaxBytes)
        throw HarnessIconError(Kind::tooLarge, fileName);
    const auto type = fileType(bytes);
    if (!type)
        throw HarnessIconError(Kind::notAnImage, fileName);
    HarnessIconImage icon;
    icon.type = *type;
    QSizeF size;
    if (*type == QLatin1String("png")) {
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer, "png");
        // The size comes from the header, so an oversized picture is refused before its pixels are
        // decoded. It may be unknown, so the decoded image is checked again below.
        const QSize pixels = reader.size();
        if (pixels.isValid() && std::max(pixels.width(), pixels.height()) > kMaxPixels)
            throw HarnessIconError(Kind::tooManyPixels, fileName);
        icon.image = reader.read();
        if (icon.image.isNull() || icon.image.width() <= 0 || icon.image.height() <= 0)
            throw HarnessIconError(Kind::notAnImage, fileName);
        if (std::max(icon.image.width(), icon.image.height()) > kMaxPixels)
            throw HarnessIconError(Kind::tooManyPixels, fileName);
        size = icon.image.size();
    } else {
        QSvgRenderer renderer(bytes);
        if (!renderer.isValid())
            throw HarnessIconError(Kind::notAnImage, fileName);
        size = renderer.defaultSize();
        if (size.width() <= 0 || size.height() <= 0)
            size = renderer.viewBoxF().size();
        if (size.width() <= 0 || size.height() <= 0)
            throw HarnessIconError(Kind::notAnImage, fileName);
        // Drawn at a small fixed size whatever the declared size.
        const double scale = 64.0 / std::max(size.width(), size.height());
        // A declared 200 by 100 gives scale 0.32 and an image of 64 by 32. The lower bound of 1
        // keeps a very thin drawing, whose short side rounds to 0, from making a null image.
        icon.image = QImage(QSizeF(size * scale).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        icon.image.fill(Qt::transparent);
        QPainter painter(&icon.image);
        renderer.render(&painter);
    }
    icon.isTemplate = isMonochromeIcon(icon.image);
    // Uses the declared size, not the rounded pixels: 200 by 100 becomes 16 by 8.
    icon.displaySize = size * (16.0 / std::max(size.width(), size.height()));
    return icon;
}

QMap<QString, HarnessIconImage> HarnessIconStore::loadImages(const QString &directory)
{
    QMap<QString, HarnessIconImage> images;
    const QFileInfoList entries = QDir(directory).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!kExtensions.contains(entry.suffix().toLower()))
            continue;
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        try {
            // The complete base name keeps dots inside an id: "a.b.png" belongs to "a.b". If an id
            // has both files, the SVG sorts later and replaces the PNG, provided it passes the
            // checks.
            images.insert(entry.completeBaseName(), makeIconImage(file.readAll(), entry.fileName()));
        } catch (const HarnessIconError &) {}
    }
    return images;
}

void HarnessIconStore::saveIcon(const QString &harnessId, const QString &sourcePath)
{
    using Kind = HarnessIconError::Kind;
    const QFileInfo source(sourcePath);
    const QString name = source.fileName();
    if (!source.exists() || !source.isFile())
        throw HarnessIconError(Kind::unreadable, name);
    if (source.size() > kMaxBytes)
        throw HarnessIconError(Kind::tooLarge, name);
    QFile file(sourcePath);
    if (!file.open(QIODevice::ReadOnly))
        throw HarnessIconError(Kind::unreadable, name);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw HarnessIconError(Kind::unreadable, name);
    // The icon is checked before the folder is made or a file written, so a refused file leaves
    // the disk as it was.
    const HarnessIconImage icon = makeIconImage(bytes, name);
    if (!QDir().mkpath(m_directory))
        throw HarnessIconError(Kind::notSaved, QStringLiteral("the folder %1 cannot be made").arg(m_directory));
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves the
    // earlier icon in place. The suffix follows the detected type, not the source name.
    QSaveFile target(m_directory + u'/' + harnessId + u'.' + icon.type);
    if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size() || !target.commit())
        throw HarnessIconError(Kind::notSaved, target.errorString());
    // Removes the file of the other type once the new one is committed. Otherwise an old SVG would
    // win over a new PNG at the next load.
    for (const QString &extension : kExtensions) {
        if (extension == icon.type)
            continue;
        QFile other(m_directory + u'/' + harnessId + u'.' + extension);
        if (other.exists() && !other.remove())
            throw HarnessIconError(Kind::notSaved, other.errorString());
    }
    m_images.insert(harnessId, icon);
    emit imagesChanged();
}

void HarnessIconStore::removeIcon(const QString &harnessId)
{
    // A missing file is not an error, so removing an id without an icon succeeds and still
    // signals.
    for (const QString &extension : kExtensions) {
        QFile file(m_directory + u'/' + harnessId + u'.' + extension);
        if (file.exists() && !file.remove())
            throw HarnessIconError(HarnessIconError::Kind::notRemoved, file.errorString());
    }
    m_images.remove(harnessId);
    emit imagesChanged();
}

} // namespace bramblet

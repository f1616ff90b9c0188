/*
 * Turns drags over a widget into callbacks with dropped paths or a dropped link. eventFilter()
 * takes a drag that canAcceptDrop() approves, and on the drop performDrop() picks one result in a
 * fixed order: local files, then image data saved as a PNG file, then a web link. By default saved
 * images go below the private run-time folder, in a folder named after the process id. The
 * highlight callback runs later from the event loop, while the drop callbacks run inside the drop
 * event.
 */
#include "agent_panes/FilePromiseDropView.h"

#include "model/Error.h"
#include "model/Json.h"
#include "model/RuntimeFolder.h"

#include <QBuffer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QUuid>
#include <QWidget>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace bramblet {

namespace {

QString resolvedPath(const QUrl &url)
{
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (path.isEmpty())
        return {};
    // The canonical path is empty for a file that does not exist, and the cleaned path is used
    // then.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

std::optional<QByteArray> encodePNG(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

// Makes one folder level, or takes an existing folder that belongs to the effective user. An
// existing mode of 0755 gives 055 under the mask and is set to 0700.
bool makePrivateFolder(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // mkdir() also reports EEXIST for a plain file or a symbolic link, so what is there is
    // examined. lstat() does not follow a link, which therefore fails the directory test.
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    // A folder of ours that others may read (made by an older run, or by hand) is closed first.
    return (info.st_mode & 077) == 0 || ::chmod(encoded.constData(), 0700) == 0;
}

} // namespace

std::optional<QString> FilePromiseDropView::dropFolder()
{
    // Where the private run-time folder is does not change while the program runs.
    static const std::optional<QString> parent = []() -> std::optional<QString> {
        try {
            return paths::privateRuntimeFolder() + QStringLiteral("/bramblet-drops");
        } catch (const Error &) {
            return std::nullopt;
        }
    }();
    if (!parent || !makePrivateFolder(*parent))
        return std::nullopt;
    // Kept after the run ends: an agent resumed later reads the files its conversation names. The
    // run-time folder itself goes when the user's session ends.
    const QString run = *parent + u'/' + QString::number(::getpid());
    // Parent and run folder are made in turn because makePrivateFolder() creates a single level.
    if (!makePrivateFolder(run))
        return std::nullopt;
    return run;
}

// Without a drop folder temporaryFolder stays empty: images cannot be saved then, while dropped
// files and links still work.
FilePromiseDropView::FilePromiseDropView(QWidget *area)
    : QObject(area)
    , temporaryFolder(dropFolder().value_or(QString()))
    , m_area(area)
{
    area->setAcceptDrops(true);
    area->installEventFilter(this);
}

FilePromiseDropView::~FilePromiseDropView()
{
    if (m_area) {
        m_area->removeEventFilter(this);
        m_area->setAcceptDrops(false);
    }
}

QStringList FilePromiseDropView::filePaths(const QMimeData &mime)
{
    QStringList paths;
    if (!mime.hasUrls())
        return paths;
    for (const QUrl &url : mime.urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = resolvedPath(url);
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

std::optional<QByteArray> FilePromiseDropView::imagePNGData(const QMimeData &mime)
{
    // PNG bytes are passed on undecoded. A TIFF that cannot be decoded gives nothing, even if a
    // decoded image is offered too.
    if (mime.hasFormat(QStringLiteral("image/png")))
        return mime.data(QStringLiteral("image/png"));
    if (mime.hasFormat(QStringLiteral("image/tiff")))
        return encodePNG(QImage::fromData(mime.data(QStringLiteral("image/tiff")), "TIFF"));
    // Qt's own image drags (from another Qt program or a browser) carry the decoded image.
    if (mime.hasImage())
        return encodePNG(qvariant_cast<QImage>(mime.imageData()));
    return std::nullopt;
}

std::optional<QUrl> FilePromiseDropView::webLink(const QMimeData &mime)
{
    if (!mime.hasUrls())
        return std::nullopt;
    for (const QUrl &url : mime.urls()) {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            return url;
    }
    return std::nullopt;
}

bool FilePromiseDropView::canAcceptDrop(const QMimeData &mime)
{
    // Local files are tested first, so image data is converted just when there are none.
    return !filePaths(mime).isEmpty() || imagePNGData(mime).has_value() || webLink(mime).has_value();
}

// A link to photo.final.jpg gives photo.final, and my photo(1).jpg gives myphoto1. A leading dot
// does not start an extension, and a name of two dots shrinks to one and so becomes image.
QString FilePromiseDropView::imageName(const std::optional<QUrl> &link)
{
    QString raw;
    if (link) {
        raw = QFileInfo(link->path(QUrl::FullyDecoded)).fileName();
        const qsizetype dot = raw.lastIndexOf(u'.');
        if (dot > 0)
            raw.truncate(dot);
    }
    QString name;
    for (const QChar c : std::as_const(raw)) {
        if (c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.')
            name.append(c);
    }
    if (name.isEmpty() || name == QLatin1String("."))
        name = QStringLiteral("image");
    return name.left(80);
}

std::optional<QString> FilePromiseDropView::exportDroppedImage(const QByteArray &png, const std::optional<QUrl> &link,
                                                               const QString &temporaryFolder)
{
    if (temporaryFolder.isEmpty())
        return std::nullopt;
    // A new folder for each image, named with eight characters of a random UUID, lets images of
    // the same name exist side by side.
    const QString folder =
        temporaryFolder + QStringLiteral("/bramblet-drop-") + json::uuidText(QUuid::createUuid()).left(8);
    if (!QDir().mkpath(temporaryFolder) || !makePrivateFolder(folder))
        return std::nullopt;
    const QString file = folder + u'/' + imageName(link) + QStringLiteral(".png");
    QFile out(file);
    // write() may just fill QFile's buffer, so flush() is what brings out an error such as a full
    // disk.
    if (!out.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(png) != png.size() || !out.flush())
        return std::nullopt;
    const QString canonical = QFileInfo(file).canonicalFilePath();
    return canonical.isEmpty() ? file : canonical;
}

bool FilePromiseDropView::applyFallback(const DropFallback &fallback)
{
    // An image that cannot be saved falls through to the link, if there is one. True means a
    // result was found, even with no callback set.
    if (fallback.image) {
        if (const auto path = exportDroppedImage(*fallback.image, fallback.link, temporaryFolder)) {
            if (onDrop)
                onDrop(QStringList{*path});
            return true;
        }
    }
    if (!fallback.link)
        return false;
    if (onDropText)
        onDropText(fallback.link->toString(QUrl::FullyEncoded));
    return true;
}

bool FilePromiseDropView::performDrop(const QMimeData &mime)
{
    // Qt sends no DragLeave after a drop, so the highlight is turned off here.
    setTargeted(false);
    // Image and link are read up front but count only without local files: a drag that offers a
    // file and a link delivers the file alone.
    const DropFallback fallback{imagePNGData(mime), webLink(mime)};
    const QStringList paths = filePaths(mime);
    if (!paths.isEmpty()) {
        if (onDrop)
            onDrop(paths);
        return true;
    }
    return applyFallback(fallback);
}

void FilePromiseDropView::setTargeted(bool on)
{
    if (!onTargetChanged)
        return;
    // The pane redraws its highlight after the event is done, never from inside it.
    QPointer<FilePromiseDropView> self(this);
    // Queued calls run in posting order, so the false of a leave cannot overtake the true of its
    // enter.
    QMetaObject::invokeMethod(
        this,
        [self, on] {
            if (self && self->onTargetChanged)
                self->onTargetChanged(on);
        },
        Qt::QueuedConnection);
}

bool FilePromiseDropView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_area)
        return false;
    // Returning true keeps an event from the area itself; a refused drag and a DragLeave pass on
    // to it.
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *drag = static_cast<QDragEnterEvent *>(event);
        if (drag->mimeData() == nullptr || !canAcceptDrop(*drag->mimeData()))
            return false; // left to the pane beneath (pane rearranging)
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        setTargeted(true);
        return true;
    }
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (drag->mimeData() == nullptr || !canAcceptDrop(*drag->mimeData()))
            return false;
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::DragLeave:
        setTargeted(false);
        return false;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (drop->mimeData() == nullptr || !canAcceptDrop(*drop->mimeData()))
            return false;
        if (performDrop(*drop->mimeData())) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            // Reached when an image could not be saved and no link came with it; the event still
            // ends here.
            drop->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace bramblet

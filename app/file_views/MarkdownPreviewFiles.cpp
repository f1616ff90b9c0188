/*
 * Answers the web engine's requests for the preview's own scheme. Each request is handed to a
 * worker, which either builds the page from its resources or reads a file from the allowed folder,
 * and the result is sent back on the handler's thread. The functions that do the work are static
 * and get the folder as an argument, so the worker touches no member. An absent value anywhere
 * along the way ends as a failed request.
 */
#include "file_views/MarkdownPreviewFiles.h"

#include "jobs/JobItemFiling.h"

#include <QBuffer>
#include <QFile>
#include <QFutureWatcher>
#include <QMimeDatabase>
#include <QPointer>
#include <QUuid>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramblet {

namespace {

// Without a folder the text comes from the resources compiled into the program.
std::optional<QString> readPreviewResource(const QString &name, const QString &resourceFolder)
{
    QFile file(resourceFolder.isEmpty() ? QStringLiteral(":/preview/") + name : resourceFolder + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QString text = QString::fromUtf8(bytes);
    // Decoding replaces malformed UTF-8 with a substitute character, so encoding the text again
    // shows whether anything was lost; such a file is refused rather than altered.
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

// A regular file's bytes, the last component not followed (the path is already resolved), or none.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit)
{
    // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer, and O_NOCTTY
    // keeps a terminal from becoming the controlling one; both are then turned away by the regular
    // file test.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    // Asks the open descriptor, not the path, so the file tested is the one read even if the path
    // is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
        // The size is checked again because the file may grow after fstat. Exactly the limit still
        // passes; one byte more gives none.
        if (bytes.size() > limit) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

} // namespace

MarkdownPreviewFiles::MarkdownPreviewFiles(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
{}

QByteArray MarkdownPreviewFiles::schemeName()
{
    return QByteArrayLiteral("bramblet-preview");
}

void MarkdownPreviewFiles::registerScheme()
{
    QWebEngineUrlScheme scheme(schemeName());
    // Gives addresses a host part, which tells the page ("page") from the folder's files ("file").
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // A secure context of its own; no local file access, and the page's security rule applies.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

const QUrl &MarkdownPreviewFiles::pageURL()
{
    static const QUrl url(QStringLiteral("bramblet-preview://page/MarkdownPreview.html"));
    return url;
}

QUrl MarkdownPreviewFiles::baseURL(const QString &folder)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(schemeName()));
    url.setHost(QStringLiteral("file"));
    // The closing slash makes relative links resolve inside the folder: from /a/notes/ the link
    // pic.png leads to /a/notes/pic.png, without the slash to /a/pic.png.
    url.setPath(folder.endsWith(u'/') ? folder : folder + u'/');
    return url;
}

std::optional<QUrl> MarkdownPreviewFiles::fileURL(const QUrl &address)
{
    if (address.scheme().toLower() != QLatin1String(schemeName()) || address.host() != QLatin1String("file"))
        return std::nullopt;
    // Decoded in full, so %20 in an address becomes the space in the file's name.
    const QString path = address.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

std::optional<QString> MarkdownPreviewFiles::pageHTML(const QString &resourceFolder)
{
    std::optional<QString> page = readPreviewResource(QStringLiteral("MarkdownPreview.html"), resourceFolder);
    if (!page)
        return std::nullopt;
    for (const QString &name :
         {QStringLiteral("marked.min.js"), QStringLiteral("highlight.min.js"), QStringLiteral("MarkdownPreview.js")}) {
        // Must match the tag in the page character for character, with the nonce still unfilled.
        // The tag's place in the page, not this loop, sets the order in which the scripts run.
        const QString placeholder =
            QStringLiteral("<script nonce=\"{{nonce}}\" src=\"") + name + QStringLiteral("\"></script>");
        const std::optional<QString> script = readPreviewResource(name, resourceFolder);
        if (!script || !page->contains(placeholder))
            return std::nullopt;
        // A script that closed its own element early would end it here; none of ours does, but
        // the inline copy is kept closed whatever the file holds.
        QString inlined = *script;
        // Within a JavaScript string \/ means the same as /, while the HTML parser no longer sees
        // an end tag.
        inlined.replace(QStringLiteral("</script"), QStringLiteral("<\\/script"), Qt::CaseInsensitive);
        page->replace(placeholder,
                      QStringLiteral("<script nonce=\"{{nonce}}\">\n") + inlined + QStringLiteral("\n</script>"));
    }
    const QString nonce = QUuid::createUuid().toString(QUuid::Id128).toUpper();
    // Comes last, since the placeholders above are searched for with {{nonce}} in them.
    page->replace(QStringLiteral("{{nonce}}"), nonce);
    return page;
}

std::optional<QByteArray> MarkdownPreviewFiles::contents(const QUrl &address, const std::optional<QString> &folder,
                                                         const QString &resourceFolder)
{
    // Tested before the folder, so the page loads even when none has been set.
    if (address == pageURL()) {
        const std::optional<QString> page = pageHTML(resourceFolder);
        return page ? std::optional<QByteArray>(page->toUtf8()) : std::nullopt;
    }
    if (!folder)
        return std::nullopt;
    const std::optional<QUrl> file = fileURL(address);
    if (!file)
        return std::nullopt;
    // The resolved path is the one opened below, not the path asked for.
    const std::optional<QString> resolved = JobItemFiling::resolvePath(file->toLocalFile(), {*folder});
    if (!resolved)
        return std::nullopt;
    return readRegularFile(*resolved, maximumFileBytes);
}

QString MarkdownPreviewFiles::mimeType(const QUrl &address)
{
    if (address == pageURL())
        return QStringLiteral("text/html; charset=utf-8");
    static const QMimeDatabase database;
    // Goes by the name alone, so no file is read on the thread that sends the reply.
    const QMimeType type = database.mimeTypeForFile(address.path(QUrl::FullyDecoded), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QStringLiteral("application/octet-stream");
    return type.name();
}

void MarkdownPreviewFiles::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl address = job->requestUrl();
    // Copied here so that a later setFolder() cannot affect a read already under way.
    const std::optional<QString> folder = m_folder;
    const QString resources = resourceFolder;
    // The web engine may delete the job while the worker reads, for example when the request is
    // cancelled; the pointer then turns null.
    QPointer<QWebEngineUrlRequestJob> guarded(job);
    // The file is read on a worker; the answer goes back to the job on this thread, if it still
    // waits.
    auto future = QtConcurrent::run([address, folder, resources] { return contents(address, folder, resources); });
    auto *watcher = new QFutureWatcher<std::optional<QByteArray>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, guarded, address] {
        // Scheduled first so that every return below frees the watcher; deletion waits for the
        // event loop, so result() can still be used.
        watcher->deleteLater();
        if (guarded == nullptr)
            return;
        const std::optional<QByteArray> bytes = watcher->result();
        if (!bytes) {
            guarded->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The job owns the buffer, which has to outlive this function because the engine reads
        // from it after reply() returns.
        auto *buffer = new QBuffer(guarded);
        buffer->setData(*bytes);
        buffer->open(QIODevice::ReadOnly);
        guarded->reply(mimeType(address).toUtf8(), buffer);
    });
    // Set only after the connection is made, so that finished cannot be missed.
    watcher->setFuture(future);
}

} // namespace bramblet

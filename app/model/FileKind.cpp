/*
 * Decides how a file is shown from the spelling of its path; the file is never opened and need not
 * exist. fromPath tries the fixed Markdown and code sets, then svg, and leaves the rest to
 * fromExtensionType, which asks Qt's MIME database. The first match wins, so an extension in a
 * fixed set is settled before the database is asked. An unrecognised extension ends as plain text.
 */
#include "model/FileKind.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

namespace bramblet {

namespace filekind {

namespace {

const QSet<QString> &markdownExtensions()
{
    static const QSet<QString> set{QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("mdown"),
                                   QStringLiteral("mkd"), QStringLiteral("mdx")};
    return set;
}

// Entries are lower case and without a dot, because fromPath looks up a lower-cased suffix. Being
// listed also settles clashes: ts is used for MPEG transport streams too, but here it is code.
const QSet<QString> &codeExtensions()
{
    static const QSet<QString> set = [] {
        QSet<QString> names;
        for (const char *name :
             {"swift", "js",   "jsx", "mjs",    "cjs",    "ts",     "tsx",     "py",  "rb",   "go",    "rs",
              "java",  "kt",   "kts", "c",      "h",      "cc",     "cpp",     "hpp", "m",    "mm",    "cs",
              "php",   "dart", "lua", "sh",     "bash",   "zsh",    "fish",    "css", "scss", "sass",  "less",
              "html",  "htm",  "vue", "svelte", "astro",  "sql",    "graphql", "gql", "json", "jsonc", "yaml",
              "yml",   "toml", "xml", "plist",  "gradle", "ex",     "exs",     "erl", "hs",   "scala", "clj",
              "zig",   "nim",  "r",   "pl",     "tf",     "prisma", "proto"})
            names.insert(QString::fromLatin1(name));
        return names;
    }();
    return set;
}

// The image formats the program's image reader decodes: Qt's built-in readers and the plugins the
// program ships with (GIF, ICO, JPEG).
const QSet<QString> &readableImageTypes()
{
    static const QSet<QString> set{QStringLiteral("image/png"),
                                   QStringLiteral("image/jpeg"),
                                   QStringLiteral("image/gif"),
                                   QStringLiteral("image/bmp"),
                                   QStringLiteral("image/vnd.microsoft.icon"),
                                   QStringLiteral("image/x-portable-bitmap"),
                                   QStringLiteral("image/x-portable-graymap"),
                                   QStringLiteral("image/x-portable-pixmap"),
                                   QStringLiteral("image/x-xbitmap"),
                                   QStringLiteral("image/x-xpixmap")};
    return set;
}

} // namespace

std::optional<FileKind> fromExtensionType(const QString &extension)
{
    if (extension.isEmpty())
        return std::nullopt;
    const QMimeDatabase database;
    // The database needs a file name, so one is made up: png becomes file.png. MatchExtension
    // keeps the lookup to the name, with no file access.
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    // The default type, application/octet-stream, is the answer for an extension the database
    // doesn't know.
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    if (type.inherits(QStringLiteral("image/svg+xml")))
        return std::nullopt;
    // An image type outside the readable set, such as image/webp, gives none, so fromPath shows it
    // as text.
    if (type.name().startsWith(QLatin1String("image/")))
        return readableImageTypes().contains(type.name()) ? std::optional(FileKind::image) : std::nullopt;
    if (type.name().startsWith(QLatin1String("video/")))
        return FileKind::video;
    if (type.name().startsWith(QLatin1String("audio/")))
        return FileKind::audio;
    return std::nullopt;
}

FileKind fromPath(const QString &path)
{
    // suffix() takes what follows the last dot: Notes.MD gives md and a.tar.gz gives gz. A name
    // without a dot gives an empty string, which ends as text.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (markdownExtensions().contains(extension))
        return FileKind::markdown;
    if (codeExtensions().contains(extension))
        return FileKind::code;
    if (extension == QLatin1String("svg"))
        return FileKind::svg;
    return fromExtensionType(extension).value_or(FileKind::text);
}

QString symbolName(FileKind kind)
{
    switch (kind) {
    case FileKind::markdown:
        return QStringLiteral("text.alignleft");
    case FileKind::code:
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case FileKind::text:
        return QStringLiteral("doc.text");
    case FileKind::svg:
    case FileKind::image:
        return QStringLiteral("photo");
    case FileKind::video:
        return QStringLiteral("film");
    case FileKind::audio:
        return QStringLiteral("waveform");
    }
    // Reached only by a value outside the enum. Leaving out a default case lets the compiler warn
    // when a new kind has no symbol.
    return QStringLiteral("doc.text");
}

} // namespace filekind

} // namespace bramblet

/*
 * Sorts a link string from terminal output into allow, confirm or deny, and builds the text that
 * shows where it leads. decision() scans the characters, parses the URL strictly, then branches on
 * the scheme; file URLs go on to fileDecision(), which resolves the path and passes it to
 * canRunCode(). The checks change no member, so calls may come in any order. File results hold for
 * the state of the disk at the moment of the call.
 */
#include "terminal/view/UntrustedTerminalLink.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

#include <sys/stat.h>

namespace Gossamvex {

namespace {

bool hasScheme(const QUrl &url)
{
    // Validity alone is not enough: a relative reference such as "docs/a.txt" parses as a valid
    // URL with an empty scheme.
    return url.isValid() && !url.scheme().isEmpty();
}

// File name extensions of things that run when opened: bundles, installers, scripts, launchers.
const QSet<QString> &codeRunningExtensions()
{
    // Entries must be lower case and without a dot, because canRunCode() looks up the lowercased
    // last suffix: "Setup.EXE" is found as "exe".
    static const QSet<QString> set{
        "action",       "app",      "applescript", "class", "command",    "desktop", "inetloc", "jar",
        "mobileconfig", "mpkg",     "pkg",         "scpt",  "terminal",   "tool",    "url",     "webloc",
        "workflow",     "appimage", "deb",         "rpm",   "flatpakref", "run",     "sh",      "bash",
        "zsh",          "fish",     "exe",         "msi",   "bat",        "cmd",     "ps1",
    };
    return set;
}

// MIME types (and their descendants) of programs, libraries, scripts and installers.
const QStringList &codeRunningMimeTypes()
{
    static const QStringList types{
        "application/x-executable",
        "application/x-pie-executable",
        "application/x-sharedlib",
        "application/x-shellscript",
        "application/x-desktop",
        "application/x-ms-dos-executable",
        "application/x-msdownload",
        "application/x-msi",
        "application/vnd.appimage",
        "application/x-java-archive",
        "application/vnd.debian.binary-package",
        "application/x-rpm",
        "application/x-perl",
        "text/x-python",
        "text/x-python3",
        "application/x-ruby",
        "application/x-php",
    };
    return types;
}

QString escapeUnsafe(const QString &text)
{
    QString out;
    for (char32_t c : text.toUcs4()) {
        if (UntrustedTerminalLink::isUnsafeScalar(c))
            out += QStringLiteral("\\u{") + QString::number(uint(c), 16).toUpper() + u'}';
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

} // namespace

UntrustedTerminalLink::UntrustedTerminalLink(QString string, std::optional<QString> visibleText)
    : m_string(std::move(string))
    , m_visibleText(std::move(visibleText))
{}

bool UntrustedTerminalLink::isUnsafeScalar(char32_t c)
{
    // In order: C0 controls, DEL with the C1 controls, the Arabic letter mark, zero-width
    // characters with direction marks, line and paragraph separators, bidirectional embeddings and
    // overrides, the word joiner, bidirectional isolates and the byte order mark. Range ends are
    // included; a plain space passes.
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) || c == 0x2028 ||
        c == 0x2029 || (c >= 0x202A && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

QString UntrustedTerminalLink::message(DenialReason reason)
{
    switch (reason) {
    case DenialReason::malformedURL:
        return QStringLiteral("The target is not an absolute URL with a scheme.");
    case DenialReason::unsafeCharacters:
        return QStringLiteral("The target contains invisible characters or line breaks.");
    case DenialReason::invalidWebURL:
        return QStringLiteral("The web target does not have a valid host.");
    case DenialReason::inaccessibleFile:
        return QStringLiteral("The local target does not exist or is not a regular file or directory.");
    case DenialReason::unsafeFile:
        return QStringLiteral("This local target can run code.");
    }
    return {};
}

UntrustedTerminalLink::Decision UntrustedTerminalLink::decision() const
{
    auto deny = [](DenialReason r) { return Decision{Decision::Kind::deny, {}, r}; };
    if (m_string.isEmpty())
        return deny(DenialReason::malformedURL);
    // Comes before parsing, so a string with such a character gets this reason whatever its URL
    // form.
    for (char32_t c : m_string.toUcs4())
        if (isUnsafeScalar(c))
            return deny(DenialReason::unsafeCharacters);
    // Strict mode rejects a faulty URL instead of repairing it, so the URL judged is the one
    // written.
    const QUrl url(m_string, QUrl::StrictMode);
    if (!hasScheme(url))
        return deny(DenialReason::malformedURL);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (url.host().isEmpty())
            return deny(DenialReason::invalidWebURL);
        // A web link opens at once only when the user saw the link itself, not a label over it.
        if (m_visibleText && m_visibleText->trimmed() != m_string.trimmed())
            return Decision{Decision::Kind::confirm, url, {}};
        return Decision{Decision::Kind::allow, url, {}};
    }
    if (scheme == QLatin1String("mailto")) {
        // The recipient is the path part, so "mailto:?subject=x" is refused.
        if (url.path().isEmpty())
            return deny(DenialReason::malformedURL);
        return Decision{Decision::Kind::confirm, url, {}};
    }
    if (scheme == QLatin1String("file"))
        return fileDecision(url);
    return Decision{Decision::Kind::confirm, url, {}};
}

UntrustedTerminalLink::Decision UntrustedTerminalLink::fileDecision(const QUrl &url) const
{
    auto deny = [](DenialReason r) { return Decision{Decision::Kind::deny, {}, r}; };
    // Just the path is resolved below, so a query or fragment would be dropped silently. A literal
    // question mark in a file name has to arrive as %3F.
    if (!url.isLocalFile() || url.hasQuery() || url.hasFragment())
        return deny(DenialReason::malformedURL);
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return deny(DenialReason::malformedURL);
    // Follows symbolic links and removes "..", and yields an empty string for a missing target.
    // The later checks use this path, so a link named notes.txt that points to a script is judged
    // as the script.
    const QString resolved = QFileInfo(url.path()).canonicalFilePath();
    if (resolved.isEmpty())
        return deny(DenialReason::inaccessibleFile);
    struct stat st {};
    if (::stat(QFile::encodeName(resolved).constData(), &st) != 0)
        return deny(DenialReason::inaccessibleFile);
    // Turns away FIFOs, sockets and devices.
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        return deny(DenialReason::inaccessibleFile);
    if (canRunCode(resolved))
        return deny(DenialReason::unsafeFile);
    // Opening a file is never what the text alone promised: the prompt shows where it leads.
    return Decision{Decision::Kind::confirm, QUrl::fromLocalFile(resolved), {}};
}

bool UntrustedTerminalLink::canRunCode(const QString &resolvedPath)
{
    const QFileInfo info(resolvedPath);
    // Tested before the directory case below, since a bundle such as "Foo.app" is itself a
    // directory.
    if (codeRunningExtensions().contains(info.suffix().toLower()))
        return true;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info);
    for (const QString &type : codeRunningMimeTypes())
        if (mime.inherits(type))
            return true;
    // On a directory the execute permission means search, so without this return ordinary folders
    // would count as code.
    if (info.isDir())
        return false;
    return info.isExecutable();
}

QString UntrustedTerminalLink::displayTarget(const QString &link)
{
    QString shown;
    const QUrl url(link, QUrl::StrictMode);
    if (hasScheme(url)) {
        if (url.isLocalFile()) {
            const QString resolved = QFileInfo(url.path()).canonicalFilePath();
            // A missing file has no canonical path, so its path is tidied as text: "/a/../b" shows
            // as "/b".
            shown = resolved.isEmpty() ? QDir::cleanPath(url.path()) : resolved;
        } else {
            shown = link;
        }
    } else {
        shown = QDir::cleanPath(QDir::current().absoluteFilePath(link));
    }
    // Escaping comes last because decoding can bring characters in: "%0A" in a file URL becomes a
    // real line break in the path.
    return escapeUnsafe(shown);
}

} // namespace Gossamvex

/*
 * Makes, stores, reads and compares the API token, and writes the port file beside it.
 * loadOrCreateAPIToken returns a valid stored token, or else goes through generateAPIToken and
 * writeAPIToken. Both the token and the port end in writeSecretFile, which builds the folders,
 * fills a temporary file and renames it onto the target. A failed system call leaves as a
 * TokenError that carries a status number; where cleanup follows the failure, errno is copied
 * first, because the cleanup calls can change it.
 */
#include "api/APIToken.h"

#include "model/Json.h"
#include "model/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramblet::APIToken {

namespace {

QString errnoText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

// Joins the parts as "Cannot write /x/api-token: " plus the system's text for the number, and
// keeps the number itself as the error's status.
TokenError fileError(const QString &what, const QString &path, int number)
{
    return TokenError(TokenError::Kind::fileSystem,
                      what + QStringLiteral(" ") + path + QStringLiteral(": ") + errnoText(number), number);
}

// Creates the missing folders of the path, each with mode 0700 (existing ones are left alone).
void makeFolders(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    QStringList missing;
    QString walk = clean;
    // Climbs to the nearest existing ancestor and prepends on the way, so the list runs from
    // parent to child: with only /a present, /a/b/c gives /a/b, then /a/b/c.
    while (!walk.isEmpty() && !QFileInfo::exists(walk)) {
        missing.prepend(walk);
        const QString up = QFileInfo(walk).path();
        // The root is its own parent, so without this test the climb could go on forever.
        if (up == walk) {
            break;
        }
        walk = up;
    }
    for (const QString &path : missing) {
        // EEXIST is no failure: another process may have made the folder since the walk above
        // looked for it.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
            throw fileError(QStringLiteral("Cannot create the folder"), path, errno);
        }
    }
    // A plain file at this path passes both the walk and the EEXIST test, so the type is checked
    // at the end.
    if (!QFileInfo(clean).isDir()) {
        throw fileError(QStringLiteral("Not a folder:"), clean, ENOTDIR);
    }
}

} // namespace

TokenError::TokenError(Kind kind, QString description, int status)
    : Error(std::move(description))
    , m_kind(kind)
    , m_status(status)
{}

TokenError TokenError::randomBytesUnavailable(int status)
{
    return TokenError(Kind::randomBytesUnavailable,
                      QStringLiteral("No random bytes for the API token (%1)").arg(status), status);
}

QString TokenError::domain() const
{
    return QStringLiteral("APIToken.TokenError");
}

bool isValidAPITokenText(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() != 64) {
        return false;
    }
    // Upper-case hex digits fail here. generateAPIToken writes lower case, so its own tokens pass.
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

QString generateAPIToken()
{
    unsigned char bytes[32];
    size_t filled = 0;
    // getrandom can return fewer bytes than asked or be interrupted by a signal, so the loop asks
    // for the rest until all 32 are there.
    while (filled < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw TokenError::randomBytesUnavailable(errno);
        }
        filled += static_cast<size_t>(got);
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex());
}

void writeSecretFile(const QString &path, const QByteArray &contents, const QString &temporaryPrefix)
{
    const QString folder = QFileInfo(path).absolutePath();
    makeFolders(folder);
    // The temporary file sits in the target's folder because rename replaces a file in one step
    // only within one file system.
    const QString temporary = folder + QLatin1Char('/') + temporaryPrefix + json::uuidText(QUuid::createUuid());
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // O_EXCL makes open fail on a name that already exists, so the bytes go only into a file
    // created here with mode 0600.
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw fileError(QStringLiteral("Cannot create"), temporary, errno);
    }
    qsizetype written = 0;
    // write may take only part of the bytes; the loop carries on from the count already written.
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.constData() + written, static_cast<size_t>(contents.size() - written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int number = errno;
            ::close(fd);
            ::unlink(temporaryName.constData());
            throw fileError(QStringLiteral("Cannot write"), temporary, number);
        }
        written += n;
    }
    // fsync comes before the rename, so the final name does not point at contents that have not
    // reached the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int number = errno;
        ::unlink(temporaryName.constData());
        throw fileError(QStringLiteral("Cannot write"), temporary, number);
    }
    // Until this succeeds the old target is untouched; a failure removes the temporary file.
    if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int number = errno;
        ::unlink(temporaryName.constData());
        throw fileError(QStringLiteral("Cannot rename onto"), path, number);
    }
}

void writeAPIToken(const QString &token, const QString &tokenFilePath)
{
    writeSecretFile(tokenFilePath, token.toUtf8(), QStringLiteral(".api-token-"));
}

QString loadOrCreateAPIToken(const QString &tokenFilePath)
{
    QFile file(tokenFilePath);
    const QFileInfo info(tokenFilePath);
    // A file we cannot read is kept: replacing it would hide whatever made it unreadable.
    if (info.exists() && !info.isFile()) {
        throw fileError(QStringLiteral("Not a file:"), tokenFilePath, EISDIR);
    }
    if (info.isFile() && !file.open(QIODevice::ReadOnly)) {
        throw fileError(QStringLiteral("Cannot read"), tokenFilePath, EACCES);
    }
    if (info.isFile()) {
        // Trimming lets a token file that ends in a line break count as valid; the returned text
        // has no such break.
        const QString text = QString::fromUtf8(file.readAll()).trimmed();
        file.close();
        if (isValidAPITokenText(text)) {
            if (::chmod(QFile::encodeName(tokenFilePath).constData(), 0600) != 0) {
                throw fileError(QStringLiteral("Cannot set the permissions of"), tokenFilePath, errno);
            }
            return text;
        }
    }
    // Reached when the file is missing, and also when it was read but holds no valid token; in
    // that case its contents are replaced.
    const QString token = generateAPIToken();
    writeAPIToken(token, tokenFilePath);
    return token;
}

QString defaultTokenFilePath()
{
    return paths::homeFolder() + QStringLiteral("/.bramblet/profiles/default/api-token");
}

QMap<QString, QString> environmentOverride(const QString &tokenFilePath)
{
    // Both paths are standardized before the comparison, so another spelling of the default path
    // still yields an empty map.
    const QString given = paths::standardize(QFileInfo(tokenFilePath).absoluteFilePath());
    if (given == paths::standardize(defaultTokenFilePath())) {
        return {};
    }
    return {{QStringLiteral("BRAMBLET_API_TOKEN_FILE"), given}};
}

bool tokensEqual(const std::optional<QString> &presented, const QString &expected)
{
    const QByteArray want = expected.toUtf8();
    // An empty expected token matches nothing, not even an empty presented one.
    if (want.isEmpty() || !presented) {
        return false;
    }
    const QByteArray got = presented->toUtf8();
    // Volatile keeps the compiler from turning the fold into an early exit.
    volatile unsigned char difference = got.size() != want.size() ? 1 : 0;
    // Runs over the expected length and reads missing bytes as 0. A longer text such as "abc"
    // against "ab" has no differing byte here, but the size test has already set the difference to
    // 1.
    for (qsizetype i = 0; i < want.size(); ++i) {
        const auto a = static_cast<unsigned char>(want[i]);
        const auto b = i < got.size() ? static_cast<unsigned char>(got[i]) : 0;
        difference = difference | (a ^ b);
    }
    return difference == 0;
}

QString portFilePath(const QString &tokenFilePath)
{
    return QFileInfo(tokenFilePath).absolutePath() + QStringLiteral("/api-port");
}

void writeAPIPort(quint16 port, const QString &tokenFilePath)
{
    writeSecretFile(portFilePath(tokenFilePath), QByteArray::number(port), QStringLiteral(".api-port-"));
}

QMap<QString, QString> portEnvironment(quint16 port)
{
    return {{QStringLiteral("BRAMBLET_API_PORT"), QString::number(port)}};
}

} // namespace bramblet::APIToken

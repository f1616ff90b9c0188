#pragma once

// The bearer token every API request carries, and the files that publish the token and the port.
// Both files are written the same way: a temporary file created with mode 0600 in a folder
// created with mode 0700, then renamed into place, so a reader sees the old file or the new one
// and the modes are right from the first byte (never a chmod after the secret is on disk).

#include "model/Error.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace bramblet::APIToken {

class TokenError : public Error {
public:
    enum class Kind { randomBytesUnavailable, fileSystem };
    TokenError(Kind kind, QString description, int status = 0);
    static TokenError randomBytesUnavailable(int status);
    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    QString domain() const override;
    qint64 code() const override { return static_cast<qint64>(m_kind); }

private:
    Kind m_kind;
    int m_status;
};

// The token in the file, or a new one written there when the file is missing or does not hold a
// token. Resets a kept file's mode to 0600. Throws TokenError.
QString loadOrCreateAPIToken(const QString &tokenFilePath);
bool isValidAPITokenText(const QString &text);
// 32 bytes from the kernel's random source as 64 lower-case hex digits. Throws TokenError.
QString generateAPIToken();
// Throws TokenError; an existing file is left as it was when writing fails.
void writeAPIToken(const QString &token, const QString &tokenFilePath);
// {BRAMBLET_API_TOKEN_FILE: path} unless the path is the default token file.
QMap<QString, QString> environmentOverride(const QString &tokenFilePath);
QString defaultTokenFilePath();
// Compares every byte of the expected token whatever the presented one holds.
bool tokensEqual(const std::optional<QString> &presented, const QString &expected);

// The port file "api-port" beside the token file: the listening port in decimal, no line end.
QString portFilePath(const QString &tokenFilePath);
void writeAPIPort(quint16 port, const QString &tokenFilePath); // throws TokenError
// {BRAMBLET_API_PORT: port} for the programs the application starts.
QMap<QString, QString> portEnvironment(quint16 port);

// The atomic, mode-exact write both files use. Throws TokenError.
void writeSecretFile(const QString &path, const QByteArray &contents, const QString &temporaryPrefix);

} // namespace bramblet::APIToken

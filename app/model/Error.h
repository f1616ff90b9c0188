#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace bramblet {

// The lower-level error one of ours wraps, as crash reports name it: the domain says whose
// numbering the code follows.
struct UnderlyingError {
    QString domain;
    qint64 code = 0;

    bool operator==(const UnderlyingError &) const = default;

    // The system's error number ("errno").
    static UnderlyingError fromErrno(int error);
    // A QFileDevice::FileError of a QFile or QSaveFile ("QFileDevice").
    static UnderlyingError fromFileError(int fileError);
    // A QNetworkReply::NetworkError ("QNetworkReply").
    static UnderlyingError fromNetworkError(int networkError);
    // A child process's exit status ("process").
    static UnderlyingError fromExitStatus(int status);
};

// Base of every error the application throws. The description is the text shown to the user and
// written to the log; the domain and code say to crash reports which kind of failure it was, so
// each subsystem's error type names itself and numbers its cases.
class Error : public std::exception {
public:
    explicit Error(QString description);

    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

    virtual QString domain() const;
    virtual qint64 code() const { return 0; }

    // The error this one was made from, when it wraps one.
    const std::optional<UnderlyingError> &underlying() const { return m_underlying; }
    void setUnderlying(std::optional<UnderlyingError> underlying) { m_underlying = std::move(underlying); }

protected:
    void setDescription(QString description);

private:
    QString m_description;
    QByteArray m_what;
    std::optional<UnderlyingError> m_underlying;
};

// A stored document could not be decoded. The description names the key path and the problem,
// e.g. "projects[2].port: expected an integer from 0 to 65535, found 70000".
class JsonError : public Error {
public:
    explicit JsonError(QString problem, QString path = {});

    QString problem() const { return m_problem; }
    QString path() const { return m_path; }
    QString domain() const override;

    // The same error seen from the enclosing object: `key` (or "[index]") is put in front of the
    // path, so nested readers need not know where they are.
    JsonError inKey(const QString &key) const;
    JsonError atIndex(qsizetype index) const;

private:
    static QString compose(const QString &path, const QString &problem);

    QString m_problem;
    QString m_path;
};

// The operation was abandoned because its owner went away; not a failure worth reporting.
class CancellationError : public Error {
public:
    CancellationError();
    QString domain() const override;
};

// The text of any error: description() for ours, what() for the rest.
QString errorDescription(const std::exception &error);

} // namespace bramblet

#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace bramblet {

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

protected:
    void setDescription(QString description);

private:
    QString m_description;
    QByteArray m_what;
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

/*
 * Gives errors their text and the domain that identifies them. JsonError also rebuilds itself with
 * a longer path at each enclosing level, so the full path grows from the inside out.
 */
#include "model/Error.h"

namespace bramblet {

UnderlyingError UnderlyingError::fromErrno(int error)
{
    return {QStringLiteral("errno"), error};
}

UnderlyingError UnderlyingError::fromFileError(int fileError)
{
    return {QStringLiteral("QFileDevice"), fileError};
}

UnderlyingError UnderlyingError::fromNetworkError(int networkError)
{
    return {QStringLiteral("QNetworkReply"), networkError};
}

UnderlyingError UnderlyingError::fromExitStatus(int status)
{
    return {QStringLiteral("process"), status};
}

Error::Error(QString description)
{
    setDescription(std::move(description));
}

void Error::setDescription(QString description)
{
    m_description = std::move(description);
    // Kept as a member because what() hands out a pointer into it; setting a new description
    // invalidates that pointer.
    m_what = m_description.toUtf8();
}

QString Error::domain() const
{
    return QStringLiteral("Error");
}

QString errorDescription(const std::exception &error)
{
    if (const auto *ours = dynamic_cast<const Error *>(&error)) {
        return ours->description();
    }
    return QString::fromUtf8(error.what());
}

CancellationError::CancellationError()
    : Error(QStringLiteral("The operation was cancelled."))
{}

QString CancellationError::domain() const
{
    return QStringLiteral("CancellationError");
}

// The base is initialised first, so compose reads both strings before they are moved into the
// members.
JsonError::JsonError(QString problem, QString path)
    : Error(compose(path, problem))
    , m_problem(std::move(problem))
    , m_path(std::move(path))
{}

QString JsonError::domain() const
{
    return QStringLiteral("JsonError");
}

QString JsonError::compose(const QString &path, const QString &problem)
{
    return path.isEmpty() ? problem : path + QStringLiteral(": ") + problem;
}

// A dot is added only before a name, not before an index. "port" becomes "[2].port" through
// atIndex(2), then "projects[2].port" through inKey("projects").
JsonError JsonError::inKey(const QString &key) const
{
    if (m_path.isEmpty())
        return JsonError(m_problem, key);
    const QString joined = m_path.startsWith(u'[') ? key + m_path : key + u'.' + m_path;
    return JsonError(m_problem, joined);
}

JsonError JsonError::atIndex(qsizetype index) const
{
    const QString segment = QStringLiteral("[%1]").arg(index);
    if (m_path.isEmpty())
        return JsonError(m_problem, segment);
    const QString joined = m_path.startsWith(u'[') ? segment + m_path : segment + u'.' + m_path;
    return JsonError(m_problem, joined);
}

} // namespace bramblet

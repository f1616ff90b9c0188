/*
 * Caches, per program path, the feature names a program printed, together with a stamp of the file
 * they came from. ask() runs the program and fills the cache, known() reads it only while the
 * stamp still fits, and askInBackground() ties the two together on a pool thread.
 */
#include "agents/CodexFeatures.h"

#include "processes/DeviceCommand.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QThreadPool>

#include <mutex>

namespace bramblet::CodexFeatures {

namespace {

struct Remembered {
    QString stamp; // size and modification time of the program when it answered
    QSet<QString> features;
};

// Guards both containers below. It is not held while the program runs, so known() does not wait
// for a slow answer.
std::mutex s_lock;
QHash<QString, Remembered> s_answers;
QSet<QString> s_asking;

// For example "1024@1700000000000". An empty stamp means the file is missing, which both callers
// treat as no answer.
QString stampOf(const QString &executable)
{
    const QFileInfo info(executable);
    if (!info.exists())
        return {};
    return QString::number(info.size()) + u'@' + QString::number(info.lastModified().toMSecsSinceEpoch());
}

} // namespace

QSet<QString> parseList(const QString &output)
{
    static const QRegularExpression name(QStringLiteral("^([a-z0-9_]+)\\s"));
    QSet<QString> features;
    for (const QString &line : output.split(u'\n')) {
        // The added space lets a line holding nothing but a name match the pattern's trailing \s.
        const QRegularExpressionMatch match = name.match(line + u' ');
        if (match.hasMatch())
            features.insert(match.captured(1));
    }
    return features;
}

std::optional<QSet<QString>> known(const QString &executable)
{
    const QString stamp = stampOf(executable);
    std::lock_guard guard(s_lock);
    const auto found = s_answers.constFind(executable);
    if (found == s_answers.cend() || stamp.isEmpty() || found->stamp != stamp)
        return std::nullopt;
    return found->features;
}

std::optional<QSet<QString>> ask(const QString &executable)
{
    // Taken before the run: if the program is replaced meanwhile, the stored stamp no longer fits
    // and known() gives none.
    const QString stamp = stampOf(executable);
    if (stamp.isEmpty())
        return std::nullopt;
    const DeviceCommand::Result result =
        DeviceCommand::runBlocking(executable, {QStringLiteral("features"), QStringLiteral("list")}, std::nullopt, 10,
                                   std::nullopt, DeviceCommand::Timing{2.0, 4.0, 1.0});
    if (result.timedOut || result.status != 0)
        return std::nullopt;
    const QSet<QString> features = parseList(result.outputText());
    // Not remembered, so a later call asks again.
    if (features.isEmpty())
        return std::nullopt;
    std::lock_guard guard(s_lock);
    s_answers.insert(executable, Remembered{stamp, features});
    return features;
}

void askInBackground(const QString &executable)
{
    // known() takes s_lock itself, so it must be called before the guarded block; the mutex is not
    // recursive.
    if (known(executable))
        return;
    {
        std::lock_guard guard(s_lock);
        if (s_asking.contains(executable))
            return;
        s_asking.insert(executable);
    }
    QThreadPool::globalInstance()->start([executable] {
        ask(executable);
        std::lock_guard guard(s_lock);
        s_asking.remove(executable);
    });
}

} // namespace bramblet::CodexFeatures

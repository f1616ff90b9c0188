/*
 * Stores quick commands and works out the folder one runs in. The working directory is saved
 * exactly as typed; blanks are trimmed when it is resolved.
 */
#include "model/QuickCommand.h"

#include "model/Json.h"
#include "model/Paths.h"

#include <QHashFunctions>

namespace bramblet {

namespace {

// Spaces and tabs only: a line break in the field is left for the shell to complain about.
QString trimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    // Stopping at start makes a text of blanks alone come out empty.
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QString QuickCommand::resolvedWorkingDirectory(const QString &ownerFolder) const
{
    const QString t = trimBlanks(workingDirectory);
    // A bare "~" means the owner's folder here, not the home folder.
    if (t.isEmpty() || t == u"~")
        return ownerFolder;
    if (t.startsWith(u'/') || t.startsWith(u"~/"))
        return t;
    // Anything else is relative to the owner: "src" under "~/app" gives "~/app/src", with the
    // tilde still to be expanded by the caller.
    return paths::join(ownerFolder, t);
}

QuickCommand QuickCommand::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    QuickCommand c;
    c.id = r.uuid("id");
    c.name = r.string("name");
    c.command = r.string("command");
    c.workingDirectory = r.string("workingDirectory");
    c.icon = r.string("icon");
    return c;
}

QJsonObject QuickCommand::toJson() const
{
    return json::Writer()
        .set("id", id)
        .set("name", name)
        .set("command", command)
        .set("workingDirectory", workingDirectory)
        .set("icon", icon);
}

size_t qHash(const QuickCommand &c, size_t seed)
{
    return qHashMulti(seed, c.id, c.name, c.command, c.workingDirectory, c.icon);
}

} // namespace bramblet

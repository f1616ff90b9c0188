// Texts made from the free-form JSON answers of the sidebar, file, worktree and video routes, and
// the block of one device crash. Answers are read leniently: a member that is missing or of
// another JSON kind takes its default.

#include "ApiRecords.h"
#include "MCPHandlers.h"

#include <QJsonArray>

namespace bramblet::mcp {

// Inner quotes aren't escaped: a"b comes out as "a"b". The result is wording for a reader, not
// JSON or a shell argument. Other files can use this function too, as it stands outside the
// unnamed namespace.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

namespace {

// A missing member reads as an undefined value, which isn't a string either, so one test covers
// both cases. A text that is present but empty counts: {"title": ""} gives "" and not the
// fallback.
QString textMember(const QJsonObject &object, const char *key, const QString &fallback = {})
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

// For members whose absence changes the wording. A missing text and an empty one stay apart here,
// while textMember without a fallback gives "" for both.
std::optional<QString> optionalText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// Without an integer the result is std::nullopt, so each caller chooses between a default, such as
// value_or(0), and leaving its sentence out.
std::optional<qint64> integerMember(const QJsonObject &object, const char *key)
{
    return jsonInteger(object.value(QLatin1String(key)));
}

// A list of texts counts only when every element is a text.
QStringList textList(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isArray()) {
        return {};
    }
    QStringList list;
    for (const QJsonValue &element : value.toArray()) {
        // ["a", 3] gives an empty list and not ["a"], so no caller prints a list that silently
        // lacks entries. The caller can't tell this case from a missing list.
        if (!element.isString()) {
            return {};
        }
        list.append(element.toString());
    }
    return list;
}

QList<QJsonObject> objectList(const QJsonObject &object, const char *key)
{
    QList<QJsonObject> list;
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isArray()) {
        return list;
    }
    for (const QJsonValue &element : value.toArray()) {
        // More lenient than textList: an element that isn't an object is dropped and the others
        // stay.
        if (element.isObject()) {
            list.append(element.toObject());
        }
    }
    return list;
}

// 1 gives "1 file", while 0 and 5 give "0 files" and "5 files".
QString count(qint64 n, const char *one, const char *many)
{
    return n == 1 ? QStringLiteral("1 ") + QLatin1String(one)
                  : QString::number(n) + QLatin1Char(' ') + QLatin1String(many);
}

} // namespace

QString worktreeRunText(const QJsonObject &answer)
{
    const QString projectName = textMember(answer, "projectName", QStringLiteral("The service"));
    const QString runFolder = textMember(answer, "runFolder");
    const QStringList moved = textList(answer, "moved");
    const QStringList restarting = textList(answer, "restarting");
    const QStringList leftInPlace = textList(answer, "requiredLeftInPlace");
    QStringList missing = textList(answer, "missingDependencyFolders");
    // Keeps the first of equal names, so ["node_modules", "vendor", "node_modules"] is reported as
    // "node_modules, vendor".
    missing.removeDuplicates();

    QStringList lines;
    if (!moved.isEmpty()) {
        // One arg() call with all the texts fills the places in a single pass. With chained calls,
        // a "%2" inside a service name would be taken for a place to fill.
        lines.append(QStringLiteral("Moved %1. %2 runs from %3.")
                         .arg(moved.join(QStringLiteral(", ")), quoted(projectName), runFolder));
    } else {
        lines.append(QStringLiteral("%1 already runs from %2.").arg(quoted(projectName), runFolder));
    }
    if (!restarting.isEmpty()) {
        lines.append(QStringLiteral("Restarting %1.").arg(restarting.join(QStringLiteral(", "))));
    }
    if (!leftInPlace.isEmpty()) {
        lines.append(QStringLiteral("Required services left where they run, because their folders are not on this "
                                    "branch: %1.")
                         .arg(leftInPlace.join(QStringLiteral(", "))));
    }
    if (!missing.isEmpty()) {
        lines.append(QStringLiteral("The worktree has no %1, which the project folder has. Services that need them "
                                    "fail in the worktree until the dependencies are installed there.")
                         .arg(missing.join(QStringLiteral(", "))));
    }
    return lines.join(QLatin1Char('\n'));
}

// Three names with a total of 10 end in "and 7 more". Without a total, or with one no larger than
// the list, the names stand alone, so the remainder is never zero or negative.
QString listWithRemainder(const QStringList &shown, std::optional<qint64> total)
{
    QString text = shown.join(QStringLiteral(", "));
    if (total && *total > shown.size()) {
        text += QStringLiteral(" and %1 more").arg(*total - shown.size());
    }
    return text;
}

// Groups the files by where or when they were replaced. If a.png and c.png were replaced in
// section "B" and b.png at a given time, the result is one line for "B" with a.png, c.png and one
// line for the time with b.png.
QStringList replacedFileLines(const QJsonArray &replaced)
{
    QStringList keys;
    QHash<QString, QStringList> groups;
    for (const QJsonValue &element : replaced) {
        const QJsonObject entry = element.toObject();
        const auto path = optionalText(entry, "path");
        // An element that isn't an object turns into an empty one and is skipped here as well,
        // since it has no path.
        if (!path) {
            continue;
        }
        const auto replacedIn = optionalText(entry, "replacedIn");
        const QString key = replacedIn ? QStringLiteral("replaced in ") + quoted(*replacedIn)
                                       : QStringLiteral("replaced at ") + textMember(entry, "replacedAt");
        if (!groups.contains(key)) {
            // QHash has no fixed order, so keys remembers the order in which the groups first
            // appear, and the lines below follow it.
            keys.append(key);
        }
        groups[key].append(*path);
    }
    QStringList lines;
    for (const QString &key : keys) {
        lines.append(QStringLiteral("     ") + key + QStringLiteral(": ") +
                     groups.value(key).join(QStringLiteral(", ")));
    }
    return lines;
}

// Returns at least one line for every kind of tab. sidebarText relies on that when it puts a
// number before the first line.
QStringList sidebarTabLines(const QJsonObject &tab)
{
    const QString title = textMember(tab, "title");
    const QString shown = tab.value(QStringLiteral("shown")).toBool(false) ? QStringLiteral(" (shown)") : QString();
    const QString kind = textMember(tab, "kind");
    if (kind == QLatin1String("file")) {
        return {QStringLiteral("File tab %1%2: %3").arg(quoted(title), shown, textMember(tab, "path"))};
    }
    if (kind == QLatin1String("changes")) {
        return {QStringLiteral("Changes tab %1%2: %3").arg(quoted(title), shown, textMember(tab, "folder"))};
    }
    if (kind == QLatin1String("job")) {
        return {QStringLiteral("Job tab %1%2: job %3, run %4")
                    .arg(quoted(title), shown, textMember(tab, "jobId"), textMember(tab, "runId"))};
    }
    // Any kind other than file, changes and job, even a missing one, is described as a grid.
    const QList<QJsonObject> sections = objectList(tab, "sections");
    QStringList lines{QStringLiteral("Grid tab %1%2: %3 in %4, newest first")
                          .arg(quoted(title), shown, count(integerMember(tab, "count").value_or(0), "file", "files"),
                               count(sections.size(), "section", "sections"))};
    for (const QJsonObject &section : sections) {
        const auto name = optionalText(section, "name");
        QString line = QStringLiteral("   ") +
            (name ? QStringLiteral("Section ") + quoted(*name) : QStringLiteral("Unnamed section")) +
            QStringLiteral(", added ") + textMember(section, "added") + QStringLiteral(" (addedBy: ") +
            textMember(section, "addedBy", QStringLiteral("agent")) + QStringLiteral("), ") +
            count(integerMember(section, "count").value_or(0), "file", "files");
        if (section.value(QStringLiteral("pathsOmitted")).toBool(false)) {
            // arg() applies to this literal only and not to line, so a percent sign in a section
            // name stays as it is.
            lines.append(line + QStringLiteral(", paths omitted (pass tab %1 to get every path)").arg(quoted(title)));
        } else {
            lines.append(line + QLatin1Char(':'));
            for (const QString &path : textList(section, "paths")) {
                lines.append(QStringLiteral("     ") + path);
            }
        }
        // Replaced files are listed even when the section's paths were omitted.
        lines += replacedFileLines(section.value(QStringLiteral("replaced")).toArray());
    }
    return lines;
}

// An entry needs a url to count. With title "Intro" and startSeconds 90 the line reads "Intro
// (url) from 90s"; without a title the url stands first. A start of 0 is still printed, as only a
// missing one is left out.
std::optional<QString> videoEntryLine(const QJsonValue &entry)
{
    if (!entry.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = entry.toObject();
    const auto url = optionalText(object, "url");
    if (!url) {
        return std::nullopt;
    }
    QString line = *url;
    if (const auto title = optionalText(object, "title")) {
        line = *title + QStringLiteral(" (") + *url + QLatin1Char(')');
    }
    if (const auto start = integerMember(object, "startSeconds")) {
        line += QStringLiteral(" from %1s").arg(*start);
    }
    return line;
}

QString openInSidebarText(const QJsonObject &answer)
{
    const QStringList paths = textList(answer, "paths");
    QString text;
    // A title means that a grid tab was involved. Without one, the answer is worded as files
    // opened in tabs of their own.
    if (const auto title = optionalText(answer, "title")) {
        const qint64 added = integerMember(answer, "added").value_or(0);
        const qint64 alreadyShown = integerMember(answer, "alreadyShown").value_or(0);
        const auto section = optionalText(answer, "section");
        const QString sectionWording =
            section ? QStringLiteral("section ") + quoted(*section) : QStringLiteral("a new section");
        // tab is a text here, while sidebarText reads an object under the same name.
        const QString verb = textMember(answer, "tab") == QLatin1String("opened")
            ? QStringLiteral("Opened the grid tab")
            : QStringLiteral("Updated the grid tab");
        // Three cases: nothing to show, only files the tab already showed unchanged, and files
        // added. The second has to be tested after the first, because its condition also holds
        // when both counts are 0.
        if (added < 1 && alreadyShown < 1) {
            text = QStringLiteral("Showed the grid tab %1 in Bramblet's sidebar: no files were added.")
                       .arg(quoted(*title));
        } else if (added < 1) {
            text = QStringLiteral("Showed the grid tab %1 in Bramblet's sidebar: no files were added, because none of "
                                  "the files changed since the tab showed them.")
                       .arg(quoted(*title));
            if (answer.value(QStringLiteral("sectionRemoved")).toBool(false) && section) {
                text +=
                    QStringLiteral(" Bramblet removed section %1, which no longer held a file.").arg(quoted(*section));
            }
        } else {
            text = QStringLiteral("%1 %2 in Bramblet's sidebar: added %3 to %4.")
                       .arg(verb, quoted(*title), count(added, "file", "files"), sectionWording);
        }
        const qint64 replaced = integerMember(answer, "replaced").value_or(0);
        if (replaced > 0) {
            const QStringList inSections = textList(answer, "replacedInSections");
            // Only a single section can be named in the sentence. With none or several in the
            // list, the general wording below is used.
            if (inSections.size() == 1) {
                text += QStringLiteral(" %1 of the files changed since section %2 showed them; section %2 now lists "
                                       "them as replaced.")
                            .arg(QString::number(replaced), quoted(inSections.first()));
            } else {
                text += QStringLiteral(" %1 of the files changed since earlier sections showed them; those sections "
                                       "now list them as replaced.")
                            .arg(replaced);
            }
        }
        for (const QString &removed : textList(answer, "removedSections")) {
            text += QStringLiteral(" Bramblet removed section %1, which no longer held a file.").arg(quoted(removed));
        }
        // When nothing was added, the sentence above has already said that the files are
        // unchanged.
        if (alreadyShown > 0 && added > 0) {
            text += QStringLiteral(" Left out %1 that have not changed since the tab showed them in another section.")
                        .arg(count(alreadyShown, "file", "files"));
        }
        // The files that went neither into the grid nor were already there got tabs of their own:
        // 5 paths with 3 added and 1 already shown leave 1. If paths is missing the result can be
        // negative, which the test for more than 0 also leaves out.
        const qint64 ownTabs = paths.size() - added - alreadyShown;
        if (ownTabs > 0) {
            text += QStringLiteral(" Opened %1 in %2.")
                        .arg(count(ownTabs, "file", "files"),
                             ownTabs == 1 ? QStringLiteral("a tab of its own") : QStringLiteral("tabs of their own"));
        }
    } else if (paths.size() == 1) {
        text = QStringLiteral("Opened %1 in Bramblet's sidebar.").arg(paths.first());
    } else {
        text = QStringLiteral("Opened %1 files in Bramblet's sidebar.").arg(paths.size());
    }

    const auto mediaTotal = integerMember(answer, "mediaTotal");
    const auto mediaLimit = integerMember(answer, "mediaLimit");
    // Both numbers have to be present, since the sentence needs them both. %1, the limit, is used
    // twice and filled by the same argument.
    if (mediaTotal && mediaLimit) {
        text += QStringLiteral("\nThe grid shows the first %1 of %2 images, videos and audio files; one call shows at "
                               "most %1. To show others, pass the files themselves, a subfolder, or sort \"newest\" "
                               "for the most recent.")
                    .arg(QString::number(*mediaLimit), QString::number(*mediaTotal));
    }
    const auto filesTotal = integerMember(answer, "filesTotal");
    const auto fileLimit = integerMember(answer, "fileLimit");
    if (filesTotal && fileLimit) {
        text +=
            QStringLiteral("\nOpened the first %1 of %2 files as tabs; one call opens at most %1. Open only the ones "
                           "the user needs.")
                .arg(QString::number(*fileLimit), QString::number(*filesTotal));
    }
    // notFoundCount can exceed the names listed; listWithRemainder turns the difference into "and
    // N more".
    if (const QStringList notFound = textList(answer, "notFound"); !notFound.isEmpty()) {
        text += QStringLiteral("\nNot found: ") + listWithRemainder(notFound, integerMember(answer, "notFoundCount"));
    }
    if (const QStringList skipped = textList(answer, "skipped"); !skipped.isEmpty()) {
        text += QStringLiteral("\nFolders with no image, video or audio files: ") +
            listWithRemainder(skipped, integerMember(answer, "skippedCount"));
    }
    return text;
}

QString sidebarText(const QJsonObject &answer)
{
    QStringList lines{QStringLiteral("Bramblet's sidebar is %1.")
                          .arg(answer.value(QStringLiteral("visible")).toBool(false) ? QStringLiteral("visible")
                                                                                     : QStringLiteral("hidden"))};
    // An answer about one tab gives that tab alone, without a number. Otherwise the tabs are
    // numbered from 1.
    if (answer.value(QStringLiteral("tab")).isObject()) {
        lines += sidebarTabLines(answer.value(QStringLiteral("tab")).toObject());
        return lines.join(QLatin1Char('\n'));
    }
    const QList<QJsonObject> tabs = objectList(answer, "tabs");
    if (tabs.isEmpty()) {
        lines.append(QStringLiteral("No tabs are open."));
    }
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        QStringList tabLines = sidebarTabLines(tabs.at(i));
        // Only the first line of a tab gets the number; its section and path lines keep their
        // indentation.
        tabLines.first().prepend(QStringLiteral("%1. ").arg(i + 1));
        lines += tabLines;
    }
    return lines.join(QLatin1Char('\n'));
}

QString youtubePlayerText(const QJsonObject &answer)
{
    QStringList lines{QStringLiteral("Now playing: ") +
                      videoEntryLine(answer.value(QStringLiteral("nowPlaying"))).value_or(QStringLiteral("nothing"))};
    QStringList queue;
    for (const QJsonValue &entry : answer.value(QStringLiteral("queue")).toArray()) {
        // Entries without a url drop out before the numbering, so the printed queue has no gaps in
        // its numbers.
        if (const auto line = videoEntryLine(entry)) {
            queue.append(*line);
        }
    }
    if (queue.isEmpty()) {
        lines.append(QStringLiteral("Queue: empty"));
    } else {
        lines.append(QStringLiteral("Queue:"));
        for (qsizetype i = 0; i < queue.size(); ++i) {
            lines.append(QStringLiteral("%1. ").arg(i + 1) + queue.at(i));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString deviceCrashText(const HTTPClient::DeviceCrashDTO &crash, qint64 detailLimit)
{
    QStringList lines{QStringLiteral("%1 on %2 (%3) at %4: %5")
                          .arg(crash.process, crash.device.name, crash.device.platform, crash.time, crash.reason)};
    // The template argument gives std::min one common type for the limit and the list size. A
    // limit of 10 with 3 details prints 3 lines, and a limit of 0 or less prints none.
    for (qsizetype i = 0; i < std::min<qint64>(detailLimit, crash.details.size()); ++i) {
        lines.append(QStringLiteral("  ") + crash.details.at(i));
    }
    // The report line depends on the limit, not on the number of details: a limit of 4 leaves it
    // out and 5 includes it, so short listings stay short.
    if (crash.report && detailLimit > 4) {
        lines.append(QStringLiteral("  Report: ") + *crash.report);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace bramblet::mcp

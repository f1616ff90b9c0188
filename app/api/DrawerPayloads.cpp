/*
 * Turns the drawer's state into JSON objects and finds the file or folder that a requested path
 * names. Tabs are handed in as a variant; drawerTabPayload() picks the fields for the alternative
 * it holds and passes galleries on to mediaSectionsPayload(). Path lookup has two steps:
 * openPathBases() reads the request body and the application state for folders, then
 * resolveOpenPath() tries them against the disk. The split lets the disk access run apart from the
 * state reading. Nothing is kept between calls.
 */
#include "api/DrawerPayloads.h"

#include "api/APIRecords.h"
#include "model/Json.h"

#include "model/Paths.h"

#include <QFileInfo>
#include <QJsonArray>

namespace bramblet {

// Compiles only while each alternative of the variant has an `id` member, so a new kind of tab
// needs one as well.
QUuid DrawerTabDescription::id() const
{
    return std::visit([](const auto &tab) { return tab.id; }, value);
}

// The cap works on whole sections: a section's paths are listed in full or left out, never cut in
// the middle. With a limit of 50 and sections of 30, 25 and 5 entries, the first is listed, the
// second would reach 55 and is omitted, and the third is omitted too, although 35 would have
// fitted.
QJsonObject DrawerPayloads::mediaSectionsPayload(const GalleryDescription &gallery, int pathLimit, bool allPaths)
{
    QJsonArray sections;
    qsizetype listed = 0;
    for (const MediaSection &section : gallery.sections) {
        QJsonObject object{
            {QStringLiteral("added"), api::dateText(section.added)},
            {QStringLiteral("addedBy"),
             section.addedBy == MediaSection::Source::user ? QStringLiteral("user") : QStringLiteral("agent")},
            {QStringLiteral("count"), int(section.entries.size())}};
        if (section.name) {
            object.insert(QStringLiteral("name"), *section.name);
        }
        QJsonArray paths;
        for (const MediaEntry &entry : section.entries) {
            paths.append(entry.path);
        }
        // Reaching the limit exactly still lists the section. An empty section after the cut gets
        // an empty "paths", because adding 0 does not pass the limit.
        if (!allPaths && listed + section.entries.size() > pathLimit) {
            object.insert(QStringLiteral("pathsOmitted"), true);
            listed = pathLimit; // every later section with entries is cut too
        } else {
            object.insert(QStringLiteral("paths"), paths);
            listed += section.entries.size();
        }
        if (!section.replaced.isEmpty()) {
            QJsonArray replaced;
            for (const ReplacedFile &file : section.replaced) {
                QJsonObject item{{QStringLiteral("path"), file.path},
                                 {QStringLiteral("replacedAt"), api::dateText(file.replacedAt)}};
                if (file.replacedIn) {
                    item.insert(QStringLiteral("replacedIn"), *file.replacedIn);
                }
                replaced.append(item);
            }
            object.insert(QStringLiteral("replaced"), replaced);
        }
        sections.append(object);
    }
    // This total comes from the gallery's own path list, not from adding up the section counts.
    return {{QStringLiteral("kind"), QStringLiteral("grid")},
            {QStringLiteral("title"), gallery.title},
            {QStringLiteral("count"), int(gallery.paths.size())},
            {QStringLiteral("sections"), sections}};
}

QJsonObject DrawerPayloads::drawerTabPayload(const DrawerTabDescription &tab, const DrawerView &drawer)
{
    QJsonObject payload;
    if (const auto *file = std::get_if<DrawerTabDescription::File>(&tab.value)) {
        payload = {{QStringLiteral("kind"), QStringLiteral("file")},
                   {QStringLiteral("title"), paths::lastComponent(file->path)},
                   {QStringLiteral("path"), file->path}};
    } else if (const auto *gallery = std::get_if<GalleryDescription>(&tab.value)) {
        payload = mediaSectionsPayload(*gallery, 50, false);
    } else if (const auto *changes = std::get_if<DrawerTabDescription::Changes>(&tab.value)) {
        payload = {{QStringLiteral("kind"), QStringLiteral("changes")},
                   {QStringLiteral("title"), changes->title},
                   {QStringLiteral("folder"), changes->folder}};
    } else if (const auto *job = std::get_if<DrawerTabDescription::JobRun>(&tab.value)) {
        // An empty std::function throws when called, so a view without a job lookup is treated
        // like a job whose name is not found, and the title falls back to the fixed text.
        const std::optional<QString> name = drawer.jobName ? drawer.jobName(job->jobId) : std::nullopt;
        payload = {{QStringLiteral("kind"), QStringLiteral("job")},
                   {QStringLiteral("title"), name.value_or(QStringLiteral("Job run"))},
                   {QStringLiteral("jobId"), json::uuidText(job->jobId)},
                   {QStringLiteral("runId"), json::uuidText(job->runId)}};
    }
    // Inserted last because the branches above assign the whole payload and would wipe it. The
    // guide hides the tabs, so while it shows, even the active tab is not reported as shown.
    payload.insert(QStringLiteral("shown"),
                   !drawer.isShowingGuide && drawer.activeTabId && *drawer.activeTabId == tab.id());
    return payload;
}

// "url" is present in the result even when empty; "title" appears only when the view knows one for
// this link, and "startSeconds" only when above zero.
QJsonObject DrawerPayloads::videoPayload(const YouTubeLink &link, const DrawerView &drawer)
{
    const QUrl url = link.watchURL();
    QJsonObject payload{{QStringLiteral("url"), url.isEmpty() ? QString() : url.toString()}};
    if (const auto title = drawer.videoTitles.constFind(link.id); title != drawer.videoTitles.cend()) {
        payload.insert(QStringLiteral("title"), *title);
    }
    if (link.startSeconds > 0) {
        payload.insert(QStringLiteral("startSeconds"), link.startSeconds);
    }
    return payload;
}

// The order of the result is the order of the search, so the body's own folder takes precedence
// over the session's.
QStringList DrawerPayloads::openPathBases(const QJsonObject &body, const APIStateReader &state)
{
    QStringList bases;
    if (const QJsonValue folder = body.value(QStringLiteral("workingDirectory")); folder.isString()) {
        bases.append(folder.toString());
    }
    if (const QJsonValue session = body.value(QStringLiteral("agentSessionId")); session.isString()) {
        const QUuid id = QUuid::fromString(session.toString());
        // QUuid also parses the form in braces, which has 38 characters; the length test admits
        // only the plain 36-character form. Text that does not parse gives a null id.
        if (!id.isNull() && session.toString().size() == 36) {
            if (const auto folder = state.agentSessionWorkingDirectory(id)) {
                bases.append(*folder);
            }
        }
    }
    return bases;
}

std::optional<DrawerPayloads::OpenPath> DrawerPayloads::resolveOpenPath(const QString &path, const QJsonObject &body,
                                                                        const APIStateReader &state)
{
    return resolveOpenPath(path, openPathBases(body, state));
}

// The first candidate that exists wins: "x.txt" with bases /a and /b tries /a/x.txt, then
// /b/x.txt. A relative path without bases has no candidates and finds nothing.
std::optional<DrawerPayloads::OpenPath> DrawerPayloads::resolveOpenPath(const QString &path, const QStringList &bases)
{
    // Expanded before the test for a leading slash, so a path that becomes absolute here skips the
    // bases.
    const QString expanded = paths::expandTilde(path);
    QStringList candidates;
    if (expanded.startsWith(QLatin1Char('/'))) {
        candidates.append(expanded);
    } else {
        for (const QString &base : bases) {
            candidates.append(paths::join(paths::expandTilde(base), expanded));
        }
    }
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.exists()) {
            return OpenPath{paths::standardize(candidate), info.isDir()};
        }
    }
    return std::nullopt;
}

// Ten texts or fewer are joined as they are; twelve give the first ten followed by " and 2 more".
// An empty list gives an empty text.
QString DrawerPayloads::summarizedList(const QStringList &texts)
{
    QString text = texts.mid(0, 10).join(QStringLiteral(", "));
    if (texts.size() > 10) {
        text += QStringLiteral(" and %1 more").arg(texts.size() - 10);
    }
    return text;
}

} // namespace bramblet

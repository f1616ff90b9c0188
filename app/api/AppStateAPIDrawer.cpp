// The drawer's routes: files opened for agents, what the drawer holds, a change review opened,
// and the video player's queue.

#include "api/AppStateAPI.h"

#include "api/DrawerPayloads.h"
#include "drawer/FileDrawerStore.h"
#include "drawer/MediaListing.h"
#include "drawer/OpenFile.h"
#include "model/FileKind.h"
#include "model/GitCheckoutLocation.h"
#include "model/GuideTask.h"
#include "model/Json.h"
#include "model/Paths.h"
#include "state/LiveDrawer.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceOperations.h"
#include "worktrees/ChangesReview.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace bramblet {

namespace {

// Null when the drawer is of another kind than LiveDrawer, or when there is none, as dynamic_cast
// passes a null pointer through. The routes turn that into noDrawer(). The store belongs to the
// live drawer, so the pointer should not be kept across a wait.
FileDrawerStore *drawerStore(AppState &app)
{
    auto *live = dynamic_cast<LiveDrawer *>(neighboursOf(app).drawer.get());
    return live != nullptr ? &live->store() : nullptr;
}

HTTPResponse noDrawer()
{
    return HTTPResponse::error(QStringLiteral("This version of Bramblet has no sidebar for files"), 404);
}

// An absent, broken or non-object body becomes an empty object, which leaves it to the route what
// a missing key means: openDrawerChanges falls back to ".", playVideo refuses. openDrawerFiles
// parses the body itself, because there a bad body is an error of its own.
QJsonObject drawerBodyObject(const std::optional<QByteArray> &body)
{
    if (!body)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(*body);
    return document.isObject() ? document.object() : QJsonObject();
}

// Collects the parts of the store's state that the payload functions need, so that these can
// describe tabs and videos without the store. It is a picture of one moment and is made anew for
// each request.
DrawerPayloads::DrawerView drawerView(const FileDrawerStore &store)
{
    DrawerPayloads::DrawerView view;
    view.activeTabId = store.activeTabId();
    view.isShowingGuide = store.isShowingGuide();
    for (auto it = store.titles().cbegin(); it != store.titles().cend(); ++it)
        view.videoTitles.insert(it.key(), it.value());
    return view;
}

} // namespace

namespace {

// The paths of one request sorted on a worker thread: files for tabs, media (a folder's in its
// order), what was not found and folders without media.
struct OpenPlan {
    // A media file requested by its own path is put in both files and media, because only
    // openDrawerFiles can tell whether a grid opens; media found through a folder is in media
    // alone.
    QStringList files;
    QStringList media;
    QStringList notFound;
    QStringList skipped;
    // True as soon as a requested folder holds media, even if each of its files had already been
    // taken from an earlier path.
    bool folderGaveMedia = false;
};

// Works only on its arguments and the disk, since it runs away from the main thread and must not
// touch the app's state. The order of the request is kept in each list.
OpenPlan planOpening(const QStringList &requested, const QStringList &bases, bool newestFirst)
{
    OpenPlan plan;
    // Keeps a path from being planned twice. For a.png followed by its folder with a.png and
    // b.png, the folder adds only b.png. The other way round the folder gives both, and the later
    // a.png is passed over, so it is not in files.
    QSet<QString> taken;
    for (const QString &text : requested) {
        // An empty text is dropped without a trace; a request of nothing else ends in "No paths to
        // open".
        if (text.isEmpty())
            continue;
        const std::optional<DrawerPayloads::OpenPath> resolved = DrawerPayloads::resolveOpenPath(text, bases);
        if (!resolved) {
            plan.notFound.append(text);
            continue;
        }
        if (resolved->isFolder) {
            const QStringList media = mediaFilesInFolder(resolved->path, newestFirst);
            if (media.isEmpty()) {
                // A folder without media is no missing path, so it has its own list and its own
                // message.
                plan.skipped.append(resolved->path);
                continue;
            }
            for (const QString &path : media) {
                if (taken.contains(path))
                    continue;
                taken.insert(path);
                plan.media.append(path);
            }
            plan.folderGaveMedia = true;
            continue;
        }
        if (taken.contains(resolved->path))
            continue;
        taken.insert(resolved->path);
        plan.files.append(resolved->path);
        if (isMediaPath(resolved->path))
            plan.media.append(resolved->path);
    }
    return plan;
}

// An absent key, a value of another type and an empty text all come back as an empty string, which
// openDrawerFiles reads as "not given".
QString nonEmptyText(const QJsonObject &body, const char *key)
{
    const QJsonValue value = body.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// The grid tab's title when none is given: the one folder every media file lies in, else "Media".
QString galleryTitleFor(const QStringList &media)
{
    // Needs at least one path, which holds because it is called only when a grid opens. For
    // /a/shots/1.png and /a/shots/2.png the title is "shots"; with /a/x.png added it becomes
    // "Media".
    const QString folder = paths::parent(media.first());
    const bool oneFolder = std::all_of(media.cbegin(), media.cend(),
                                       [&folder](const QString &path) { return paths::parent(path) == folder; });
    return oneFolder ? paths::lastComponent(folder) : QStringLiteral("Media");
}

} // namespace

// Reads the paths, has planOpening sort them on a worker thread, then opens plain files as tabs of
// their own and media in a grid tab where that fits. If nothing at all can be opened the answer is
// an error; otherwise it lists the paths that were missing or skipped beside those that were
// opened.
QCoro::Task<HTTPResponse> AppStateAPI::openDrawerFiles(Request request)
{
    if (app(request) == nullptr || drawerStore(*app(request)) == nullptr)
        co_return app(request) == nullptr ? APIRouter::appStateNotAvailable() : noDrawer();
    const QString invalid = QStringLiteral("Missing or invalid paths in request body");
    if (!request.body)
        co_return HTTPResponse::error(invalid, 400);
    const QJsonDocument document = QJsonDocument::fromJson(*request.body);
    if (!document.isObject())
        co_return HTTPResponse::error(invalid, 400);
    const QJsonObject body = document.object();
    QStringList requested;
    const QJsonValue list = body.value(QStringLiteral("paths"));
    const bool listOfTexts = list.isArray() &&
        std::all_of(list.toArray().cbegin(), list.toArray().cend(), [](const QJsonValue &v) { return v.isString(); });
    // A single entry that is not text disqualifies the whole list, and then "path" is tried:
    // {"paths": ["a", 3], "path": "b"} opens b. An empty list, by contrast, is refused even if
    // "path" is there.
    if (listOfTexts) {
        if (list.toArray().isEmpty())
            co_return HTTPResponse::error(invalid, 400);
        for (const QJsonValue &value : list.toArray())
            requested.append(value.toString());
    } else if (const QJsonValue single = body.value(QStringLiteral("path")); single.isString()) {
        requested.append(single.toString());
    } else {
        co_return HTTPResponse::error(invalid, 400);
    }
    // Another text, another type or no "sort" at all means the folder's other order, and none of
    // them is an error.
    const bool newestFirst = body.value(QStringLiteral("sort")).toString() == QLatin1String("newest");

    // A folder of thousands of files or a slow disk must not hold the window.
    OpenPlan plan =
        co_await QtConcurrent::run(&planOpening, requested, DrawerPayloads::openPathBases(body, *this), newestFirst);
    // State and store are fetched again after the wait, as either may have gone while the worker
    // ran. A null store covers both cases.
    AppState *state = app(request);
    FileDrawerStore *store = state != nullptr ? drawerStore(*state) : nullptr;
    if (store == nullptr)
        co_return APIRouter::appStateNotAvailable();

    const QString title = nonEmptyText(body, "title");
    const QString section = nonEmptyText(body, "section");
    // A section is always a wish for a grid. A title is one only if a grid tab of that title is
    // already open, so that a single picture can be added to it; otherwise the picture opens in a
    // tab of its own.
    const bool gridRequested = !section.isEmpty() || (!title.isEmpty() && store->galleryTab(title) != nullptr);
    // One picture without a section opens as a plain tab, two make a grid, one with a section
    // makes a grid too. A section with text files only opens none, since there is nothing to put
    // in it.
    const bool grid = plan.folderGaveMedia || plan.media.size() >= 2 || (gridRequested && !plan.media.isEmpty());
    if (grid) {
        const QSet<QString> media(plan.media.cbegin(), plan.media.cend());
        // Media files named one by one are in both lists. Once a grid shows them they have to
        // leave files, or each would also get its own tab.
        plan.files.removeIf([&media](const QString &path) { return media.contains(path); });
    }
    // The totals are taken before the lists are cut, so that the answer can say how much there
    // was; for files this is after the grid's media has been taken out.
    const qsizetype filesTotal = plan.files.size();
    const qsizetype mediaTotal = plan.media.size();
    const QStringList files = plan.files.mid(0, FileDrawerDrop::fileLimit);
    // Without a grid this list stays empty; a lone media file is still in files and is opened from
    // there.
    const QStringList media = grid ? plan.media.mid(0, FileDrawerDrop::mediaLimit) : QStringList();
    // From here on at least one path is left to show, and the call to shown.first() further down
    // relies on that.
    if (!grid && files.isEmpty()) {
        QStringList parts;
        if (!plan.notFound.isEmpty())
            parts.append(QStringLiteral("File not found: ") + DrawerPayloads::summarizedList(plan.notFound));
        if (!plan.skipped.isEmpty())
            parts.append(QStringLiteral("No image, video or audio files in: ") +
                         DrawerPayloads::summarizedList(plan.skipped));
        const QString message = parts.isEmpty() ? QStringLiteral("No paths to open") : parts.join(QStringLiteral("; "));
        // One missing path is enough for a 404, even if folders were skipped as well. A 400 means
        // that the paths exist but hold no media, or that only empty texts were sent.
        co_return HTTPResponse::error(message, plan.notFound.isEmpty() ? 400 : 404);
    }
    // Goes from the last file to the first, so that the first path of the request is the one
    // opened last.
    for (qsizetype i = files.size() - 1; i >= 0; --i)
        store->openFile(files.at(i));
    neighboursOf(*state).telemetry->trackFeatureUse(QStringLiteral("fileDrawer"), QStringLiteral("agent"));
    if (std::any_of(files.cbegin(), files.cend(), [](const QString &path) { return !isMediaPath(path); }))
        settingsStoreOf(*state).completeGuideTask(GuideTask::askAgent);
    // A media file in a plain tab counts towards the gallery task as well; when a grid opens, the
    // same task is completed further down.
    if (!grid && std::any_of(files.cbegin(), files.cend(), &isMediaPath))
        settingsStoreOf(*state).completeGuideTask(GuideTask::agentGallery);

    // Files stand before media, so "path" names a media file only if no file was opened.
    const QStringList shown = files + media;
    QJsonObject answer{{QStringLiteral("status"), QStringLiteral("ok")},
                       {QStringLiteral("paths"), QJsonArray::fromStringList(shown)},
                       {QStringLiteral("path"), shown.first()},
                       {QStringLiteral("count"), shown.size()}};
    // The total and the limit are reported only when the limit cut something off; a caller may
    // take their absence to mean that nothing was dropped. The media keys below work the same way.
    if (filesTotal > FileDrawerDrop::fileLimit) {
        answer.insert(QStringLiteral("filesTotal"), filesTotal);
        answer.insert(QStringLiteral("fileLimit"), FileDrawerDrop::fileLimit);
    }
    if (!plan.notFound.isEmpty()) {
        // At most ten paths are listed, while the count is the full one: 25 missing paths give ten
        // names and a count of 25. The skipped folders and the paths already shown are cut in the
        // same way.
        answer.insert(QStringLiteral("notFound"), QJsonArray::fromStringList(plan.notFound.mid(0, 10)));
        answer.insert(QStringLiteral("notFoundCount"), plan.notFound.size());
    }
    if (!plan.skipped.isEmpty()) {
        answer.insert(QStringLiteral("skipped"), QJsonArray::fromStringList(plan.skipped.mid(0, 10)));
        answer.insert(QStringLiteral("skippedCount"), plan.skipped.size());
    }
    if (grid) {
        // Built from the list after the cut, so paths beyond the media limit have no say in the
        // title.
        const QString gridTitle = title.isEmpty() ? galleryTitleFor(media) : title;
        // An empty section is passed on as none, because the store is told about a section only if
        // the request named one.
        const FileDrawerStore::GalleryOpening opening = store->addToGallery(
            gridTitle, media, section.isEmpty() ? std::nullopt : std::optional(section), MediaSection::Source::agent);
        settingsStoreOf(*state).completeGuideTask(GuideTask::agentGallery);
        const MediaGallery::Change &change = opening.change;
        if (mediaTotal > FileDrawerDrop::mediaLimit) {
            answer.insert(QStringLiteral("mediaTotal"), mediaTotal);
            answer.insert(QStringLiteral("mediaLimit"), FileDrawerDrop::mediaLimit);
        }
        answer.insert(QStringLiteral("title"), gridTitle);
        answer.insert(QStringLiteral("tab"), opening.isNew ? QStringLiteral("opened") : QStringLiteral("updated"));
        if (!section.isEmpty())
            answer.insert(QStringLiteral("section"), section);
        if (change.removedSection)
            answer.insert(QStringLiteral("sectionRemoved"), true);
        // Counts what this call changed in the grid, so it can be lower than the number of media
        // paths in "paths".
        answer.insert(QStringLiteral("added"), change.added.size());
        answer.insert(QStringLiteral("alreadyShown"), change.leftOut.size());
        if (!change.leftOut.isEmpty())
            answer.insert(QStringLiteral("alreadyShownPaths"), QJsonArray::fromStringList(change.leftOut.mid(0, 10)));
        if (!change.replacedIn.isEmpty()) {
            // replacedIn can name one section several times. The count uses the full list and the
            // names are made unique: A, A, B gives "replaced" 3 and the sections A and B.
            QStringList sections = change.replacedIn;
            sections.removeDuplicates();
            answer.insert(QStringLiteral("replaced"), change.replacedIn.size());
            answer.insert(QStringLiteral("replacedInSections"), QJsonArray::fromStringList(sections));
        }
        if (!change.emptiedSections.isEmpty())
            answer.insert(QStringLiteral("removedSections"), QJsonArray::fromStringList(change.emptiedSections));
    }
    co_return HTTPResponse::json(answer);
}

// Without "tab" in the query this lists the open tabs. With it, the loop looks for the grid of
// that title and answers with that grid alone, in more detail, as soon as it is found; if the loop
// ends without a hit, the title is unknown and the answer is a 404.
HTTPResponse AppStateAPI::sidebarContents(const Request &request)
{
    AppState *state = app(request);
    FileDrawerStore *store = drawerStore(*state);
    if (store == nullptr)
        return noDrawer();
    const DrawerPayloads::DrawerView view = drawerView(*store);
    const QString wanted = request.query.value(QStringLiteral("tab"));
    QJsonArray tabs;
    QStringList galleries;
    for (const DrawerTab &tab : store->tabs()) {
        DrawerTabDescription description;
        // Each accessor gives null unless the tab is of its kind, so at most one branch fills the
        // description.
        if (const OpenFile *file = tab.file()) {
            description.value = DrawerTabDescription::File{tab.id(), file->path()};
        } else if (const ChangesReview *review = tab.review()) {
            description.value = DrawerTabDescription::Changes{tab.id(), review->title(), review->folder()};
        } else if (const JobRunTab *run = tab.jobRun()) {
            description.value = DrawerTabDescription::JobRun{tab.id(), run->jobId, run->runId};
        } else if (const MediaGallery *held = tab.gallery()) {
            // Collected before the titles are compared, so that the refusal below can name the
            // grids that are open.
            galleries.append(held->title());
            const GalleryDescription gallery{tab.id(), held->title(), held->sections(), held->paths()};
            if (held->title() == wanted) {
                QJsonObject grid = DrawerPayloads::mediaSectionsPayload(gallery, 0, true);
                // The active tab counts as shown only while the guide is not on view in its place.
                grid.insert(QStringLiteral("shown"), !view.isShowingGuide && view.activeTabId == tab.id());
                return HTTPResponse::json(
                    {{QStringLiteral("visible"), store->isVisible()}, {QStringLiteral("tab"), grid}});
            }
            description.value = gallery;
        }
        tabs.append(DrawerPayloads::drawerTabPayload(description, view));
    }
    // Only reached when no grid bore the title, as a hit has returned from inside the loop. With
    // grids A and B open and X wanted, the message ends in: The grid tabs open are: "A", "B".
    if (!wanted.isEmpty()) {
        QStringList quoted;
        for (const QString &title : std::as_const(galleries))
            quoted.append(u'"' + title + u'"');
        return HTTPResponse::error(QStringLiteral("No grid tab titled \"%1\". ").arg(wanted) +
                                       (quoted.isEmpty() ? QStringLiteral("No grid tab is open.")
                                                         : QStringLiteral("The grid tabs open are: ") +
                                                quoted.join(QStringLiteral(", ")) + u'.'),
                                   404);
    }
    return HTTPResponse::json({{QStringLiteral("visible"), store->isVisible()}, {QStringLiteral("tabs"), tabs}});
}

// Goes from the path to the git checkout it lies in, and opens the review of its changes. Each
// step has its own refusal: 404 for a path that does not exist, 400 for one outside a repository,
// 409 when the review cannot be opened.
HTTPResponse AppStateAPI::openDrawerChanges(const Request &request)
{
    AppState *state = app(request);
    const QJsonObject body = drawerBodyObject(request.body);
    QString path = body.value(QStringLiteral("path")).toString();
    // A request without a path means ".", which is resolved like any other relative path, with the
    // body's other values taken into account.
    if (path.isEmpty())
        path = QStringLiteral(".");
    const std::optional<DrawerPayloads::OpenPath> resolved = DrawerPayloads::resolveOpenPath(path, body, *this);
    if (!resolved)
        return HTTPResponse::error(QStringLiteral("Path not found: ") + path, 404);
    const std::optional<GitCheckoutLocation> location = GitCheckoutLocation::locate(resolved->path);
    if (!location)
        return HTTPResponse::error(resolved->path + QStringLiteral(" is not in a git repository."), 400);
    // The title comes from the checkout as a whole, while the review is opened with the path as
    // requested. Any folder in one checkout therefore leads to the same title.
    const QString title = workspaceops::changesReviewTitle(*state, location->checkout);
    // An empty optional means that the review was opened; a text is the reason it was not, and is
    // passed on to the caller.
    if (const std::optional<QString> refusal =
            workspaceops::openChangesReview(*state, resolved->path, title, QStringLiteral("agent")))
        return HTTPResponse::error(*refusal, 409);
    return HTTPResponse::json({{QStringLiteral("checkout"), location->checkout}, {QStringLiteral("title"), title}});
}

HTTPResponse AppStateAPI::videoQueue(const Request &request)
{
    FileDrawerStore *store = drawerStore(*app(request));
    if (store == nullptr)
        return noDrawer();
    const DrawerPayloads::DrawerView view = drawerView(*store);
    QJsonArray queue;
    for (const YouTubeLink &link : store->queue())
        queue.append(DrawerPayloads::videoPayload(link, view));
    QJsonObject answer{{QStringLiteral("status"), QStringLiteral("ok")}, {QStringLiteral("queue"), queue}};
    // The key is left out when nothing plays, so a reader must not expect it. The queue, by
    // contrast, is always there, if need be as an empty list.
    if (store->nowPlaying())
        answer.insert(QStringLiteral("nowPlaying"), DrawerPayloads::videoPayload(*store->nowPlaying(), view));
    return HTTPResponse::json(answer);
}

HTTPResponse AppStateAPI::playVideo(const Request &request)
{
    FileDrawerStore *store = drawerStore(*app(request));
    if (store == nullptr)
        return noDrawer();
    const QJsonObject body = drawerBodyObject(request.body);
    const QJsonValue urlValue = body.value(QStringLiteral("url"));
    if (!urlValue.isString())
        return HTTPResponse::error(QStringLiteral("Missing url in request body"), 400);
    const QString url = urlValue.toString();
    const std::optional<YouTubeLink> link = YouTubeLink::parse(url);
    // Text that cannot be read as a link and a link that turns out not to be valid get the same
    // answer.
    if (!link || !link->isValid())
        return HTTPResponse::error(QStringLiteral("Not a link to a YouTube video or playlist: ") + url, 400);
    // Queueing while nothing plays and nothing waits plays at once.
    if (body.value(QStringLiteral("queue")).toBool(false) && (store->nowPlaying() || !store->queue().isEmpty())) {
        store->queueVideo(*link);
        // The position is the queue's length after the video was added: 1 when a video is playing
        // and none was waiting.
        return HTTPResponse::json({{QStringLiteral("status"), QStringLiteral("ok")},
                                   {QStringLiteral("action"), QStringLiteral("queued")},
                                   {QStringLiteral("position"), store->queue().size()}});
    }
    // Also reached when "queue" is missing or is not a boolean, since toBool(false) then gives
    // false; the video is then played even if others are waiting.
    store->playVideo(*link);
    return HTTPResponse::json(
        {{QStringLiteral("status"), QStringLiteral("ok")}, {QStringLiteral("action"), QStringLiteral("playing")}});
}

} // namespace bramblet

// The drawer's routes: files opened for agents, what the drawer holds, a change review opened,
// and the video player's queue.

#include "api/AppStateAPI.h"

#include "api/DrawerPayloads.h"
#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"
#include "model/FileKind.h"
#include "model/GitCheckoutLocation.h"
#include "model/GuideTask.h"
#include "model/Json.h"
#include "model/Paths.h"
#include "state/AppState.h"
#include "state/LiveDrawer.h"
#include "worktrees/ChangesReview.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace bramblet {

namespace {

constexpr int kDrawerFileTabLimit = 10;

FileDrawerStore *drawerStore(AppState &app)
{
    auto *live = dynamic_cast<LiveDrawer *>(app.neighbours().drawer.get());
    return live != nullptr ? &live->store() : nullptr;
}

HTTPResponse noDrawer()
{
    return HTTPResponse::error(QStringLiteral("This version of Bramblet has no sidebar for files"), 404);
}

QJsonObject drawerBodyObject(const std::optional<QByteArray> &body)
{
    if (!body)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(*body);
    return document.isObject() ? document.object() : QJsonObject();
}

bool isMediaPath(const QString &path)
{
    const FileKind kind = filekind::fromPath(path);
    return kind == FileKind::image || kind == FileKind::video || kind == FileKind::audio;
}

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

HTTPResponse AppStateAPI::openDrawerFiles(const Request &request)
{
    AppState *state = app(request);
    FileDrawerStore *store = drawerStore(*state);
    if (store == nullptr)
        return noDrawer();
    const QString invalid = QStringLiteral("Missing or invalid paths in request body");
    if (!request.body)
        return HTTPResponse::error(invalid, 400);
    const QJsonDocument document = QJsonDocument::fromJson(*request.body);
    if (!document.isObject())
        return HTTPResponse::error(invalid, 400);
    const QJsonObject body = document.object();
    QStringList requested;
    const QJsonValue list = body.value(QStringLiteral("paths"));
    const bool listOfTexts = list.isArray() &&
        std::all_of(list.toArray().cbegin(), list.toArray().cend(), [](const QJsonValue &v) { return v.isString(); });
    if (listOfTexts) {
        if (list.toArray().isEmpty())
            return HTTPResponse::error(invalid, 400);
        for (const QJsonValue &value : list.toArray())
            requested.append(value.toString());
    } else if (const QJsonValue single = body.value(QStringLiteral("path")); single.isString()) {
        requested.append(single.toString());
    } else {
        return HTTPResponse::error(invalid, 400);
    }

    QStringList files;
    QStringList media;
    QStringList notFound;
    QStringList skipped;
    QSet<QString> taken;
    for (const QString &text : std::as_const(requested)) {
        if (text.isEmpty())
            continue;
        const std::optional<DrawerPayloads::OpenPath> resolved = DrawerPayloads::resolveOpenPath(text, body, *this);
        if (!resolved) {
            notFound.append(text);
            continue;
        }
        if (resolved->isFolder) {
            // Folders show their media in the gallery, which this drawer does not have yet.
            skipped.append(resolved->path);
            continue;
        }
        if (taken.contains(resolved->path))
            continue;
        taken.insert(resolved->path);
        files.append(resolved->path);
        if (isMediaPath(resolved->path))
            media.append(resolved->path);
    }
    if (media.size() >= 2) {
        return HTTPResponse::error(QStringLiteral("This version of Bramblet shows media one file at a time: open "
                                                  "each image, video or audio file on its own"),
                                   400);
    }
    const qsizetype filesTotal = files.size();
    files = files.mid(0, kDrawerFileTabLimit);
    if (files.isEmpty()) {
        QStringList parts;
        if (!notFound.isEmpty())
            parts.append(QStringLiteral("File not found: ") + DrawerPayloads::summarizedList(notFound));
        if (!skipped.isEmpty())
            parts.append(QStringLiteral("No image, video or audio files in: ") +
                         DrawerPayloads::summarizedList(skipped));
        const QString message = parts.isEmpty() ? QStringLiteral("No paths to open") : parts.join(QStringLiteral("; "));
        return HTTPResponse::error(message, notFound.isEmpty() ? 400 : 404);
    }
    for (qsizetype i = files.size() - 1; i >= 0; --i)
        store->openFile(files.at(i));
    state->neighbours().telemetry->trackFeatureUse(QStringLiteral("fileDrawer"), QStringLiteral("agent"));
    if (std::any_of(files.cbegin(), files.cend(), [](const QString &path) { return !isMediaPath(path); }))
        state->completeGuideTask(GuideTask::askAgent);
    if (!media.isEmpty())
        state->completeGuideTask(GuideTask::agentGallery);

    QJsonObject answer{{QStringLiteral("status"), QStringLiteral("ok")},
                       {QStringLiteral("paths"), QJsonArray::fromStringList(files)},
                       {QStringLiteral("path"), files.first()},
                       {QStringLiteral("count"), files.size()}};
    if (filesTotal > kDrawerFileTabLimit) {
        answer.insert(QStringLiteral("filesTotal"), filesTotal);
        answer.insert(QStringLiteral("fileLimit"), kDrawerFileTabLimit);
    }
    if (!notFound.isEmpty()) {
        answer.insert(QStringLiteral("notFound"), QJsonArray::fromStringList(notFound.mid(0, 10)));
        answer.insert(QStringLiteral("notFoundCount"), notFound.size());
    }
    if (!skipped.isEmpty()) {
        answer.insert(QStringLiteral("skipped"), QJsonArray::fromStringList(skipped.mid(0, 10)));
        answer.insert(QStringLiteral("skippedCount"), skipped.size());
    }
    return HTTPResponse::json(answer);
}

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
        if (const OpenFile *file = tab.file()) {
            description.value = DrawerTabDescription::File{tab.id(), file->path()};
        } else if (const ChangesReview *review = tab.review()) {
            description.value = DrawerTabDescription::Changes{tab.id(), review->title(), review->folder()};
        } else if (const JobRunTab *run = tab.jobRun()) {
            description.value = DrawerTabDescription::JobRun{tab.id(), run->jobId, run->runId};
        } else if (const auto *kept = std::get_if<DrawerTab::Kept>(&tab.value)) {
            const auto *stored = std::get_if<FileDrawerState::Tab::Gallery>(&kept->stored.value);
            if (stored == nullptr)
                continue;
            galleries.append(stored->title);
            MediaGallery gallery{tab.id(), stored->title, {}, stored->paths};
            if (stored->title == wanted) {
                QJsonObject grid = DrawerPayloads::mediaSectionsPayload(gallery, 0, true);
                grid.insert(QStringLiteral("shown"), !view.isShowingGuide && view.activeTabId == tab.id());
                return HTTPResponse::json(
                    {{QStringLiteral("visible"), store->isVisible()}, {QStringLiteral("tab"), grid}});
            }
            description.value = gallery;
        }
        tabs.append(DrawerPayloads::drawerTabPayload(description, view));
    }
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

HTTPResponse AppStateAPI::openDrawerChanges(const Request &request)
{
    AppState *state = app(request);
    const QJsonObject body = drawerBodyObject(request.body);
    QString path = body.value(QStringLiteral("path")).toString();
    if (path.isEmpty())
        path = QStringLiteral(".");
    const std::optional<DrawerPayloads::OpenPath> resolved = DrawerPayloads::resolveOpenPath(path, body, *this);
    if (!resolved)
        return HTTPResponse::error(QStringLiteral("Path not found: ") + path, 404);
    const std::optional<GitCheckoutLocation> location = GitCheckoutLocation::locate(resolved->path);
    if (!location)
        return HTTPResponse::error(resolved->path + QStringLiteral(" is not in a git repository."), 400);
    const QString title = state->changesReviewTitle(location->checkout);
    if (const std::optional<QString> refusal = state->openChangesReview(resolved->path, title, QStringLiteral("agent")))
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
    if (!link || !link->isValid())
        return HTTPResponse::error(QStringLiteral("Not a link to a YouTube video or playlist: ") + url, 400);
    // Queueing while nothing plays and nothing waits plays at once.
    if (body.value(QStringLiteral("queue")).toBool(false) && (store->nowPlaying() || !store->queue().isEmpty())) {
        store->queueVideo(*link);
        return HTTPResponse::json({{QStringLiteral("status"), QStringLiteral("ok")},
                                   {QStringLiteral("action"), QStringLiteral("queued")},
                                   {QStringLiteral("position"), store->queue().size()}});
    }
    store->playVideo(*link);
    return HTTPResponse::json(
        {{QStringLiteral("status"), QStringLiteral("ok")}, {QStringLiteral("action"), QStringLiteral("playing")}});
}

} // namespace bramblet

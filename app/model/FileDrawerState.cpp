/*
 * Converts the file drawer's state to and from JSON, working down from the drawer to its tabs and
 * video, and from a gallery tab to its sections and their entries. Each level has its own fromJson
 * and toJson, which the level above passes to the reader and writer. A tab is stored as an object
 * whose single key names its kind, so the key names in Tab::fromJson and Tab::toJson must agree.
 */
#include "model/FileDrawerState.h"

#include "model/Json.h"

namespace bramblet {

using GridEntry = FileDrawerState::GridEntry;
using GridSection = FileDrawerState::GridSection;
using Tab = FileDrawerState::Tab;
using Video = FileDrawerState::Video;

GridEntry GridEntry::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.string("path"), r.optionalDate("modified"), r.optionalInt64("size")};
}

QJsonObject GridEntry::toJson() const
{
    return json::Writer().set("path", path).set("modified", modified).set("size", size);
}

GridSection GridSection::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    GridSection s;
    s.name = r.optionalString("name");
    // The date, the source and the paths are required, while the name, entries and replaced files
    // are read as optional.
    s.added = r.date("added");
    s.addedBy = r.requiredEnum<MediaSection::Source>("addedBy");
    s.paths = r.requiredStringList("paths");
    s.entries = r.optionalList("entries", &GridEntry::fromJson);
    s.replaced = r.optionalList("replaced", &ReplacedFile::fromJson);
    return s;
}

QJsonObject GridSection::toJson() const
{
    return json::Writer()
        .set("name", name)
        .set("added", added)
        .set("addedBy", enumText(addedBy))
        .set("paths", paths)
        .list("entries", entries, &GridEntry::toJson)
        .list("replaced", replaced, &ReplacedFile::toJson);
}

Tab Tab::fromJson(const QJsonObject &object)
{
    static const QStringList cases{QStringLiteral("file"), QStringLiteral("gallery"), QStringLiteral("changes"),
                                   QStringLiteral("job")};
    QString found;
    int count = 0;
    for (const QString &c : cases) {
        if (object.contains(c)) {
            found = c;
            ++count;
        }
    }
    // Both {} with a count of 0 and an object holding "file" and "job" with a count of 2 are
    // rejected. Keys outside the four cases are not counted, so they do not cause an error.
    if (count != 1)
        throw JsonError(QStringLiteral("Invalid number of keys found, expected one."));

    return json::Reader::within(found, [&]() -> Tab {
        const json::Reader r = json::Reader::of(object.value(found));
        if (found == u"file")
            return {File{r.string("path")}};
        if (found == u"gallery")
            return {Gallery{r.string("title"), r.requiredStringList("paths"),
                            r.optionalList("sections", &GridSection::fromJson)}};
        if (found == u"changes")
            return {Changes{r.string("title"), r.string("folder")}};
        // No test is needed here, as the check above leaves only "job". A kind added to the list
        // without a branch of its own would be read as a job.
        return {Job{r.uuid("jobId"), r.uuid("runId")}};
    });
}

QJsonObject Tab::toJson() const
{
    return std::visit(
        [](const auto &v) -> QJsonObject {
            using T = std::decay_t<decltype(v)>;
            // The branches follow the type held by the variant, and the last one takes whatever is
            // not named before it, so a new tab type needs its branch ahead of that.
            if constexpr (std::is_same_v<T, File>)
                return {{QStringLiteral("file"), json::Writer().set("path", v.path).object()}};
            else if constexpr (std::is_same_v<T, Gallery>)
                return {{QStringLiteral("gallery"),
                         json::Writer()
                             .set("title", v.title)
                             .set("paths", v.paths)
                             .list("sections", v.sections, &GridSection::toJson)
                             .object()}};
            else if constexpr (std::is_same_v<T, Changes>)
                return {
                    {QStringLiteral("changes"), json::Writer().set("title", v.title).set("folder", v.folder).object()}};
            else
                return {{QStringLiteral("job"), json::Writer().set("jobId", v.jobId).set("runId", v.runId).object()}};
        },
        value);
}

Video Video::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Video v;
    v.nowPlaying = r.optionalRecord("nowPlaying", &YouTubeLink::fromJson);
    v.queue = r.requiredList("queue", &YouTubeLink::fromJson);
    return v;
}

QJsonObject Video::toJson() const
{
    json::Writer w;
    // The key is written only while something is playing, which matches the optional read in
    // fromJson.
    if (nowPlaying)
        w.set("nowPlaying", nowPlaying->toJson());
    return w.list("queue", queue, &YouTubeLink::toJson);
}

FileDrawerState FileDrawerState::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    FileDrawerState s;
    s.isVisible = r.boolean("isVisible", false);
    s.isGuideOpen = r.boolean("isGuideOpen", false);
    s.isGuideSelected = r.boolean("isGuideSelected", false);
    s.tabs = r.list("tabs", &Tab::fromJson);
    // The index is not compared with the number of tabs: a stored 5 beside two tabs comes through
    // as 5.
    s.activeTabIndex = r.optionalInt64("activeTabIndex");
    s.video = r.optionalRecord("video", &Video::fromJson);
    s.scrollOffsets = r.stringMap("scrollOffsets", &json::toNumber);
    return s;
}

QJsonObject FileDrawerState::toJson() const
{
    json::Writer w;
    w.set("isVisible", isVisible)
        .set("isGuideOpen", isGuideOpen)
        .set("isGuideSelected", isGuideSelected)
        .list("tabs", tabs, &Tab::toJson)
        .set("activeTabIndex", activeTabIndex)
        .stringMap("scrollOffsets", scrollOffsets);
    // Written apart from the chain because the video must be present before its toJson can be
    // called.
    if (video)
        w.set("video", video->toJson());
    return w.object();
}

} // namespace bramblet

/*
 * Translates between the app's model and the JSON of its API, in both directions. Outbound, the
 * make functions copy model objects into flat records, and toJson turns a record, with any records
 * nested in it, into a QJsonObject. Inbound, each decode function passes the raw body to
 * decodeWith, which reads it through BodyReader and turns any BodyError into an empty optional.
 * Decoding checks presence and JSON type, not meaning, so due dates and label names stay plain
 * text until parseTaskDueDate and resolveTaskLabels are called on them. Log lists have a second
 * way out, prettyText, which writes bytes directly instead of building JSON objects.
 */
#include "api/APIRecords.h"
#include "api/JsonText.h"
#include "api/LogAnswer.h"

#include "model/Json.h"
#include "model/KanbanOperations.h"
#include "model/Paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <cmath>

namespace bramblet::api {

namespace {

// Keys are read as Latin-1, so a key literal with characters outside that set would come out
// garbled.
const QString k(const char *key)
{
    return QString::fromLatin1(key);
}

// Works for any record type with a toJson method. The order of the list is kept, and an empty list
// gives an empty array rather than a missing key.
template<class T>
QJsonArray array(const QList<T> &items)
{
    QJsonArray out;
    for (const T &item : items) {
        out.append(item.toJson());
    }
    return out;
}

// Ids go out as text through json::uuidText, the same form the single id fields use, so clients
// can compare the two directly.
QJsonArray idArray(const QList<QUuid> &ids)
{
    QJsonArray out;
    for (const QUuid &id : ids) {
        out.append(json::uuidText(id));
    }
    return out;
}

// An unset value leaves the key out altogether; it is not written as null. A value that is set but
// empty is still written, as "".
void putOptional(QJsonObject &object, const char *key, const std::optional<QString> &value)
{
    if (value) {
        object.insert(k(key), *value);
    }
}

void putOptional(QJsonObject &object, const char *key, const std::optional<QUuid> &value)
{
    if (value) {
        object.insert(k(key), json::uuidText(*value));
    }
}

// Reads one request body: any failure means the whole body is unreadable.
struct BodyError {};

// The required readers look at the object directly, so a missing key, a null and a wrong type all
// throw. The optional readers go through present(), so missing and null give an empty optional
// while a wrong type still throws. Keys nobody asks for are ignored. Since failures leave as
// BodyError, a reader has to be used inside decodeWith.
class BodyReader {
public:
    explicit BodyReader(const QByteArray &body)
    {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        // An empty body is a parse error, and a body such as [1, 2] parses but is not an object;
        // both are refused here.
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            throw BodyError{};
        }
        m_object = document.object();
    }

    // Wraps an object that is already parsed, so that requiredObjects can hand out array items
    // with the same reading methods as the body itself.
    explicit BodyReader(QJsonObject object)
        : m_object(std::move(object))
    {}

    QString requiredString(const char *key) const
    {
        // A missing key yields an undefined value, which is not a string, so this one type check
        // covers missing, null and wrong type. An empty string passes.
        const QJsonValue value = m_object.value(k(key));
        if (!value.isString()) {
            throw BodyError{};
        }
        return value.toString();
    }

    std::optional<QString> optionalString(const char *key) const
    {
        const QJsonValue value = present(key);
        // After present(), undefined means the client gave no value. This has to come before the
        // type check, which would otherwise throw for a field that was merely left out.
        if (value.isUndefined()) {
            return std::nullopt;
        }
        if (!value.isString()) {
            throw BodyError{};
        }
        return value.toString();
    }

    // An empty array passes and gives an empty list; a single item that is not a string fails the
    // whole body.
    QStringList requiredStrings(const char *key) const
    {
        const QJsonValue value = m_object.value(k(key));
        if (!value.isArray()) {
            throw BodyError{};
        }
        return strings(value.toArray());
    }

    std::optional<QStringList> optionalStrings(const char *key) const
    {
        const QJsonValue value = present(key);
        if (value.isUndefined()) {
            return std::nullopt;
        }
        if (!value.isArray()) {
            throw BodyError{};
        }
        return strings(value.toArray());
    }

    // Values have to be strings already: {"PORT": "3000"} is accepted, {"PORT": 3000} fails the
    // body. A null inside the object fails too, because present() is applied to the environment as
    // a whole and not to its entries.
    std::optional<QMap<QString, QString>> optionalEnvironment(const char *key) const
    {
        const QJsonValue value = present(key);
        if (value.isUndefined()) {
            return std::nullopt;
        }
        if (!value.isObject()) {
            throw BodyError{};
        }
        QMap<QString, QString> environment;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isString()) {
                throw BodyError{};
            }
            environment.insert(it.key(), it.value().toString());
        }
        return environment;
    }

    std::optional<bool> optionalBool(const char *key) const
    {
        const QJsonValue value = present(key);
        if (value.isUndefined()) {
            return std::nullopt;
        }
        // Nothing is converted: 1, 0 and "true" are refused, as only a JSON true or false counts
        // as a bool.
        if (!value.isBool()) {
            throw BodyError{};
        }
        return value.toBool();
    }

    // Checks that the items are objects but not what is in them. Their fields are checked when the
    // returned readers are used, so that reading must also happen inside decodeWith for a bad item
    // to be caught.
    QList<BodyReader> requiredObjects(const char *key) const
    {
        const QJsonValue value = m_object.value(k(key));
        if (!value.isArray()) {
            throw BodyError{};
        }
        QList<BodyReader> readers;
        for (const QJsonValue &item : value.toArray()) {
            if (!item.isObject()) {
                throw BodyError{};
            }
            readers.append(BodyReader(item.toObject()));
        }
        return readers;
    }

    std::optional<quint16> optionalPort(const char *key) const
    {
        const QJsonValue value = present(key);
        if (value.isUndefined()) {
            return std::nullopt;
        }
        // A value that is not a number falls back to -1 and is refused by isDouble. The floor
        // comparison refuses fractions and the bounds keep the number within 16 bits, so the cast
        // below loses nothing: 8080 and 8080.0 pass, 8080.5 and 65536 throw, and 0 is accepted.
        const double number = value.toDouble(-1);
        if (!value.isDouble() || number != std::floor(number) || number < 0 || number > 65535) {
            throw BodyError{};
        }
        return static_cast<quint16>(number);
    }

private:
    // Null counts as missing.
    QJsonValue present(const char *key) const
    {
        // Folding null into undefined here lets the optional readers test for one case. It also
        // means that a request cannot tell "field": null from a field that was not sent.
        const QJsonValue value = m_object.value(k(key));
        return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
    }

    // Null items are not skipped: ["a", null] throws, since a null is not a string.
    static QStringList strings(const QJsonArray &array)
    {
        QStringList out;
        for (const QJsonValue &item : array) {
            if (!item.isString()) {
                throw BodyError{};
            }
            out.append(item.toString());
        }
        return out;
    }

    QJsonObject m_object;
};

// The caller names T, and Read is deduced from the function passed in. An empty result says only
// that the body was unusable, not which field was at fault. Exceptions other than BodyError pass
// through.
template<class T, class Read>
std::optional<T> decodeWith(const QByteArray &body, Read read)
{
    try {
        // The reader is built inside the try because its constructor throws as well, on text that
        // is not a JSON object.
        BodyReader reader(body);
        return read(reader);
    } catch (const BodyError &) {
        return std::nullopt;
    }
}

} // namespace

// Gives UTC in whole seconds. The fraction is cut off, not rounded: 10:30:15.900 at offset +02:00
// becomes "08:30:15Z" after the date and "T".
QString dateText(const QDateTime &date)
{
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    // The fixed layout below has room for four year digits, so years outside 1 to 9999 take Qt's
    // formatter instead. An invalid date also ends up here and gives an empty string.
    if (!day.isValid() || !time.isValid() || day.year() < 1 || day.year() > 9999) {
        return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    }
    // Written by hand: the general formatter is the larger part of a long log answer.
    char text[21];
    // Fills a field of fixed width from its last digit backwards, so short numbers get leading
    // zeros: put(5, 3, 2) writes '3' at index 6, then '0' at index 5. Digits beyond the width
    // would be dropped, which is why the year is checked first.
    const auto put = [&text](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            text[at + i] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(0, day.year(), 4);
    text[4] = '-';
    put(5, day.month(), 2);
    text[7] = '-';
    put(8, day.day(), 2);
    text[10] = 'T';
    put(11, time.hour(), 2);
    text[13] = ':';
    put(14, time.minute(), 2);
    text[16] = ':';
    put(17, time.second(), 2);
    text[19] = 'Z';
    text[20] = '\0';
    // The length is passed explicitly: 20 characters, without the terminator at index 20.
    return QString::fromLatin1(text, 20);
}

QJsonObject ErrorResponse::toJson() const
{
    QJsonObject object{{k("error"), error}};
    putOptional(object, "code", code);
    return object;
}

QJsonObject HealthResponse::toJson() const
{
    return {{k("status"), status}, {k("version"), version}, {k("uptime"), uptime}};
}

// In the model, workspace.projects holds the services and workspace.folders the Project objects.
// projectCount therefore counts services, which are what the API calls projects.
WorkspaceDTO WorkspaceDTO::make(const Workspace &workspace)
{
    // The values are matched to the fields by position, so a field added or moved in the record
    // needs the same change here.
    return {workspace.id,
            workspace.name,
            workspace.color,
            workspace.createdAt,
            workspace.updatedAt,
            int(workspace.projects.size()),
            workspace.runningServiceCount(),
            workspace.failedServiceCount()};
}

QJsonObject WorkspaceDTO::toJson() const
{
    return {{k("id"), json::uuidText(id)},
            {k("name"), name},
            {k("color"), color},
            {k("createdAt"), dateText(createdAt)},
            {k("updatedAt"), dateText(updatedAt)},
            {k("projectCount"), projectCount},
            {k("runningCount"), runningCount},
            {k("errorCount"), errorCount}};
}

QuickCommandDTO QuickCommandDTO::make(const QuickCommand &command)
{
    return {command.id, command.name, command.command, command.workingDirectory, command.icon};
}

QJsonObject QuickCommandDTO::toJson() const
{
    return {{k("id"), json::uuidText(id)},
            {k("name"), name},
            {k("command"), command},
            {k("workingDirectory"), workingDirectory},
            {k("icon"), icon}};
}

// Builds an API project from a service. What the service does not supply itself, such as the
// workspace name and the parent folder, comes from the caller, and whatever is passed as empty is
// later left out of the JSON.
ProjectDTO ProjectDTO::make(const Service &service, const std::optional<QUuid> &workspaceId,
                            const std::optional<QString> &workspaceName, const std::optional<Project> &parent,
                            const std::optional<QString> &runFolder)
{
    ProjectDTO dto;
    dto.id = service.id;
    dto.name = service.name;
    dto.command = service.command;
    dto.workingDirectory = service.workingDirectory;
    dto.createdAt = service.createdAt;
    dto.updatedAt = service.updatedAt;
    // Taken once, so that the state text and all the flags below describe the same moment.
    const ProcessState state = service.state;
    dto.state = enumText(state);
    dto.hasErrors = state.isFailedOrCrashed();
    dto.canStop = state.isRunningOrStarting();
    // A command of blanks still counts: only the empty command cannot start.
    const bool hasCommand = !service.command.isEmpty();
    // Starting and restarting need both a fitting state and a command. canStop above looks at the
    // state alone, so a running service whose command has since been emptied can still be stopped.
    dto.canStart = state.canStart() && hasCommand;
    dto.canRestart = state.canRestart() && hasCommand;
    dto.pid = service.pid;
    dto.workspaceId = workspaceId;
    dto.workspaceName = workspaceName;
    dto.runFolder = runFolder;
    // The three parent fields are set together or not at all, so a client that finds one of them
    // can expect the others.
    if (parent) {
        dto.parentProjectId = parent->id;
        dto.parentProjectName = parent->name;
        dto.parentProjectRoot = parent->rootPath;
    }
    // The underscore is there because requires is a keyword from C++20 on; the JSON key is plain
    // "requires".
    dto.requires_ = service.requires_;
    return dto;
}

QJsonObject ProjectDTO::toJson() const
{
    QJsonObject object{{k("id"), json::uuidText(id)},
                       {k("name"), name},
                       {k("createdAt"), dateText(createdAt)},
                       {k("updatedAt"), dateText(updatedAt)},
                       {k("state"), state},
                       {k("command"), command},
                       {k("workingDirectory"), workingDirectory},
                       {k("hasErrors"), hasErrors},
                       {k("canStart"), canStart},
                       {k("canStop"), canStop},
                       {k("canRestart"), canRestart},
                       {k("requires"), idArray(requires_)}};
    // A service without a process id gets no "pid" key, so clients must not read a missing pid as
    // an error.
    if (pid) {
        object.insert(k("pid"), *pid);
    }
    putOptional(object, "workspaceId", workspaceId);
    putOptional(object, "workspaceName", workspaceName);
    putOptional(object, "runFolder", runFolder);
    putOptional(object, "parentProjectId", parentProjectId);
    putOptional(object, "parentProjectName", parentProjectName);
    putOptional(object, "parentProjectRoot", parentProjectRoot);
    return object;
}

// Finds the folder a service belongs to. An explicit projectId wins; if there is none, or its
// folder is no longer in the workspace, the folder with the longest root path that contains the
// working directory is taken. Without a match the result is empty.
std::optional<Project> parentFolder(const Service &service, const Workspace &workspace)
{
    if (service.projectId) {
        if (auto folder = workspace.projectWithId(*service.projectId)) {
            return folder;
        }
    }
    const QString directory = paths::normalize(service.workingDirectory);
    std::optional<Project> best;
    // Lower than any real length, so the first folder that matches is accepted whatever the length
    // of its root.
    qsizetype bestLength = -1;
    for (const Project &folder : workspace.folders) {
        QString root = paths::normalize(folder.rootPath);
        // The closing slash makes the match stop at whole path parts: root "/code/app" must not
        // claim "/code/apple". A root that already ends in a slash, such as "/", gets no second
        // one, as "//" would match nothing.
        const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        // The root itself has to be compared separately, because it lacks the slash that the
        // prefix ends with.
        if (directory != root && !directory.startsWith(prefix)) {
            continue;
        }
        // For "/code/app/web" with roots "/code" (5 characters) and "/code/app" (9), both match
        // and the second wins, in whichever order they come. With equal lengths the earlier folder
        // stays.
        if (root.size() > bestLength) {
            best = folder;
            bestLength = root.size();
        }
    }
    return best;
}

// The nested projects carry the workspace name but neither workspaceId nor runFolder, since both
// are passed as empty; the workspace id stands once at the top of the answer.
WorkspaceDetailDTO WorkspaceDetailDTO::make(const Workspace &workspace)
{
    WorkspaceDetailDTO dto;
    dto.base = WorkspaceDTO::make(workspace);
    for (const Service &service : workspace.projects) {
        dto.projects.append(
            ProjectDTO::make(service, std::nullopt, workspace.name, parentFolder(service, workspace), std::nullopt));
    }
    for (const QuickCommand &command : workspace.quickCommands) {
        dto.quickCommands.append(QuickCommandDTO::make(command));
    }
    return dto;
}

// Written out field by field instead of extending base.toJson(), so the three counts in base do
// not appear in the detail answer.
QJsonObject WorkspaceDetailDTO::toJson() const
{
    return {{k("id"), json::uuidText(base.id)},
            {k("name"), base.name},
            {k("color"), base.color},
            {k("createdAt"), dateText(base.createdAt)},
            {k("updatedAt"), dateText(base.updatedAt)},
            {k("projects"), array(projects)},
            {k("quickCommands"), array(quickCommands)}};
}

QJsonObject ProjectActionResponse::toJson() const
{
    return {{k("message"), message},
            {k("projectId"), json::uuidText(projectId)},
            {k("projectName"), projectName},
            {k("previousState"), previousState},
            {k("action"), action}};
}

// The folder field is the text a client can use to name this folder without ambiguity: its name
// where that is enough, otherwise its id.
InheritedQuickCommandProjectDTO InheritedQuickCommandProjectDTO::make(const Project &project,
                                                                      const QList<Project> &allFolders)
{
    const QString lowered = project.name.toLower();
    // The project is expected to be in allFolders itself, so a count of 1 means the name is
    // unique. Case is ignored: with folders "Web" and "web" the count is 2 and both are given by
    // id.
    const auto sameName = std::count_if(allFolders.begin(), allFolders.end(),
                                        [&](const Project &p) { return p.name.toLower() == lowered; });
    // 36 characters is the length of a UUID written with dashes and without braces. A folder with
    // such a name is given by its id, so that its name cannot be mistaken for the id of another.
    const bool looksLikeId = project.name.size() == 36 && !QUuid::fromString(project.name).isNull();
    return {project.id, project.name, int(project.quickCommands.size()),
            sameName == 1 && !looksLikeId ? project.name : json::uuidText(project.id)};
}

QJsonObject InheritedQuickCommandProjectDTO::toJson() const
{
    return {{k("id"), json::uuidText(id)},
            {k("name"), name},
            {k("quickCommandCount"), quickCommandCount},
            {k("folder"), folder}};
}

QJsonObject QuickCommandsResponse::toJson() const
{
    QJsonObject object{{k("quickCommands"), array(quickCommands)},
                       {k("projectId"), json::uuidText(projectId)},
                       {k("projectName"), projectName},
                       {k("inheritedProjects"), array(inheritedProjects)}};
    putOptional(object, "parentProjectId", parentProjectId);
    putOptional(object, "parentProjectName", parentProjectName);
    // This tests whether a count is there, not whether it is above zero, so a parent with no quick
    // commands still reports 0.
    if (parentProjectQuickCommandCount) {
        object.insert(k("parentProjectQuickCommandCount"), *parentProjectQuickCommandCount);
    }
    return object;
}

QJsonObject QuickCommandActionResponse::toJson() const
{
    return {{k("message"), message},
            {k("commandId"), json::uuidText(commandId)},
            {k("commandName"), commandName},
            {k("command"), command},
            {k("projectName"), projectName}};
}

QJsonObject QuickCommandRunRejectedResponse::toJson() const
{
    return {{k("message"), message},
            {k("reason"), reason},
            {k("active"), active},
            {k("limit"), limit},
            {k("commandId"), json::uuidText(commandId)},
            {k("commandName"), commandName},
            {k("projectName"), projectName}};
}

ProjectLinkDTO ProjectLinkDTO::make(const ProjectLink &link)
{
    return {link.id, link.label, link.url};
}

QJsonObject ProjectLinkDTO::toJson() const
{
    return {{k("id"), json::uuidText(id)}, {k("label"), label}, {k("url"), url}};
}

QJsonObject ProjectLinksResponse::toJson() const
{
    return {{k("links"), array(links)}, {k("projectId"), json::uuidText(projectId)}, {k("projectName"), projectName}};
}

QJsonObject LinkActionResponse::toJson() const
{
    return {{k("message"), message},
            {k("linkId"), json::uuidText(linkId)},
            {k("linkLabel"), linkLabel},
            {k("url"), url},
            {k("projectName"), projectName}};
}

// The ids and the panel count are gathered from the layout's root at this moment; later changes to
// the layout do not reach the record. The workspace name has to be passed in, as it is looked up
// outside the layout.
LayoutDTO LayoutDTO::make(const Layout &layout, const std::optional<QString> &workspaceName)
{
    LayoutDTO dto;
    dto.id = layout.id;
    dto.name = layout.name;
    dto.icon = layout.icon;
    dto.color = layout.color;
    dto.createdAt = layout.createdAt;
    dto.updatedAt = layout.updatedAt;
    dto.workspaceId = layout.workspaceId;
    dto.workspaceName = workspaceName;
    dto.projectIds = layout.root.projectIds();
    dto.agentSessionIds = layout.root.agentSessionIds();
    dto.browserSessionIds = layout.root.browserSessionIds();
    dto.panelCount = layout.root.panelCount();
    return dto;
}

namespace {

// The fields that the list and detail forms share. How the projects are shown is left out on
// purpose, because LayoutDTO adds their ids and LayoutDetailDTO the full records.
QJsonObject layoutCommon(const LayoutDTO &dto)
{
    QJsonObject object{{k("id"), json::uuidText(dto.id)},
                       {k("name"), dto.name},
                       {k("icon"), dto.icon},
                       {k("createdAt"), dateText(dto.createdAt)},
                       {k("updatedAt"), dateText(dto.updatedAt)},
                       {k("workspaceId"), json::uuidText(dto.workspaceId)},
                       {k("agentSessionIds"), idArray(dto.agentSessionIds)},
                       {k("browserSessionIds"), idArray(dto.browserSessionIds)},
                       {k("panelCount"), dto.panelCount}};
    putOptional(object, "color", dto.color);
    putOptional(object, "workspaceName", dto.workspaceName);
    return object;
}

} // namespace

QJsonObject LayoutDTO::toJson() const
{
    QJsonObject object = layoutCommon(*this);
    object.insert(k("projectIds"), idArray(projectIds));
    return object;
}

// The projects come from the caller and are not compared with the ids in the layout. Those ids
// remain in base but are not written in the detail form.
LayoutDetailDTO LayoutDetailDTO::make(const Layout &layout, QList<ProjectDTO> projects,
                                      const std::optional<QString> &workspaceName)
{
    return {LayoutDTO::make(layout, workspaceName), std::move(projects)};
}

QJsonObject LayoutDetailDTO::toJson() const
{
    QJsonObject object = layoutCommon(base);
    object.insert(k("projects"), array(projects));
    return object;
}

LogEntryDTO LogEntryDTO::make(const LogEntry &entry)
{
    return {entry.id, entry.timestamp, entry.content, entry.stream == LogEntry::StreamType::standardError};
}

// Both "stream" and "isError" come from the one flag, so they cannot contradict each other.
QJsonObject LogEntryDTO::toJson() const
{
    return {{k("id"), json::uuidText(id)},
            {k("timestamp"), dateText(timestamp)},
            {k("content"), content},
            {k("stream"), isError ? QStringLiteral("stderr") : QStringLiteral("stdout")},
            {k("isError"), isError}};
}

QJsonObject LogListResponse::toJson() const
{
    return {{k("logs"), array(logs)},
            {k("total"), total},
            {k("hasMore"), hasMore},
            {k("projectId"), json::uuidText(projectId)},
            {k("projectName"), projectName}};
}

// Writes the answer straight into one byte array, without a QJsonObject for each entry. The head,
// the entries and the tail are pieces of one text and have to be appended in this order.
QByteArray LogListResponse::prettyText() const
{
    QByteArray out;
    appendLogAnswerHead(out, hasMore, logs.size());
    for (qsizetype i = 0; i < logs.size(); ++i) {
        const qsizetype at = out.size();
        // Grows the array by the upper bound for this entry, so writeLogEntry can write without
        // checking for space. The bound has to cover the longest form the content can take, or the
        // write would run past the end.
        out.resize(at + logEntryBound(logs[i].content.size()));
        // Fetched anew for each entry and after the resize, since growing the array may move its
        // data and leave an older pointer dangling.
        char *const start = out.data();
        // writeLogEntry returns the end of what it wrote, and its distance from the start is the
        // new size. With 100 bytes in place, a bound of 300 and 180 bytes written, the array grows
        // to 400 and is cut back to 280.
        out.truncate(writeLogEntry(start + at, logs[i].id, logs[i].timestamp, logs[i].content, logs[i].isError) -
                     start);
        // The comma goes between entries only, because JSON allows none after the last one.
        out.append(i + 1 < logs.size() ? ",\n" : "");
    }
    appendLogAnswerTail(out, logs.size(), projectId, projectName, total);
    return out;
}

QJsonObject BrowserConsoleLogDTO::toJson() const
{
    QJsonObject object{{k("id"), json::uuidText(id)},
                       {k("timestamp"), dateText(timestamp)},
                       {k("level"), level},
                       {k("message"), message}};
    putOptional(object, "source", source);
    return object;
}

QJsonObject BrowserConsoleResponse::toJson() const
{
    // Unlike the optional fields elsewhere, sessionId is present even when there is no session; it
    // is then an empty string.
    return {{k("logs"), array(logs)},
            {k("total"), total},
            {k("hasMore"), hasMore},
            {k("sessionId"), sessionId ? json::uuidText(*sessionId) : QString()},
            {k("projectId"), json::uuidText(projectId)},
            {k("projectName"), projectName},
            {k("url"), url}};
}

// JSON cannot hold raw bytes, so the image travels as Base64, which takes 4 characters for every 3
// bytes. The result is plain ASCII, so reading it as Latin-1 is exact.
QJsonObject ScreenshotResponse::toJson() const
{
    return {{k("imageData"), QString::fromLatin1(imageData.toBase64())}, {k("mimeType"), mimeType}, {k("url"), url}};
}

QJsonObject CreateWorkspaceResponse::toJson() const
{
    return {{k("id"), json::uuidText(id)}, {k("name"), name}, {k("message"), message}};
}

QJsonObject CreateProjectResponse::toJson() const
{
    QJsonObject object{{k("projectId"), json::uuidText(projectId)},
                       {k("projectName"), projectName},
                       {k("workspaceId"), json::uuidText(workspaceId)},
                       {k("workspaceName"), workspaceName},
                       {k("message"), message},
                       {k("alreadyExisted"), alreadyExisted}};
    putOptional(object, "command", command);
    return object;
}

QJsonObject CreateLayoutResponse::toJson() const
{
    return {
        {k("id"), json::uuidText(id)}, {k("name"), name}, {k("projectCount"), projectCount}, {k("message"), message}};
}

// The list sits under a named key rather than being the top-level value, so further fields can be
// added without breaking clients. The functions below follow the same shape.
QJsonObject workspaceListResponse(const QList<WorkspaceDTO> &workspaces)
{
    return {{k("workspaces"), array(workspaces)}};
}

QJsonObject workspaceDetailResponse(const WorkspaceDetailDTO &workspace)
{
    return {{k("workspace"), workspace.toJson()}};
}

QJsonObject projectListResponse(const QList<ProjectDTO> &projects)
{
    return {{k("projects"), array(projects)}};
}

QJsonObject projectDetailResponse(const ProjectDTO &project)
{
    return {{k("project"), project.toJson()}};
}

QJsonObject layoutListResponse(const QList<LayoutDTO> &layouts)
{
    return {{k("layouts"), array(layouts)}};
}

QJsonObject layoutDetailResponse(const LayoutDetailDTO &layout)
{
    return {{k("layout"), layout.toJson()}};
}

std::optional<CreateWorkspaceRequest> CreateWorkspaceRequest::decode(const QByteArray &body)
{
    return decodeWith<CreateWorkspaceRequest>(body, [](const BodyReader &r) {
        return CreateWorkspaceRequest{r.requiredString("name"), r.optionalString("color")};
    });
}

// A name and a working directory are enough to create a project. An empty string satisfies both,
// so any stricter rule belongs to the caller.
std::optional<CreateProjectRequest> CreateProjectRequest::decode(const QByteArray &body)
{
    return decodeWith<CreateProjectRequest>(body, [](const BodyReader &r) {
        CreateProjectRequest request;
        request.name = r.requiredString("name");
        request.command = r.optionalString("command");
        request.workingDirectory = r.requiredString("workingDirectory");
        request.workspace = r.optionalString("workspace");
        request.environment = r.optionalEnvironment("environment");
        request.port = r.optionalPort("port");
        return request;
    });
}

// Every field is optional, so even {} decodes. An unset field means the client said nothing about
// it, while "" or an empty list is a value that was really sent; the caller has to keep the two
// apart.
std::optional<UpdateProjectRequest> UpdateProjectRequest::decode(const QByteArray &body)
{
    return decodeWith<UpdateProjectRequest>(body, [](const BodyReader &r) {
        UpdateProjectRequest request;
        request.name = r.optionalString("name");
        request.command = r.optionalString("command");
        request.workingDirectory = r.optionalString("workingDirectory");
        request.environment = r.optionalEnvironment("environment");
        request.port = r.optionalPort("port");
        request.requires_ = r.optionalStrings("requires");
        return request;
    });
}

std::optional<AddQuickCommandRequest> AddQuickCommandRequest::decode(const QByteArray &body)
{
    return decodeWith<AddQuickCommandRequest>(body, [](const BodyReader &r) {
        return AddQuickCommandRequest{r.requiredString("name"), r.requiredString("command"),
                                      r.optionalString("workingDirectory"), r.optionalString("icon")};
    });
}

std::optional<UpdateQuickCommandRequest> UpdateQuickCommandRequest::decode(const QByteArray &body)
{
    return decodeWith<UpdateQuickCommandRequest>(body, [](const BodyReader &r) {
        return UpdateQuickCommandRequest{r.optionalString("name"), r.optionalString("command"),
                                         r.optionalString("workingDirectory"), r.optionalString("icon")};
    });
}

std::optional<AddLinkRequest> AddLinkRequest::decode(const QByteArray &body)
{
    return decodeWith<AddLinkRequest>(body, [](const BodyReader &r) {
        return AddLinkRequest{r.requiredString("label"), r.requiredString("url")};
    });
}

std::optional<UpdateLinkRequest> UpdateLinkRequest::decode(const QByteArray &body)
{
    return decodeWith<UpdateLinkRequest>(body, [](const BodyReader &r) {
        return UpdateLinkRequest{r.optionalString("label"), r.optionalString("url")};
    });
}

// The projects are taken as plain strings and may be an empty list; nothing here checks that they
// exist.
std::optional<CreateLayoutRequest> CreateLayoutRequest::decode(const QByteArray &body)
{
    return decodeWith<CreateLayoutRequest>(body, [](const BodyReader &r) {
        return CreateLayoutRequest{r.requiredString("name"), r.requiredString("workspace"),
                                   r.requiredStrings("projects")};
    });
}

std::optional<AddProjectToLayoutRequest> AddProjectToLayoutRequest::decode(const QByteArray &body)
{
    return decodeWith<AddProjectToLayoutRequest>(body, [](const BodyReader &r) {
        return AddProjectToLayoutRequest{r.requiredString("project"), r.optionalString("position")};
    });
}

namespace {

// Shared by the single and the batch request, so a task is read by the same rules in both. Only
// the title is required.
AddTaskRequest readAddTask(const BodyReader &r)
{
    return AddTaskRequest{r.requiredString("title"),  r.optionalString("description"), r.optionalString("project"),
                          r.optionalString("column"), r.optionalStrings("labels"),     r.optionalString("due_date")};
}

} // namespace

std::optional<AddTaskRequest> AddTaskRequest::decode(const QByteArray &body)
{
    return decodeWith<AddTaskRequest>(body, &readAddTask);
}

// The batch is all or nothing: if the third of five tasks has no title, the whole request is
// refused and the two already read are dropped. An empty "tasks" array decodes to an empty
// request.
std::optional<AddTasksRequest> AddTasksRequest::decode(const QByteArray &body)
{
    return decodeWith<AddTasksRequest>(body, [](const BodyReader &r) {
        AddTasksRequest request;
        for (const BodyReader &item : r.requiredObjects("tasks")) {
            request.tasks.append(readAddTask(item));
        }
        return request;
    });
}

// A null due_date reads the same as a missing one, so it cannot ask for the date to be removed;
// clear_due_date carries that wish as a field of its own.
std::optional<UpdateTaskRequest> UpdateTaskRequest::decode(const QByteArray &body)
{
    return decodeWith<UpdateTaskRequest>(body, [](const BodyReader &r) {
        return UpdateTaskRequest{r.optionalString("title"),    r.optionalString("description"),
                                 r.optionalString("project"),  r.optionalStrings("labels"),
                                 r.optionalString("due_date"), r.optionalBool("clear_due_date")};
    });
}

std::optional<MoveTaskRequest> MoveTaskRequest::decode(const QByteArray &body)
{
    return decodeWith<MoveTaskRequest>(body,
                                       [](const BodyReader &r) { return MoveTaskRequest{r.requiredString("column")}; });
}

// Replaces the ids on the card with the names from the board, so the board must be the one the
// card belongs to.
TaskDTO TaskDTO::make(const KanbanCard &card, const KanbanBoard &board, const QString &projectName)
{
    TaskDTO dto;
    dto.id = card.id;
    dto.title = card.title;
    dto.description = card.description;
    dto.projectId = card.projectId;
    dto.projectName = projectName;
    // Stays in place when no column of the board has the card's columnId. The id is still passed
    // on below, so the client can see what the card points to.
    dto.column = QStringLiteral("Unknown");
    for (const KanbanColumn &column : board.columns) {
        if (column.id == card.columnId) {
            dto.column = column.name;
            break;
        }
    }
    dto.columnId = card.columnId;
    // Names follow the order of the card's labels, not that of the board. An id without a label on
    // the board is skipped, so the list can be shorter than card.labelIds.
    for (const QUuid &labelId : card.labelIds) {
        for (const KanbanLabel &label : board.labels) {
            if (label.id == labelId) {
                dto.labels.append(label.name);
                break;
            }
        }
    }
    dto.dueDate = card.dueDate;
    dto.createdAt = card.createdAt;
    dto.updatedAt = card.updatedAt;
    return dto;
}

QJsonObject TaskDTO::toJson() const
{
    QJsonObject object{
        {k("id"), json::uuidText(id)},
        {k("title"), title},
        {k("description"), description},
        {k("projectId"), json::uuidText(projectId)},
        {k("projectName"), projectName},
        {k("column"), column},
        {k("columnId"), json::uuidText(columnId)},
        {k("labels"), QJsonArray::fromStringList(labels)},
        {k("createdAt"), dateText(createdAt)},
        {k("updatedAt"), dateText(updatedAt)},
    };
    if (dueDate) {
        object.insert(k("dueDate"), dateText(*dueDate));
    }
    return object;
}

QJsonObject TaskListResponse::toJson() const
{
    QJsonArray taskArray;
    for (const TaskDTO &task : tasks) {
        taskArray.append(task.toJson());
    }
    return QJsonObject{{k("tasks"), taskArray},
                       {k("workspaceName"), workspaceName},
                       {k("columns"), QJsonArray::fromStringList(columns)},
                       {k("labels"), QJsonArray::fromStringList(labels)}};
}

// taskId is inserted as it stands, whereas projectId goes through the overload of putOptional that
// fits its type.
QJsonObject TaskActionResponse::toJson() const
{
    QJsonObject object{{k("message"), message},
                       {k("taskId"), taskId},
                       {k("taskTitle"), taskTitle},
                       {k("workspaceName"), workspaceName}};
    putOptional(object, "column", column);
    putOptional(object, "projectId", projectId);
    putOptional(object, "projectName", projectName);
    return object;
}

QJsonObject AddTasksResponse::toJson() const
{
    QJsonArray taskArray;
    for (const TaskActionResponse &task : tasks) {
        taskArray.append(task.toJson());
    }
    return QJsonObject{{k("message"), message}, {k("tasks"), taskArray}, {k("workspaceName"), workspaceName}};
}

// Accepts a full date and time with seconds and a zone, or a bare calendar day. Anything else is
// refused, for example "2026-01-05T09:00", which lacks both seconds and zone.
std::optional<QDateTime> parseTaskDueDate(const QString &text)
{
    static const QRegularExpression dateTime(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
    // The pattern checks the shape and Qt the values: "2026-02-30T09:00:00Z" matches but is no
    // real date, so the result is empty.
    if (dateTime.match(text).hasMatch()) {
        const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        return parsed.isValid() ? std::optional(parsed) : std::nullopt;
    }
    static const QRegularExpression calendarDay(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}$)"));
    if (calendarDay.match(text).hasMatch()) {
        const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (day.isValid()) {
            // A bare day means its first moment in the local time zone, not in UTC. On a machine
            // at UTC+2, "2026-01-05" becomes 2026-01-04T22:00:00Z once dateText writes it. Where a
            // clock change skips midnight, startOfDay gives the first time that exists.
            return day.startOfDay();
        }
    }
    return std::nullopt;
}

// Turns label texts into ids, in the order given and with repeats kept. No list and an empty list
// both give an empty result, so a caller that must tell "leave the labels" from "remove them all"
// has to look at the optional itself.
QList<QUuid> resolveTaskLabels(const std::optional<QStringList> &texts, const KanbanBoard &board, int status)
{
    QList<QUuid> ids;
    if (!texts) {
        return ids;
    }
    for (const QString &text : *texts) {
        const std::optional<KanbanLabel> label = kanban::resolveLabel(board, text);
        if (!label) {
            // The first unknown label ends the call, so no partial list gets out. The status is
            // chosen by the caller and travels with the error.
            throw TaskRequestError{QStringLiteral("Label not found: ") + text, status};
        }
        ids.append(label->id);
    }
    return ids;
}

} // namespace bramblet::api

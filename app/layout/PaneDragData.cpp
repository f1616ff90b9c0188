/*
 * Turns a dragged pane into one line of text and back, and carries that line in a drag's MIME
 * data. encodedString() writes a prefix for the kind of content, then pieces separated by colons,
 * then an optional minimized suffix; parse() takes them off again from the outside in. Device ids
 * are free text, so they are percent-encoded to keep colons out of the pieces. On a drop, load()
 * finds the matching format, parses its bytes and delivers the result on a later turn of the event
 * loop.
 */
#include "layout/PaneDragData.h"

#include "model/Json.h"

#include <QMetaObject>
#include <QMimeData>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

namespace bramblet {

namespace {

const QString kMinSuffix = QStringLiteral("|min");

// Colon, "|" and "%" are outside this set, so an encoded id can neither split into more pieces nor
// end in the minimized suffix.
bool isAllowedDeviceChar(char32_t c)
{
    if (c == U'-' || c == U'_' || c == U'.')
        return true;
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// Every character outside letters, marks, digits and "-_." as %XX of its UTF-8 bytes.
QString encodeDeviceId(const QString &id)
{
    QString out;
    // Goes by code points, not UTF-16 units, so a character stored as a surrogate pair is escaped
    // as one whole UTF-8 sequence.
    const QList<uint> points = id.toUcs4();
    for (uint cp : points) {
        if (isAllowedDeviceChar(cp)) {
            out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1);
            continue;
        }
        const QByteArray bytes = QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1).toUtf8();
        // The id "a:b" becomes "a%3Ab". The cast keeps bytes above 0x7F from being taken as
        // negative numbers where char is signed.
        for (char b : bytes)
            out += QStringLiteral("%%1").arg(static_cast<unsigned char>(b), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Strict: a "%" not followed by two hex digits, or bytes that are not UTF-8, fail.
std::optional<QString> decodeDeviceId(const QString &text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'%') {
            bytes += QString(c).toUtf8();
            continue;
        }
        // Both digits must exist: in "a%4" the "%" is at index 1 and 1 + 2 reaches the size 3, so
        // it fails.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = hexValue(text.at(i + 1));
        const int lo = hexValue(text.at(i + 2));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // For "%3A" this is 3 * 16 + 10 = 58, the colon. Bytes are collected first because one
        // character may be spread over several escapes.
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Stateless makes a sequence cut short at the end an error; otherwise the decoder would keep
    // it, waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens on the conversion to QString, so hasError() is meaningful only after this
    // assignment.
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QStringList nonEmpty(const QStringList &pieces)
{
    QStringList out;
    for (const QString &p : pieces) {
        if (!p.isEmpty())
            out.append(p);
    }
    return out;
}

// Empty pieces are dropped before counting, so a doubled or trailing colon does no harm, but a
// third piece with text in it fails.
std::optional<std::pair<QUuid, QUuid>> twoUuids(const QStringList &pieces)
{
    const QStringList kept = nonEmpty(pieces);
    if (kept.size() != 2)
        return std::nullopt;
    const auto a = json::parseUuid(kept[0]);
    const auto b = json::parseUuid(kept[1]);
    if (!a || !b)
        return std::nullopt;
    return std::pair{*a, *b};
}

} // namespace

QString PaneDragData::encodedString() const
{
    const QString p = json::uuidText(panelId);
    QString text;
    if (const auto *service = content.asProject()) {
        text = QStringLiteral("panel:project:") + p + u':' + json::uuidText(service->id);
    } else if (const auto *agent = content.asAgent()) {
        // An agent without a project leaves its piece empty instead of omitting it, so the agent
        // type stays the fourth piece.
        text = QStringLiteral("panel:agent:") + p + u':' + json::uuidText(agent->id) + u':' +
            (agent->projectId ? json::uuidText(*agent->projectId) : QString()) + u':' + agent->agentType.id();
    } else if (const auto *browser = content.asBrowser()) {
        text = QStringLiteral("panel:browser:") + p + u':' + json::uuidText(browser->activeTabId);
    } else if (const auto *device = content.asDevice()) {
        // Writes the six pieces that parse() insists on; a missing service id still takes up its
        // empty place.
        text = QStringLiteral("panel:device:") + p + u':' + json::uuidText(device->id) + u':' +
            (device->platform == DevicePlatform::android ? QStringLiteral("android") : QStringLiteral("ios")) + u':' +
            encodeDeviceId(device->deviceId) + u':' +
            (device->serviceId ? json::uuidText(*device->serviceId) : QString()) + u':' +
            QString::number(static_cast<int>(device->orientation));
    }
    if (isMinimized)
        text += kMinSuffix;
    return text;
}

std::optional<PaneDragData> PaneDragData::parse(const QString &input)
{
    QString text = input;
    bool minimized = false;
    // The suffix goes first, since it would otherwise cling to the last piece and spoil it, as in
    // an orientation of "1|min".
    if (text.endsWith(kMinSuffix)) {
        minimized = true;
        text.chop(kMinSuffix.size());
    }
    const auto rest = [&](const QString &prefix) { return text.mid(prefix.size()).split(u':'); };

    static const QString projectPrefix = QStringLiteral("panel:project:");
    static const QString agentPrefix = QStringLiteral("panel:agent:");
    static const QString browserPrefix = QStringLiteral("panel:browser:");
    static const QString devicePrefix = QStringLiteral("panel:device:");
    // Every other prefix starts with this one, so it is tested last; an agent's text would
    // otherwise land in the two-id form and fail.
    static const QString barePrefix = QStringLiteral("panel:");

    if (text.startsWith(projectPrefix)) {
        const auto ids = twoUuids(rest(projectPrefix));
        if (!ids)
            return std::nullopt;
        return PaneDragData{ids->first, PanelContent::project(ids->second), minimized};
    }
    if (text.startsWith(agentPrefix)) {
        const QStringList pieces = rest(agentPrefix);
        if (pieces.size() < 2)
            return std::nullopt;
        const auto panel = json::parseUuid(pieces[0]);
        const auto session = json::parseUuid(pieces[1]);
        if (!panel || !session)
            return std::nullopt;
        // Only the first two ids are required. A missing or unreadable project id means no
        // project, and a missing type means claude.
        const std::optional<QUuid> second = pieces.size() >= 3 ? json::parseUuid(pieces[2]) : std::nullopt;
        const AgentType type = pieces.size() >= 4 ? AgentType(pieces[3]) : AgentType::claude();
        return PaneDragData{*panel, PanelContent::Agent{*session, second, type}, minimized};
    }
    if (text.startsWith(browserPrefix)) {
        const auto ids = twoUuids(rest(browserPrefix));
        if (!ids)
            return std::nullopt;
        // The text names a single tab, so the restored state has a list of just that tab, which is
        // also the active one.
        return PaneDragData{ids->first, BrowserTabsState{{ids->second}, ids->second}, minimized};
    }
    if (text.startsWith(devicePrefix)) {
        const QStringList pieces = rest(devicePrefix);
        // split() keeps empty pieces, so a device without a service still counts six.
        if (pieces.size() != 6)
            return std::nullopt;
        const auto panel = json::parseUuid(pieces[0]);
        const auto paneId = json::parseUuid(pieces[1]);
        if (!panel || !paneId)
            return std::nullopt;
        DevicePane device;
        device.id = *paneId;
        if (pieces[2] == QLatin1String("ios"))
            device.platform = DevicePlatform::ios;
        else if (pieces[2] == QLatin1String("android"))
            device.platform = DevicePlatform::android;
        else
            return std::nullopt;
        const std::optional<QString> deviceId = decodeDeviceId(pieces[3]);
        if (!deviceId || deviceId->isEmpty())
            return std::nullopt;
        device.deviceId = *deviceId;
        // Unlike the ids above, an empty or unreadable service id does not reject the text; the
        // device just has no service.
        device.serviceId = json::parseUuid(pieces[4]);
        bool ok = false;
        const int orientation = pieces[5].toInt(&ok);
        // Text that is not a number falls back to portrait.
        device.orientation = ok ? storedOrientation(orientation) : SimulatorOrientation::portrait;
        return PaneDragData{*panel, device, minimized};
    }
    if (text.startsWith(barePrefix)) {
        const auto ids = twoUuids(rest(barePrefix));
        if (!ids)
            return std::nullopt;
        return PaneDragData{ids->first, PanelContent::project(ids->second), minimized};
    }
    return std::nullopt;
}

QMimeData *PaneDragData::mimeData() const
{
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(kMimeType), encodedString().toUtf8());
    return mime;
}

std::optional<QString> PaneDragData::matchingFormat(const QMimeData *mime)
{
    if (mime == nullptr)
        return std::nullopt;
    for (const QString &format : mime->formats()) {
        // Returns the payload's own spelling of the format, which load() then uses to fetch the
        // data.
        if (format.compare(QLatin1String(kMimeType), Qt::CaseInsensitive) == 0)
            return format;
    }
    return std::nullopt;
}

bool PaneDragData::load(const QMimeData *mime, std::function<void(const PaneDragData &)> completion)
{
    const std::optional<QString> format = matchingFormat(mime);
    if (!format)
        return false;
    const QByteArray bytes = mime->data(*format);
    // True only says that the drag type matched; with empty or unparsable data the completion does
    // not run.
    if (bytes.isEmpty())
        return true;
    // Invalid sequences become replacement characters, which then fail the parse.
    const std::optional<PaneDragData> data = parse(QString::fromUtf8(bytes));
    if (!data)
        return true;
    // The parsed value is captured by copy, so nothing here needs the MIME data once the drop has
    // been handled.
    QTimer::singleShot(0, [completion = std::move(completion), value = *data] { completion(value); });
    return true;
}

} // namespace bramblet

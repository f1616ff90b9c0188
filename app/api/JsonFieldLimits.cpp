#include "api/JsonFieldLimits.h"

#include "api/JsonText.h"

#include <QByteArray>

#include <algorithm>
#include <vector>

namespace bramblet::jsonlimits {

namespace {

bool isOneOf(QByteArrayView key, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (key == QByteArrayView(name)) {
            return true;
        }
    }
    return false;
}

// The code unit of a "\uXXXX" escape whose backslash is at `at`, or -1.
int escapedUnit(QByteArrayView text, qsizetype at)
{
    if (at < 0 || at + 6 > text.size()) {
        return -1;
    }
    if (text[at] != '\\' || text[at + 1] != 'u') {
        return -1;
    }
    int unit = 0;
    for (qsizetype i = at + 2; i < at + 6; ++i) {
        const int digit = jsontext::hexDigitValue(text[i]);
        if (digit < 0) {
            return -1;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

bool isHighSurrogate(int unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(int unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

struct ScannedString {
    qsizetype end = -1;  // index of the closing quote; -1 when the string never ends
    qsizetype units = 0; // UTF-16 code units of the decoded text
    bool loneSurrogate = false;
};

// Scans the string whose opening quote is at `start`.
ScannedString scanString(QByteArrayView text, qsizetype start)
{
    ScannedString s;
    qsizetype i = start + 1;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') {
            s.end = i;
            return s;
        }
        if (c == '\\') {
            if (i + 1 >= text.size()) {
                return s;
            }
            if (text[i + 1] != 'u') {
                ++s.units;
                i += 2;
                continue;
            }
            const int unit = escapedUnit(text, i);
            if (unit < 0) {
                return s; // not JSON: the route's parse answers it
            }
            ++s.units;
            i += 6;
            if (isHighSurrogate(unit)) {
                const int next = escapedUnit(text, i);
                if (!isLowSurrogate(next)) {
                    s.loneSurrogate = true;
                    continue;
                }
                ++s.units;
                i += 6;
            } else if (isLowSurrogate(unit)) {
                s.loneSurrogate = true;
            }
            continue;
        }
        // UTF-8: a continuation byte adds nothing; a four-byte sequence is two UTF-16 units.
        if ((c & 0xC0) != 0x80) {
            s.units += c >= 0xF0 ? 2 : 1;
        }
        ++i;
    }
    return s;
}

struct Frame {
    bool isObject = false;
    QByteArray key;       // the member name this container sits under ("" at the top or in an array)
    QByteArray memberKey; // in an object: the name of the member being read
    bool expectingKey = false;
};

QString tooLong(QByteArrayView key, qsizetype limit)
{
    if (key == QByteArrayView("name") || key == QByteArrayView("label")) {
        return QStringLiteral("Name too long: at most %1 characters").arg(limit);
    }
    return QStringLiteral("Text too long: \"%1\" takes at most %2 characters")
        .arg(QString::fromUtf8(key.first(std::min(key.size(), kMaxName))))
        .arg(limit);
}

} // namespace

qsizetype limitFor(QByteArrayView key, QByteArrayView containerKey)
{
    if (containerKey == QByteArrayView("environment")) {
        return kMaxEnvironmentValue;
    }
    if (isOneOf(key, {"name", "label", "title", "branch"})) {
        return kMaxName;
    }
    if (isOneOf(key, {"url", "link", "address"})) {
        return kMaxURL;
    }
    if (isOneOf(key, {"command", "testCommand", "program"})) {
        return kMaxCommand;
    }
    if (isOneOf(key, {"workingDirectory", "folder", "folders", "path", "paths", "directory", "rootPath", "worktree"})) {
        return kMaxPath;
    }
    return kMaxOtherText;
}

std::optional<QString> refusal(QByteArrayView body)
{
    // Nothing shorter than the smallest limit can be too long; only an escape can be a lone
    // surrogate.
    if (body.size() <= kMaxName && !body.contains(QByteArrayView("\\u"))) {
        return std::nullopt;
    }
    std::vector<Frame> frames;
    qsizetype i = 0;
    while (i < body.size()) {
        const char c = body[i];
        switch (c) {
        case '{':
        case '[': {
            Frame frame;
            frame.isObject = c == '{';
            frame.expectingKey = frame.isObject;
            if (!frames.empty() && frames.back().isObject) {
                frame.key = frames.back().memberKey;
            } else if (!frames.empty()) {
                frame.key = frames.back().key; // an array in an array keeps the outer name
            }
            frames.push_back(std::move(frame));
            ++i;
            break;
        }
        case '}':
        case ']':
            if (frames.empty()) {
                return std::nullopt;
            }
            frames.pop_back();
            ++i;
            break;
        case ',':
            if (!frames.empty() && frames.back().isObject) {
                frames.back().expectingKey = true;
            }
            ++i;
            break;
        case ':':
            if (!frames.empty()) {
                frames.back().expectingKey = false;
            }
            ++i;
            break;
        case '"': {
            const ScannedString s = scanString(body, i);
            if (s.end < 0) {
                return std::nullopt;
            }
            const bool isKey = !frames.empty() && frames.back().isObject && frames.back().expectingKey;
            QByteArrayView key;
            QByteArrayView containerKey;
            if (isKey) {
                key = "a member name";
            } else if (!frames.empty() && frames.back().isObject) {
                key = frames.back().memberKey;
                containerKey = frames.back().key;
            } else if (!frames.empty()) {
                key = frames.back().key;
            }
            if (s.loneSurrogate) {
                return QStringLiteral("Invalid text in \"%1\": a lone UTF-16 surrogate is not a character")
                    .arg(QString::fromUtf8(key.first(std::min(key.size(), kMaxName))));
            }
            const qsizetype limit = isKey ? kMaxKey : limitFor(key, containerKey);
            if (s.units > limit) {
                return tooLong(key, limit);
            }
            if (isKey) {
                // Member names that matter are short and plain; a long or escaped one matches none.
                frames.back().memberKey =
                    s.units <= 64 ? QByteArray(body.sliced(i + 1, s.end - i - 1).data(), s.end - i - 1) : QByteArray();
            }
            i = s.end + 1;
            break;
        }
        default:
            ++i;
            break;
        }
    }
    return std::nullopt;
}

} // namespace bramblet::jsonlimits

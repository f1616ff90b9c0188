/*
 * Translates key names, Mac virtual key codes and Qt keys into Android key codes, and modifiers
 * into Android meta-state bits. Names are looked up directly, while qtKeyCode first gets a
 * recorded code from the keycodes helper and passes it to virtualKeyCode. The tables never change
 * once built, and an unknown name or key gives none.
 */
#include "devices/AndroidKeyCodes.h"

#include "model/KeyCodes.h"

#include <QHash>

#include <algorithm>

namespace bramblet::AndroidDevices {

namespace {

struct NamedKey {
    const char *name;
    int code;
};

// Names must be in lower case, because keyCode lowers its input before comparing. Several names
// may share a code, as delete and backspace do with 67.
constexpr NamedKey kNamedKeys[] = {
    {"return", 66},      {"enter", 66},     {"escape", 111},         {"delete", 67},  {"backspace", 67},
    {"tab", 61},         {"space", 62},     {"forward_delete", 112}, {"page_up", 92}, {"page_down", 93},
    {"move_home", 122},  {"move_end", 123}, {"right", 22},           {"left", 21},    {"down", 20},
    {"up", 19},          {"back", 4},       {"app_switch", 187},     {"menu", 82},    {"volume_up", 24},
    {"volume_down", 25}, {"power", 26},
};

const QHash<quint16, int> &virtualKeyTable()
{
    // Built on the first call and shared by later ones.
    static const QHash<quint16, int> table = [] {
        QHash<quint16, int> keys;
        // The position is the letter and the value its Mac code, so order matters: A is 0 and maps
        // to 29, B is 11 and maps to 30, Z is 6 and maps to 54.
        constexpr quint16 letters[] = {0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                       45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
        for (int i = 0; i < 26; ++i)
            keys.insert(letters[i], 29 + i);
        // Starts at digit 0: 29 maps to 7, 18 (digit 1) to 8, and 25 (digit 9) to 16.
        constexpr quint16 digits[] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
        for (int i = 0; i < 10; ++i)
            keys.insert(digits[i], 7 + i);
        constexpr std::pair<quint16, int> others[] = {
            {36, 66},  {76, 66},   {48, 61},   {49, 62},  {51, 67},  {53, 111}, {27, 69},  {24, 70},  {33, 71},
            {30, 72},  {42, 73},   {41, 74},   {39, 75},  {50, 68},  {43, 55},  {47, 56},  {44, 76},  {115, 122},
            {116, 92}, {117, 112}, {119, 123}, {121, 93}, {123, 21}, {124, 22}, {125, 20}, {126, 19},
        };
        for (const auto &[mac, android] : others)
            keys.insert(mac, android);
        return keys;
    }();
    return table;
}

} // namespace

std::optional<int> keyCode(const QString &name)
{
    const QString lower = name.toLower();
    for (const NamedKey &key : kNamedKeys) {
        if (lower == QLatin1String(key.name))
            return key.code;
    }
    if (lower.size() == 1) {
        const char16_t c = lower.at(0).unicode();
        // 'a' is 97, and 97 - 68 = 29; '0' is 48, and 48 - 41 = 7. Both agree with
        // virtualKeyTable.
        if (c >= u'a' && c <= u'z')
            return int(c) - 68;
        if (c >= u'0' && c <= u'9')
            return int(c) - 41;
    }
    return std::nullopt;
}

std::optional<int> metaState(const QString &name)
{
    const QString lower = name.toLower();
    if (lower == u"shift")
        return 0x41;
    if (lower == u"option" || lower == u"alt")
        return 0x12;
    if (lower == u"control" || lower == u"ctrl")
        return 0x3000;
    if (lower == u"meta" || lower == u"command" || lower == u"cmd")
        return 0x30000;
    return std::nullopt;
}

// Lists the named keys only; the single letters and digits that keyCode also accepts are left out.
QStringList keyNames()
{
    QStringList names;
    for (const NamedKey &key : kNamedKeys)
        names << QString::fromLatin1(key.name);
    std::sort(names.begin(), names.end());
    return names;
}

int eventMetaState(Qt::KeyboardModifiers modifiers, bool capsLock)
{
    // Uses the same values as metaState. Their bits don't overlap, so they combine freely: Shift
    // with Alt is 0x41 | 0x12 = 0x53.
    int state = 0;
    if (modifiers & Qt::ShiftModifier)
        state |= 0x41;
    if (modifiers & Qt::AltModifier)
        state |= 0x12;
    if (modifiers & Qt::ControlModifier)
        state |= 0x3000;
    if (capsLock)
        state |= 0x100000;
    return state;
}

std::optional<int> virtualKeyCode(quint16 keyCode)
{
    const auto found = virtualKeyTable().constFind(keyCode);
    if (found == virtualKeyTable().constEnd())
        return std::nullopt;
    return *found;
}

std::optional<int> qtKeyCode(Qt::Key key, bool keypad)
{
    // Return on the keypad is Qt's Enter; the recorded table has its own code for it.
    if (key == Qt::Key_Enter)
        return 66;
    // Either lookup can come back empty: the Qt key may have no recorded code, or that code no
    // Android counterpart.
    const std::optional<quint16> recorded = keycodes::keyCodeForQtKey(key, keypad);
    if (!recorded)
        return std::nullopt;
    return virtualKeyCode(*recorded);
}

} // namespace bramblet::AndroidDevices

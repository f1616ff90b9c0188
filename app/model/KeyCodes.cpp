/*
 * Translates between the key codes and modifiers of stored bindings and those of Qt. One constant
 * table serves both key directions and is scanned row by row, while qtModifier is the single
 * source for modifiers, which keeps qtModifiers and storedModifiers inverse to each other. Symbols
 * typed with Shift are first led back to their base key by unshiftedKey, since many of them have
 * no main-keyboard row in the table. Keys given only as text are resolved by qtKeyForText without
 * the table. Nothing here keeps state between calls.
 */
#include "model/KeyCodes.h"

#include <utility>

namespace bramblet::keycodes {

namespace {

// One row of the key table. Each code occurs once, but a Qt key may have two rows, one for the
// main keyboard and one for the keypad.
struct Entry {
    quint16 code;
    Qt::Key key;
    // Separates rows that share a Qt key: the digit 1 is code 18 on the main keyboard and 83 on
    // the keypad.
    bool keypad;
};

// Virtual key codes of the ANSI layout as stored in bindings.
constexpr Entry table[] = {
    {0, Qt::Key_A, false},
    {1, Qt::Key_S, false},
    {2, Qt::Key_D, false},
    {3, Qt::Key_F, false},
    {4, Qt::Key_H, false},
    {5, Qt::Key_G, false},
    {6, Qt::Key_Z, false},
    {7, Qt::Key_X, false},
    {8, Qt::Key_C, false},
    {9, Qt::Key_V, false},
    {10, Qt::Key_section, false},
    {11, Qt::Key_B, false},
    {12, Qt::Key_Q, false},
    {13, Qt::Key_W, false},
    {14, Qt::Key_E, false},
    {15, Qt::Key_R, false},
    {16, Qt::Key_Y, false},
    {17, Qt::Key_T, false},
    {18, Qt::Key_1, false},
    {19, Qt::Key_2, false},
    {20, Qt::Key_3, false},
    {21, Qt::Key_4, false},
    {22, Qt::Key_6, false},
    {23, Qt::Key_5, false},
    {24, Qt::Key_Equal, false},
    {25, Qt::Key_9, false},
    {26, Qt::Key_7, false},
    {27, Qt::Key_Minus, false},
    {28, Qt::Key_8, false},
    {29, Qt::Key_0, false},
    {30, Qt::Key_BracketRight, false},
    {31, Qt::Key_O, false},
    {32, Qt::Key_U, false},
    {33, Qt::Key_BracketLeft, false},
    {34, Qt::Key_I, false},
    {35, Qt::Key_P, false},
    {36, Qt::Key_Return, false},
    {37, Qt::Key_L, false},
    {38, Qt::Key_J, false},
    {39, Qt::Key_Apostrophe, false},
    {40, Qt::Key_K, false},
    {41, Qt::Key_Semicolon, false},
    {42, Qt::Key_Backslash, false},
    {43, Qt::Key_Comma, false},
    {44, Qt::Key_Slash, false},
    {45, Qt::Key_N, false},
    {46, Qt::Key_M, false},
    {47, Qt::Key_Period, false},
    {48, Qt::Key_Tab, false},
    {49, Qt::Key_Space, false},
    {50, Qt::Key_QuoteLeft, false},
    {51, Qt::Key_Backspace, false},
    {53, Qt::Key_Escape, false},
    {64, Qt::Key_F17, false},
    {65, Qt::Key_Period, true},
    {67, Qt::Key_Asterisk, true},
    {69, Qt::Key_Plus, true},
    {71, Qt::Key_Clear, true},
    {72, Qt::Key_VolumeUp, false},
    {73, Qt::Key_VolumeDown, false},
    {74, Qt::Key_VolumeMute, false},
    {75, Qt::Key_Slash, true},
    {76, Qt::Key_Enter, true},
    {78, Qt::Key_Minus, true},
    {79, Qt::Key_F18, false},
    {80, Qt::Key_F19, false},
    {81, Qt::Key_Equal, true},
    {82, Qt::Key_0, true},
    {83, Qt::Key_1, true},
    {84, Qt::Key_2, true},
    {85, Qt::Key_3, true},
    {86, Qt::Key_4, true},
    {87, Qt::Key_5, true},
    {88, Qt::Key_6, true},
    {89, Qt::Key_7, true},
    {90, Qt::Key_F20, false},
    {91, Qt::Key_8, true},
    {92, Qt::Key_9, true},
    {96, Qt::Key_F5, false},
    {97, Qt::Key_F6, false},
    {98, Qt::Key_F7, false},
    {99, Qt::Key_F3, false},
    {100, Qt::Key_F8, false},
    {101, Qt::Key_F9, false},
    {103, Qt::Key_F11, false},
    {105, Qt::Key_F13, false},
    {106, Qt::Key_F16, false},
    {107, Qt::Key_F14, false},
    {109, Qt::Key_F10, false},
    {111, Qt::Key_F12, false},
    {113, Qt::Key_F15, false},
    {114, Qt::Key_Help, false},
    {115, Qt::Key_Home, false},
    {116, Qt::Key_PageUp, false},
    {117, Qt::Key_Delete, false},
    {118, Qt::Key_F4, false},
    {119, Qt::Key_End, false},
    {120, Qt::Key_F2, false},
    {121, Qt::Key_PageDown, false},
    {122, Qt::Key_F1, false},
    {123, Qt::Key_Left, false},
    {124, Qt::Key_Right, false},
    {125, Qt::Key_Down, false},
    {126, Qt::Key_Up, false},
};

} // namespace

// The stored names do not line up with Qt's: Command is Qt's Control, and the stored Control is
// Qt's Meta. Changing a pair here changes both directions, because storedModifiers asks this
// function too.
Qt::KeyboardModifier qtModifier(StoredModifier modifier)
{
    switch (modifier) {
    case StoredModifier::Command:
        return Qt::ControlModifier;
    case StoredModifier::Shift:
        return Qt::ShiftModifier;
    case StoredModifier::Option:
        return Qt::AltModifier;
    case StoredModifier::Control:
        return Qt::MetaModifier;
    }
    // A value outside the four cases adds no bits when it is combined with others.
    return Qt::NoModifier;
}

Qt::KeyboardModifiers qtModifiers(const StoredModifiers &modifiers)
{
    Qt::KeyboardModifiers result;
    if (modifiers.command)
        result |= qtModifier(StoredModifier::Command);
    if (modifiers.shift)
        result |= qtModifier(StoredModifier::Shift);
    if (modifiers.option)
        result |= qtModifier(StoredModifier::Option);
    if (modifiers.control)
        result |= qtModifier(StoredModifier::Control);
    return result;
}

// Tests just the four stored modifiers, so other Qt flags, such as the keypad one, are dropped; a
// caller that needs them must read them from the Qt value.
StoredModifiers storedModifiers(Qt::KeyboardModifiers modifiers)
{
    StoredModifiers result;
    result.command = modifiers.testFlag(qtModifier(StoredModifier::Command));
    result.shift = modifiers.testFlag(qtModifier(StoredModifier::Shift));
    result.option = modifiers.testFlag(qtModifier(StoredModifier::Option));
    result.control = modifiers.testFlag(qtModifier(StoredModifier::Control));
    return result;
}

// Accepts full names, short forms and the key symbols, ignoring case and surrounding space. Note
// that "ctrl" means the stored Control, which qtModifier maps to Meta, while "cmd" leads to Qt's
// Control.
std::optional<StoredModifier> modifierForName(const QString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == u"command" || n == u"cmd" || n == u"\u2318")
        return StoredModifier::Command;
    if (n == u"shift" || n == u"\u21E7")
        return StoredModifier::Shift;
    if (n == u"option" || n == u"opt" || n == u"alt" || n == u"\u2325")
        return StoredModifier::Option;
    if (n == u"control" || n == u"ctrl" || n == u"\u2303")
        return StoredModifier::Control;
    return std::nullopt;
}

// Codes are unique in the table, so the first hit is the only one; a code without a row, such as
// 52, gives none.
std::optional<QtKey> qtKeyForKeyCode(quint16 keyCode)
{
    for (const Entry &e : table) {
        if (e.code == keyCode)
            return QtKey{e.key, e.keypad};
    }
    return std::nullopt;
}

// Prefers the row on the wanted side of the keyboard and otherwise settles for the same key on the
// other side. Key_1 gives 18, or 83 with `keypad` set; Key_Enter has only a keypad row and gives
// 76 either way.
std::optional<quint16> keyCodeForQtKey(Qt::Key key, bool keypad)
{
    std::optional<quint16> fallback;
    for (const Entry &e : table) {
        if (e.key != key)
            continue;
        // An exact match ends the search even if a fallback was noted earlier, so the result does
        // not depend on which of the two rows comes first.
        if (e.keypad == keypad)
            return e.code;
        if (!fallback)
            fallback = e.code;
    }
    return fallback;
}

// Undoes Shift as on a US keyboard. Without this step Key_Asterisk from the main keyboard would
// fall back to the keypad row, code 67, instead of reaching Key_8 and code 28.
Qt::Key unshiftedKey(Qt::Key key)
{
    static constexpr std::pair<Qt::Key, Qt::Key> shifted[] = {
        {Qt::Key_Exclam, Qt::Key_1},
        {Qt::Key_At, Qt::Key_2},
        {Qt::Key_NumberSign, Qt::Key_3},
        {Qt::Key_Dollar, Qt::Key_4},
        {Qt::Key_Percent, Qt::Key_5},
        {Qt::Key_AsciiCircum, Qt::Key_6},
        {Qt::Key_Ampersand, Qt::Key_7},
        {Qt::Key_Asterisk, Qt::Key_8},
        {Qt::Key_ParenLeft, Qt::Key_9},
        {Qt::Key_ParenRight, Qt::Key_0},
        {Qt::Key_Underscore, Qt::Key_Minus},
        {Qt::Key_Plus, Qt::Key_Equal},
        {Qt::Key_BraceLeft, Qt::Key_BracketLeft},
        {Qt::Key_BraceRight, Qt::Key_BracketRight},
        {Qt::Key_Bar, Qt::Key_Backslash},
        {Qt::Key_Colon, Qt::Key_Semicolon},
        {Qt::Key_QuoteDbl, Qt::Key_Apostrophe},
        {Qt::Key_Less, Qt::Key_Comma},
        {Qt::Key_Greater, Qt::Key_Period},
        {Qt::Key_Question, Qt::Key_Slash},
        {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft},
    };
    for (const auto &[symbol, base] : shifted) {
        if (symbol == key)
            return base;
    }
    // Letters, digits and all other keys not listed as a shifted symbol come back unchanged.
    return key;
}

std::optional<Qt::Key> qtKeyForText(const QString &text)
{
    // Exactly one UTF-16 unit can stand for a key; empty text and longer strings give none.
    if (text.size() != 1)
        return std::nullopt;
    const QChar c = text.at(0);
    if (c == u' ')
        return Qt::Key_Space;
    // Both line-end characters mean the main Return key, never the keypad's Enter.
    if (c == u'\r' || c == u'\n')
        return Qt::Key_Return;
    if (c == u'\t')
        return Qt::Key_Tab;
    // Letters need their own step because Qt's letter keys have the values of the capitals: 'c'
    // becomes 'C', 2 past 'A', hence Key_C. The limit of 128 keeps accented and other letters out
    // of this arithmetic.
    if (c.isLetter() && c.unicode() < 128)
        return Qt::Key(Qt::Key_A + (c.toUpper().unicode() - u'A'));
    // The limit matters here too, as isDigit also accepts the digits of other scripts.
    if (c.isDigit() && c.unicode() < 128)
        return Qt::Key(Qt::Key_0 + (c.unicode() - u'0'));
    // Printable ASCII punctuation has the same value as its Qt key.
    if (c.unicode() >= 0x21 && c.unicode() <= 0x7e)
        return Qt::Key(c.unicode());
    // What remains is control characters and everything beyond ASCII, including the private-use
    // characters that bindings store for arrows and function keys.
    return std::nullopt;
}

} // namespace bramblet::keycodes

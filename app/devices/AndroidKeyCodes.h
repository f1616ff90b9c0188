#pragma once

// The names of keys for Android: agents' key and modifier names, and the keys typed into a
// device's screen view, become Android key codes and meta states. Typed keys go through the
// stored key table first (Qt key to the recorded virtual key code), then through the device
// table, so one table of positions serves both.

#include <QString>
#include <QStringList>
#include <Qt>

#include <optional>

namespace bramblet::AndroidDevices {

// An agent's key name ("enter", "a", "7"; any case); none for names the table lacks ("home" is
// the key tool's own business).
std::optional<int> keyCode(const QString &name);
// One modifier name ("shift", "alt", "ctrl", "cmd", ...); callers combine several with OR.
std::optional<int> metaState(const QString &name);
// The named keys, sorted, for the key tool's error text.
QStringList keyNames();
// The meta state of a typed key: Shift, Alt and Ctrl as Android's left-hand modifiers, caps lock
// when it is on; the Super key adds nothing.
int eventMetaState(Qt::KeyboardModifiers modifiers, bool capsLock = false);
// A recorded virtual key code as an Android key code.
std::optional<int> virtualKeyCode(quint16 keyCode);
// A Qt key as an Android key code (the numeric keypad's Enter as Return).
std::optional<int> qtKeyCode(Qt::Key key, bool keypad = false);

} // namespace bramblet::AndroidDevices

#pragma once

// What the dictation views read from the rest of the program: the key bindings (so the shortcut
// texts follow the person's own bindings), a way to open a web page, and the cloud vendor's two
// fixed facts, the prefix its secret keys begin with and the page where keys are made.

#include "model/KeyBindingsSettings.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace bramblet {

struct VoiceViewContext {
    // None: the built-in bindings.
    std::function<KeyBindingsSettings()> keyBindings;
    // None: nothing opens.
    std::function<void(const QUrl &)> openUrl;

    QString shortcutText(ShortcutAction action) const
    {
        return (keyBindings ? keyBindings() : KeyBindingsSettings()).binding(action).displayString();
    }
};

namespace voicevendor {

// The three characters every secret key of the cloud vendor begins with.
inline QString keyPrefix()
{
    return QStringLiteral("sk-");
}

// The vendor's page of API keys.
inline QUrl keyPage()
{
    return QUrl(QStringLiteral("https://platform.openai.com/api-keys"));
}

// A typed key is offered for saving only as typed: no blanks are removed first.
inline bool isAcceptableKey(const QString &typed)
{
    return !typed.isEmpty() && typed.startsWith(keyPrefix());
}

} // namespace voicevendor

} // namespace bramblet

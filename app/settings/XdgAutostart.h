#pragma once

// Start at login as a desktop entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart), named dev.bramblet.app.desktop. The
// entry runs the program at `programPath`; it is written atomically, removed when switched off,
// and the status is read back from the file. The desktop has no approval step for such entries.

#include "settings/SettingsPorts.h"

namespace bramblet {

class XdgAutostart : public LoginItemService {
public:
    // `programPath` empty: the running program.
    explicit XdgAutostart(QString programPath = {});

    bool isEnabled() const override;
    void setEnabled(bool enabled) override;

    static QString entryPath();
    // The entry's text for a program path.
    static QByteArray entryText(const QString &programPath);
    // A path quoted as one argument of a desktop entry's Exec key.
    static QString quotedExecArgument(const QString &argument);

private:
    QString m_programPath;
};

} // namespace bramblet

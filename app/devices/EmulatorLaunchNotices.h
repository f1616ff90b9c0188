#pragma once

// Tells the device panes that the program has just started an emulator, so a pane that shows it
// shut down follows its boot instead of waiting to be reopened. Used on the GUI thread.

#include <QObject>
#include <QString>

namespace bramblet {

class EmulatorLaunchNotices : public QObject {
    Q_OBJECT

public:
    static EmulatorLaunchNotices &shared();

Q_SIGNALS:
    // The emulator's process runs; adb lists it some seconds later.
    void launched(const QString &avdName);
};

} // namespace bramblet

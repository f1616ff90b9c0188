#pragma once

// One recording of a device's screen: `adb exec-out screenrecord --output-format=h264 -` runs in
// a process group of its own, and a thread of ours reads its stream, decodes it and hands the
// pictures on. The device's recorder stops by itself after a few minutes and keeps the size it
// started with, so the owner starts a new recording when one ends.
//
// It knows nothing of views: the video size, each picture and the end of a recording that was not
// stopped reach the owner through callbacks on the video thread.

#include "devices/AndroidVideoFrame.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class AndroidScreenConnection {
public:
    struct Callbacks {
        std::function<void(QSize)> onVideoSize;
        std::function<void(AndroidVideoFrame)> onFrame;
        // The recording ended without a stop: with a message when it failed, and whether any
        // picture came before.
        std::function<void(std::optional<QString> message, bool hadPictures)> onEnd;
    };

    AndroidScreenConnection(QString serial, QString adbPath);
    ~AndroidScreenConnection(); // stops; never waits for the thread
    AndroidScreenConnection(const AndroidScreenConnection &) = delete;
    AndroidScreenConnection &operator=(const AndroidScreenConnection &) = delete;

    // Starts the recording and its thread; once.
    void start(Callbacks callbacks);
    // Ends the recording from any thread without waiting; onEnd is not called after it.
    void stop();

    static QStringList recordArguments(const QString &serial);

    // What the connection and its thread share.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace bramblet

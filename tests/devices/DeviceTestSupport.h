#pragma once

// A fake Android SDK for the device tests: platform-tools/adb and emulator/emulator are the
// fixture programs, which answer from a folder of files the test writes (one folder per serial)
// and record every call. The fixture points this run's tool paths at it and puts them back at
// its end, with the environment it changed.

#include "devices/AndroidDevices.h"

#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace bramblet::test {

// Sets an environment variable for its lifetime; puts back the old value (or none).
class EnvironmentGuard {
public:
    EnvironmentGuard(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentGuard()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    EnvironmentGuard(const EnvironmentGuard &) = delete;
    EnvironmentGuard &operator=(const EnvironmentGuard &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

struct FakeAdbCall {
    QString tool;
    QString serial;
    QStringList args;
};

class FakeAndroidSdk {
public:
    FakeAndroidSdk()
        : m_dirGuard("FAKE_ADB_DIR", QFile::encodeName(m_answers.path()))
        , m_logGuard("FAKE_ADB_LOG", QFile::encodeName(m_answers.filePath(QStringLiteral("calls.log"))))
        , m_avdsGuard("FAKE_EMULATOR_AVDS", QFile::encodeName(m_answers.filePath(QStringLiteral("avds"))))
    {
        const QString fixtures = QStringLiteral(BRAMBLET_FIXTURES_DIR "/adb");
        QDir().mkpath(m_sdk.filePath(QStringLiteral("platform-tools")));
        QDir().mkpath(m_sdk.filePath(QStringLiteral("emulator")));
        QFile::link(fixtures + QStringLiteral("/adb"), adbPath());
        QFile::link(fixtures + QStringLiteral("/emulator"), emulatorPath());
        AndroidDevices::setToolsForTesting(AndroidDevices::ToolPaths{m_sdk.path(), adbPath(), emulatorPath()});
    }
    ~FakeAndroidSdk() { AndroidDevices::setToolsForTesting(std::nullopt); }
    FakeAndroidSdk(const FakeAndroidSdk &) = delete;
    FakeAndroidSdk &operator=(const FakeAndroidSdk &) = delete;

    QString sdkPath() const { return m_sdk.path(); }
    QString adbPath() const { return m_sdk.filePath(QStringLiteral("platform-tools/adb")); }
    QString emulatorPath() const { return m_sdk.filePath(QStringLiteral("emulator/emulator")); }
    QString answersPath() const { return m_answers.path(); }

    // What "adb devices" prints.
    void setDeviceList(const QByteArray &text) const { m_answers.write(QStringLiteral("devices"), text); }
    // What "emulator -list-avds" prints.
    void setAvdList(const QByteArray &text) const { m_answers.write(QStringLiteral("avds"), text); }
    // One answer of a connected device: "getprop.<name>", "pm", "logcat", "logcat-crash",
    // "pidof.<name>", "screencap", "avdname", "<tool>.exit", "<tool>.stderr", ...
    void setAnswer(const QString &serial, const QString &name, const QByteArray &contents) const
    {
        m_answers.write(serial + u'/' + name, contents);
    }
    // A device that answers (its folder exists) with the boot state and names given.
    void addDevice(const QString &serial, const QByteArray &bootCompleted = "1", const QByteArray &release = "14",
                   const QByteArray &model = {}, const QByteArray &avdName = {}) const
    {
        setAnswer(serial, QStringLiteral("getprop.sys.boot_completed"), bootCompleted);
        setAnswer(serial, QStringLiteral("getprop.ro.build.version.release"), release);
        setAnswer(serial, QStringLiteral("getprop.ro.product.model"), model);
        setAnswer(serial, QStringLiteral("getprop.ro.boot.qemu.avd_name"), avdName);
    }

    QList<FakeAdbCall> calls() const
    {
        QList<FakeAdbCall> result;
        for (const QByteArray &line : m_answers.read(QStringLiteral("calls.log")).split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            FakeAdbCall call{object.value(u"tool").toString(), object.value(u"serial").toString(), {}};
            for (const QJsonValue &arg : object.value(u"args").toArray())
                call.args << arg.toString();
            result << call;
        }
        return result;
    }
    // The calls of one tool ("adb", "am", "input", ...).
    QList<FakeAdbCall> calls(const QString &tool) const
    {
        QList<FakeAdbCall> result;
        for (const FakeAdbCall &call : calls()) {
            if (call.tool == tool)
                result << call;
        }
        return result;
    }

private:
    TempDir m_sdk;
    TempDir m_answers;
    EnvironmentGuard m_dirGuard;
    EnvironmentGuard m_logGuard;
    EnvironmentGuard m_avdsGuard;
};

// Runs a device task to its end on this thread's event loop.
template<class T>
T finish(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

// An H.264 elementary stream as a device's recorder writes it, made by ffmpeg: a test pattern
// with a key frame every `keyInterval` pictures and no reordering. Empty when ffmpeg is missing.
inline QByteArray h264Clip(int width, int height, int frames, int keyInterval = 30)
{
    TempDir folder;
    const QString out = folder.filePath(QStringLiteral("clip.h264"));
    const ProgramResult made = runProgram(QStringLiteral("ffmpeg"),
                                          {QStringLiteral("-hide_banner"),
                                           QStringLiteral("-loglevel"),
                                           QStringLiteral("error"),
                                           QStringLiteral("-f"),
                                           QStringLiteral("lavfi"),
                                           QStringLiteral("-i"),
                                           QStringLiteral("testsrc=size=%1x%2:rate=30").arg(width).arg(height),
                                           QStringLiteral("-frames:v"),
                                           QString::number(frames),
                                           QStringLiteral("-c:v"),
                                           QStringLiteral("libx264"),
                                           QStringLiteral("-pix_fmt"),
                                           QStringLiteral("yuv420p"),
                                           QStringLiteral("-g"),
                                           QString::number(keyInterval),
                                           QStringLiteral("-bf"),
                                           QStringLiteral("0"),
                                           QStringLiteral("-f"),
                                           QStringLiteral("h264"),
                                           out},
                                          {}, kProgramDeadlineMs);
    if (made.exitCode != 0)
        return {};
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether `sh -n` accepts a shell line.
inline bool shellAccepts(const QString &script)
{
    const ProgramResult checked =
        runProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-n"), QStringLiteral("-c"), script});
    return checked.exitCode == 0;
}

} // namespace bramblet::test
